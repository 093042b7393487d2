#pragma once
// Guided shrinkage of one float plane in the dual-tree complex wavelet domain.
// Per level l, with fac[l] the level factor, T the threshold row of sigma and
// magnitudes scaled by fac[l] (A the plane's, B the guide's):
//   gGuide = (B - guideThreshold T[l]) / (A + 1e-10)
//   gOwn   = (A + 1e-10 - threshold T[l]) / (chromaFactor threshold T[l] + 1e-8)
//   gain   = clamp(max(gOwn, gGuide), 0, maxGain[l])
// The low-pass residuals are kept.
#include "zvenhlib/dtcwt_shrink.h"
#include "zvutils/zvimg.h"

class CDTDWT2dDnCR {
public:
    static constexpr int kOk = 0;
    static constexpr int kRefused = 4;
    static constexpr int kNoTransform = 9;

    CDTDWT2dDnCR() = default;
    CDTDWT2dDnCR(const CDTDWT2dDnCR&) = delete;
    CDTDWT2dDnCR& operator=(const CDTDWT2dDnCR&) = delete;

    // As CDTDWT2dDnCbCr::setup for the plane's and the guide's transforms.
    int setup(int width, int height, int levels);
    // In place on the plane's region; the guide is only read. 0, or 4 with the
    // plane untouched when a plane is not of the set-up size or is under half
    // the transform size.
    int denoise(IMG<float, 1>* plane, const IMG<float, 1>* guide, float guideThreshold, float threshold,
                float sigma);

    float chromaFactor = 2.5f;
    float maxGain[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

private:
    zvenh::dtcwt::TransformSet transforms_;  // plane, guide
};
