#pragma once
// Second denoise pipeline over a luma and two chroma float planes. process is
// the first pipeline with a grain parameter (it widens the NL-means exclusion
// zone and switches on the detail boost) and a sharpening depth;
// processWavelet filters the luma only by NL-means, smooths it over its own
// value range, shrinks both chroma planes in the dual-tree complex wavelet
// domain steered by the unfiltered and the filtered luma, smooths each chroma
// plane over its own range and sharpens last.
#include <memory>

#include "zvenhlib/cdenoisepipebase.h"

class CDTDWT2dDnCR;
class CDTDWT2dDnCbCr;

class CDenoisePipeB : public CDenoisePipeBase {
public:
    static constexpr int kWaveletSetup = 115;
    static constexpr int kWaveletDenoise = 116;

    CDenoisePipeB();
    ~CDenoisePipeB() noexcept(false) override;

    // Returns 0.
    int setup(const NoiseProfile* profile, bool fastSearch, bool twoPass);
    // Returns 0; 2 for planes of unequal size; 4 (planes untouched) without a
    // set-up, for planes without pixels or when the search window exceeds the
    // planes or their half-size copies.
    int process(GIMG<float>** planes, float minGain, float strength, float grain, float rampEnd, float noiseScale,
                float chromaMatch, float sharpen, float sharpenDepth, float lumaSmooth, float chromaSmooth);
    // As process for the checks; also 4 when the planes are too small for six
    // wavelet levels. Throws 115 when the wavelet denoiser cannot be set up
    // and 116 when its denoising fails.
    int processWavelet(GIMG<float>** planes, float minGain, float strength, float grain, float rampEnd,
                       float noiseScale, float sharpen, float lumaSmooth, float guideAmount, float chromaKeepA,
                       float chromaKeepB, float chromaSmooth);

    // Exclusion half-sizes of the half-size and full-size passes for a grain.
    static int halfExclude(float grain);
    static int fullExclude(float grain);
    // Iterations of the sharpening for an amount and depth: 3..35.
    static int sharpenIterations(float amount, float depth);
    // Chroma wavelet threshold for a keep amount and factor (14 or 8).
    static float chromaThreshold(float keep, float factor, float strength, float sigma);

private:
    std::unique_ptr<CDTDWT2dDnCR> cr_;
    std::unique_ptr<CDTDWT2dDnCbCr> cbcr_;
};
