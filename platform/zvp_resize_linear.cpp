/*
 * Resamples each axis through a table built once, holding two source indices and a blend weight
 * for every covered destination column and row. Each covered row then blends two source rows
 * horizontally into float buffers owned by its thread, mixes them vertically and rounds only at
 * the end. Tables and buffers are allocated before the parallel loop, so a failed allocation
 * leaves dst untouched.
 */
#include "platform/zvp_resize_linear.h"

#include <omp.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/zvp_round.h"

namespace zvp {
namespace {

// The two source samples and the weight of the second for one destination
// position along an axis.
struct Tap {
    int i0;
    int i1;
    float w;
};

// Needs srcLength >= 1; clamping before truncation then keeps i0 inside the source. With srcLength
// 4 and factor 2, d = 0 maps to -0.25 and becomes 0, while d = 3 maps to 1.25: samples 1 and 2, w
// 0.25.
std::vector<Tap> axisTaps(int covered, int srcLength, double factor)
{
    std::vector<Tap> taps(static_cast<std::size_t>(covered));
    const double last = srcLength - 1;
    for (int d = 0; d < covered; ++d) {
        double pos = (d + 0.5) / factor - 0.5;
        pos = pos < 0 ? 0 : (pos > last ? last : pos);
        const int i0 = static_cast<int>(pos);
        Tap& t = taps[static_cast<std::size_t>(d)];
        t.i0 = i0;
        // Only a position clamped to the last sample repeats i0, and its weight is 0.
        t.i1 = i0 + 1 < srcLength ? i0 + 1 : i0;
        t.w = static_cast<float>(pos - i0);
    }
    return taps;
}

void interpolateRow(const std::uint8_t* s, const std::vector<Tap>& columns, float* out)
{
    const std::size_t n = columns.size();
    for (std::size_t x = 0; x < n; ++x) {
        const Tap& t = columns[x];
        out[x] = s[t.i0] * (1.0f - t.w) + s[t.i1] * t.w;
    }
}

}  // namespace

int resizeLinearCovered(int srcLength, int dstLength, double factor)
{
    const double scaled = std::floor(srcLength * factor + 0.5);
    // The negated test also catches NaN. A length of 3 at factor 0.1 gives floor(0.8) = 0, yet
    // still covers one pixel.
    if (!(scaled >= 1))
        return dstLength > 0 ? 1 : 0;
    // Comparing as double before the cast keeps a huge product from overflowing int.
    return scaled < dstLength ? static_cast<int>(scaled) : dstLength;
}

bool resizeLinear_8u(const std::uint8_t* src, int srcStep, Size srcSize, std::uint8_t* dst, int dstStep,
                     Size dstSize, double xFactor, double yFactor)
{
    if (srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0) return false;
    if (!(xFactor > 0 && std::isfinite(xFactor) && yFactor > 0 && std::isfinite(yFactor))) return false;

    const int coveredW = resizeLinearCovered(srcSize.width, dstSize.width, xFactor);
    const int coveredH = resizeLinearCovered(srcSize.height, dstSize.height, yFactor);
    const std::vector<Tap> columns = axisTaps(coveredW, srcSize.width, xFactor);
    const std::vector<Tap> rows = axisTaps(coveredH, srcSize.height, yFactor);

    // Two interpolated source rows per thread, sized for the team the region
    // below is limited to, so no thread indexes past the table.
    const int team = omp_get_max_threads() > 0 ? omp_get_max_threads() : 1;
    const std::size_t w = static_cast<std::size_t>(coveredW);
    std::vector<float> work(2 * w * static_cast<std::size_t>(team));

#pragma omp parallel for num_threads(team) schedule(static)
    for (int y = 0; y < dstSize.height; ++y) {
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        if (y >= coveredH) {
            std::memset(d, 0, static_cast<std::size_t>(dstSize.width));
            continue;
        }
        float* h0 = &work[2 * w * static_cast<std::size_t>(omp_get_thread_num())];
        float* h1 = h0 + w;
        const Tap& t = rows[static_cast<std::size_t>(y)];
        interpolateRow(src + static_cast<std::ptrdiff_t>(t.i0) * srcStep, columns, h0);
        interpolateRow(src + static_cast<std::ptrdiff_t>(t.i1) * srcStep, columns, h1);
        const float wy = t.w, wy0 = 1.0f - t.w;
#pragma omp simd
        for (std::size_t x = 0; x < w; ++x)
            d[x] = cvt32f8u(h0[x] * wy0 + h1[x] * wy);
        // coveredW is at most dstSize.width, so this length cannot wrap; it is 0 for a fully
        // covered row.
        std::memset(d + w, 0, static_cast<std::size_t>(dstSize.width) - w);
    }
    return true;
}

}  // namespace zvp
