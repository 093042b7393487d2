/*
 * Moves packed three-channel frames into and out of plane sets, copies alternate rows to and from
 * a contiguous field buffer, and recolours host buffers in place. A frame conversion clips to the
 * smaller of frame and set and works on rows in parallel; on the way in it pads short rows first
 * and missing rows afterwards, so the padding covers the corner too. The 8-bit in-place
 * conversions pass a per-row functor to one shared loop, while the 16-bit and pass-through kinds
 * are forwarded to other routines. Nothing is remembered between calls, and the caller owns the
 * buffers.
 */
#include "kplib/src/host_frames.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kplib/src/plane_color.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_round.h"
#include "platform/zvp_ycbcr.h"

namespace kp {
namespace {

// The sample is reinterpreted as unsigned before the cap, so a stored short of -1 reads as 65535
// and becomes 32767, and -32768 reads as 32768 and also becomes 32767. Testing the signed value
// instead would turn bright samples into negative ones.
inline float fromHost16(short v)
{
    const unsigned short u = static_cast<unsigned short>(v);
    return static_cast<float>(u > 32767 ? 32767 : u);
}

// Rows `from`..height-1 of the set's planes become copies of row from - 1.
template <class T>
void repeatLastRow(PlaneSet3<T>& set, int from)
{
    // With nothing read there is no row from - 1 to copy, and the index would fall before the
    // plane.
    if (from <= 0)
        return;
    // Only the visible width is copied, not any padding that follows it in memory.
    const std::size_t bytes = static_cast<std::size_t>(set.width) * sizeof(T);
    for (int k = 0; k < 3; ++k)
        for (int y = from; y < set.height; ++y)
            std::memcpy(set.row(k, y), set.row(k, from - 1), bytes);
}

// Columns from..width-1 of row r of each plane repeat column from - 1.
template <class T>
void repeatLastColumn(T* const rows[3], int from, int width)
{
    // Column from - 1 must exist, as it supplies the repeated value.
    if (from <= 0)
        return;
    for (int k = 0; k < 3; ++k)
        std::fill(rows[k] + from, rows[k] + width, rows[k][from - 1]);
}

// One body serves both directions, so the row arithmetic of extraction and insertion cannot drift
// apart. The image is written only when extract is false and the buffer only when it is true,
// which is what lets the wrappers below cast const away.
template <class T>
void moveField(int field, T* image, int width, int height, T* buffer, bool extract)
{
    if ((field != 0 && field != 1) || image == nullptr || buffer == nullptr || width <= 0 || height <= 0)
        return;
    const std::size_t rowElems = static_cast<std::size_t>(width) * 3;
    // The division drops an odd last row: with height 5, field 0 moves rows 0 and 2 and leaves row
    // 4 alone, while field 1 moves rows 1 and 3.
    for (int i = 0; i < height / 2; ++i) {
        T* row = image + (static_cast<std::size_t>(field) + 2 * static_cast<std::size_t>(i)) * rowElems;
        T* f = buffer + static_cast<std::size_t>(i) * rowElems;
        if (extract)
            std::memcpy(f, row, rowElems * sizeof(T));
        else
            std::memcpy(row, f, rowElems * sizeof(T));
    }
}

// The functor may run on several threads at once, so it must touch nothing but the row it is
// given. A null or empty image counts as success and returns 1, unlike the window readers, which
// return 0 for it.
template <class PixelFn>
int forEachPixelRow(std::uint8_t* pixels, int rowBytes, int W, int H, PixelFn fn)
{
    if (pixels == nullptr || W <= 0 || H <= 0)
        return 1;
#pragma omp parallel for schedule(static) if (isLargeWork(W, H))
    for (int y = 0; y < H; ++y)
        fn(rowAt(pixels, rowBytes, y));
    return 1;
}

// Pixel loops over host rows index their samples in 64 bits: a row of more
// than INT_MAX / 4 (or / 3) pixels passes the int range.
int ycc8InPlace(std::uint8_t* pixels, int rowBytes, int W, int H, bool forward)
{
    // The same three bytes are source and destination, so this relies on the pixel routines taking
    // their inputs before they store a result. Byte 0 of each pixel is neither read nor written.
    return forEachPixelRow(pixels, rowBytes, W, H, [W, forward](std::uint8_t* p) {
        if (forward) {
#pragma omp simd
            for (std::ptrdiff_t x = 0; x < W; ++x)
                zvp::rgbToYCbCrPixel_8u(p[4 * x + 1], p[4 * x + 2], p[4 * x + 3], p[4 * x + 1], p[4 * x + 2],
                                        p[4 * x + 3]);
        } else {
#pragma omp simd
            for (std::ptrdiff_t x = 0; x < W; ++x)
                zvp::yCbCrToRgbPixel_8u(p[4 * x + 1], p[4 * x + 2], p[4 * x + 3], p[4 * x + 1], p[4 * x + 2],
                                        p[4 * x + 3]);
        }
    });
}

// The argument is long so that a product of a byte and a 16-bit constant arrives whole before it
// is limited.
inline short saturate16(long v) { return static_cast<short>(std::clamp<long>(v, -32768, 32767)); }

}  // namespace

void rgbToYCbCr_8u_C3P3(const std::uint8_t* rgb, int rowBytes, int width, int rowCount,
                        PlaneSet3<std::uint8_t>& ycc, PlaneSet3<std::uint8_t>& /*scratch*/)
{
    const int rows = std::min(rowCount, ycc.height);
    const int cols = std::min(width, ycc.width);
    // With no row or column to read there is nothing to repeat either, and the set keeps its old
    // contents.
    if (rgb == nullptr || rows <= 0 || cols <= 0)
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(cols, rows))
    for (int i = 0; i < rows; ++i) {
        std::uint8_t* const out[3] = {ycc.row(0, i), ycc.row(1, i), ycc.row(2, i)};
        zvp::rgbToYCbCrRow_8u(rowAt(rgb, rowBytes, i), out[0], out[1], out[2], cols);
        // Padding the columns here, before the rows are repeated, completes the corner. For a 5 x
        // 4 frame in an 8 x 6 set, columns 5 to 7 take column 4, then rows 4 and 5 copy row 3 with
        // those columns already filled.
        repeatLastColumn(out, cols, ycc.width);
    }
    repeatLastRow(ycc, rows);
}

