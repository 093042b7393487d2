#include "zvutils/zvyuv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

constexpr long long kParallelPixels = 1 << 15;

template <class T>
T* hostRow(T* base, int step, int y)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

// Truncation toward zero, saturated to the 16-bit range (NaN gives 0).
inline short truncSaturate16s(float v)
{
    const float c = std::clamp(v, -32768.0f, 32767.0f);
    return c == c ? static_cast<short>(c) : short{0};
}

// The host/plane overlap, centred in the first plane's region.
struct Placement {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

Placement centred(const GIMG<short>* plane, int width, int height)
{
    Placement p;
    p.width = std::max(0, std::min(width, plane->roiWidth));
    p.height = std::max(0, std::min(height, plane->roiHeight));
    p.left = (plane->roiWidth - p.width) / 2;
    p.top = (plane->roiHeight - p.height) / 2;
    return p;
}

struct Yuv {
    short y, u, v;
};

// Forward transform of one pixel of 16-bit data.
inline Yuv forward(float r, float g, float b)
{
    const float x = 0.299f * r + g * 0.587f + 0.114f * b;
    return {truncSaturate16s(x), truncSaturate16s((b - x) * 0.492f), truncSaturate16s((r - x) * 0.877f)};
}

// 8-bit data: outputs in seven-bit fixed point (0.492 * 128, 0.877 * 128).
inline Yuv forwardFixed(float r, float g, float b)
{
    const float x = 0.299f * r + g * 0.587f + 0.114f * b;
    return {truncSaturate16s(x * 128.0f), truncSaturate16s((b - x) * 62.976f), truncSaturate16s((r - x) * 112.256f)};
}

struct Rgb {
    float r, g, b;
};

inline Rgb inverse(float y, float u, float v)
{
    return {1.14f * v + y, y - 0.394f * u - 0.581f * v, y + 2.032f * u};
}

inline short clamp15(float v)
{
    return static_cast<short>(std::clamp(v, 0.0f, 32767.0f));
}

inline unsigned char clamp8(float v)
{
    return static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
}

// Copies the placed region's edge rows and columns outward over the rest of
// the plane's region (rows first, then columns in every row).
void replicateMargins(GIMG<short>* plane, const Placement& p, int planeWidth, int planeHeight)
{
    if (p.width <= 0 || p.height <= 0)
        return;
    const std::size_t bytes = sizeof(short) * static_cast<std::size_t>(p.width);
    for (int y = 0; y < p.top; ++y)
        std::memcpy(plane->roiRow(y) + p.left, plane->roiRow(p.top) + p.left, bytes);
    for (int y = p.top + p.height; y < planeHeight; ++y)
        std::memcpy(plane->roiRow(y) + p.left, plane->roiRow(p.top + p.height - 1) + p.left, bytes);
    const int right = p.left + p.width;
    for (int y = 0; y < planeHeight; ++y) {
        short* row = plane->roiRow(y);
        std::fill(row, row + p.left, row[p.left]);
        std::fill(row + right, row + planeWidth, row[right - 1]);
    }
}

}  // namespace

