#include "zvutils/zvline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

using i64 = std::int64_t;

struct Raster {
    unsigned char* buf;
    int step, width, height;
};

bool span(const Raster& t, i64 xa, i64 xb, i64 y, unsigned char value)
{
    if (y < 0 || y >= t.height)
        return false;
    const i64 lo = std::max<i64>(std::min(xa, xb), 0);
    const i64 hi = std::min<i64>(std::max(xa, xb), static_cast<i64>(t.width) - 1);
    if (lo > hi)
        return false;
    std::memset(t.buf + y * static_cast<i64>(t.step) + lo, value, static_cast<std::size_t>(hi - lo + 1));
    return true;
}

int discHalfWidth(int r, i64 i)
{
    const double rr = static_cast<double>(r) * r;
    const double ii = static_cast<double>(i) * static_cast<double>(i);
    return static_cast<int>(std::sqrt(rr - ii) + 0.49);
}

// Stamp of radius r at (cx, cy). Rows of the disc outside the raster write
// nothing, so only the rows that can be inside are visited.
bool stamp(const Raster& t, i64 cx, i64 cy, int r, unsigned char value)
{
    if (r < 0)
        return false;
    if (r == 0) {
        if (cx < 0 || cx >= t.width || cy < 0 || cy >= t.height)
            return false;
        t.buf[cy * static_cast<i64>(t.step) + cx] = value;
        return true;
    }
    const i64 first = std::max<i64>(-r, -cy);
    const i64 last = std::min<i64>(r, static_cast<i64>(t.height) - 1 - cy);
    for (i64 i = first; i <= last; ++i) {
        const int h = discHalfWidth(r, i);
        span(t, cx - h, cx + h, cy + i, value);
    }
    return true;
}

// trunc((double)f + 0.49999), kept within a range that cannot overflow later sums.
i64 lineCoordinate(float f)
{
    constexpr double kLimit = 4.0e15;
    const double v = std::trunc(static_cast<double>(f) + 0.49999);
    return static_cast<i64>(std::clamp(v, -kLimit, kLimit));
}

// Euclidean distance from (x, y) to the nearest and to the farthest pixel
// centre of the raster.
double nearestDistance(const Raster& t, double x, double y)
{
    const double dx = x < 0 ? -x : (x > (static_cast<i64>(t.width) - 1) ? x - (static_cast<i64>(t.width) - 1) : 0.0);
    const double dy = y < 0 ? -y : (y > (static_cast<i64>(t.height) - 1) ? y - (static_cast<i64>(t.height) - 1) : 0.0);
    return std::hypot(dx, dy);
}

double farthestDistance(const Raster& t, double x, double y)
{
    return std::hypot(std::max(std::fabs(x), std::fabs(x - (static_cast<i64>(t.width) - 1))),
                      std::max(std::fabs(y), std::fabs(y - (static_cast<i64>(t.height) - 1))));
}

// Stamps beyond this many are painted one by one: the row union below keeps
// two coordinates per stamp.
constexpr i64 kMaxUnionStamps = i64(1) << 24;
// Row unions are computed on several threads from this many span updates on.
constexpr i64 kParallelUnionWork = i64(1) << 18;