void yCbCrToRGB_8u_P3C3(const PlaneSet3<std::uint8_t>& ycc, std::uint8_t* rgb, int stridePixels, int rowCount,
                        int convert, PlaneSet3<std::uint8_t>& /*scratch*/)
{
    const int rows = std::min(rowCount, ycc.height);
    // stridePixels is both the row pitch and the width limit. If the set is narrower, the rest of
    // the host row is left as it was.
    const int cols = std::min(stridePixels, ycc.width);
    if (rgb == nullptr || rows <= 0 || cols <= 0)
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(cols, rows))
    for (int i = 0; i < rows; ++i) {
        std::uint8_t* d = rgb + static_cast<std::ptrdiff_t>(i) * 3 * stridePixels;
        if (convert) {
            zvp::yCbCrToRgbRow_8u(ycc.row(0, i), ycc.row(1, i), ycc.row(2, i), d, cols);
        } else {
            for (int j = 0; j < cols; ++j) {
                d[3 * j] = ycc.row(0, i)[j];
                d[3 * j + 1] = ycc.row(1, i)[j];
                d[3 * j + 2] = ycc.row(2, i)[j];
            }
        }
    }
}

void rgbToYCbCr_16s_C3P3(const short* rgb, int strideSamples, int width, int rowCount, PlaneSet3<short>& yuv)
{
    const int rows = std::min(rowCount, yuv.height);
    const int cols = std::min(width, yuv.width);
    if (rgb == nullptr || rows <= 0 || cols <= 0)
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(cols, rows))
    for (int i = 0; i < rows; ++i) {
        // The pitch counts 16-bit samples here, where the 8-bit reader above passes rowBytes.
        const short* s = rgb + static_cast<std::ptrdiff_t>(i) * strideSamples;
        short* const out[3] = {yuv.row(0, i), yuv.row(1, i), yuv.row(2, i)};
        for (int j = 0; j < cols; ++j) {
            const Yuv32f c = rgbToYuv32f(fromHost16(s[3 * j]), fromHost16(s[3 * j + 1]), fromHost16(s[3 * j + 2]));
            // The chroma results are signed: a pixel whose blue is below its luma has a negative
            // U, so the planes must hold shorts.
            out[0][j] = zvp::cvt32f16s(c.y);
            out[1][j] = zvp::cvt32f16s(c.u);
            out[2][j] = zvp::cvt32f16s(c.v);
        }
        repeatLastColumn(out, cols, yuv.width);
    }
    // Runs after the parallel loop has finished, because its source is the last converted row with
    // its padding.
    repeatLastRow(yuv, rows);
}

