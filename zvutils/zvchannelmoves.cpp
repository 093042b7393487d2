/*
 * Moves samples between interleaved three-channel host rows and 16-bit signed planes. A depth of 0
 * means 8-bit host samples, any other value 16-bit ones. The first two functions move three planes
 * over a centred region, the last two a single channel over a top-left region. In each function
 * the region comes first, then forEachHostRow pairs a host row with plane row py for the lambda
 * that converts it.
 */
#include "zvutils/zvchannelmoves.h"

#include <algorithm>
#include <cstdint>

#include "zvutils/zvhostregion.h"

namespace {

// Caps before the cast, as a larger word would turn negative: 40000 becomes 32767, and so does
// 32768.
inline short fromWord(std::uint16_t v)
{
    return static_cast<short>(std::min<std::uint16_t>(v, 32767));
}

// Without the lower bound a sample of -1 would become 65535, the brightest value instead of the
// darkest.
inline std::uint16_t toWord(short v)
{
    return static_cast<std::uint16_t>(std::max<short>(v, 0));
}

}  // namespace

// The region is worked out from planes[0] alone, so the other two planes must cover the same rows
// and columns. An 8-bit 200 is stored as 25600.
int zvRGBPSToP3(int depth, const void* host, int step, int width, int height, GIMG<short>* const planes[3])
{
    const HostRegion r = centredHostRegion(planes[0], width, height);
    if (depth == 0) {
        forEachHostRow(r, static_cast<const std::uint8_t*>(host), step, [&](const std::uint8_t* s, int py) {
            for (int c = 0; c < 3; ++c) {
                short* d = planes[c]->roiRow(py) + r.left;
                for (int x = 0; x < r.width; ++x)
                    d[x] = static_cast<short>(rgbPixel(s, x)[c] << 7);
            }
        });
    } else {
        forEachHostRow(r, static_cast<const std::uint16_t*>(host), step, [&](const std::uint16_t* s, int py) {
            for (int c = 0; c < 3; ++c) {
                short* d = planes[c]->roiRow(py) + r.left;
                for (int x = 0; x < r.width; ++x)
                    d[x] = fromWord(rgbPixel(s, x)[c]);
            }
        });
    }
    return 1;
}

int zvRGBP3ToPS(GIMG<short>* const planes[3], int depth, void* host, int step, int width, int height)
{
    const HostRegion r = centredHostRegion(planes[0], width, height);
    if (depth == 0) {
        forEachHostRow(r, static_cast<std::uint8_t*>(host), step, [&](std::uint8_t* d, int py) {
            for (int c = 0; c < 3; ++c) {
                const short* s = planes[c]->roiRow(py) + r.left;
                // Undoes the shift by 7 exactly: 25600 gives 200 again. The largest short, 32767,
                // gives 255, so no upper limit is needed.
                for (int x = 0; x < r.width; ++x)
                    rgbPixel(d, x)[c] = static_cast<std::uint8_t>(s[x] < 0 ? 0 : s[x] >> 7);
            }
        });
    } else {
        forEachHostRow(r, static_cast<std::uint16_t*>(host), step, [&](std::uint16_t* d, int py) {
            for (int c = 0; c < 3; ++c) {
                const short* s = planes[c]->roiRow(py) + r.left;
                for (int x = 0; x < r.width; ++x)
                    rgbPixel(d, x)[c] = toWord(s[x]);
            }
        });
    }
    return 1;
}

int zvPSGet1Ch(int depth, const void* host, int step, int width, int height, GIMG<short>* plane, int channel)
{
    const HostRegion r = topLeftHostRegion(plane, width, height);
    // Keeps the index inside the three samples of a pixel: -1 selects 0 and 7 selects 2.
    const int c = std::clamp(channel, 0, 2);
    if (depth == 0) {
        forEachHostRow(r, static_cast<const std::uint8_t*>(host), step, [&](const std::uint8_t* s, int py) {
            short* d = plane->roiRow(py);
            for (int x = 0; x < r.width; ++x)
                d[x] = static_cast<short>(rgbPixel(s, x)[c] * 127);
        });
    } else {
        forEachHostRow(r, static_cast<const std::uint16_t*>(host), step, [&](const std::uint16_t* s, int py) {
            short* d = plane->roiRow(py);
            for (int x = 0; x < r.width; ++x)
                d[x] = fromWord(rgbPixel(s, x)[c]);
        });
    }
    return 1;
}

// Writes one sample per pixel and leaves the other two as they were. The 8-bit scale is 127,
// matching zvPSGet1Ch but not the shift by 7 of the three-plane functions: 25600, stored there for
// 200, would come out as 201.
int zvPSSet1Ch(int depth, void* host, int step, int width, int height, GIMG<short>* plane, int channel)
{
    const HostRegion r = topLeftHostRegion(plane, width, height);
    const int c = std::clamp(channel, 0, 2);
    if (depth == 0) {
        forEachHostRow(r, static_cast<std::uint8_t*>(host), step, [&](std::uint8_t* d, int py) {
            const short* s = plane->roiRow(py);
            // The upper limit is needed with this divisor, as 32767 / 127 is 258, which would wrap
            // to 2 in a byte.
            for (int x = 0; x < r.width; ++x)
                rgbPixel(d, x)[c] = static_cast<std::uint8_t>(std::min(std::max<int>(s[x], 0) / 127, 255));
        });
    } else {
        forEachHostRow(r, static_cast<std::uint16_t*>(host), step, [&](std::uint16_t* d, int py) {
            const short* s = plane->roiRow(py);
            for (int x = 0; x < r.width; ++x)
                rgbPixel(d, x)[c] = toWord(s[x]);
        });
    }
    return 1;
}
