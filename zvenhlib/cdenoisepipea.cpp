#include "zvenhlib/cdenoisepipea.h"

#include <algorithm>
#include <cmath>

int gridSpatialStep(float amount, float perUnit, float offset)
{
    return static_cast<int>(static_cast<double>(perUnit * amount + offset) + 0.5);
}

// scale x (t + 4 t^power) with t = (amount - 0.5) x 2 above 0.5, else 0.
float gridRangeRamp(float amount, float scale, int power)
{
    if (!(amount > 0.5f)) return 0.0f;
    const float t = (amount - 0.5f) * 2.0f;
    return scale * (t + 4.0f * (power == 4 ? t * t * t * t : t * t * t));
}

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
        const Pass half{1, strength * (twoPass ? 2.0f : 1.75f), 0.0f};
        const Pass full{1, strength * lumaFactor * (twoPass ? 1.5f : 1.25f), 0.0f};
        const Pass second{1, strength * lumaFactor, 0.0f};
        nlStages(Y, C1, C2, &orig, minGain, chromaMatch, half, full, second);
    }
    if (sharpenAmount > 0.01f) sharpen(Y, &orig, sharpenAmount + 0.2f, 0);

    if (lumaSmooth > 0.01f || lumaGridStep > 0) {
        int s = std::max(3, gridSpatialStep(lumaSmooth, 10.0f, 8.0f));
        float r = lumaSmooth * 0.5f * profile.sigma + gridRangeRamp(lumaSmooth, 0.02f, 4);
        if (lumaGridStep > 0) {
            s = static_cast<int>(lumaGridStep);
            r = lumaGridRange;
        }
        smoothPlane(Y, s, 0.0f, 1.0f, std::max(0.005f, r));
    }
    if (chromaSmooth > 0.01f || chromaGridStep > 0) {
        int s = std::max(3, gridSpatialStep(chromaSmooth, 10.0f, 8.0f));
        float r = std::max(0.0053725503f, chromaSmooth * 0.5f * profile.sigma) + gridRangeRamp(chromaSmooth, 0.02f, 4);
        if (chromaGridStep > 0) {
            s = static_cast<int>(chromaGridStep);
            r = chromaGridRange;
        }
        smoothPlane(C1, s, kChromaMin, kChromaMax, std::max(0.005f, r));
        smoothPlane(C2, s, kChromaMin, kChromaMax, std::max(0.005f, r));
    }
    return 0;
}