void yCbCrToRGB_16s_P3C3(const PlaneSet3<short>& yuv, short* rgb, int stridePixels, int rowCount, int convert)
{
    const int rows = std::min(rowCount, yuv.height);
    const int cols = std::min(stridePixels, yuv.width);
    if (rgb == nullptr || rows <= 0 || cols <= 0)
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(cols, rows))
    for (int i = 0; i < rows; ++i) {
        short* d = rgb + static_cast<std::ptrdiff_t>(i) * 3 * stridePixels;
        const short* p0 = yuv.row(0, i);
        const short* p1 = yuv.row(1, i);
        const short* p2 = yuv.row(2, i);
        for (int j = 0; j < cols; ++j) {
            if (convert) {
                const Rgb32f c = yuvToRgb32f(p0[j], p1[j], p2[j]);
                // The upper cap comes before the rounding and the unsigned saturation supplies the
                // lower one: 40000 becomes 32767 and -5 becomes 0. The result then fits a short
                // without changing sign.
                d[3 * j] = static_cast<short>(zvp::roundSaturate<unsigned short>(std::min(c.r, 32767.0f)));
                d[3 * j + 1] = static_cast<short>(zvp::roundSaturate<unsigned short>(std::min(c.g, 32767.0f)));
                d[3 * j + 2] = static_cast<short>(zvp::roundSaturate<unsigned short>(std::min(c.b, 32767.0f)));
            } else {
                // Unconverted sets may carry Y, U, V: signed values pass as they are.
                d[3 * j] = p0[j];
                d[3 * j + 1] = p1[j];
                d[3 * j + 2] = p2[j];
            }
        }
    }
}

void extractField_8u_C3(int field, const std::uint8_t* image, int width, int height, std::uint8_t* buffer)
{
    moveField(field, const_cast<std::uint8_t*>(image), width, height, buffer, true);
}

void insertField_8u_C3(int field, std::uint8_t* image, int width, int height, const std::uint8_t* buffer)
{
    moveField(field, image, width, height, const_cast<std::uint8_t*>(buffer), false);
}

void extractField_16s_C3(int field, const short* image, int width, int height, short* buffer)
{
    moveField(field, const_cast<short*>(image), width, height, buffer, true);
}

void insertField_16s_C3(int field, short* image, int width, int height, const short* buffer)
{
    moveField(field, image, width, height, const_cast<short*>(buffer), false);
}

// Forward and inverse must be called with the same kind, since the buffer itself carries no record
// of its layout. An unknown kind returns 0 before pixels is looked at.
int argbToYCbCrInPlace(int kind, void* pixels, int rowBytes, int W, int H)
{
    switch (kind) {
    case kHost8uAC4:
        return ycc8InPlace(static_cast<std::uint8_t*>(pixels), rowBytes, W, H, true);
    case kHost16uAC4:
        return rgbToYCbCr_16u_AC4IR(static_cast<unsigned short*>(pixels), rowBytes, Size{W, H});
    case kHostPassThrough:
        return rgbToYCbCr_kind2(pixels, rowBytes, Size{W, H});
    default:
        return 0;
    }
}

