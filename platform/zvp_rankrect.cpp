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
    const std::size_t line = static_cast<std::size_t>(region.width) + 2 * static_cast<std::size_t>(rx);
    const std::size_t threads = static_cast<std::size_t>(std::max(omp_get_max_threads(), 1));
    std::vector<std::uint8_t> scratch(threads * line);
    auto pick = [](std::uint8_t a, std::uint8_t b) { return kMax ? std::max(a, b) : std::min(a, b); };
    forEachRow(region, [&](int y) {
        std::uint8_t* columns = scratch.data() + static_cast<std::size_t>(omp_get_thread_num()) * line;
        const std::uint8_t* first = rowAt(src, srcStep, y - ry) - rx;
#pragma omp simd
        for (std::size_t x = 0; x < line; ++x)
            columns[x] = first[x];
        for (int j = 1; j <= 2 * ry; ++j) {
            const std::uint8_t* r = rowAt(first, srcStep, j);
#pragma omp simd
            for (std::size_t x = 0; x < line; ++x)
                columns[x] = pick(columns[x], r[x]);
        }
        std::uint8_t* out = rowAt(dst, dstStep, y);
        for (int x = 0; x < region.width; ++x) {
            std::uint8_t v = columns[x];
            for (int i = 1; i <= 2 * rx; ++i)
                v = pick(v, columns[x + i]);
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
