/*
 * Moves rectangles of pixels between four-sample host images and packed three-sample work buffers.
 * Each exported function only fixes the sample types, the index of the first colour sample and a
 * per-sample conversion, then hands over to one of two templates. The reading template fills the
 * whole block, repeating edge pixels where the block overhangs the host; the writing template does
 * no clipping and trusts the caller's rectangle. No state is kept between calls.
 */
#include "kplib/src/block_copies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kplib/src/window_span.h"

namespace kp {
namespace {

// Byte-strided and sample-strided buffers share one walk: strides are in
// units of the element type. Rows and sample offsets are 64-bit throughout:
// three or four samples a pixel of a block or host row past INT_MAX / 4
// pixels, or a row index y + i past INT_MAX, leave the int range.
template <class T>
T* rowOf(T* base, int stride, std::int64_t y)
{
    return base + static_cast<std::ptrdiff_t>(y) * stride;
}

// Takes unsigned so that a host sample above 32767 is compared by its full value: 32768 and 65535
// both become 32767, which also fits a signed short.
inline unsigned short clamp15(unsigned v) { return static_cast<unsigned short>(v > 32767 ? 32767 : v); }

// Reads channels first..first+2 of four-channel host pixels into a packed
// three-sample block with nearest-pixel padding; convert maps each sample.
template <class H, class Wk, class Convert>
int readBlock(Wk* work, int workStride, int bw, int bh, const H* host, int hostStride, int W, int H_, int x, int y,
              int first, Convert convert)
{
    // An empty block, an empty host image or a null buffer leaves the work buffer as it was and
    // still returns 1, so the result does not tell the caller whether anything was copied.
    if (work == nullptr || host == nullptr || bw <= 0 || bh <= 0 || W <= 0 || H_ <= 0)
        return 1;
    // The horizontal split is the same for every row, so it is computed once. For x = -2, bw = 5,
    // W = 2, nearest-pixel padding means left 2, first 0, count 2: columns 2 and 3 are copied, 0
    // and 1 repeat column 2, and 4 repeats column 3.
    const WindowSpan s = windowSpan(x, bw, W);
    using Index = std::ptrdiff_t;
    for (int i = 0; i < bh; ++i) {
        const H* src = rowOf(host, hostStride, windowRow(y, i, H_)) + 4 * Index{s.first} + first;
        Wk* d = rowOf(work, workStride, i);
        for (Index j = 0; j < s.count; ++j)
            for (int c = 0; c < 3; ++c)
                d[3 * (s.left + j) + c] = convert(src[4 * j + c]);
        // Padding is taken from the work row, after the copy above, so the repeated pixels are
        // already converted. Both fills rely on count being at least 1.
        const Wk* lead = d + 3 * Index{s.left};
        for (Index j = 0; j < s.left; ++j)
            std::copy(lead, lead + 3, d + 3 * j);
        const Index last = Index{s.left} + s.count - 1;
        for (Index j = last + 1; j < bw; ++j)
            std::copy(d + 3 * last, d + 3 * last + 3, d + 3 * j);
    }
    return 1;
}

template <class H, class Wk, class Convert>
int writeBlock(H* host, int hostStride, int x, int y, int w, int h, const Wk* work, int workStride, int wx, int wy,
               int first, Convert convert)
{
    if (work == nullptr || host == nullptr)
        return 1;
    using Index = std::ptrdiff_t;
    // A zero or negative w or h runs no iteration, so nothing is written.
    for (int i = 0; i < h; ++i) {
        const Wk* s = rowOf(work, workStride, std::int64_t{wy} + i) + 3 * Index{wx};
        // With x = 2 and first = 1 the row starts at sample 9; samples 9 to 11 are written and
        // sample 8, the pixel's extra channel, keeps its value.
        H* d = rowOf(host, hostStride, std::int64_t{y} + i) + 4 * Index{x} + first;
        for (Index j = 0; j < w; ++j)
            for (int c = 0; c < 3; ++c)
                d[4 * j + c] = convert(s[3 * j + c]);
    }
    return 1;
}

const auto kSame8 = [](std::uint8_t v) { return v; };

}  // namespace

int copyBlockAC4ToC3_8u(std::uint8_t* work, int workStride, int bw, int bh, const std::uint8_t* host,
                        int hostRowBytes, int W, int H, int x, int y)
{
    return readBlock(work, workStride, bw, bh, host, hostRowBytes, W, H, x, y, 0, kSame8);
}

int copyBlockARGBToC3_8u(std::uint8_t* work, int workStride, int bw, int bh, const std::uint8_t* host,
                         int hostRowBytes, int W, int H, int x, int y)
{
    return readBlock(work, workStride, bw, bh, host, hostRowBytes, W, H, x, y, 1, kSame8);
}

int copyBlockARGBToC3_16u(unsigned short* work, int workStride, int bw, int bh, const unsigned short* host,
                          int hostStride, int W, int H, int x, int y)
{
    return readBlock(work, workStride, bw, bh, host, hostStride, W, H, x, y, 1,
                     [](unsigned short v) { return clamp15(v); });
}

int copyBlockARGBToC3Clamp_16u(short* work, int workStride, int bw, int bh, const unsigned short* host,
                               int hostStride, int W, int H, int x, int y)
{
    return readBlock(work, workStride, bw, bh, host, hostStride, W, H, x, y, 1,
                     [](unsigned short v) { return static_cast<short>(clamp15(v)); });
}

int copyBlockC3ToAC4_8u(std::uint8_t* host, int hostRowBytes, int x, int y, int w, int h, const std::uint8_t* work,
                        int workStride, int wx, int wy)
{
    return writeBlock(host, hostRowBytes, x, y, w, h, work, workStride, wx, wy, 0, kSame8);
}

int copyBlockC3ToARGB_8u(std::uint8_t* host, int hostRowBytes, int x, int y, int w, int h, const std::uint8_t* work,
                         int workStride, int wx, int wy)
{
    return writeBlock(host, hostRowBytes, x, y, w, h, work, workStride, wx, wy, 1, kSame8);
}

int copyBlockC3ToARGB_16u(unsigned short* host, int hostStride, int x, int y, int w, int h,
                          const unsigned short* work, int workStride, int wx, int wy)
{
    return writeBlock(host, hostStride, x, y, w, h, work, workStride, wx, wy, 1,
                      [](unsigned short v) { return clamp15(v); });
}

int copyBlockC3ToARGBClamp_16s(unsigned short* host, int hostStride, int x, int y, int w, int h, const short* work,
                               int workStride, int wx, int wy)
{
    // Only the lower bound needs a test, since a short cannot exceed 32767. Without it, -5 would
    // reach the host as 65531.
    return writeBlock(host, hostStride, x, y, w, h, work, workStride, wx, wy, 1,
                      [](short v) { return static_cast<unsigned short>(std::max<short>(v, 0)); });
}

}  // namespace kp