// Paints the discs of radius r >= 0 centred at (cx[k], cy[k]) as one area.
// The centres come from consecutive positions of the major axis, so the
// major coordinate steps by one; when the minor one is monotone and also
// steps by at most one, the stamps that reach a raster row form one run
// along the stroke and their spans on that row overlap or touch. Each row's
// part of the stroke is then the single span from the leftmost to the
// rightmost end of those spans: computed from the disc rule and written once,
// instead of every disc rewriting its overlap with the previous ones (for a
// wide brush that overlap is nearly the whole disc, at every step). Returns
// false, painting nothing, when the centres do not form such a chain.
bool paintStampUnion(const Raster& t, unsigned char value, int r, std::vector<i64>& cx, std::vector<i64>& cy,
                     bool minorIsY)
{
    const std::size_t n = cx.size();
    const std::vector<i64>& minor = minorIsY ? cy : cx;
    i64 direction = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const i64 d = minor[k] - minor[k - 1];
        if (d < -1 || d > 1)
            return false;
        if (d != 0) {
            if (direction != 0 && d != direction)
                return false;
            direction = d;
        }
    }
    // Rows are found by a search over cy: make it ascending.
    if (cy.back() < cy.front()) {
        std::reverse(cx.begin(), cx.end());
        std::reverse(cy.begin(), cy.end());
    }
    const i64 rowFirst = std::max<i64>(0, cy.front() - r);
    const i64 rowLast = std::min<i64>(static_cast<i64>(t.height) - 1, cy.back() + r);
    if (rowFirst > rowLast)
        return true;
    // Half widths for every row offset y - cy that can occur, from the disc rule.
    const i64 offsetFirst = std::max<i64>(rowFirst - cy.back(), -r);
    const i64 offsetLast = std::min<i64>(rowLast - cy.front(), r);
    std::vector<i64> halfWidth(static_cast<std::size_t>(std::max<i64>(offsetLast - offsetFirst + 1, 0)));
    for (i64 i = offsetFirst; i <= offsetLast; ++i)
        halfWidth[static_cast<std::size_t>(i - offsetFirst)] = discHalfWidth(r, i);

    const i64 rows = rowLast - rowFirst + 1;
    const i64 work = rows * std::min<i64>(static_cast<i64>(n), 2 * static_cast<i64>(r) + 1);
#pragma omp parallel for schedule(static) if (work >= kParallelUnionWork)
    for (i64 y = rowFirst; y <= rowLast; ++y) {
        const auto begin = std::lower_bound(cy.begin(), cy.end(), y - r);
        const auto end = std::upper_bound(begin, cy.end(), y + r);
        i64 lo = INT64_MAX, hi = INT64_MIN;
        for (auto it = begin; it != end; ++it) {
            const std::size_t k = static_cast<std::size_t>(it - cy.begin());
            const i64 h = halfWidth[static_cast<std::size_t>(y - cy[k] - offsetFirst)];
            lo = std::min(lo, cx[k] - h);
            hi = std::max(hi, cx[k] + h);
        }
        if (begin != end)
            span(t, lo, hi, y, value);
    }
    return true;
}

// Walks the major axis from `from` (exclusive) to `to` (inclusive) and hands
// paintRange(first, last) the positions whose stamps can reach the raster;
// every stamp writes the same value, so how they are painted does not change
// the result. centreAt(p) gives
// the stamp's centre on the line before rounding to a pixel (off by at most
// one pixel from where it lands). The positions whose stamps can reach the
// raster form one interval around the position nearest it (the distance to a
// rectangle is convex along a line), so a huge radius costs a search, not a
// walk over every position it could reach. When one stamp covers the whole
// raster that is the result, and the walk ends there.
template <class Centre, class PaintRange>
void walkMajorAxis(const Raster& t, unsigned char value, i64 from, i64 to, int r, Centre centreAt,
                   PaintRange paintRange)
{
    i64 a, b;
    if (to > from) {
        a = from + 1;
        b = to;
    } else {
        a = to;
        b = from - 1;
    }
    if (a > b)
        return;
    const double reach = static_cast<double>(r) + 2.0;   // rounding of the centre, with room
    auto distance = [&](i64 p) {
        const auto [x, y] = centreAt(p);
        return nearestDistance(t, x, y);
    };
    // Position nearest the raster (ternary search on a convex function).
    i64 lo = a, hi = b;
    while (hi - lo > 2) {
        const i64 m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (distance(m1) <= distance(m2))
            hi = m2;
        else
            lo = m1;
    }
    i64 nearest = lo;
    for (i64 p = lo + 1; p <= hi; ++p)
        if (distance(p) < distance(nearest))
            nearest = p;
    if (distance(nearest) > reach)
        return;
    {
        const auto [x, y] = centreAt(nearest);
        if (farthestDistance(t, x, y) + 2.0 <= static_cast<double>(r)) {
            for (i64 y = 0; y < t.height; ++y)
                std::memset(t.buf + y * static_cast<i64>(t.step), value, static_cast<std::size_t>(t.width));
            return;
        }
    }
    // Ends of the interval of positions within reach.
    i64 first = nearest, last = nearest;
    for (i64 l = a, h = nearest; l < h;) {
        const i64 m = l + (h - l) / 2;
        if (distance(m) <= reach)
            h = m;
        else
            l = m + 1;
        first = h;
    }
    for (i64 l = nearest, h = b; l < h;) {
        const i64 m = h - (h - l) / 2;
        if (distance(m) <= reach)
            l = m;
        else
            h = m - 1;
        last = l;
    }
    paintRange(first, last);
}

} // namespace

