#pragma once
// Shared part of the two denoise pipelines over a luma and two chroma float
// planes: noise measurement, the choice of block-matching parameters, and the
// NL-means stages (a half-size pass, a full-size pass over the luma detail
// above the filtered half-size luma, and an optional Wiener pass guided by
// the first result).
#include <memory>

#include "platform/zvp_round.h"
#include "zvenhlib/cnlimdncn.h"
#include "zvenhlib/cnoiseestbymedf.h"

// Noise of a luma plane at full and at half size.
struct NoiseProfile {
    float mean, sigma, grain;              // full size
    float meanHalf, sigmaHalf, grainHalf;  // half size
};

class CDenoisePipeBase {
public:
    virtual ~CDenoisePipeBase() noexcept(false);

    // A fresh estimator's estimate of image. Returns 1.
    int estimateNoise(GIMG<float>* image, NoiseEstimate* out);
    // Mean of the half-size luma and 1.5 x the estimator's sigma (with its
    // grain) at full and at half size. Returns 1; 0 with out untouched for a
    // null luma or out, a luma without pixels (a side of 0 or less) or one
    // whose padded half-size pyramid leaves the int range.
    int analyze(const GIMG<float>* luma, NoiseProfile* out);

    NoiseProfile profile{};
    std::unique_ptr<CNLImDnCn> dn;
    float strength = 1.2f, noiseScale = 1.5f, rampEnd = 3.0f;
    int blockSize = 0, blockStep = 4, fftSize = 0, maxGroup = 0;
    bool twoPass = true, fastSearch = false;
    // Grid overrides: a step above 0 replaces the computed spatial step
    // (truncated) and its range replaces the computed range step.
    float lumaGridStep = -1.0f, lumaGridRange = -1.0f;
    float chromaGridStep = -1.0f, chromaGridRange = -1.0f;

    static constexpr float kChromaMin = -0.61176002f;
    static constexpr float kChromaMax = 0.46275002f;

protected:
    // Stores the profile and flags, picks maxGroup, block size and step and the
    // search window from the noise level, and creates the denoiser. With
    // widerFastWindows the two-pass fast row uses the larger windows.
    void setupWith(const NoiseProfile* p, bool fast, bool twoPassArg, bool widerFastWindows);

    // 0 when the planes can be processed; 2 for planes of unequal size; 4
    // without a set-up, for planes without pixels, or when the search window
    // exceeds the planes or, with the NL-means stage, their half-size copies.
    int checkPlanes(GIMG<float>* const* planes, bool nlStage) const;

    struct Pass {
        int exclude;
        float thrScale;
        float boostSigma;
    };
    // The NL-means stages on Y (and, when C1 and C2 are given, the half-size
    // chroma, which replaces C1 and C2 enlarged back). orig is the unfiltered
    // luma (guided pass).
    void nlStages(GIMG<float>* Y, GIMG<float>* C1, GIMG<float>* C2, const GIMG<float>* orig, float minGain,
                  float chromaMatch, const Pass& half, const Pass& full, const Pass& second);

    // Y = deconvolution of Y (orig is the work image) for sigma.
    static void sharpen(GIMG<float>* Y, GIMG<float>* work, float sigma, int iterations);
    // Bilateral grid over [lo, hi] with image as its own guide.
    static void smoothPlane(GIMG<float>* plane, int spatialStep, float lo, float hi, float rangeStep);
    // The grid smoothing that closes both pipelines' main processing: the luma
    // over [0, 1] and each chroma plane over the chroma range, each when its
    // amount exceeds 0.01 or its grid override is set.
    void gridSmoothing(GIMG<float>* Y, GIMG<float>* C1, GIMG<float>* C2, float lumaSmooth, float chromaSmooth) const;

private:
    void setParams(const Pass& p, float minGain, float sigma);
};

// Spatial and range steps of the pipelines' smoothing grids. Steps are
// truncated toward zero and held to the int range (a step past any image
// makes one grid cell).
int gridSpatialStep(float amount, float perUnit, float offset);
inline int truncatedGridStep(double step) { return zvp::truncSaturate<int>(step); }
float gridRangeRamp(float amount, float scale, int power);

// Work-image helpers of the pipelines.
void copyPlaneRegion(const GIMG<float>* src, GIMG<float>* dst);
void planeMinMax(const GIMG<float>* plane, float* lo, float* hi);
