/*
 * Converts between RGB and YUV, for interleaved host pixels and for three separate planes, and
 * carries noise levels across the same change of colour space. Host conversions place the picture
 * in a centred region of the planes and walk it row by row; plane conversions work in place over
 * the first plane's region. The 8-bit host paths store YUV scaled by 128, while the 16-bit and
 * plane paths store it unscaled, so a forward conversion must be paired with the inverse of the
 * same scale.
 */
#include "zvutils/zvyuv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/zvp_round.h"
#include "zvutils/zvhostregion.h"

namespace {

struct Yuv {
    short y, u, v;
};

// Forward transform of one pixel of 16-bit data.
inline Yuv forward(float r, float g, float b)
{
    // U and V are scaled distances of blue and red from the luma x. For (1000, 0, 0), x = 299, u =
    // -147 and v = 614, as fractions are cut off.
    const float x = 0.299f * r + g * 0.587f + 0.114f * b;
    return {zvp::truncSaturate<short>(x), zvp::truncSaturate<short>((b - x) * 0.492f),
            zvp::truncSaturate<short>((r - x) * 0.877f)};
}

// 8-bit data: outputs in seven-bit fixed point (0.492 * 128, 0.877 * 128).
inline Yuv forwardFixed(float r, float g, float b)
{
    // The scale keeps fractions that truncation would lose, and the largest luma, 255 * 128 =
    // 32640, still fits a short. Pure red (255, 0, 0) gives 9759, -4801, 20066.
    const float x = 0.299f * r + g * 0.587f + 0.114f * b;
    return {zvp::truncSaturate<short>(x * 128.0f), zvp::truncSaturate<short>((b - x) * 62.976f),
            zvp::truncSaturate<short>((r - x) * 112.256f)};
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
    // Clamping comes before the cast because converting an out-of-range float to an integer type
    // is undefined. Negative results become 0, and fractions are then truncated.
    return static_cast<short>(std::clamp(v, 0.0f, 32767.0f));
}

inline unsigned char clamp8(float v)
{
    return static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
}

// Calls fn(y, u, v) or fn(r, g, b) with references to the three samples of
// every pixel of the first plane's region, rows in parallel.
template <class PixelFn>
void forEachPlanePixel(GIMG<short>* const planes[3], PixelFn&& fn)
{
    // The first plane alone sets the size, so the other two must have regions at least as large.
    const int width = planes[0]->roiWidth;
    const int height = planes[0]->roiHeight;
#pragma omp parallel for schedule(static) if (static_cast<long long>(width) * height >= (1 << 15))
    for (int y = 0; y < height; ++y) {
        short* p0 = planes[0]->roiRow(y);
        short* p1 = planes[1]->roiRow(y);
        short* p2 = planes[2]->roiRow(y);
#pragma omp simd
        for (int x = 0; x < width; ++x)
            fn(p0[x], p1[x], p2[x]);
    }
}

// Host pixels to planes: convert(host pixel) gives the Y, U, V of one pixel.
template <class HostT, class ConvertFn>
void hostToPlanes(const HostT* host, int step, const HostRegion& r, GIMG<short>* const yuv[3], ConvertFn&& convert)
{
    // s is a host row and py the plane row it maps to; r.left shifts to the placed region's first
    // column.
    forEachHostRow(r, host, step, [&](const HostT* s, int py) {
        short* d0 = yuv[0]->roiRow(py) + r.left;
        short* d1 = yuv[1]->roiRow(py) + r.left;
        short* d2 = yuv[2]->roiRow(py) + r.left;
        for (int x = 0; x < r.width; ++x) {
            const Yuv o = convert(rgbPixel(s, x));
            d0[x] = o.y;
            d1[x] = o.u;
            d2[x] = o.v;
        }
    });
}

// Planes to host pixels: store(Y, U, V, host pixel) writes one pixel.
template <class HostT, class StoreFn>
void planesToHost(GIMG<short>* const yuv[3], HostT* host, int step, const HostRegion& r, StoreFn&& store)
{
    forEachHostRow(r, host, step, [&](HostT* d, int py) {
        const short* s0 = yuv[0]->roiRow(py) + r.left;
        const short* s1 = yuv[1]->roiRow(py) + r.left;
        const short* s2 = yuv[2]->roiRow(py) + r.left;
        for (int x = 0; x < r.width; ++x)
            store(s0[x], s1[x], s2[x], rgbPixel(d, x));
    });
}

// Copies the placed region's edge rows and columns outward over the rest of
// the plane's region (rows first, then columns in every row).
void replicateMargins(GIMG<short>* plane, const HostRegion& r, int planeWidth, int planeHeight)
{
    // An empty region has no edge samples to copy, and row[right - 1] would lie outside it.
    if (r.width <= 0 || r.height <= 0)
        return;
    const std::size_t bytes = sizeof(short) * static_cast<std::size_t>(r.width);
    for (int y = 0; y < r.top; ++y)
        std::memcpy(plane->roiRow(y) + r.left, plane->roiRow(r.top) + r.left, bytes);
    for (int y = r.top + r.height; y < planeHeight; ++y)
        std::memcpy(plane->roiRow(y) + r.left, plane->roiRow(r.top + r.height - 1) + r.left, bytes);
    const int right = r.left + r.width;
    // Runs after the row copies so the corners are filled too. With left = 2, width = 5 and
    // planeWidth = 10, columns 0..1 take column 2 and columns 7..9 take column 6.
    for (int y = 0; y < planeHeight; ++y) {
        short* row = plane->roiRow(y);
        std::fill(row, row + r.left, row[r.left]);
        std::fill(row + right, row + planeWidth, row[right - 1]);
    }
}

}  // namespace

