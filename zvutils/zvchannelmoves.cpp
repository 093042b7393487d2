#include "zvutils/zvchannelmoves.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace {

constexpr long long kParallelPixels = 1 << 15;

template <class T>
T* hostRow(T* base, int step, int y)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

struct Region {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

Region overlap(const GIMG<short>* plane, int width, int height, bool centre)
{
    Region r;
    r.width = std::max(0, std::min(width, plane->roiWidth));
    r.height = std::max(0, std::min(height, plane->roiHeight));
    if (centre) {
        r.left = (plane->roiWidth - r.width) / 2;
        r.top = (plane->roiHeight - r.height) / 2;
    }
    return r;
}

inline short fromWord(std::uint16_t v)
{
    return static_cast<short>(std::min<std::uint16_t>(v, 32767));
}

inline std::uint16_t toWord(short v)
{
    return static_cast<std::uint16_t>(std::max<short>(v, 0));
}

// Calls move(host row y, plane row index) for the rows of a region, in parallel.
template <class HostT, class MoveFn>
void forRegionRows(const Region& r, HostT* host, int step, MoveFn&& move)
{
#pragma omp parallel for schedule(static) if (static_cast<long long>(r.width) * r.height >= kParallelPixels)
    for (int y = 0; y < r.height; ++y)
        move(hostRow(host, step, y), r.top + y);
}

}  // namespace

int zvRGBPSToP3(int depth, const void* host, int step, int width, int height, GIMG<short>* const planes[3])
{
    const Region r = overlap(planes[0], width, height, true);
    if (depth == 0) {
        forRegionRows(r, static_cast<const std::uint8_t*>(host), step, [&](const std::uint8_t* s, int py) {
            for (int c = 0; c < 3; ++c) {
                short* d = planes[c]->roiRow(py) + r.left;
                for (int x = 0; x < r.width; ++x)
                    d[x] = static_cast<short>(s[3 * x + c] << 7);
            }
        });
    } else {
        forRegionRows(r, static_cast<const std::uint16_t*>(host), step, [&](const std::uint16_t* s, int py) {
            for (int c = 0; c < 3; ++c) {
                short* d = planes[c]->roiRow(py) + r.left;
                for (int x = 0; x < r.width; ++x)
                    d[x] = fromWord(s[3 * x + c]);
            }
        });
    }
    return 1;
}

int zvRGBP3ToPS(GIMG<short>* const planes[3], int depth, void* host, int step, int width, int height)
{
    const Region r = overlap(planes[0], width, height, true);
    if (depth == 0) {
        forRegionRows(r, static_cast<std::uint8_t*>(host), step, [&](std::uint8_t* d, int py) {
            for (int c = 0; c < 3; ++c) {
                const short* s = planes[c]->roiRow(py) + r.left;
                for (int x = 0; x < r.width; ++x)
                    d[3 * x + c] = static_cast<std::uint8_t>(s[x] < 0 ? 0 : s[x] >> 7);
            }
        });
    } else {
        forRegionRows(r, static_cast<std::uint16_t*>(host), step, [&](std::uint16_t* d, int py) {
            for (int c = 0; c < 3; ++c) {
                const short* s = planes[c]->roiRow(py) + r.left;
                for (int x = 0; x < r.width; ++x)
                    d[3 * x + c] = toWord(s[x]);
            }
        });
    }
    return 1;
}

int zvPSGet1Ch(int depth, const void* host, int step, int width, int height, GIMG<short>* plane, int channel)
{
    const Region r = overlap(plane, width, height, false);
    const int c = std::clamp(channel, 0, 2);
    if (depth == 0) {
        forRegionRows(r, static_cast<const std::uint8_t*>(host), step, [&](const std::uint8_t* s, int py) {
            short* d = plane->roiRow(py);
            for (int x = 0; x < r.width; ++x)
                d[x] = static_cast<short>(s[3 * x + c] * 127);
        });
    } else {
        forRegionRows(r, static_cast<const std::uint16_t*>(host), step, [&](const std::uint16_t* s, int py) {
            short* d = plane->roiRow(py);
            for (int x = 0; x < r.width; ++x)
                d[x] = fromWord(s[3 * x + c]);
        });
    }
    return 1;
}

int zvPSSet1Ch(int depth, void* host, int step, int width, int height, GIMG<short>* plane, int channel)
{
    const Region r = overlap(plane, width, height, false);
    const int c = std::clamp(channel, 0, 2);
    if (depth == 0) {
        forRegionRows(r, static_cast<std::uint8_t*>(host), step, [&](std::uint8_t* d, int py) {
            const short* s = plane->roiRow(py);
            for (int x = 0; x < r.width; ++x)
                d[3 * x + c] = static_cast<std::uint8_t>(std::min(std::max<int>(s[x], 0) / 127, 255));
        });
    } else {
        forRegionRows(r, static_cast<std::uint16_t*>(host), step, [&](std::uint16_t* d, int py) {
            const short* s = plane->roiRow(py);
            for (int x = 0; x < r.width; ++x)
                d[3 * x + c] = toWord(s[x]);
        });
    }
    return 1;
}
