#include "platform/zvp_median.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/zvp_rows.h"

namespace zvp {
namespace {

inline void sort2(short& a, short& b)
{
    const short lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

inline short median3(short a, short b, short c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Median of five: the middle of e and the two inner values left after
// discarding the smallest and the largest of a..d.
inline short median5(short a, short b, short c, short d, short e)
{
    const short f = std::max(std::min(a, b), std::min(c, d));
    const short g = std::min(std::max(a, b), std::max(c, d));
    return median3(e, f, g);
}

// Median of nine by a 19-exchange network.
inline short median9(short p0, short p1, short p2, short p3, short p4, short p5, short p6, short p7, short p8)
{
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p1); sort2(p3, p4); sort2(p6, p7);
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p3); sort2(p5, p8); sort2(p4, p7);
    sort2(p3, p6); sort2(p1, p4); sort2(p2, p5);
    sort2(p4, p7); sort2(p4, p2); sort2(p6, p4);
    sort2(p4, p2);
    return p4;
}

// The rows radius .. height - radius - 1 of the inset region.
Size insetRows(Size size, int radius)
{
    if (radius < 0 || size.width <= 2 * radius || size.height <= 2 * radius)
        return {0, 0};
    return {size.width - 2 * radius, size.height - 2 * radius};
}

}  // namespace

void medianCross16s(const short* src, int srcStep, short* dst, int dstStep, Size size, int radius)
{
    radius = std::clamp(radius, 1, 2);
    const Size inset = insetRows(size, radius);
    const int x0 = radius;
    const int x1 = size.width - radius;
    forEachRow(inset, [&](int i) {
        const int y = i + radius;
        const short* c = rowAt(src, srcStep, y);
        const short* u1 = rowAt(src, srcStep, y - 1);
        const short* d1 = rowAt(src, srcStep, y + 1);
        short* out = rowAt(dst, dstStep, y);
        if (radius == 1) {
            for (int x = x0; x < x1; ++x)
                out[x] = median5(u1[x], c[x - 1], c[x + 1], d1[x], c[x]);
        } else {
            const short* u2 = rowAt(src, srcStep, y - 2);
            const short* d2 = rowAt(src, srcStep, y + 2);
            for (int x = x0; x < x1; ++x)
                out[x] = median9(u2[x], u1[x], c[x - 2], c[x - 1], c[x], c[x + 1], c[x + 2], d1[x], d2[x]);
        }
    });
}

void medianSquare16s(const short* src, int srcStep, short* dst, int dstStep, Size size, int radius)
{
    const Size inset = insetRows(size, radius);
    if (inset.width <= 0)
        return;
    const int side = 2 * radius + 1;
    const std::size_t window = static_cast<std::size_t>(side) * side;
    const std::size_t middle = window / 2;
    // Scratch for every thread, taken before the region so nothing inside allocates.
    std::vector<short> scratch(window * static_cast<std::size_t>(std::max(omp_get_max_threads(), 1)));
    forEachRow(inset, [&](int i) {
        const int y = i + radius;
        short* values = scratch.data() + window * static_cast<std::size_t>(omp_get_thread_num());
        short* out = rowAt(dst, dstStep, y);
        for (int x = radius; x < size.width - radius; ++x) {
            short* v = values;
            for (int dy = -radius; dy <= radius; ++dy) {
                const short* r = rowAt(src, srcStep, y + dy) + x - radius;
                v = std::copy(r, r + side, v);
            }
            std::nth_element(values, values + middle, values + window);
            out[x] = values[middle];
        }
    });
}

}  // namespace zvp
