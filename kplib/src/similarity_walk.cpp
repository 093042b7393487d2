/*
 * Lists the neighbour offsets a smoothing pass visits, and checks that a region leaves room for
 * them. The check's r must cover the largest dx and dy listed, or an offset from an edge pixel
 * lands outside the image.
 */
#include "kplib/src/similarity_walk.h"

#include <cmath>
#include <cstdint>

#include "kplib/src/susan_tables.h"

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
                // Entries past nSigmas stay 0 and so fail the gate; nSigmas must not exceed 3.
                SimilarityOffset o{i, dx, dy, {0.0f, 0.0f, 0.0f}};
                bool any = false;
                for (int k = 0; k < nSigmas; ++k) {
                    // With sigma 2 and weight 1, offset (2, 2) gives exp(-2) = 0.135 and passes,
                    // while (3, 2) gives exp(-3.25) = 0.039 and fails.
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

// In 64 bits: a width near INT_MIN (a record without rows may have one)
// wrapped the differences past the check.
bool similarityRegionFits(int n, const Rect& roi, int width, int height, int r)
{
    using Wide = std::int64_t;
    // Width 100, r 3 and roi.x 3 allow a roi.width up to 94.
    return n >= 1 && n <= kSimilarityMaxImages && roi.width >= 0 && roi.height >= 0 && roi.x >= r && roi.y >= r &&
           Wide{width} - roi.x - roi.width >= r && Wide{height} - roi.y - roi.height >= r;
}

}  // namespace kp
