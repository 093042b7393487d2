/*
 * Runs the per-sample formulas of the header over whole images, row by row, with rows independent
 * so that OpenMP may split them. The region conversions test the rectangle first and return 0
 * before anything is resized or written. Their 16-bit forms then give the output the input's size
 * and fill all of it, while the float forms write inside the region only. The in-place conversions
 * share two templates that take the formula as a callable and treat an empty image as finished
 * work, returning 1.
 */
#include "kplib/src/plane_color.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kplib/src/row_access.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

// Caps RGB results for unsigned output too, although that type could hold up to 65535.
constexpr float kMax15 = 32767.0f;

// An empty region passes if its corner lies within 0..width and 0..height. The 16-bit forms then
// clear the whole output, and the float forms write nothing.
bool regionInside(const Rect& r, int width, int height)
{
    // In 64 bits: x + width of two large ints overflowed.
    return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && std::int64_t{r.x} + r.width <= width &&
           std::int64_t{r.y} + r.height <= height;
}

// The sum cannot overflow because callers have already passed the region through regionInside,
// which bounds it by an int height.
bool insideRow(const Rect& r, int y) { return y >= r.y && y < r.y + r.height; }

// Gives dst the size of src (reallocating only on a change).
template <class Src, class Dst>
void matchSize(const Src& src, Dst& dst)
{
    // When the size already matches, the old samples stay in dst, so callers must write every
    // sample themselves, zeros included.
    if (dst.width != src.width || dst.height != src.height)
        dst.alloc(src.width, src.height);
}

// Sets `count` samples starting at p to 0.
template <class T>
void zero(T* p, std::ptrdiff_t count)
{
    // The test comes before the cast because a negative count would turn into a huge size_t.
    if (count > 0)
        std::memset(p, 0, static_cast<std::size_t>(count) * sizeof(T));
}

template <class Out>
Out narrowRgb(float v)
{
    // For unsigned output, saturation alone would let 40000 through; this makes it 32767. Negative
    // values are left to roundSaturate, so -5 becomes 0 in unsigned output and stays -5 in signed
    // output.
    v = v > kMax15 ? kMax15 : v;
    return zvp::roundSaturate<Out>(v);
}

// YUV 16-bit set -> RGB 16-bit buffer of the set size over the region, zero elsewhere.
template <class Out>
int yuvToRgb16(const PlaneSet3<short>& yuv, ImageC3<Out>& rgb, const Rect& region)
{
    // Must come before matchSize, so that a refused region leaves rgb with its old size and
    // contents.
    if (!regionInside(region, yuv.width, yuv.height))
        return 0;
    matchSize(yuv, rgb);
    const int w = yuv.width, h = yuv.height;
    if (w <= 0 || h <= 0)
        return 1;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y) {
        Out* d = rgb.row(y);
        if (!insideRow(region, y)) {
            zero(d, 3 * std::ptrdiff_t{w});
            continue;
        }
        // Clears only the margins, as the loop below writes the rest. With w = 10, region.x = 2
        // and region.width = 5, this zeroes samples 0..5 and the next line zeroes 9 samples from
        // index 21, leaving 6..20 for the conversion.
        zero(d, 3 * std::ptrdiff_t{region.x});
        zero(d + 3 * (region.x + region.width), 3 * std::ptrdiff_t{w - region.x - region.width});
        const short* py = yuv.row(0, y);
        const short* pu = yuv.row(1, y);
        const short* pv = yuv.row(2, y);
        for (int x = region.x; x < region.x + region.width; ++x) {
            const Rgb32f c = yuvToRgb32f(py[x], pu[x], pv[x]);
            d[3 * x] = narrowRgb<Out>(c.r);
            d[3 * x + 1] = narrowRgb<Out>(c.g);
            d[3 * x + 2] = narrowRgb<Out>(c.b);
        }
    }
    return 1;
}

// The in-place host forms can store 32768, which reads back here as 32767.
inline float fromHost16(unsigned short v) { return static_cast<float>(v > 32767 ? 32767 : v); }

