/*
 * Denoises a luminance plane and two chroma planes together. Luminance is scaled by a gain from
 * its own magnitude, while each chroma coefficient takes the larger of its own gain and one driven
 * by luminance. Every orientation task handles all three planes with two work images, and all
 * three are then transformed back in place.
 */
#include "zvenhlib/cdtdwt2ddnycbcr.h"

#include "zvutils/zvmorph.h"

using namespace zvenh::dtcwt;

namespace {
constexpr bool kNeeded[4] = {true, true, true, false};
constexpr float kEpsilon = 1e-15f;
}  // namespace

int CDTDWT2dDnYCbCr::setup(int width, int height, int levels)
{
    return transforms_.setup(width, height, levels, kNeeded);
}

int CDTDWT2dDnYCbCr::denoise(IMG<float, 1>* Y, IMG<float, 1>* Cb, IMG<float, 1>* Cr, int morphIterations,
                             float lumaThreshold, float lumaSigma, float lumaChromaThreshold, float cbThreshold,
                             float crThreshold, float chromaSigma)
{
    IMG<float, 1>* planes[3] = {Y, Cb, Cr};
    // Adding const at both pointer levels is an implicit conversion, so the size check can take
    // the writable planes without a cast.
    const IMG<float, 1>* const* constPlanes = planes;
    const int width = transforms_.width(), height = transforms_.height(), levels = transforms_.levels();
    if (!transforms_.ready(kNeeded) || !planesOfSize(constPlanes, 3, width, height))
        return kRefused;
    const int size[2] = {width, height};
    const bool byPlane = planesInParallel(width, height);
    parallelTasks(3, byPlane, [&](int t) { loadForward(*transforms_[t], *planes[t], size); });
    float t1[kThresholdLevels], t2[kThresholdLevels];
    CDTCWT2d::levelThresholds(lumaSigma, t1);
    CDTCWT2d::levelThresholds(chromaSigma, t2);
    const float chromaThresholds[2] = {cbThreshold, crThreshold};
    for (int l = 0; l < levels; ++l) {
        const float fac = levelFactor(l);
        const float ky = lumaThreshold / fac * t1[l];
        // lumaGain sets both the slope and the upper clamp, so the clamp is reached at the same
        // magnitude whatever its value: with ky = 2 and lumaFactor 2.5, at 7.
        const float ry = lumaGain[l] / (lumaFactor * ky + kEpsilon);
        const float kl = lumaChromaThreshold / fac * t1[l];
        const float rl = chromaGain[l] / (chromaFactor * kl + kEpsilon);
        const int w = subbandWidth(*transforms_[0], l), h = subbandHeight(*transforms_[0], l);
        parallelTasks(kOrientations, true, [&](int o) {
            GIMG<float> m(w, h), n(w, h);
            transforms_[0]->magnitude(l, o, false, &m);
            for (int y = 0; y < h; ++y) {
                float* __restrict pm = m.roiRow(y);
                float* __restrict pn = n.roiRow(y);
#pragma omp simd
                for (int x = 0; x < w; ++x) {
                    // This line must come first, since the next one overwrites the luminance
                    // magnitude both gains start from.
                    pn[x] = (pm[x] - ky) * ry;   // luminance gain
                    pm[x] = (pm[x] - kl) * rl;   // luminance-driven chroma gain
                }
            }
            // With the default floor of 0.1, coefficients under the threshold keep a tenth of
            // their value instead of vanishing.
            clampImage(n, lumaFloor, lumaGain[l]);
            applyGain(*transforms_[0], l, o, n);
            for (int p = 0; p < 2; ++p) {
                CDTCWT2d& chroma = *transforms_[1 + p];
                const float k = chromaThresholds[p] / fac * t2[l];
                const float r = chromaGain[l] / (chromaFactor * k + kEpsilon);
                // n is free again once the luminance gain is applied. m must survive both passes,
                // as it holds the luminance-driven gain for Cb and Cr.
                chroma.magnitude(l, o, false, &n);
                subtractScale(n, k, r);
                takeLarger(n, m);
                clampImage(n, chromaFloor, chromaGain[l]);
                applyGain(chroma, l, o, n);
            }
        });
    }
    // The clamp works on finished pixels, so it follows the inverse of its own plane within the
    // same task. Task 0 is luminance and skips it.
    parallelTasks(3, byPlane, [&](int t) {
        inverseStore(*transforms_[t], *planes[t], size);
        if (t > 0 && morphIterations > 0)
            morphClamp_32f(planes[t], morphIterations);
    });
    return kOk;
}