int yCbCrToARGBInPlace(int kind, void* pixels, int rowBytes, int W, int H)
{
    switch (kind) {
    case kHost8uAC4:
        return ycc8InPlace(static_cast<std::uint8_t*>(pixels), rowBytes, W, H, false);
    case kHost16uAC4:
        return yCbCrToRGB_16u_AC4IR(static_cast<unsigned short*>(pixels), rowBytes, Size{W, H});
    case kHostPassThrough:
        return yCbCrToRGB_kind2(pixels, rowBytes, Size{W, H});
    default:
        return 0;
    }
}

int swapRB_8u_C4IR(std::uint8_t* pixels, int rowBytes, int W, int H)
{
    // The exchange is its own inverse, so a second call restores the original order.
    return forEachPixelRow(pixels, rowBytes, W, H, [W](std::uint8_t* p) {
        for (std::ptrdiff_t x = 0; x < W; ++x)
            std::swap(p[4 * x], p[4 * x + 2]);
    });
}

int rgbToYUV_8u_C3IR(std::uint8_t* pixels, int rowBytes, int W, int H)
{
    // The three samples are passed by value as floats, so overwriting them through the output
    // pointer cannot disturb the calculation.
    return forEachPixelRow(pixels, rowBytes, W, H, [W](std::uint8_t* p) {
        for (std::ptrdiff_t x = 0; x < W; ++x)
            rgbToYuvPixel_8u(p[3 * x], p[3 * x + 1], p[3 * x + 2], p + 3 * x);
    });
}

int yuvToRGB_8u_C3IR(std::uint8_t* pixels, int rowBytes, int W, int H)
{
    return forEachPixelRow(pixels, rowBytes, W, H, [W](std::uint8_t* p) {
        for (std::ptrdiff_t x = 0; x < W; ++x)
            yuvToRgbPixel_8u(p[3 * x], p[3 * x + 1], p[3 * x + 2], p + 3 * x);
    });
}

int scaleChroma_8u_C3IR(std::uint8_t* pixels, int rowBytes, int W, int H, float a, float b)
{
    // 16-bit constants, as the scaled 16-bit arithmetic takes them: truncated
    // and saturated (a factor that is not a number gives 0).
    const auto constant = [](double v) { return zvp::truncSaturate<short>(v); };
    // The factors are in units of 1/32. Channel 0 gets 32 and offset 0, so the shared arithmetic
    // returns it exactly: 255 * 32 = 8160, and 8160 / 32 = 255.
    const short mul[3] = {32, constant(32.0 * a), constant(32.0 * b)};
    const short add[3] = {0, constant(4096.0 * a), constant(4096.0 * a)};
    const std::ptrdiff_t rowSamples = 3 * std::ptrdiff_t{W};
    return forEachPixelRow(pixels, rowBytes, W, H, [&](std::uint8_t* p) {
        // The loop runs over samples rather than pixels, and x % 3 selects the constants.
        for (std::ptrdiff_t x = 0; x < rowSamples; ++x) {
            const int c = static_cast<int>(x % 3);
            // For a = 0.5 and v = 200 in channel 1: 200 * 16 = 3200, plus 2048 gives 5248, divided
            // by 32 gives 164. For a = 8 the product 255 * 256 = 65280 is held at 32767 before the
            // offset is added.
            const short m = saturate16(static_cast<long>(p[x]) * mul[c]);
            const short s = zvp::scaledResult<short>(static_cast<std::int64_t>(m) + add[c], 5);
            p[x] = static_cast<std::uint8_t>(std::clamp<int>(s, 0, 255));
        }
    });
}

}  // namespace kp