// In place on channels 1..3 of four-channel 16-bit pixels, range 32768.
template <class Convert>
int hostInPlace16(unsigned short* pixels, int rowBytes, Size size, Convert convert)
{
    const int w = size.width, h = size.height;
    if (pixels == nullptr || w <= 0 || h <= 0)
        return 1;
    // For this range the offsets are about 2056 for luma and 16448 for chroma.
    const VideoRangeOffsets off = videoRangeOffsets(0.0f, 32768.0f);
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y) {
        unsigned short* p = rowAt(pixels, rowBytes, y);
        // 64-bit offsets: four samples a pixel of a row past 2^29 pixels.
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            unsigned short* px = p + 4 * x;
            const Yuv32f c = convert(fromHost16(px[1]), fromHost16(px[2]), fromHost16(px[3]), off);
            // Yuv32f serves as a plain carrier of three floats: in the direction to RGB its fields
            // hold R, G and B. Output k goes to sample k + 1, which leaves sample 0 alone.
            const float out[3] = {c.y, c.u, c.v};
            for (int k = 0; k < 3; ++k)
                px[k + 1] = zvp::roundSaturate<unsigned short>(out[k] > 32768.0f ? 32768.0f : out[k]);
        }
    }
    return 1;
}

// In place on the three float planes of a set, video range [low, high].
template <class Convert>
int setInPlace32f(PlaneSet3<float>& set, float low, float high, Convert convert)
{
    // Only high - low counts, and low itself is not added to any sample. A range of 0..255 gives
    // offsets of about 16 and 128.
    const VideoRangeOffsets off = videoRangeOffsets(low, high);
    const int w = set.width, h = set.height;
    if (w <= 0 || h <= 0)
        return 1;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y) {
        float* p0 = set.row(0, y);
        float* p1 = set.row(1, y);
        float* p2 = set.row(2, y);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            // All three inputs are read before the stores below overwrite them. Each iteration
            // touches index x alone, which the simd directive relies on.
            const Yuv32f c = convert(p0[x], p1[x], p2[x], off);
            p0[x] = c.y;
            p1[x] = c.u;
            p2[x] = c.v;
        }
    }
    return 1;
}

}  // namespace

int convertYUVToRGB_32f_P3C3(const PlaneSet3<float>& yuv, ImageC3<float>& rgb, const Rect& region)
{
    // Both records are checked because this form does not resize rgb; samples outside the region
    // keep their values.
    if (!regionInside(region, yuv.width, yuv.height) || !regionInside(region, rgb.width, rgb.height))
        return 0;
    const int w = region.width, h = region.height;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int i = 0; i < h; ++i) {
        const int y = region.y + i;
        const float* py = yuv.row(0, y) + region.x;
        const float* pu = yuv.row(1, y) + region.x;
        const float* pv = yuv.row(2, y) + region.x;
        // The buffer is addressed at the region's own position, not packed from its corner: for
        // region.x = 4, plane sample 4 goes to interleaved samples 12..14.
        float* d = rgb.row(y) + 3 * region.x;
        for (int x = 0; x < w; ++x) {
            const Rgb32f c = yuvToRgb32f(py[x], pu[x], pv[x]);
            d[3 * x] = c.r;
            d[3 * x + 1] = c.g;
            d[3 * x + 2] = c.b;
        }
    }
    return 1;
}

int convertRGBToYUV_32f_C3P3(const ImageC3<float>& rgb, PlaneSet3<float>& yuv, const Rect& region)
{
    if (!regionInside(region, yuv.width, yuv.height) || !regionInside(region, rgb.width, rgb.height))
        return 0;
    const int w = region.width, h = region.height;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int i = 0; i < h; ++i) {
        const int y = region.y + i;
        const float* s = rgb.row(y) + 3 * region.x;
        float* py = yuv.row(0, y) + region.x;
        float* pu = yuv.row(1, y) + region.x;
        float* pv = yuv.row(2, y) + region.x;
        for (int x = 0; x < w; ++x) {
            // Results are stored unrounded and unclamped, so U and V keep their sign and
            // fractions.
            const Yuv32f c = rgbToYuv32f(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
            py[x] = c.y;
            pu[x] = c.u;
            pv[x] = c.v;
        }
    }
    return 1;
}

int convertYUVToRGB_16s16u_P3C3(const PlaneSet3<short>& yuv, ImageC3<unsigned short>& rgb, const Rect& region)
{
    // The output type is deduced from rgb, and it alone decides what happens to negative results.
    return yuvToRgb16(yuv, rgb, region);
}

