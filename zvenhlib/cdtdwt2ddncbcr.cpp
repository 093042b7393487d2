/*
 * Shrinks two chroma planes with gains drawn from their own magnitudes and from a guide plane.
 * Both denoiseC forms load the planes into their transforms, walk the levels with one task per
 * orientation, and invert only the chroma transforms, so the guides are never written. The slot
 * order is reference guide, guide, chroma A, chroma B in both forms, and setup decides whether
 * slot 0 is asked for.
 */
#include "zvenhlib/cdtdwt2ddncbcr.h"

#include "zvenhlib/dtcwt_shrink.h"

using namespace zvenh::dtcwt;

namespace {

// Keeps the divisors from reaching zero. A zero threshold makes the reciprocal about 1e15, so an
// ordinary magnitude simply lands on the upper clamp.
constexpr float kEpsilon = 1e-15f;
constexpr bool kAll[4] = {true, true, true, true};
constexpr bool kWithoutFirst[4] = {false, true, true, true};

}  // namespace

int CDTDWT2dDnCbCr::setup(int width, int height, int levels, bool withFirst)
{
    const int r = transforms_.setup(width, height, levels, withFirst ? kAll : kWithoutFirst);
    // A refused setup leaves the old transforms in place, so the flag must go on describing them.
    if (r != kRefused)
        withFirst_ = withFirst;
    return r;
}

int CDTDWT2dDnCbCr::denoiseC(const IMG<float, 1>* guideRef, const IMG<float, 1>* guide, IMG<float, 1>* chromaA,
                             IMG<float, 1>* chromaB, float thresholdA, float thresholdB, float chromaSigma,
                             float guideThreshold, float guideSigma)
{
    const IMG<float, 1>* planes[4] = {guideRef, guide, chromaA, chromaB};
    const int width = transforms_.width(), height = transforms_.height(), levels = transforms_.levels();
    if (!withFirst_ || !transforms_.ready(kAll) || !planesOfSize(planes, 4, width, height))
        return kRefused;
    const int size[2] = {width, height};
    // All planes are loaded before the level loop, because each orientation task reads several
    // transforms at once.
    parallelTasks(4, planesInParallel(width, height),
                  [&](int t) { loadForward(*transforms_[t], *planes[t], size); });
    float t1[kThresholdLevels], t2[kThresholdLevels];
    CDTCWT2d::levelThresholds(guideSigma, t1);
    CDTCWT2d::levelThresholds(chromaSigma, t2);
    const float thresholds[2] = {thresholdA, thresholdB};
    for (int l = 0; l < levels; ++l) {
        const float fac = levelFactor(l);
        // The magnitudes are taken unscaled, so the level factor divides the threshold instead. A
        // guideThreshold of 2 with factor 0.5 and a table value of 1 gives kg = 4.
        const float kg = guideThreshold / fac * t1[l];
        const int w = subbandWidth(*transforms_[2], l), h = subbandHeight(*transforms_[2], l);
        parallelTasks(kOrientations, true, [&](int o) {
            GIMG<float> first(w, h), g(w, h);
            transforms_[0]->magnitude(l, o, false, &first);
            transforms_[1]->magnitude(l, o, false, &g);
            // g = (|guide| - KG) / (|guideRef| + eps)
            for (int y = 0; y < h; ++y) {
                float* __restrict pg = g.roiRow(y);
                const float* __restrict pr = first.roiRow(y);
#pragma omp simd
                // A guide magnitude of 5 with kg 1 and a reference of 4 gives a gain of about 1. A
                // guide below kg gives a negative value, which the later clamp raises to 0.
                for (int x = 0; x < w; ++x)
                    pg[x] = (pg[x] - kg) / (pr[x] + kEpsilon);
            }
            // The finest level ignores the chroma's own magnitude and gives both planes the same
            // gain. The return ends this orientation's task only, not the call.
            if (l == 0) {
                clampImage(g, 0.0f, maxGain[0]);
                applyGain(*transforms_[2], l, o, g);
                applyGain(*transforms_[3], l, o, g);
                return;
            }
            for (int p = 0; p < 2; ++p) {
                CDTCWT2d& chroma = *transforms_[2 + p];
                const float k = thresholds[p] / fac * t2[l];
                const float r = 1.0f / (chromaFactor * k + kEpsilon);
                // The reference magnitudes are used up once g is formed, so their buffer is reused
                // here. g itself has to stay unchanged for the second chroma plane.
                chroma.magnitude(l, o, false, &first);
                // With k = 2 and chromaFactor 2.5, r is 0.2: a magnitude of 4.5 gives 0.5 and one
                // of 7 gives 1. The gain thus reaches 1 at k * (1 + chromaFactor).
                subtractScale(first, k, r);
                takeLarger(first, g);
                clampImage(first, 0.0f, maxGain[l]);
                applyGain(chroma, l, o, first);
            }
        });
    }
    IMG<float, 1>* outs[2] = {chromaA, chromaB};
    parallelTasks(2, planesInParallel(width, height),
                  [&](int p) { inverseStore(*transforms_[2 + p], *outs[p], size); });
    return kOk;
}

