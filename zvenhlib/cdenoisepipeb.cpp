/*
 * Offers two denoise paths over a luma and two chroma planes, both built on the base class's
 * NL-means, sharpening and grid stages. The first filters all three planes with NL-means, sharpens
 * the luma and then smooths. The second gives only the luma to NL-means, leaves the chroma to a
 * wavelet denoiser that takes the luma before and after filtering, and sharpens last. Both check
 * the planes before storing settings and keep a copy of the input luma for the later stages.
 */
#include "zvenhlib/cdenoisepipeb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zvenhlib/cdtdwt2ddncbcr.h"
#include "zvenhlib/cdtdwt2ddncr.h"

namespace {

constexpr int kWaveletLevels = 6;

// The wavelet transform pads a plane to a multiple of 2^(levels + 1) and
// needs at least half of that.
bool fitsWavelet(int n)
{
    // In 64 bits: within `multiple` of INT_MAX the padded size has no int.
    const std::int64_t multiple = std::int64_t{1} << (kWaveletLevels + 1);
    // With 6 levels the multiple is 128, so 64 is the smallest size that passes: 2 x 64 reaches
    // the padded 128, while 2 x 63 = 126 does not.
    return n > 0 && 2 * std::int64_t{n} >= (n + multiple - 1) / multiple * multiple;
}

int clampExclude(float v)
{
    const float e = 0.5f + v;  // limited before truncation: any float, NaN too
    // Rounds v to the nearest integer within 1..3. A grain of 0.8 gives halfExclude 1 (from 1.3)
    // and fullExclude 2 (from 2.1).
    return !(e >= 1.0f) ? 1 : e >= 3.0f ? 3 : static_cast<int>(e);
}

}  // namespace

CDenoisePipeB::CDenoisePipeB() : cr_(std::make_unique<CDTDWT2dDnCR>()), cbcr_(std::make_unique<CDTDWT2dDnCbCr>()) {}

CDenoisePipeB::~CDenoisePipeB() noexcept(false)
{
    dn.reset();
    cr_.reset();
    cbcr_.reset();
}

int CDenoisePipeB::halfExclude(float grain) { return clampExclude(grain); }
int CDenoisePipeB::fullExclude(float grain) { return clampExclude(2.0f * grain); }

int CDenoisePipeB::sharpenIterations(float amount, float depth)
{
    // Limited to 3..35 before the cast, because converting an out-of-range float to int is
    // undefined; NaN gives 3. Amount 0.3 with depth 3 gives 15.
    const float n = 10.0f * depth * (amount + 0.2f);
    return !(n >= 3.0f) ? 3 : n >= 35.0f ? 35 : static_cast<int>(n);
}

float CDenoisePipeB::chromaThreshold(float keep, float factor, float strengthArg, float sigma)
{
    // A keep near 0 returns the fixed threshold 1, whatever the strength or sigma. Otherwise the
    // threshold falls as keep rises and is 0 from keep 1 on: keep 0.0625 has the fourth root 0.5,
    // so factor 14, strength 0.5 and sigma 0.01 give 0.035.
    if (keep < 0.001f) return 1.0f;
    return static_cast<float>(std::max(0.0, (1.0 - std::pow(static_cast<double>(keep), 0.25)) * factor *
                                                static_cast<double>(strengthArg) * sigma));
}

int CDenoisePipeB::setup(const NoiseProfile* p, bool fast, bool twoPassArg)
{
    setupWith(p, fast, twoPassArg, true);
    return 0;
}

int CDenoisePipeB::process(GIMG<float>** planes, float minGain, float strengthArg, float grain, float rampEndArg,
                           float noiseScaleArg, float chromaMatch, float sharpenAmount, float sharpenDepth,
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
    GIMG<float> orig(Y->roiWidth, Y->roiHeight);
    copyPlaneRegion(Y, &orig);
    if (nl) {
        const int e1 = halfExclude(grain), e2 = fullExclude(grain);
        const Pass half{e1, strength * (twoPass ? 2.0f : 1.75f), 0.5f * grain};
        const Pass full{e2, strength * (twoPass ? 1.5f : 1.25f), grain};
        const Pass second{e2, strength, grain};
        nlStages(Y, C1, C2, &orig, minGain, chromaMatch, half, full, second);
    }
    // sharpenIterations adds the 0.2 itself, so it gets the plain amount.
    if (sharpenAmount > 0.01f) sharpen(Y, &orig, sharpenAmount + 0.2f, sharpenIterations(sharpenAmount, sharpenDepth));
    gridSmoothing(Y, C1, C2, lumaSmooth, chromaSmooth);
    return 0;
}

