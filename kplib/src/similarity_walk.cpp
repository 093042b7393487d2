#include "kplib/src/similarity_walk.h"

#include <algorithm>
#include <cmath>

#include "kplib/src/row_access.h"
#include "kplib/src/susan_tables.h"
#include "platform/zvp_median.h"
#include "platform/zvp_round.h"

namespace kp {

std::vector<SimilarityOffset> similarityOffsets(int n, const float* weights, int includeCentre, const float* sigmas,
                                                int nSigmas, SpatialPrecision precision)
{
    const int r = susan_mask_radius_n(sigmas, nSigmas);
    std::vector<SimilarityOffset> offsets;
    for (int i = 0; i < n; ++i)
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                if (dx == 0 && dy == 0 && !includeCentre && !(weights[i] < 1.0f))
                    continue;
                SimilarityOffset o{i, dx, dy, {0.0f, 0.0f, 0.0f}};
                bool any = false;
                for (int k = 0; k < nSigmas; ++k) {
                    const float e = -static_cast<float>(dx * dx + dy * dy) / (sigmas[k] * sigmas[k]);
                    o.weight[k] = precision == SpatialPrecision::Single
                                      ? std::exp(e) * weights[i]
                                      : static_cast<float>(std::exp(static_cast<double>(e)) * weights[i]);
                    any = any || o.passes(k);
                }
                if (any)
                    offsets.push_back(o);
            }
    return offsets;
}

bool similarityRegionFits(int n, const Rect& roi, int width, int height, int r)
{
    return n >= 1 && n <= kSimilarityMaxImages && roi.width >= 0 && roi.height >= 0 && roi.x >= r && roi.y >= r &&
           width - roi.x - roi.width >= r && height - roi.y - roi.height >= r;
}

void regionMedian3x3_8u(const std::uint8_t* plane, int step, const Rect& roi, Plane<std::uint8_t>& out)
{
    // The median writes the inset of a ring-sized target; out holds the region.
    Plane<std::uint8_t> ringed(roi.width + 2, roi.height + 2);
    zvp::medianSquare8u(rowAt(plane, step, roi.y - 1) + roi.x - 1, step, ringed.data, ringed.step,
                        zvp::Size{roi.width + 2, roi.height + 2}, 1);
    for (int y = 0; y < roi.height; ++y)
        std::copy(ringed.row(y + 1) + 1, ringed.row(y + 1) + 1 + roi.width, out.row(y));
}

void regionMedian3x3_32f(const float* plane, int step, const Rect& roi, Plane<float>& out)
{
    Plane<short> rounded(roi.width + 2, roi.height + 2), median(roi.width + 2, roi.height + 2);
#pragma omp parallel for schedule(static) if (isLargeWork(roi.width, roi.height))
    for (int y = 0; y < roi.height + 2; ++y) {
        const float* src = rowAt(plane, step, roi.y - 1 + y) + roi.x - 1;
        short* dst = rounded.row(y);
#pragma omp simd
        for (int x = 0; x < roi.width + 2; ++x)
            dst[x] = zvp::cvt32f16s(src[x]);
    }
    zvp::medianSquare16s(rounded.data, rounded.step, median.data, median.step,
                         zvp::Size{roi.width + 2, roi.height + 2}, 1);
    for (int y = 0; y < roi.height; ++y) {
        const short* src = median.row(y + 1) + 1;
        float* dst = out.row(y);
        for (int x = 0; x < roi.width; ++x)
            dst[x] = src[x];
    }
}

}  // namespace kp
