#include "zvutils/zvline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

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
    const i64 hi = std::min<i64>(std::max(xa, xb), t.width - 1);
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
    const double dx = x < 0 ? -x : (x > t.width - 1 ? x - (t.width - 1) : 0.0);
    const double dy = y < 0 ? -y : (y > t.height - 1 ? y - (t.height - 1) : 0.0);
    return std::hypot(dx, dy);
}

double farthestDistance(const Raster& t, double x, double y)
{
    return std::hypot(std::max(std::fabs(x), std::fabs(x - (t.width - 1))),
                      std::max(std::fabs(y), std::fabs(y - (t.height - 1))));
}

// Walks the major axis from `from` (exclusive) to `to` (inclusive), visiting
// only positions whose stamp can reach the raster; every stamp writes the same
// value, so the order of visits does not change the result. centreAt(p) gives
// the stamp's centre on the line before rounding to a pixel (off by at most
// one pixel from where it lands). The positions whose stamps can reach the
// raster form one interval around the position nearest it (the distance to a
// rectangle is convex along a line), so a huge radius costs a search, not a
// walk over every position it could reach. When one stamp covers the whole
// raster that is the result, and the walk ends there.
template <class Centre, class Stamp>
void walkMajorAxis(const Raster& t, unsigned char value, i64 from, i64 to, int r, Centre centreAt, Stamp stampAt)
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
    for (i64 p = first; p <= last; ++p)
        stampAt(p);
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
    if (r < 0)
        return 1;
    const Raster t{buf, step, width, height};
    stamp(t, x0, y0, r, value);

    // 64-bit differences: end points far apart must not overflow.
    const i64 dx = static_cast<i64>(x1) - x0;
    const i64 dy = static_cast<i64>(y1) - y0;
    if (std::llabs(dx) > std::llabs(dy)) {
        const float slope = static_cast<float>(dy) / static_cast<float>(dx);
        const float c = static_cast<float>(y0) - static_cast<float>(x0) * slope;
        auto centre = [&](i64 x) {
            return std::pair<double, double>(static_cast<double>(x),
                                             static_cast<double>(x) * slope + static_cast<double>(c));
        };
        walkMajorAxis(t, value, x0, x1, r, centre, [&](i64 x) {
            const float product = static_cast<float>(x) * slope;  // rounded before the add
            stamp(t, x, lineCoordinate(product + c), r, value);
        });
    } else if (dy != 0) {
        const float slope = static_cast<float>(dx) / static_cast<float>(dy);
        const float c = static_cast<float>(x0) - static_cast<float>(y0) * slope;
        auto centre = [&](i64 y) {
            return std::pair<double, double>(static_cast<double>(y) * slope + static_cast<double>(c),
                                             static_cast<double>(y));
        };
        walkMajorAxis(t, value, y0, y1, r, centre, [&](i64 y) {
            const float product = static_cast<float>(y) * slope;
            stamp(t, lineCoordinate(product + c), y, r, value);
        });
    }
    return 1;
}
