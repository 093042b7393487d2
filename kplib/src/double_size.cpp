/*
 * Moves samples between four phase planes and a picture of twice their size, in which each phase
 * owns one position of every 2 x 2 cell. The public functions gather the phases in the order p00,
 * p10, p01, p11, which must match the two offset tables; most then call a template shared by the
 * 8-bit and 16-bit forms. Sizes are checked before the first write, and loops then step two pixels
 * at a time, so one phase never overwrites another. Functions with a result return 0 on refusal,
 * while the RGB functions without one simply write nothing.
 */
#include "kplib/src/double_size.h"

#include <algorithm>
#include <cstdint>

#include "kplib/src/plane_color.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_round.h"
#include "platform/zvp_ycbcr.h"

namespace kp {
namespace {

// Column and row offset of each phase within its 2 x 2 cell. Sample (3, 5) of phase 2, p01,
// belongs at column 6, row 11.
constexpr int kPhaseX[4] = {0, 1, 0, 1};
constexpr int kPhaseY[4] = {0, 0, 1, 1};

// w and h are 64-bit: twice a phase side of 2^30 or more is no int.
template <class Rec>
bool atLeast(const Rec& r, std::int64_t w, std::int64_t h)
{
    return r.width >= w && r.height >= h;
}

// Common size of four phase records: p00's, or {-1, -1} when another is smaller.
template <class Rec>
Size phaseSize(const Rec* const phases[4])
{
    // The first phase sets the size and larger ones are accepted, their surplus being ignored. The
    // -1 marks a mismatch, so that callers can tell it from an empty but consistent size of 0.
    const int w = phases[0]->width, h = phases[0]->height;
    for (int p = 1; p < 4; ++p)
        if (!atLeast(*phases[p], w, h))
            return Size{-1, -1};
    return Size{w, h};
}

// 2x positions (2j + px) below `limit2x` for j in [0, n): count of j.
// In 64 bits: a limit of INT_MAX overflowed limit + 1.
inline int coveredPhasePixels(int n, int px, int limit2x)
{
    // With a limit of 5, offset 0 gives 3 pixels (0, 2, 4) and offset 1 gives 2 (1, 3). The lower
    // bound covers a limit at or before the offset, and holding n at 0 or more keeps the clamp's
    // bounds in order, which std::clamp requires.
    return static_cast<int>(std::clamp<std::int64_t>((std::int64_t{limit2x} - px + 1) / 2, 0, std::max(n, 0)));
}

// The index j applies to the three source planes only; out already points at the target pixel.
// Without conversion the planes are copied in their given order.
void convertPixel8(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, int j, std::uint8_t* out,
                   bool convert)
{
    if (convert) {
        zvp::yCbCrToRgbPixel_8u(a[j], b[j], c[j], out[0], out[1], out[2]);
    } else {
        out[0] = a[j];
        out[1] = b[j];
        out[2] = c[j];
    }
}

// Video-range YUV to RGB, rounded and held to 0 .. 32767.
void convertPixel16(const short* a, const short* b, const short* c, int j, short* out, bool convert)
{
    if (convert) {
        const Rgb32f v = yuvToRgb32f(a[j], b[j], c[j]);
        // The upper limit is applied before rounding because the result is stored in a signed
        // short: 40000 would fit the unsigned type but turn negative in the cast. The plain copy
        // below applies no limit.
        out[0] = static_cast<short>(zvp::roundSaturate<unsigned short>(std::min(v.r, 32767.0f)));
        out[1] = static_cast<short>(zvp::roundSaturate<unsigned short>(std::min(v.g, 32767.0f)));
        out[2] = static_cast<short>(zvp::roundSaturate<unsigned short>(std::min(v.b, 32767.0f)));
    } else {
        out[0] = a[j];
        out[1] = b[j];
        out[2] = c[j];
    }
}

// The four phases' pixels, each through pixel(a, b, c, j, out, convert), at
// their 2x positions in rows of interleaved three-sample pixels `rowSamples`
// samples apart; nothing at or beyond width2x and rows2x.
template <class T, class Pixel>
void phasesToRgb2x(const PlaneSet3<T>* const phases[4], T* rgb, int rowSamples, int width2x, int rows2x,
                   bool convert, Pixel pixel)
{
    // Mismatched phases come back as -1 and leave by the same test as empty ones.
    const Size s = phaseSize(phases);
    if (rgb == nullptr || s.width <= 0 || s.height <= 0)
        return;
    // In 64 bits: rows2x + 1 of INT_MAX is no int.
    const int h = static_cast<int>(std::min<std::int64_t>(s.height, (std::int64_t{rows2x} + 1) / 2));
#pragma omp parallel for schedule(static) if (isLargeWork(s.width, h))
    // Iteration i writes only output rows 2i and 2i + 1, so the threads never share a row.
    for (int i = 0; i < h; ++i)
        for (int p = 0; p < 4; ++p) {
            const int y2 = 2 * i + kPhaseY[p];
            // The row count was rounded up, so with an odd rows2x the last pass has no room for
            // the lower phases: 5 rows give 3 passes, and in the last one row 4 is written and row
            // 5 skipped.
            if (y2 >= rows2x)
                continue;
            const PlaneSet3<T>& ph = *phases[p];
            const int cols = coveredPhasePixels(s.width, kPhaseX[p], width2x);
            // Offsets count samples, not bytes: 3 moves one pixel right for the odd-column phases,
            // and the 6 below moves two pixels on to the next sample of the same phase.
            T* d = rgb + static_cast<std::ptrdiff_t>(y2) * rowSamples + 3 * kPhaseX[p];
            for (int j = 0; j < cols; ++j)
                pixel(ph.row(0, i), ph.row(1, i), ph.row(2, i), j, d + 6 * std::ptrdiff_t{j}, convert);
        }
}

// Copies a tile that starts at (x0, y0) in the phases to (tileX, tileY) in the output. Both
// positions and the tile size are in phase samples and are doubled here. A tile that starts inside
// the output but has no source samples left copies nothing and still returns 1.
template <class T>
int placeTile(const Plane<T>& p00, const Plane<T>& p10, const Plane<T>& p01, const Plane<T>& p11, int x0, int y0,
              Plane<T>& out, int tileX, int tileY, int tileW, int tileH)
{
    // Doubled in 64 bits: a tile position of 2^30 or more wrapped below the size.
    if (tileX < 0 || tileY < 0 || x0 < 0 || y0 < 0 || 2 * std::int64_t{tileX} >= out.width ||
        2 * std::int64_t{tileY} >= out.height)
        return 0;
    const Plane<T>* phases[4] = {&p00, &p10, &p01, &p11};
    for (int p = 0; p < 4; ++p) {
        const Plane<T>& ph = *phases[p];
        // These int doublings cannot overflow, because the check above has placed 2 * tileX and 2
        // * tileY below the output's int sizes.
        const int ox = 2 * tileX + kPhaseX[p], oy = 2 * tileY + kPhaseY[p];
        // The smallest of the requested tile, what the phase has left and what the output can
        // take. A 64-wide tile from x0 10 of a 70-wide phase has 60 columns left; an output 101
        // wide cuts that to 51 for even columns and 50 for odd ones. Each phase is clipped on its
        // own for this reason.
        const int cols = std::min({tileW, ph.width - x0, coveredPhasePixels(tileW, ox, out.width)});
        const int rows = std::min({tileH, ph.height - y0, coveredPhasePixels(tileH, oy, out.height)});
        for (int i = 0; i < rows; ++i) {
            const T* s = ph.row(y0 + i) + x0;
            T* d = out.row(oy + 2 * i) + ox;
            for (int j = 0; j < cols; ++j)
                d[2 * j] = s[j];
        }
    }
    return 1;
}

template <class T>
int interleave(const Plane<T>& p00, const Plane<T>& p10, const Plane<T>& p01, const Plane<T>& p11, Plane<T>& out)
{
    const Plane<T>* phases[4] = {&p00, &p10, &p01, &p11};
    const Size s = phaseSize(phases);
    // Only a mismatch is negative, so four empty phases pass and return 1. The output may be
    // larger than needed, and the rest of it keeps its content.
    if (s.width < 0 || !atLeast(out, 2 * std::int64_t{s.width}, 2 * std::int64_t{s.height}))
        return 0;
#pragma omp parallel for schedule(static) if (isLargeWork(s.width, s.height))
    // Each phase row y feeds output row 2y or 2y + 1, which keeps parallel iterations on separate
    // rows.
    for (int y = 0; y < s.height; ++y)
        for (int p = 0; p < 4; ++p) {
            const T* src = phases[p]->row(y);
            T* d = out.row(2 * y + kPhaseY[p]) + kPhaseX[p];
            for (int x = 0; x < s.width; ++x)
                d[2 * x] = src[x];
        }
    return 1;
}

}  // namespace

void phasesToRGB2X_8u(const PlaneSet3<std::uint8_t>& p00, const PlaneSet3<std::uint8_t>& p10,
                      const PlaneSet3<std::uint8_t>& p01, const PlaneSet3<std::uint8_t>& p11, std::uint8_t* rgb,
                      int rowBytes, int width2x, int rows2x, int convert, PlaneSet3<std::uint8_t>& /*scratch*/)
{
    const PlaneSet3<std::uint8_t>* phases[4] = {&p00, &p10, &p01, &p11};
    // A sample is one byte here, so the byte stride serves directly as the sample stride.
    phasesToRgb2x(phases, rgb, rowBytes, width2x, rows2x, convert != 0, convertPixel8);
}

// The stride is in 16-bit samples; a byte stride would place each row twice as far down.
void phasesToRGB2X_16s(const PlaneSet3<short>& p00, const PlaneSet3<short>& p10, const PlaneSet3<short>& p01,
                       const PlaneSet3<short>& p11, short* rgb, int strideSamples, int width2x, int rows2x,
                       int convert)
{
    const PlaneSet3<short>* phases[4] = {&p00, &p10, &p01, &p11};
    phasesToRgb2x(phases, rgb, strideSamples, width2x, rows2x, convert != 0, convertPixel16);
}

// The tile counterpart of the RGB writers, for pixels of four bytes. Three bytes from redByte on
// are written and the fourth is left alone: byte 3 when redByte is 0, byte 0 when it is 1.
int phasesTileToRGB2X_8u(const PlaneSet3<std::uint8_t>& p00, const PlaneSet3<std::uint8_t>& p10,
                         const PlaneSet3<std::uint8_t>& p01, const PlaneSet3<std::uint8_t>& p11, int x0, int y0,
                         std::uint8_t* pixels, int rowBytes, int width2x, int height2x, int tileX, int tileY,
                         int tileW, int tileH, int convert, PlaneSet3<std::uint8_t>& /*scratch*/, int redByte)
{
    // Doubled in 64 bits: a tile position of 2^30 or more wrapped below the size.
    // Bytes redByte .. redByte + 2 must lie in the pixel (another redByte
    // wrote into the next pixel, past the row's end or before the buffer).
    if (pixels == nullptr || tileX < 0 || tileY < 0 || x0 < 0 || y0 < 0 || 2 * std::int64_t{tileX} >= width2x ||
        2 * std::int64_t{tileY} >= height2x || (redByte != 0 && redByte != 1))
        return 0;
    const PlaneSet3<std::uint8_t>* phases[4] = {&p00, &p10, &p01, &p11};
    for (int p = 0; p < 4; ++p) {
        const PlaneSet3<std::uint8_t>& ph = *phases[p];
        const int ox = 2 * tileX + kPhaseX[p], oy = 2 * tileY + kPhaseY[p];
        // Clipped for each phase as in placeTile; a count of zero or less simply skips the loop.
        const int cols = std::min({tileW, ph.width - x0, coveredPhasePixels(tileW, ox, width2x)});
        const int rows = std::min({tileH, ph.height - y0, coveredPhasePixels(tileH, oy, height2x)});
        for (int i = 0; i < rows; ++i) {
            // Host offsets in 64 bits: four bytes a pixel of a row past 2^29 pixels.
            std::uint8_t* d = rowAt(pixels, rowBytes, oy + 2 * i) + 4 * std::ptrdiff_t{ox} + redByte;
            for (int j = 0; j < cols; ++j)
                convertPixel8(ph.row(0, y0 + i) + x0, ph.row(1, y0 + i) + x0, ph.row(2, y0 + i) + x0, j,
                              d + 8 * std::ptrdiff_t{j}, convert != 0);
        }
    }
    return 1;
}

int placePhasesTile2X_8u(const Plane<std::uint8_t>& p00, const Plane<std::uint8_t>& p10,
                         const Plane<std::uint8_t>& p01, const Plane<std::uint8_t>& p11, int x0, int y0,
                         Plane<std::uint8_t>& out, int tileX, int tileY, int tileW, int tileH)
{
    return placeTile(p00, p10, p01, p11, x0, y0, out, tileX, tileY, tileW, tileH);
}

int placePhasesTile2X_16s(const Plane<short>& p00, const Plane<short>& p10, const Plane<short>& p01,
                          const Plane<short>& p11, int x0, int y0, Plane<short>& out, int tileX, int tileY, int tileW,
                          int tileH)
{
    return placeTile(p00, p10, p01, p11, x0, y0, out, tileX, tileY, tileW, tileH);
}

int interleavePhases2X_8u(const Plane<std::uint8_t>& p00, const Plane<std::uint8_t>& p10,
                          const Plane<std::uint8_t>& p01, const Plane<std::uint8_t>& p11, Plane<std::uint8_t>& out)
{
    return interleave(p00, p10, p01, p11, out);
}

int interleavePhases2X_16s(const Plane<short>& p00, const Plane<short>& p10, const Plane<short>& p01,
                           const Plane<short>& p11, Plane<short>& out)
{
    return interleave(p00, p10, p01, p11, out);
}

// The inverse of interleave. The first phase sets the size, the others may be larger, and the
// input must be exactly twice that size.
int splitPhases2X_8u(const Plane<std::uint8_t>& in, Plane<std::uint8_t>& p00, Plane<std::uint8_t>& p10,
                     Plane<std::uint8_t>& p01, Plane<std::uint8_t>& p11)
{
    Plane<std::uint8_t>* phases[4] = {&p00, &p10, &p01, &p11};
    const int w = p00.width, h = p00.height;
    // An odd input side can never match: a width of 5 is refused for phases 2 wide as well as 3
    // wide.
    if (in.width != 2 * std::int64_t{w} || in.height != 2 * std::int64_t{h})
        return 0;
    for (int p = 1; p < 4; ++p)
        if (!atLeast(*phases[p], w, h))
            return 0;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    // Iteration y reads input rows 2y and 2y + 1 and writes only row y of each phase, so the rows
    // can be split among threads.
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < 4; ++p) {
            const std::uint8_t* s = in.row(2 * y + kPhaseY[p]) + kPhaseX[p];
            std::uint8_t* d = phases[p]->row(y);
            for (int x = 0; x < w; ++x)
                d[x] = s[2 * x];
        }
    return 1;
}

}  // namespace kp
