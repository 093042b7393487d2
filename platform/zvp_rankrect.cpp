#include "platform/zvp_rankrect.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/zvp_rows.h"

namespace zvp {

namespace {

// Separable: the column extreme over 2 ry + 1 rows into a row of scratch, then
// the row extreme over 2 rx + 1 of those.
template <bool kMax>
void rankRect(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size region, int rx, int ry)
{
    if (region.width <= 0 || region.height <= 0 || rx < 0 || ry < 0)
        return;
    // Window spans are counted in 64 bits: 2 rx and 2 ry pass INT_MAX for
    // radii past INT_MAX / 2, and so does a column index x + i.
    const std::size_t spanX = 2 * static_cast<std::size_t>(rx);
    const std::ptrdiff_t spanY = 2 * static_cast<std::ptrdiff_t>(ry);
    const std::size_t line = static_cast<std::size_t>(region.width) + spanX;
    const std::size_t threads = static_cast<std::size_t>(std::max(omp_get_max_threads(), 1));
    std::vector<std::uint8_t> scratch(threads * line);
    auto pick = [](std::uint8_t a, std::uint8_t b) { return kMax ? std::max(a, b) : std::min(a, b); };
    forEachRow(region, [&](int y) {
        std::uint8_t* columns = scratch.data() + static_cast<std::size_t>(omp_get_thread_num()) * line;
        const std::uint8_t* first = rowAt(src, srcStep, y - ry) - rx;
#pragma omp simd
        for (std::size_t x = 0; x < line; ++x)
            columns[x] = first[x];
        for (std::ptrdiff_t j = 1; j <= spanY; ++j) {
            const std::uint8_t* r = rowAt(first, srcStep, j);
#pragma omp simd
            for (std::size_t x = 0; x < line; ++x)
                columns[x] = pick(columns[x], r[x]);
        }
        std::uint8_t* out = rowAt(dst, dstStep, y);
        for (int x = 0; x < region.width; ++x) {
            const std::uint8_t* window = columns + x;
            std::uint8_t v = window[0];
            for (std::size_t i = 1; i <= spanX; ++i)
                v = pick(v, window[i]);
            out[x] = v;
        }
    });
}

}  // namespace

void maxFilterRect8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size region, int rx,
                     int ry)
{
    rankRect<true>(src, srcStep, dst, dstStep, region, rx, ry);
}

void minFilterRect8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size region, int rx,
                     int ry)
{
    rankRect<false>(src, srcStep, dst, dstStep, region, rx, ry);
}

}  // namespace zvp
