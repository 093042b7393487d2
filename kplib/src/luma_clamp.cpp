#include "kplib/src/luma_clamp.h"

#include <cstdint>

namespace kp {

using U8 = std::uint8_t;

namespace {

// dx, dy: where Q lies from P (0, 1 for rows, 1, 0 for columns). A
// rectangle (with its extra row or column) reaching outside a set would be
// read or written outside it: nothing changes.
void clampBetween(const PlaneSet3<U8>& src, PlaneSet3<U8>& dst, int x, int y, int width, int height, int dx, int dy)
{
    if (width <= 0 || height <= 0 || !blockInside(x, y, std::int64_t{width} + dx, std::int64_t{height} + dy, src.width, src.height) ||
        !blockInside(x, y, width, height, dst.width, dst.height))
        return;
    for (int r = y; r < y + height; ++r) {
        const U8* p[3] = {src.row(0, r) + x, src.row(1, r) + x, src.row(2, r) + x};
        const U8* q[3] = {src.row(0, r + dy) + x + dx, src.row(1, r + dy) + x + dx, src.row(2, r + dy) + x + dx};
        U8* d[3] = {dst.row(0, r) + x, dst.row(1, r) + x, dst.row(2, r) + x};
#pragma omp simd
        for (int i = 0; i < width; ++i) {
            const bool pHigh = p[0][i] > q[0][i];
            const U8 lowY = pHigh ? q[0][i] : p[0][i], highY = pHigh ? p[0][i] : q[0][i];
            const U8 v = d[0][i];
            const bool below = v < lowY, above = !below && v > highY;
            // Below takes the low end, above the high end: P is the low end
            // unless it is the brighter one.
            const bool takeP = (below && !pHigh) || (above && pHigh);
            const bool takeQ = (below && pHigh) || (above && !pHigh);
            for (int k = 0; k < 3; ++k)
                d[k][i] = takeP ? p[k][i] : (takeQ ? q[k][i] : d[k][i]);
        }
    }
}

}  // namespace

void clampLumaBetweenRows_8u_P3(const PlaneSet3<U8>& src, PlaneSet3<U8>& dst, int x, int y, int width, int height)
{
    clampBetween(src, dst, x, y, width, height, 0, 1);
}

void clampLumaBetweenColumns_8u_P3(const PlaneSet3<U8>& src, PlaneSet3<U8>& dst, int x, int y, int width, int height)
{
    clampBetween(src, dst, x, y, width, height, 1, 0);
}

void replaceOutsideRowRange_8u_P3(U8 tol, const PlaneSet3<U8>& lines, const PlaneSet3<U8>& fallback, int x, int y,
                                  PlaneSet3<U8>& out, Plane<U8>& /*lo*/, Plane<U8>& /*hi*/, Plane<U8>& /*mask*/)
{
    if (out.width <= 0 || out.height <= 0 ||
        !blockInside(x, y, out.width, std::int64_t{out.height} + 1, lines.width, lines.height) ||
        !blockInside(x, y, out.width, out.height, fallback.width, fallback.height))
        return;
    for (int r = 0; r < out.height; ++r) {
        const U8* a = lines.row(0, y + r) + x;
        const U8* b = lines.row(0, y + r + 1) + x;
        const U8* f[3] = {fallback.row(0, y + r) + x, fallback.row(1, y + r) + x, fallback.row(2, y + r) + x};
        U8* o[3] = {out.row(0, r), out.row(1, r), out.row(2, r)};
#pragma omp simd
        for (int i = 0; i < out.width; ++i) {
            const int hi = (a[i] > b[i] ? a[i] : b[i]) + tol;
            const int lo = (a[i] < b[i] ? a[i] : b[i]) - tol;
            // A fallback that itself leaves the range is taken all the same.
            const bool replace = o[0][i] > (hi > 255 ? 255 : hi) || o[0][i] < (lo < 0 ? 0 : lo);
            for (int k = 0; k < 3; ++k)
                o[k][i] = replace ? f[k][i] : o[k][i];
        }
    }
}

}  // namespace kp
