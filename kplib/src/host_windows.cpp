/*
 * Copies windows of four-sample host pixels into planes and writes plane regions back, converting
 * colour on the way if asked. Readers go through readWindow, which accepts windows reaching past
 * the image and leaves each row callback to convert the covered columns and then fill the pads.
 * Writers go through clipRegion and writeRegion, which refuse a start outside the host image, trim
 * the size to what source and host both hold, and run the rows in parallel. The sample left out of
 * the three colour channels keeps its value. Callbacks share only read-only data, so rows may
 * finish in any order.
 */
#include "kplib/src/host_windows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kplib/src/plane_color.h"
#include "kplib/src/row_access.h"
#include "kplib/src/window_span.h"
#include "platform/zvp_round.h"
#include "platform/zvp_ycbcr.h"

namespace kp {
namespace {

// Host samples above 32767 are capped, so 32768 and 65535 both enter the planes as 32767.
inline float fromHost16(unsigned short v) { return static_cast<float>(v > 32767 ? 32767 : v); }

// Truncation toward zero with saturation to the 16-bit signed range.
inline short truncate16s(float v)
{
    // The limits are applied before the cast because converting an out-of-range float to short is
    // undefined in C++. Inside the range the fraction is dropped: 12.9 gives 12 and -12.9 gives
    // -12.
    v = v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
    return static_cast<short>(v);
}

// Limits to 15 bits, the host's working range; negative values become 0 instead of wrapping to
// large unsigned ones.
inline unsigned short clampTo15(int v) { return static_cast<unsigned short>(std::clamp(v, 0, 32767)); }

// Calls rowFn(i, hostRow, span) for every window row (in parallel for large
// windows); the caller converts span.count pixels starting at host column
// span.first into destination columns span.left onwards and fills the pads.
// Host sample offsets are formed in 64 bits here and in the writers: four
// samples a pixel of a row past 2^29 pixels leave the int range.
template <class RowFn>
int readWindow(const void* pixels, int W, int H, int x, int y, int w, int h, RowFn rowFn)
{
    // Replication needs at least one real pixel, so a missing or empty image is refused. The test
    // comes before the window's size is looked at: an empty window gives 0 on a null image but 1
    // on a valid one.
    if (pixels == nullptr || W <= 0 || H <= 0)
        return 0;
    if (w <= 0 || h <= 0)
        return 1;
    // The column layout depends on x, w and W alone, so it is worked out once and shared by the
    // rows.
    const WindowSpan span = windowSpan(x, w, W);
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    // Each i belongs to one destination row, so threads never write the same row even if they read
    // the same host row.
    for (int i = 0; i < h; ++i)
        rowFn(i, windowRow(y, i, H), span);
    return 1;
}

// Treats the source plane as the host image, so a region may reach past its edges and is padded
// like any other window. The destination's size sets the region's size. The two planes must not
// share memory, since rows are read and written in parallel.
template <class T>
int copyRegionT(const Plane<T>& src, int x, int y, Plane<T>& dst)
{
    return readWindow(src.data, src.width, src.height, x, y, dst.width, dst.height,
                      [&](int i, int hr, const WindowSpan& s) {
                          T* d = dst.row(i);
                          // Copies just the columns the source covers; the pads on both sides come
                          // from these afterwards.
                          std::copy(src.row(hr) + s.first, src.row(hr) + s.first + s.count, d + s.left);
                          fillRowPads(d, s);
                      });
}

// A writer's clipped region; ok is false for a refused position.
struct Clipped {
    bool ok;
    // Either may be zero or negative after clipping, for example when x0 lies at or past the
    // source's width. That is an accepted position with nothing to write, not a refusal.
    int w, h;
};

// Unlike a read window, a region starting left of or above the host image is refused, not trimmed;
// only its right and bottom are cut. With w 64, W 100, x 70, source width 84 and x0 20, the width
// is min(64, 30, 64) = 30.
Clipped clipRegion(const void* pixels, int srcW, int srcH, int x0, int y0, int W, int H, int x, int y, int w, int h)
{
    // Since x and y are not negative here, x >= W and y >= H also catch an empty host image.
    if (pixels == nullptr || x < 0 || y < 0 || x >= W || y >= H || x0 < 0 || y0 < 0)
        return Clipped{false, 0, 0};
    return Clipped{true, std::min({w, W - x, srcW - x0}), std::min({h, H - y, srcH - y0})};
}

// Calls rowFn(i) for the rows of a clipped region, in parallel when large.
template <class RowFn>
int writeRegion(const Clipped& c, RowFn rowFn)
{
    if (!c.ok)
        return 0;
    // A region clipped away entirely still reports 1, so 0 tells the caller that the position or
    // pointer was refused.
    if (c.w <= 0 || c.h <= 0)
        return 1;
#pragma omp parallel for schedule(static) if (isLargeWork(c.w, c.h))
    for (int i = 0; i < c.h; ++i)
        rowFn(i);
    return 1;
}

// The two 8-bit row conversions below carry most of the host conversion
// time. They move whole four-byte pixels as 32-bit words (byte k of a pixel
// is bits 8k..8k+7, little-endian), which the compiler vectorises where
// byte-strided access would not, and get an AVX2 clone picked at load time;
// the integer arithmetic gives the same bytes on either path.
inline std::uint32_t loadPixel(const std::uint8_t* p)
{
    // memcpy permits any alignment and avoids reading bytes through an unrelated pointer type;
    // with a fixed size of four it normally becomes a single load.
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storePixel(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Writes three planes' rows (each with its own row pointer) to bytes
// redByte .. redByte + 2 of four-byte host pixels (redByte 0 or 1),
// converting YCbCr to RGB when asked. Each pixel is rewritten whole with its
// fourth byte as it was read: its value never changes.
__attribute__((target_clones("avx2", "default"))) void writeArgbRow(const std::uint8_t* a, const std::uint8_t* b,
                                                                    const std::uint8_t* c, std::uint8_t* host, int w,
                                                                    bool convert, int redByte)
{
    // For redByte 1 the shift is 8 and the mask is 0x000000FF, so byte 0 is kept; for redByte 0 it
    // is 0xFF000000, which keeps byte 3.
    const unsigned shift = 8u * static_cast<unsigned>(redByte);
    const std::uint32_t keepMask = ~(0xFFFFFFu << shift);
    // The choice is made outside the loops so that each body stays free of branches and can be
    // vectorised.
    if (convert) {
#pragma omp simd
        for (std::ptrdiff_t j = 0; j < w; ++j) {
            std::uint8_t r, g, bl;
            zvp::yCbCrToRgbPixel_8u(a[j], b[j], c[j], r, g, bl);
            // The old pixel is read before the store, as its kept byte has to be merged into the
            // new word.
            const std::uint32_t keep = loadPixel(host + 4 * j) & keepMask;
            storePixel(host + 4 * j,
                       keep | (std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{bl} << 16) << shift);
        }
    } else {
#pragma omp simd
        // Without conversion the three plane samples are interleaved as they are, in plane order.
        for (std::ptrdiff_t j = 0; j < w; ++j) {
            const std::uint32_t keep = loadPixel(host + 4 * j) & keepMask;
            storePixel(host + 4 * j,
                       keep | (std::uint32_t{a[j]} | std::uint32_t{b[j]} << 8 | std::uint32_t{c[j]} << 16) << shift);
        }
    }
}

// The 8-bit YCbCr readers share this row conversion: R, G, B at bytes
// redByte .. redByte + 2 (redByte 0 or 1).
__attribute__((target_clones("avx2", "default"))) void argbRowToYCbCr(const std::uint8_t* host, int count,
                                                                      std::uint8_t* py, std::uint8_t* pb,
                                                                      std::uint8_t* pr, int redByte)
{
    const unsigned shift = 8u * static_cast<unsigned>(redByte);
#pragma omp simd
    for (std::ptrdiff_t j = 0; j < count; ++j) {
        // The shift brings the first colour byte down to bits 0 to 7, so the same three masks work
        // for either layout. For redByte 1, byte 0 falls off the low end.
        const std::uint32_t v = loadPixel(host + 4 * j) >> shift;
        zvp::rgbToYCbCrPixel_8u(static_cast<std::int32_t>(v & 0xFF), static_cast<std::int32_t>((v >> 8) & 0xFF),
                                static_cast<std::int32_t>((v >> 16) & 0xFF), py[j], pb[j], pr[j]);
    }
}

}  // namespace

int argbToYCbCr_8u_AC4P3(const std::uint8_t* pixels, int rowBytes, int W, int H, int x, int y,
                         PlaneSet3<std::uint8_t>& ycc, PlaneSet3<std::uint8_t>& /*scratch*/, int redByte)
{
    // The row conversion shifts a pixel by 8 redByte bits: beyond 0 .. 3 that
    // is no shift of 32-bit pixels, and nothing is read.
    if (redByte < 0 || redByte > 3)
        return 0;
    // The set's own size is the window's size, so the caller chooses the window by sizing the
    // planes.
    return readWindow(pixels, W, H, x, y, ycc.width, ycc.height, [&](int i, int hr, const WindowSpan& s) {
        std::uint8_t* rows[3] = {ycc.row(0, i), ycc.row(1, i), ycc.row(2, i)};
        argbRowToYCbCr(rowAt(pixels, rowBytes, hr) + 4 * std::ptrdiff_t{s.first}, s.count, rows[0] + s.left,
                       rows[1] + s.left, rows[2] + s.left, redByte);
        // The pads are filled from the row alone, so this must follow the conversion. It also
        // means that padded pixels need no colour arithmetic of their own.
        for (std::uint8_t* r : rows)
            fillRowPads(r, s);
    });
}

int argbToYCbCrPlanes_8u_AC4(const std::uint8_t* pixels, int rowBytes, int W, int H, int x, int y,
                             Plane<std::uint8_t>& lumaPlane, Plane<std::uint8_t>& cb, Plane<std::uint8_t>& cr,
                             PlaneSet3<std::uint8_t>& /*scratch*/)
{
    // The luma plane alone sets the window's size, so cb and cr must be at least as large.
    return readWindow(pixels, W, H, x, y, lumaPlane.width, lumaPlane.height,
                      [&](int i, int hr, const WindowSpan& s) {
                          std::uint8_t* rows[3] = {lumaPlane.row(i), cb.row(i), cr.row(i)};
                          // Colour is taken from bytes 1 to 3 here, with no choice of layout.
                          argbRowToYCbCr(rowAt(pixels, rowBytes, hr) + 4 * std::ptrdiff_t{s.first}, s.count,
                                         rows[0] + s.left, rows[1] + s.left, rows[2] + s.left, 1);
                          for (std::uint8_t* r : rows)
                              fillRowPads(r, s);
                      });
}

int argbToLuma_8u_AC4C1(const std::uint8_t* pixels, int rowBytes, int W, int H, int x, int y,
                        Plane<std::uint8_t>& luma)
{
    // Computes luma alone, for callers that have no chroma planes to fill; byte 0 of the pixel is
    // not used.
    return readWindow(pixels, W, H, x, y, luma.width, luma.height, [&](int i, int hr, const WindowSpan& s) {
        const std::uint8_t* host = rowAt(pixels, rowBytes, hr) + 4 * std::ptrdiff_t{s.first};
        std::uint8_t* d = luma.row(i);
        std::uint8_t* out = d + s.left;
#pragma omp simd
        for (std::ptrdiff_t j = 0; j < s.count; ++j)
            out[j] = zvp::lumaOf_8u(host[4 * j + 1], host[4 * j + 2], host[4 * j + 3]);
        fillRowPads(d, s);
    });
}

int argbToPlanes_8u32f_AC4P3(const std::uint8_t* pixels, int rowBytes, int W, int H, int x, int y,
                             PlaneSet3<float>& set, Plane<std::uint8_t>& /*scratch*/)
{
    return readWindow(pixels, W, H, x, y, set.width, set.height, [&](int i, int hr, const WindowSpan& s) {
        const std::uint8_t* host = rowAt(pixels, rowBytes, hr) + 4 * std::ptrdiff_t{s.first};
        // Walks the host row once per plane, so each pass writes one contiguous row. Host samples
        // 1, 2 and 3 go to planes 0, 1 and 2 with no scaling: a byte of 255 becomes 255.0f.
        for (int k = 0; k < 3; ++k) {
            float* d = set.row(k, i);
            float* out = d + s.left;
            for (std::ptrdiff_t j = 0; j < s.count; ++j)
                out[j] = static_cast<float>(host[4 * j + 1 + k]);
            fillRowPads(d, s);
        }
    });
}

int argbToPlanes_16u32f_AC4P3(const unsigned short* pixels, int rowBytes, int W, int H, int x, int y,
                              PlaneSet3<float>& set, Plane<unsigned short>& /*scratch*/)
{
    return readWindow(pixels, W, H, x, y, set.width, set.height, [&](int i, int hr, const WindowSpan& s) {
        // The row is located with a pitch in bytes, but the column offset added afterwards counts
        // 16-bit samples, four to a pixel.
        const unsigned short* host = rowAt(pixels, rowBytes, hr) + 4 * std::ptrdiff_t{s.first};
        for (int k = 0; k < 3; ++k) {
            float* d = set.row(k, i);
            float* out = d + s.left;
            for (std::ptrdiff_t j = 0; j < s.count; ++j)
                out[j] = fromHost16(host[4 * j + 1 + k]);
            fillRowPads(d, s);
        }
    });
}

int argbToYCbCr_16s_AC4P3(const unsigned short* pixels, int rowBytes, int W, int H, int x, int y,
                          Plane<short>& lumaPlane, Plane<short>& cb, Plane<short>& cr, PlaneSet3<short>& /*scratch*/)
{
    // The offsets depend only on the sample range, so they are computed once and shared read-only
    // by the threads. The writer planesToARGB_16s_P3AC4 uses the same range; changing one without
    // the other would shift colours on a round trip.
    const VideoRangeOffsets off = videoRangeOffsets(0.0f, 32767.0f);
    return readWindow(pixels, W, H, x, y, lumaPlane.width, lumaPlane.height,
                      [&](int i, int hr, const WindowSpan& s) {
                          const unsigned short* host = rowAt(pixels, rowBytes, hr) + 4 * std::ptrdiff_t{s.first};
                          short* rows[3] = {lumaPlane.row(i), cb.row(i), cr.row(i)};
                          for (std::ptrdiff_t j = 0; j < s.count; ++j) {
                              const Yuv32f c = rgbToYCbCr32f(fromHost16(host[4 * j + 1]), fromHost16(host[4 * j + 2]),
                                                             fromHost16(host[4 * j + 3]), off);
                              // Results are truncated, not rounded, so a luma of 1234.9 is stored
                              // as 1234.
                              rows[0][s.left + j] = truncate16s(c.y);
                              rows[1][s.left + j] = truncate16s(c.u);
                              rows[2][s.left + j] = truncate16s(c.v);
                          }
                          for (short* r : rows)
                              fillRowPads(r, s);
                      });
}

int copyRegion_8u_C1(const Plane<std::uint8_t>& src, int x, int y, Plane<std::uint8_t>& dst)
{
    return copyRegionT(src, x, y, dst);
}

int copyRegion_16s_C1(const Plane<short>& src, int x, int y, Plane<short>& dst) { return copyRegionT(src, x, y, dst); }

int planesToARGB_32f8u_P3AC4(const PlaneSet3<float>& set, int x0, int y0, std::uint8_t* pixels, int rowBytes,
                             int W, int H, int x, int y, int w, int h, Plane<std::uint8_t>& /*scratch*/)
{
    // The set is the source here: (x0, y0) is a position in it, while (x, y) is the place in the
    // host image.
    const Clipped c = clipRegion(pixels, set.width, set.height, x0, y0, W, H, x, y, w, h);
    return writeRegion(c, [&](int i) {
        std::uint8_t* host = rowAt(pixels, rowBytes, y + i) + 4 * std::ptrdiff_t{x};
        for (int k = 0; k < 3; ++k) {
            const float* s = set.row(k, y0 + i) + x0;
            // Values are rounded to nearest with halves to even and saturated, so 2.5 gives 2, 300
            // gives 255 and -4 gives 0. Sample 0 of the pixel is not touched.
            for (std::ptrdiff_t j = 0; j < c.w; ++j)
                host[4 * j + 1 + k] = zvp::cvt32f8u(s[j]);
        }
    });
}

int planesToARGB_32f16u_P3AC4(const PlaneSet3<float>& set, int x0, int y0, unsigned short* pixels, int rowBytes,
                              int W, int H, int x, int y, int w, int h, Plane<unsigned short>& /*scratch*/)
{
    const Clipped c = clipRegion(pixels, set.width, set.height, x0, y0, W, H, x, y, w, h);
    return writeRegion(c, [&](int i) {
        unsigned short* host = rowAt(pixels, rowBytes, y + i) + 4 * std::ptrdiff_t{x};
        for (int k = 0; k < 3; ++k) {
            const float* s = set.row(k, y0 + i) + x0;
            // The cap lets 32768 through, one more than the readers ever deliver, and turns 40000
            // into 32768.
            for (std::ptrdiff_t j = 0; j < c.w; ++j)
                host[4 * j + 1 + k] = zvp::cvt32f16u(std::min(s[j], 32768.0f));
        }
    });
}

int yCbCrToARGB_8u_P3AC4(const PlaneSet3<std::uint8_t>& ycc, int x0, int y0, std::uint8_t* pixels, int rowBytes,
                         int W, int H, int x, int y, int w, int h, int convert, PlaneSet3<std::uint8_t>& /*scratch*/,
                         int redByte)
{
    // As for the reader: a redByte beyond 0 .. 3 is no shift; nothing is written.
    if (redByte < 0 || redByte > 3)
        return 0;
    // The clipped width is what keeps the whole-pixel writes of writeArgbRow inside both the host
    // row and the planes.
    const Clipped c = clipRegion(pixels, ycc.width, ycc.height, x0, y0, W, H, x, y, w, h);
    return writeRegion(c, [&](int i) {
        writeArgbRow(ycc.row(0, y0 + i) + x0, ycc.row(1, y0 + i) + x0, ycc.row(2, y0 + i) + x0,
                     rowAt(pixels, rowBytes, y + i) + 4 * std::ptrdiff_t{x}, c.w, convert != 0, redByte);
    });
}

int planesToARGB_8u_P3AC4(const Plane<std::uint8_t>& p0, const Plane<std::uint8_t>& p1,
                          const Plane<std::uint8_t>& p2, int x0, int y0, std::uint8_t* pixels, int rowBytes, int W,
                          int H, int x, int y, int w, int h, int convert, PlaneSet3<std::uint8_t>& /*scratch*/)
{
    // The planes may differ in size; the smallest width and height bound the region, so no plane
    // is read past its end.
    const int srcW = std::min({p0.width, p1.width, p2.width});
    const int srcH = std::min({p0.height, p1.height, p2.height});
    const Clipped c = clipRegion(pixels, srcW, srcH, x0, y0, W, H, x, y, w, h);
    return writeRegion(c, [&](int i) {
        // The layout is fixed at redByte 1, which leaves byte 0 of the host pixel as it was.
        writeArgbRow(p0.row(y0 + i) + x0, p1.row(y0 + i) + x0, p2.row(y0 + i) + x0,
                     rowAt(pixels, rowBytes, y + i) + 4 * std::ptrdiff_t{x}, c.w, convert != 0, 1);
    });
}

int planesToARGB_16s_P3AC4(const Plane<short>& lumaPlane, const Plane<short>& cb, const Plane<short>& cr, int x0,
                           int y0, unsigned short* pixels, int rowBytes, int W, int H, int x, int y, int w, int h,
                           int convert, PlaneSet3<short>& /*scratch*/)
{
    // As in the 8-bit writer, the region is limited to what all three planes hold.
    const int srcW = std::min({lumaPlane.width, cb.width, cr.width});
    const int srcH = std::min({lumaPlane.height, cb.height, cr.height});
    const Clipped c = clipRegion(pixels, srcW, srcH, x0, y0, W, H, x, y, w, h);
    const VideoRangeOffsets off = videoRangeOffsets(0.0f, 32767.0f);
    return writeRegion(c, [&](int i) {
        const short* a = lumaPlane.row(y0 + i) + x0;
        const short* b = cb.row(y0 + i) + x0;
        const short* d = cr.row(y0 + i) + x0;
        unsigned short* host = rowAt(pixels, rowBytes, y + i) + 4 * std::ptrdiff_t{x};
        for (std::ptrdiff_t j = 0; j < c.w; ++j) {
            if (convert) {
                const Rgb32f rgb = yCbCrToRgb32f(a[j], b[j], d[j], off);
                // Two limits follow each other: truncate16s brings the float into the short range,
                // then clampTo15 removes negatives. So -3.7 becomes -3 and then 0, and 40000
                // becomes 32767.
                host[4 * j + 1] = clampTo15(truncate16s(rgb.r));
                host[4 * j + 2] = clampTo15(truncate16s(rgb.g));
                host[4 * j + 3] = clampTo15(truncate16s(rgb.b));
            } else {
                // Unconverted samples keep their bit pattern and are not clamped: a signed -1 is
                // stored as 65535. A later reader must treat them as signed to get the value back.
                host[4 * j + 1] = static_cast<unsigned short>(a[j]);
                host[4 * j + 2] = static_cast<unsigned short>(b[j]);
                host[4 * j + 3] = static_cast<unsigned short>(d[j]);
            }
        }
    });
}

}  // namespace kp