int zvRGBToYUV(const unsigned char* rgb, int step, int width, int height, GIMG<short>* const yuv[3])
{
    const Placement p = centred(yuv[0], width, height);
#pragma omp parallel for schedule(static) if (static_cast<long long>(p.width) * p.height >= kParallelPixels)
    for (int y = 0; y < p.height; ++y) {
        const unsigned char* s = hostRow(rgb, step, y);
        short* py = yuv[0]->roiRow(p.top + y) + p.left;
        short* pu = yuv[1]->roiRow(p.top + y) + p.left;
        short* pv = yuv[2]->roiRow(p.top + y) + p.left;
        #pragma omp simd
        for (int x = 0; x < p.width; ++x) {
            const Yuv o = forwardFixed(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
            py[x] = o.y;
            pu[x] = o.u;
            pv[x] = o.v;
        }
    }
    for (int c = 0; c < 3; ++c)
        replicateMargins(yuv[c], p, yuv[0]->roiWidth, yuv[0]->roiHeight);
    return 1;
}

int zvRGBToYUV(const short* rgb, int step, int width, int height, GIMG<short>* const yuv[3])
{
    const Placement p = centred(yuv[0], width, height);
    const std::uint16_t* host = reinterpret_cast<const std::uint16_t*>(rgb);
#pragma omp parallel for schedule(static) if (static_cast<long long>(p.width) * p.height >= kParallelPixels)
    for (int y = 0; y < p.height; ++y) {
        const std::uint16_t* s = hostRow(host, step, y);
        short* py = yuv[0]->roiRow(p.top + y) + p.left;
        short* pu = yuv[1]->roiRow(p.top + y) + p.left;
        short* pv = yuv[2]->roiRow(p.top + y) + p.left;
        #pragma omp simd
        for (int x = 0; x < p.width; ++x) {
            const Yuv o = forward(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
            py[x] = o.y;
            pu[x] = o.u;
            pv[x] = o.v;
        }
    }
    return 1;
}

int zvYUVToRGB(GIMG<short>* const yuv[3], unsigned char* rgb, int step, int width, int height)
{
    const Placement p = centred(yuv[0], width, height);
    constexpr float kFromFixed = 0.0078125f;  // 1 / 128
#pragma omp parallel for schedule(static) if (static_cast<long long>(p.width) * p.height >= kParallelPixels)
    for (int y = 0; y < p.height; ++y) {
        unsigned char* d = hostRow(rgb, step, y);
        const short* py = yuv[0]->roiRow(p.top + y) + p.left;
        const short* pu = yuv[1]->roiRow(p.top + y) + p.left;
        const short* pv = yuv[2]->roiRow(p.top + y) + p.left;
        #pragma omp simd
        for (int x = 0; x < p.width; ++x) {
            const Rgb o = inverse(py[x] * kFromFixed, pu[x] * kFromFixed, pv[x] * kFromFixed);
            d[3 * x] = clamp8(o.r);
            d[3 * x + 1] = clamp8(o.g);
            d[3 * x + 2] = clamp8(o.b);
        }
    }
    return 1;
}

int zvYUVToRGB(GIMG<short>* const yuv[3], short* rgb, int step, int width, int height)
{
    const Placement p = centred(yuv[0], width, height);
#pragma omp parallel for schedule(static) if (static_cast<long long>(p.width) * p.height >= kParallelPixels)
    for (int y = 0; y < p.height; ++y) {
        short* d = hostRow(rgb, step, y);
        const short* py = yuv[0]->roiRow(p.top + y) + p.left;
        const short* pu = yuv[1]->roiRow(p.top + y) + p.left;
        const short* pv = yuv[2]->roiRow(p.top + y) + p.left;
        #pragma omp simd
        for (int x = 0; x < p.width; ++x) {
            const Rgb o = inverse(py[x], pu[x], pv[x]);
            d[3 * x] = clamp15(o.r);
            d[3 * x + 1] = clamp15(o.g);
            d[3 * x + 2] = clamp15(o.b);
        }
    }
    return 1;
}

int zvP3RGB2YUV(GIMG<short>* const planes[3])
{
    const int width = planes[0]->roiWidth;
    const int height = planes[0]->roiHeight;
#pragma omp parallel for schedule(static) if (static_cast<long long>(width) * height >= kParallelPixels)
    for (int y = 0; y < height; ++y) {
        short* p0 = planes[0]->roiRow(y);
        short* p1 = planes[1]->roiRow(y);
        short* p2 = planes[2]->roiRow(y);
        #pragma omp simd
        for (int x = 0; x < width; ++x) {
            const Yuv o = forward(p0[x], p1[x], p2[x]);
            p0[x] = o.y;
            p1[x] = o.u;
            p2[x] = o.v;
        }
    }
    return 1;
}

int zvP3YUV2RGB(GIMG<short>* const planes[3])
{
    const int width = planes[0]->roiWidth;
    const int height = planes[0]->roiHeight;
#pragma omp parallel for schedule(static) if (static_cast<long long>(width) * height >= kParallelPixels)
    for (int y = 0; y < height; ++y) {
        short* p0 = planes[0]->roiRow(y);
        short* p1 = planes[1]->roiRow(y);
        short* p2 = planes[2]->roiRow(y);
        #pragma omp simd
        for (int x = 0; x < width; ++x) {
            const Rgb o = inverse(p0[x], p1[x], p2[x]);
            p0[x] = clamp15(o.r);
            p1[x] = clamp15(o.g);
            p2[x] = clamp15(o.b);
        }
    }
    return 1;
}

void sigmaRGBToYUV(const float rgb[3], float yuv[3])
{
    const float a = rgb[0], b = rgb[1], c = rgb[2];
    auto sq = [](float v) { return v * v; };
    yuv[0] = std::sqrt(sq(0.299f * a) + sq(0.587f * b) + sq(0.114f * c));
    yuv[1] = std::sqrt(sq(0.147f * a) + sq(0.289f * b) + sq(0.436f * c));
    yuv[2] = std::sqrt(sq(0.615f * a) + sq(0.515f * b) + sq(0.1f * c));
}

void sigmaYUVToRGB(const float yuv[3], float rgb[3])
{
    const float a2 = yuv[0] * yuv[0], b2 = yuv[1] * yuv[1], c2 = yuv[2] * yuv[2];
    rgb[0] = std::sqrt(std::max(0.0f, -2.4877f * a2 + 0.0001f * b2 + 3.232f * c2));
    rgb[1] = std::sqrt(std::max(0.0f, 3.5966f * a2 - 0.2018f * b2 - 0.8386f * c2));
    rgb[2] = std::sqrt(std::max(0.0f, -1.2974f * a2 + 5.3491f * b2 + 0.0011f * c2));
}
