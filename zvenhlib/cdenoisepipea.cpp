/*
 * Turns the caller's settings into strengths for the shared base-class stages and runs them in a
 * fixed order: NL-means, luma sharpening, grid smoothing. A copy of the luma taken before the
 * first stage goes to both NL-means and sharpening.
 */
#include "zvenhlib/cdenoisepipea.h"

int CDenoisePipeA::setup(const NoiseProfile* p, bool fast, bool twoPassArg)
{
    setupWith(p, fast, twoPassArg, false);
    return 0;
}

int CDenoisePipeA::process(GIMG<float>** planes, float minGain, float strengthArg, float lumaFactor,
                           float rampEndArg, float noiseScaleArg, float chromaMatch, float sharpenAmount,
                           float lumaSmooth, float chromaSmooth)
{
    const bool nl = strengthArg > 0.009f;
    // Checked before any member is stored, so a refused call keeps the previous settings.
    if (const int r = checkPlanes(planes, nl)) return r;
    strength = strengthArg;
    noiseScale = noiseScaleArg;
    rampEnd = rampEndArg;
    GIMG<float>* Y = planes[0];
    GIMG<float>* C1 = planes[1];
    GIMG<float>* C2 = planes[2];
    const int W = Y->roiWidth, H = Y->roiHeight;
    GIMG<float> orig(W, H);
    copyPlaneRegion(Y, &orig);

    if (nl) {
        // With strength 0.4, lumaFactor 0.5 and two passes, the strengths are 0.8, 0.3 and 0.2.
        const Pass half{1, strength * (twoPass ? 2.0f : 1.75f), 0.0f};
        const Pass full{1, strength * lumaFactor * (twoPass ? 1.5f : 1.25f), 0.0f};
        const Pass second{1, strength * lumaFactor, 0.0f};
        nlStages(Y, C1, C2, &orig, minGain, chromaMatch, half, full, second);
    }
    if (sharpenAmount > 0.01f) sharpen(Y, &orig, sharpenAmount + 0.2f, 0);
    gridSmoothing(Y, C1, C2, lumaSmooth, chromaSmooth);
    return 0;
}