int CDenoisePipeB::processWavelet(GIMG<float>** planes, float minGain, float strengthArg, float grain,
                                  float rampEndArg, float noiseScaleArg, float sharpenAmount, float lumaSmooth,
                                  float guideAmount, float chromaKeepA, float chromaKeepB, float chromaSmooth)
{
    const bool nl = strengthArg > 0.009f;
    if (const int r = checkPlanes(planes, nl)) return r;
    GIMG<float>* Y = planes[0];
    GIMG<float>* C1 = planes[1];
    GIMG<float>* C2 = planes[2];
    const int W = Y->roiWidth, H = Y->roiHeight;
    // The wavelet runs only together with NL-means, so small planes are refused only then, and
    // before anything is changed.
    if (nl && !(fitsWavelet(W) && fitsWavelet(H))) return 4;
    strength = strengthArg;
    noiseScale = noiseScaleArg;
    rampEnd = rampEndArg;
    GIMG<float> orig(W, H);
    copyPlaneRegion(Y, &orig);
    const float sigmaF = profile.sigma, sigmaH = profile.sigmaHalf;

    if (nl) {
        const int e1 = halfExclude(grain), e2 = fullExclude(grain);
        const Pass half{e1, strength * (twoPass ? 2.0f : 1.75f), 0.5f * grain};
        const Pass full{e2, strength * (twoPass ? 1.5f : 1.25f), grain};
        const Pass second{e2, strength, grain};
        // Null chroma planes keep NL-means to the luma; C1 and C2 stay as they came until the
        // wavelet stage.
        nlStages(Y, nullptr, nullptr, &orig, minGain, 0.0f, half, full, second);
    }
    if (lumaSmooth > 0.001f) {
        int s;
        float r;
        if (nl) {
            s = gridSpatialStep(lumaSmooth, 8.0f, 8.0f);
            r = 0.01f * lumaSmooth + gridRangeRamp(lumaSmooth, 0.01f, 3);
        } else {
            s = truncatedGridStep(4.0f * lumaSmooth + 6.0f);
            // Without NL-means the range step follows the measured noise sigma; with it, the step
            // depends on the smoothing amount alone.
            r = 0.75f * lumaSmooth * sigmaF;
        }
        float lo, hi;
        planeMinMax(Y, &lo, &hi);
        // The floor limits the value range to about 240 range steps. For values 0..1, lumaSmooth
        // 0.1 and sigma 0.01, the step 0.00075 is raised to about 0.0042.
        smoothPlane(Y, s, lo, hi, std::max((hi - lo) / 240.0f, r));
    }
    if (nl) {
        // Must follow the luma stages and precede sharpening, since denoiseC takes Y as filtered
        // but not yet sharpened. A throw here comes after the luma stages have run.
        if (cbcr_->setup(W, H, kWaveletLevels, true) != 0) throw kWaveletSetup;
        const float thresholdA = chromaThreshold(chromaKeepA, 14.0f, strength, sigmaF);
        const float thresholdB = chromaThreshold(chromaKeepB, 8.0f, strength, sigmaF);
        // Grain 0.2 gives 0.5, grain 0.5 gives 0.625 and grain 1 gives 1.1.
        const float chromaSigma = grain < 0.3f ? 0.5f : grain < 0.75f ? 1.25f * grain : 1.1f * grain;
        // The small constant keeps the threshold above 0 when guideAmount is 0.
        const float guideThreshold = 0.05f * guideAmount + 1e-5f;
        if (cbcr_->denoiseC(&orig, Y, C1, C2, thresholdA, thresholdB, chromaSigma, guideThreshold, grain) != 0)
            throw kWaveletDenoise;
    }
    if (chromaSmooth > 0.001f) {
        int s;
        float r;
        if (nl) {
            s = gridSpatialStep(chromaSmooth, 10.0f, 8.0f);
            r = 0.01f * chromaSmooth + gridRangeRamp(chromaSmooth, 0.01f, 3);
        } else {
            s = truncatedGridStep(4.0f * chromaSmooth + 8.0f);
            r = 1.25f * chromaSmooth * sigmaH;
        }
        // Both planes share the spatial step, but each gets its range floor from its own minimum
        // and maximum.
        for (GIMG<float>* c : {C1, C2}) {
            float lo, hi;
            planeMinMax(c, &lo, &hi);
            smoothPlane(c, s, lo, hi, std::max((hi - lo) / 240.0f, r));
        }
    }
    if (sharpenAmount > 0.01f) sharpen(Y, &orig, sharpenAmount + 0.2f, sharpenIterations(sharpenAmount, 1.0f));
    return 0;
}
