#include "zvenhlib/cnoiselevelestimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/zvp_median_network.h"
#include "platform/zvp_round.h"

namespace {

// |1 -2 1 / -2 4 -2 / 1 -2 1| at column x of the three rows around it.
inline float laplaceResponse(const float* up, const float* mid, const float* down, int x)
{
    const float r = (up[x - 1] - 2.0f * up[x] + up[x + 1]) - 2.0f * (mid[x - 1] - 2.0f * mid[x] + mid[x + 1]) +
                    (down[x - 1] - 2.0f * down[x] + down[x + 1]);
    return std::fabs(r);
}

constexpr float kEdgeScale = 76.5f;

}  // namespace

CNoiseLevelEstimator::CNoiseLevelEstimator(float fraction, float minimum, float maximum)
    : edgeFraction(fraction),
      minLevel(minimum),
      maxLevel(maximum),
      meanSqrtLevel(static_cast<float>((std::sqrt(static_cast<double>(minimum)) +
                                        std::sqrt(static_cast<double>(maximum))) /
                                       2.0))
{
}

float CNoiseLevelEstimator::estimate(const GIMG<float>* plane)
{
    float out = 0;
    run(&plane, 1, &out);
    return out;
}

int CNoiseLevelEstimator::estimate3(const GIMG<float>* const planes[3], float out[3])
{
    run(planes, 3, out);
    return 1;
}

void CNoiseLevelEstimator::run(const GIMG<float>* const* planes, int count, float* out)
{
    const int w = planes[0]->width;
    const int h = planes[0]->height;
    for (int c = 1; c < count; ++c)
        if (planes[c]->width < w || planes[c]->height < h)
            throw std::invalid_argument("CNoiseLevelEstimator: a plane is smaller than the first");
    std::fill(out, out + count, 0.0f);
    edgeHistogram.fill(0);
    sampleCount = 0;
    meanSqrtLevel = 0;
    edgeThreshold = 1;
    if (w < 5 || h < 5)
        return;

    const GIMG<float>& guide = *planes[0];
    // Below this a parallel region costs more than it saves.
    const bool large = static_cast<std::int64_t>(w) * h >= (std::int64_t{1} << 16);
    // 3x3 median, one pixel in from the edge (all the Sobel operator reads).
    GIMG<float> median(w, h);
#pragma omp parallel for schedule(static) if (large)
    for (int y = 1; y < h - 1; ++y) {
        const float* a = guide.row(y - 1);
        const float* b = guide.row(y);
        const float* c = guide.row(y + 1);
        float* d = median.row(y);
        for (int x = 1; x < w - 1; ++x)
            d[x] = zvp::median9(a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], c[x - 1], c[x], c[x + 1]);
    }

    // 8-bit edge strength of the inner pixels and its histogram.
    GIMG<unsigned char> edges(w, h);
    std::array<std::int64_t, 256> counts{};
#pragma omp parallel if (large)
    {
        std::array<std::int64_t, 256> local{};
#pragma omp for schedule(static)
        for (int y = 2; y < h - 2; ++y) {
            const float* a = median.row(y - 1);
            const float* b = median.row(y);
            const float* c = median.row(y + 1);
            unsigned char* e = edges.row(y);
            for (int x = 2; x < w - 2; ++x) {
                const float sh = (c[x - 1] + 2.0f * c[x] + c[x + 1]) - (a[x - 1] + 2.0f * a[x] + a[x + 1]);
                const float sv = (a[x + 1] + 2.0f * b[x + 1] + c[x + 1]) - (a[x - 1] + 2.0f * b[x - 1] + c[x - 1]);
                e[x] = zvp::truncSaturate<unsigned char>((std::fabs(sh) + std::fabs(sv)) * kEdgeScale);
            }
            for (int x = 2; x < w - 2; ++x)
                ++local[e[x]];
        }
#pragma omp critical(zvenh_noise_level_histogram)
        for (int k = 0; k < 256; ++k)
            counts[k] += local[k];
    }
    // The running counts stay in 64 bits for the cut-off: a plane past 2^31
    // inner pixels has counts no int holds, which the public histogram
    // saturates.
    std::array<std::int64_t, 256> cumulative{};
    std::int64_t running = 0;
    for (int k = 0; k < 256; ++k) {
        running += counts[k];
        cumulative[k] = running;
        edgeHistogram[k] = zvp::saturate<int>(running);
    }
    // Saturated: a fraction past 1 (or infinite) wants more pixels than there
    // are, 0 or less (or NaN) none; either way the cut-off stays in 1..256.
    const auto wanted = zvp::truncSaturate<std::int64_t>(static_cast<float>(running) * edgeFraction);
    edgeThreshold = 256;
    for (int k = 1; k < 256; ++k)
        if (cumulative[k] >= wanted) {
            edgeThreshold = k;
            break;
        }

    // Sums over the selected pixels: per row, then over the rows in double
    // precision and in row order (one float running sum over millions of
    // pixels would lose the small terms, and the result must not depend on
    // the thread count).
    const int rows = h - 4;
    std::vector<double> rowResponse(static_cast<std::size_t>(rows) * count, 0.0);
    std::vector<double> rowSqrt(rows, 0.0);
    std::vector<std::int64_t> rowCount(rows, 0);
    const int threshold = edgeThreshold;
    const float lo = minLevel, hi = maxLevel;
#pragma omp parallel for schedule(static) if (large)
    for (int y = 2; y < h - 2; ++y) {
        const unsigned char* e = edges.row(y);
        const float* v = guide.row(y);
        auto selected = [&](int x) { return e[x] <= threshold && v[x] >= lo && v[x] <= hi; };
        for (int c = 0; c < count; ++c) {
            const float* up = planes[c]->row(y - 1);
            const float* mid = planes[c]->row(y);
            const float* down = planes[c]->row(y + 1);
            float sum = 0;
#pragma omp simd reduction(+ : sum)
            for (int x = 2; x < w - 2; ++x)
                sum += selected(x) ? laplaceResponse(up, mid, down, x) : 0.0f;
            rowResponse[static_cast<std::size_t>(y - 2) * count + c] = sum;
        }
        double roots = 0;
        int n = 0;
#pragma omp simd reduction(+ : roots, n)
        for (int x = 2; x < w - 2; ++x) {
            const bool use = selected(x);
            roots += use ? std::sqrt(static_cast<double>(std::max(v[x], 0.0f))) : 0.0;
            n += use ? 1 : 0;
        }
        rowSqrt[y - 2] = roots;
        rowCount[y - 2] = n;
    }
    double response[3] = {0, 0, 0};
    double roots = 0;
    std::int64_t n = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < count; ++c)
            response[c] += rowResponse[static_cast<std::size_t>(r) * count + c];
        roots += rowSqrt[r];
        n += rowCount[r];
    }
    const double denominator = static_cast<double>(n) + 1e-6;
    sampleCount = static_cast<float>(n);
    for (int c = 0; c < count; ++c)
        out[c] = static_cast<float>(response[c] / denominator) / kResponseToSigma;
    meanSqrtLevel = static_cast<float>(roots / denominator);
}