int zvRGBToYUV(const unsigned char* rgb, int step, int width, int height, GIMG<short>* const yuv[3])
{
    const HostRegion r = centredHostRegion(yuv[0], width, height);
    hostToPlanes(rgb, step, r, yuv, [](const unsigned char* px) { return forwardFixed(px[0], px[1], px[2]); });
    // Fills the planes outside the picture, so the whole region holds valid samples even when the
    // picture is smaller.
    for (int c = 0; c < 3; ++c)
        replicateMargins(yuv[c], r, yuv[0]->roiWidth, yuv[0]->roiHeight);
    return 1;
}

int zvRGBToYUV(const short* rgb, int step, int width, int height, GIMG<short>* const yuv[3])
{
    // Only samples inside r are written; the planes' margins keep their earlier values in this
    // overload.
    const HostRegion r = centredHostRegion(yuv[0], width, height);
    // Host samples are unsigned: 32768 is white, not -32768.
    hostToPlanes(reinterpret_cast<const std::uint16_t*>(rgb), step, r, yuv,
                 [](const std::uint16_t* px) { return forward(px[0], px[1], px[2]); });
    return 1;
}

int zvYUVToRGB(GIMG<short>* const yuv[3], unsigned char* rgb, int step, int width, int height)
{
    // A power of two, so it is exact in float and undoes the scale of forwardFixed without a
    // rounding error of its own.
    constexpr float kFromFixed = 0.0078125f;  // 1 / 128
    planesToHost(yuv, rgb, step, centredHostRegion(yuv[0], width, height),
                 [](short y, short u, short v, unsigned char* px) {
                     const Rgb o = inverse(y * kFromFixed, u * kFromFixed, v * kFromFixed);
                     px[0] = clamp8(o.r);
                     px[1] = clamp8(o.g);
                     px[2] = clamp8(o.b);
                 });
    return 1;
}

int zvYUVToRGB(GIMG<short>* const yuv[3], short* rgb, int step, int width, int height)
{
    planesToHost(yuv, rgb, step, centredHostRegion(yuv[0], width, height), [](short y, short u, short v, short* px) {
        const Rgb o = inverse(y, u, v);
        px[0] = clamp15(o.r);
        px[1] = clamp15(o.g);
        px[2] = clamp15(o.b);
    });
    return 1;
}

int zvP3RGB2YUV(GIMG<short>* const planes[3])
{
    // Samples are read as signed here, unlike the 16-bit host path. All three are read into o
    // before the first is overwritten, which makes working in place possible.
    forEachPlanePixel(planes, [](short& a, short& b, short& c) {
        const Yuv o = forward(a, b, c);
        a = o.y;
        b = o.u;
        c = o.v;
    });
    return 1;
}

int zvP3YUV2RGB(GIMG<short>* const planes[3])
{
    forEachPlanePixel(planes, [](short& a, short& b, short& c) {
        const Rgb o = inverse(a, b, c);
        a = clamp15(o.r);
        b = clamp15(o.g);
        c = clamp15(o.b);
    });
    return 1;
}

void sigmaRGBToYUV(const float rgb[3], float yuv[3])
{
    // Standard deviations of independent channels combine as the root of summed squares, so the
    // signs of the weights drop out. For (0, 0, 10) the result is 1.14, 4.36, 1.0. The inputs are
    // copied first, so both arrays may be the same.
    const float a = rgb[0], b = rgb[1], c = rgb[2];
    auto sq = [](float v) { return v * v; };
    yuv[0] = std::sqrt(sq(0.299f * a) + sq(0.587f * b) + sq(0.114f * c));
    yuv[1] = std::sqrt(sq(0.147f * a) + sq(0.289f * b) + sq(0.436f * c));
    yuv[2] = std::sqrt(sq(0.615f * a) + sq(0.515f * b) + sq(0.1f * c));
}

void sigmaYUVToRGB(const float yuv[3], float rgb[3])
{
    // Works on variances, with the inverse of the matrix of squared weights in sigmaRGBToYUV. Some
    // of its entries are negative, so inputs that no RGB noise could produce give a negative
    // variance, which is raised to 0 to keep the root from being NaN: (1, 0, 0) gives 0, about
    // 1.896, 0.
    const float a2 = yuv[0] * yuv[0], b2 = yuv[1] * yuv[1], c2 = yuv[2] * yuv[2];
    rgb[0] = std::sqrt(std::max(0.0f, -2.4877f * a2 + 0.0001f * b2 + 3.232f * c2));
    rgb[1] = std::sqrt(std::max(0.0f, 3.5966f * a2 - 0.2018f * b2 - 0.8386f * c2));
    rgb[2] = std::sqrt(std::max(0.0f, -1.2974f * a2 + 5.3491f * b2 + 0.0011f * c2));
}