int CDTDWT2dDnCbCr::denoiseC(const IMG<float, 1>* guide, IMG<float, 1>* chromaA, IMG<float, 1>* chromaB,
                             float thresholdA, float thresholdB, float chromaSigma, float guideThreshold,
                             float guideSigma)
{
    const IMG<float, 1>* planes[4] = {nullptr, guide, chromaA, chromaB};
    const int width = transforms_.width(), height = transforms_.height(), levels = transforms_.levels();
    // planes + 1 steps over the null entry, which is there so that plane and transform indices
    // stay the same.
    if (!transforms_.ready(kWithoutFirst) || !planesOfSize(planes + 1, 3, width, height))
        return kRefused;
    const int size[2] = {width, height};
    parallelTasks(3, planesInParallel(width, height),
                  [&](int t) { loadForward(*transforms_[t + 1], *planes[t + 1], size); });
    float t1[kThresholdLevels], t2[kThresholdLevels];
    CDTCWT2d::levelThresholds(guideSigma, t1);
    CDTCWT2d::levelThresholds(chromaSigma, t2);
    const float thresholds[2] = {thresholdA, thresholdB};
    // setup refuses more than 6 levels, so l stays inside the 8-entry settings arrays.
    for (int l = 0; l < levels; ++l) {
        const float fac = levelFactor(l);
        const float kg = guideThreshold / fac * t1[l];
        const float rg = 1.0f / (guideFactor * kg + kEpsilon);
        // A level with both flags set, or with neither, matches no shortcut and takes the larger
        // gain. With the defaults, level 0 uses the guide alone, level 1 both, and the levels from
        // 2 on the chroma alone.
        const bool guideOnly = useGuide[l] && !useChroma[l];
        const bool chromaOnly = !useGuide[l] && useChroma[l];
        const int w = subbandWidth(*transforms_[2], l), h = subbandHeight(*transforms_[2], l);
        parallelTasks(kOrientations, true, [&](int o) {
            GIMG<float> gg(w, h);
            // gg is left unfilled on chroma-only levels, so the test before takeLarger must stay
            // the same as this one.
            if (!chromaOnly) {
                transforms_[1]->magnitude(l, o, false, &gg);
                subtractScale(gg, kg, rg);
            }
            if (guideOnly) {
                clampImage(gg, 0.0f, maxGain[l]);
                applyGain(*transforms_[2], l, o, gg);
                applyGain(*transforms_[3], l, o, gg);
                return;
            }
            GIMG<float> own(w, h);
            for (int p = 0; p < 2; ++p) {
                CDTCWT2d& chroma = *transforms_[2 + p];
                const float k = thresholds[p] / fac * t2[l];
                const float r = 1.0f / (chromaFactor * k + kEpsilon);
                chroma.magnitude(l, o, false, &own);
                subtractScale(own, k, r);
                if (!chromaOnly)
                    takeLarger(own, gg);
                clampImage(own, 0.0f, maxGain[l]);
                applyGain(chroma, l, o, own);
            }
        });
    }
    IMG<float, 1>* outs[2] = {chromaA, chromaB};
    parallelTasks(2, planesInParallel(width, height),
                  [&](int p) { inverseStore(*transforms_[2 + p], *outs[p], size); });
    return kOk;
}
