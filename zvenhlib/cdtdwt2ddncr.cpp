/*
 * Shrinks one plane's wavelet coefficients by the larger of two gains, one from the plane's own
 * magnitude and one from a guide at the same place. Both planes are transformed, but only the
 * plane's bands are scaled and inverted, so the guide is just read. setup must have succeeded for
 * the same size.
 */
#include "zvenhlib/cdtdwt2ddncr.h"

using namespace zvenh::dtcwt;

namespace {
constexpr bool kNeeded[4] = {true, true, false, false};
}

int CDTDWT2dDnCR::setup(int width, int height, int levels)
{
    return transforms_.setup(width, height, levels, kNeeded);
}

int CDTDWT2dDnCR::denoise(IMG<float, 1>* plane, const IMG<float, 1>* guide, float guideThreshold, float threshold,
                          float sigma)
{
    const IMG<float, 1>* planes[2] = {plane, guide};
    const int width = transforms_.width(), height = transforms_.height(), levels = transforms_.levels();
    if (!transforms_.ready(kNeeded) || !planesOfSize(planes, 2, width, height))
        return kRefused;
    const int size[2] = {width, height};
    parallelTasks(2, planesInParallel(width, height),
                  [&](int t) { loadForward(*transforms_[t], *planes[t], size); });
    float thresholds[kThresholdLevels];
    CDTCWT2d::levelThresholds(sigma, thresholds);
    for (int l = 0; l < levels; ++l) {
        // The magnitudes below are requested with the level scaling on, so these thresholds are
        // not divided by a level factor.
        const float k1 = guideThreshold * thresholds[l];
        const float k2 = threshold * thresholds[l];
        const float r = 1.0f / (chromaFactor * k2 + 1e-8f);
        const int w = subbandWidth(*transforms_[0], l), h = subbandHeight(*transforms_[0], l);
        parallelTasks(kOrientations, true, [&](int o) {
            GIMG<float> a(w, h), b(w, h);
            transforms_[0]->magnitude(l, o, true, &a);
            transforms_[1]->magnitude(l, o, true, &b);
            for (int y = 0; y < h; ++y) {
                float* __restrict pa = a.roiRow(y);
                float* __restrict pb = b.roiRow(y);
#pragma omp simd
                for (int x = 0; x < w; ++x) {
                    // own is saved first because both gains need the plane's original magnitude
                    // and pa is overwritten. With magnitudes 6 and 4, k1 = 1, k2 = 2 and
                    // chromaFactor 2.5, the guide gain is 0.5 and the own gain 0.8, so 0.8 is
                    // applied.
                    const float own = pa[x] + 1e-10f;
                    pb[x] = (pb[x] - k1) / own;   // guide gain
                    pa[x] = (own - k2) * r;       // own gain
                }
            }
            takeLarger(a, b);
            clampImage(a, 0.0f, maxGain[l]);
            applyGain(*transforms_[0], l, o, a);
        });
    }
    inverseStore(*transforms_[0], *plane, size);
    return kOk;
}
