#include "zvenhlib/cchannelsmoother.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"
#include "zvenhlib/BilateralFilterCn.h"
#include "zvenhlib/cgausskernel.h"

namespace {

using Image = std::unique_ptr<GIMG<float>>;

}  // namespace

int CChannelSmoother::proc(GIMG<float>* const planes[3], const float spatial[3], const float range[3])
{
    const int w = planes[0]->width, h = planes[0]->height;
    for (int c = 0; c < 3; ++c) {
        const GIMG<float>& p = *planes[c];
        if (p.width != w || p.height != h || p.roiWidth != w || p.roiHeight != h || p.roi != p.data)
            throw std::invalid_argument("CChannelSmoother: the three planes must be of one size with full regions");
    }
    const zvp::Size size{w, h};
    // A spatial setting must become an int step; a gain that is not finite
    // would turn every weight into NaN.
    constexpr float kLargestStep = 2147483520.0f - 0.25f;  // + 0.25 stays below 2^31
    for (int k = 0; k < 3; ++k)
        if (std::isnan(spatial[k]) || !(spatial[k] < kLargestStep) || !std::isfinite(gains[k]))
            throw std::invalid_argument("CChannelSmoother: pass " + std::to_string(k) +
                                        " has a spatial setting or gain it cannot use");

    // Set up every pass's grid before anything is changed, so that a refused
    // pass fails with the planes as they were.
    CBilateralGridCn grid;
    int steps[3];
    for (int k = 0; k < 3; ++k) {
        // Saturated: a setting far below 0 gives a step the grid refuses.
        steps[k] = zvp::truncSaturate<int>(spatial[k] + 0.25f);
        if (grid.setup(3, w, h, steps[k], 0.0f, 1.0f, range[k]) != CBilateralGridCn::kDone)
            throw std::invalid_argument("CChannelSmoother: pass " + std::to_string(k) +
                                        " refused (spatial step " + std::to_string(steps[k]) + ", range step " +
                                        std::to_string(range[k]) + ")");
    }

    // Work: one pass's three filtered copies, the blend's numerators, the
    // residual, the weight and the weight sum. The planes stay the guides until
    // every pass is done.
    Image copies[3], sums[3];
    for (int c = 0; c < 3; ++c) {
        copies[c] = std::make_unique<GIMG<float>>(w, h);
        sums[c] = std::make_unique<GIMG<float>>(w, h);
    }
    GIMG<float> residual(w, h), weight(w, h), weightSum(w, h);
    CGaussKernel gauss;

    for (int k = 0; k < 3; ++k) {
        grid.setup(3, w, h, steps[k], 0.0f, 1.0f, range[k]);
        zvp::forEachRow(size, [&](int y) {
            for (int c = 0; c < 3; ++c)
                std::copy(planes[c]->row(y), planes[c]->row(y) + w, copies[c]->row(y));
        });
        IMG<float, 1>* filtered[3] = {copies[0].get(), copies[1].get(), copies[2].get()};
        if (grid.filter(filtered, planes[k]) != CBilateralGridCn::kDone)
            throw std::logic_error("CChannelSmoother: grid refused planes of its set-up size");

        // Detail energy the guide keeps in its own filtered copy.
        const float sigma = std::clamp(spatial[k] * 0.55f, 1.0f, 64.0f);
        gauss.setup(2 * static_cast<int>(1.0f + sigma) + 1, sigma);
        gauss.filter(copies[k].get(), &residual);
        const float gain = gains[k];
        zvp::forEachRow(size, [&](int y) {
            float* r = residual.row(y);
            const float* s = copies[k]->row(y);
#pragma omp simd
            for (int x = 0; x < w; ++x) {
                const float d = (r[x] - s[x]) * gain;
                r[x] = d * d;
            }
        });
        gauss.setup(7, 4.0f);
        gauss.filter(&residual, &weight);

        const bool first = k == 0;
        zvp::forEachRow(size, [&](int y) {
            float* d = weight.row(y);
            float* f = weightSum.row(y);
#pragma omp simd
            for (int x = 0; x < w; ++x) {
                d[x] += 1e-9f;
                f[x] = first ? d[x] : f[x] + d[x];
            }
            for (int c = 0; c < 3; ++c) {
                const float* s = copies[c]->row(y);
                float* o = sums[c]->row(y);
#pragma omp simd
                for (int x = 0; x < w; ++x)
                    o[x] = first ? s[x] * d[x] : o[x] + s[x] * d[x];
            }
        });
    }

    zvp::forEachRow(size, [&](int y) {
        const float* f = weightSum.row(y);
        for (int c = 0; c < 3; ++c) {
            const float* s = sums[c]->row(y);
            float* o = planes[c]->row(y);
#pragma omp simd
            for (int x = 0; x < w; ++x)
                o[x] = s[x] / f[x];
        }
    });
    return 0;
}