int fillHSpan(unsigned char* buf, int step, int width, int height, int xa, int xb, int y, unsigned char value)
{
    return span({buf, step, width, height}, xa, xb, y, value) ? 1 : 0;
}

int drawDisc(unsigned char* buf, int step, int width, int height, int cx, int cy, int r, unsigned char value)
{
    const bool wrote = stamp({buf, step, width, height}, cx, cy, r, value);
    return r >= 1 ? 1 : (wrote ? 1 : 0);
}

int drawThickLine(unsigned char* buf, int step, int width, int height, int x0, int y0, int x1, int y1, int r,
                  unsigned char value)
{
    // An empty raster (a width or height of 0 or less) has no pixel to
    // paint; the whole-raster fill below would take its width as a length.
    if (r < 0 || width <= 0 || height <= 0)
        return 1;
    const Raster t{buf, step, width, height};
    // The start disc is painted on its own: its centre is the given point, not
    // one of the line's rounded positions, so it need not chain with them.
    stamp(t, x0, y0, r, value);

    // 64-bit differences: end points far apart must not overflow.
    const i64 dx = static_cast<i64>(x1) - x0;
    const i64 dy = static_cast<i64>(y1) - y0;
    const bool xMajor = std::llabs(dx) > std::llabs(dy);
    if (!xMajor && dy == 0)
        return 1;
    const i64 from = xMajor ? x0 : y0, to = xMajor ? x1 : y1;
    const float slope = xMajor ? static_cast<float>(dy) / static_cast<float>(dx)
                               : static_cast<float>(dx) / static_cast<float>(dy);
    const float c = xMajor ? static_cast<float>(y0) - static_cast<float>(x0) * slope
                           : static_cast<float>(x0) - static_cast<float>(y0) * slope;
    // The minor coordinate of major position p, as the line rule rounds it.
    auto minorAt = [&](i64 p) {
        const float product = static_cast<float>(p) * slope;   // rounded before the add
        return lineCoordinate(product + c);
    };
    auto centre = [&](i64 p) {
        const double m = static_cast<double>(p) * slope + static_cast<double>(c);
        return xMajor ? std::pair<double, double>(static_cast<double>(p), m)
                      : std::pair<double, double>(m, static_cast<double>(p));
    };
    auto stampAt = [&](i64 p) {
        const i64 q = minorAt(p);
        stamp(t, xMajor ? p : q, xMajor ? q : p, r, value);
    };
    walkMajorAxis(t, value, from, to, r, centre, [&](i64 first, i64 last) {
        if (last - first + 1 <= kMaxUnionStamps) {
            try {
                std::vector<i64> cx, cy;
                cx.reserve(static_cast<std::size_t>(last - first + 1));
                cy.reserve(static_cast<std::size_t>(last - first + 1));
                for (i64 p = first; p <= last; ++p) {
                    cx.push_back(xMajor ? p : minorAt(p));
                    cy.push_back(xMajor ? minorAt(p) : p);
                }
                if (paintStampUnion(t, value, r, cx, cy, xMajor))
                    return;
            } catch (const std::bad_alloc&) {
                // No room for the union: stamp one disc after the other.
            }
        }
        for (i64 p = first; p <= last; ++p)
            stampAt(p);
    });
    return 1;
}
