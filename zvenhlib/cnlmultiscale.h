#pragma once
// Multi-scale NL-means of a three-channel float image (values 0..1).
//
// Each channel is split into a Laplacian pyramid; every band-pass level of
// the three channels is filtered by the single-image block denoiser, matching
// blocks on the grey Gaussian level of the same scale, optionally weighted,
// and the pyramids are collapsed back. Fine levels use large blocks and wide
// searches, coarse ones small blocks. The channel strengths become the
// denoiser's threshold multipliers and each band's noise level (measured from
// diagonal differences, or as set) its noise cap.
#include <memory>

#include "zvenhlib/cpyramid32f.h"

class CNLMultiScale {
public:
    static constexpr int kMaxLevels = 4;

    CNLMultiScale();
    ~CNLMultiScale() noexcept(false);

    // Denoises image in place. Returns 0 (also, untouched, when all three
    // strengths are below 0.1); 4 for a level count outside 1..4; 7 when
    // measureNoise is set and a level is too small to measure (untouched).
    // A band smaller than its level's search window is left unfiltered.
    int process(IMG3<float>* image, bool measureNoise);
    // Builds the pyramids and measures the bands' noise. Returns 0.
    int decompose(const IMG3<float>* image);
    // Fills levelSigma; 0 as soon as a level is too small, else 1. Also 0,
    // levelSigma untouched, for a level count outside 1..4 or above what the
    // pyramids were last built with (none before the first build).
    int estimateLevelNoise();

    float brightLimit = 0.95f, darkLimit = 0.05f;
    int levels = 3;
    int groupLog2[kMaxLevels] = {4, 4, 3, 3};
    int exclude[kMaxLevels] = {2, 1, 1, 0};
    int blockSize[kMaxLevels] = {12, 8, 6, 4};
    int blockStep[kMaxLevels] = {5, 3, 2, 1};
    int fftSize[kMaxLevels] = {64, 32, 24, 16};
    float strength[3] = {1.6f, 1.3f, 1.6f};
    float levelWeight[kMaxLevels] = {1.0f, 1.0f, 1.0f, 1.0f};
    float levelSigma[3][kMaxLevels + 1];
    float groupFactor = 2.0f, rampEnd = 3.0f;

private:
    void buildPyramids(const IMG3<float>* image);
    std::unique_ptr<CPyramid32f> guidePyr_;
    std::unique_ptr<CPyramid32f> pyr_[3];
};