int convertYUVToRGB_16s_P3C3(const PlaneSet3<short>& yuv, ImageC3<short>& rgb, const Rect& region)
{
    return yuvToRgb16(yuv, rgb, region);
}

int convertRGBToYUV_16u16s_C3P3(const ImageC3<unsigned short>& rgb, PlaneSet3<short>& yuv, const Rect& region)
{
    // Only the input is checked, since yuv is about to take its size.
    if (!regionInside(region, rgb.width, rgb.height))
        return 0;
    matchSize(rgb, yuv);
    const int w = rgb.width, h = rgb.height;
    if (w <= 0 || h <= 0)
        return 1;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y) {
        short* py = yuv.row(0, y);
        short* pu = yuv.row(1, y);
        short* pv = yuv.row(2, y);
        if (!insideRow(region, y)) {
            zero(py, w);
            zero(pu, w);
            zero(pv, w);
            continue;
        }
        const unsigned short* s = rgb.row(y);
        for (int x = 0; x < w; ++x) {
            if (x < region.x || x >= region.x + region.width) {
                py[x] = pu[x] = pv[x] = 0;
                continue;
            }
            // Clamped inputs keep the results in the signed range. Pure blue (0, 0, 32767) gives Y
            // 3735, U 14286 and V -3277.
            const Yuv32f c = rgbToYuv32f(fromHost16(s[3 * x]), fromHost16(s[3 * x + 1]), fromHost16(s[3 * x + 2]));
            py[x] = zvp::cvt32f16s(c.y);
            pu[x] = zvp::cvt32f16s(c.u);
            pv[x] = zvp::cvt32f16s(c.v);
        }
    }
    return 1;
}

int convertYUVToRGB_32f16s_C3IR(short* pixels, int rowBytes, int width, int height)
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return 1;
#pragma omp parallel for schedule(static) if (isLargeWork(width, height))
    for (int y = 0; y < height; ++y) {
        short* p = rowAt(pixels, rowBytes, y);
        // 64-bit offsets: three samples a pixel of a row past INT_MAX / 3 pixels.
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            // The pixel is converted into c before any of its samples is replaced, as all three
            // outputs need the old Y. Inputs are used as signed values, with no clamp to 0.
            const Rgb32f c = yuvToRgb32f(p[3 * x], p[3 * x + 1], p[3 * x + 2]);
            p[3 * x] = zvp::cvt32f16s(c.r);
            p[3 * x + 1] = zvp::cvt32f16s(c.g);
            p[3 * x + 2] = zvp::cvt32f16s(c.b);
        }
    }
    return 1;
}

int rgbToYCbCr_32f_P3IR(PlaneSet3<float>& set, float low, float high)
{
    return setInPlace32f(set, low, high,
                         [](float r, float g, float b, VideoRangeOffsets off) { return rgbToYCbCr32f(r, g, b, off); });
}

int yCbCrToRGB_32f_P3IR(PlaneSet3<float>& set, float low, float high)
{
    return setInPlace32f(set, low, high, [](float y, float cb, float cr, VideoRangeOffsets off) {
        const Rgb32f c = yCbCrToRgb32f(y, cb, cr, off);
        // Repacked because setInPlace32f stores y, u and v into planes 0, 1 and 2, which here must
        // receive R, G and B.
        return Yuv32f{c.r, c.g, c.b};
    });
}

int rgbToYCbCr_16u_AC4IR(unsigned short* pixels, int rowBytes, Size size)
{
    // Host white (32767 in channels 1..3) becomes Y 30203 with both chroma channels at 16448,
    // their neutral value.
    return hostInPlace16(pixels, rowBytes, size,
                         [](float r, float g, float b, VideoRangeOffsets off) { return rgbToYCbCr32f(r, g, b, off); });
}

int yCbCrToRGB_16u_AC4IR(unsigned short* pixels, int rowBytes, Size size)
{
    return hostInPlace16(pixels, rowBytes, size, [](float y, float cb, float cr, VideoRangeOffsets off) {
        const Rgb32f c = yCbCrToRgb32f(y, cb, cr, off);
        return Yuv32f{c.r, c.g, c.b};
    });
}

// The arguments are not read, so a null buffer or any size is accepted and reported as done.
int rgbToYCbCr_kind2(void*, int, Size) { return 1; }
int yCbCrToRGB_kind2(void*, int, Size) { return 1; }

}  // namespace kp
