#pragma once
// Guided shrinkage of two chroma planes in the dual-tree complex wavelet
// domain. Each chroma coefficient is multiplied by a real gain in
// [0, maxGain[level]] taken from its own magnitude against a noise threshold,
// from the guide's coefficient at the same place, or from the larger of both.
//
// With fac the level factor and T1, T2 the threshold rows of guideSigma and
// chromaSigma (CDTCWT2d::levelThresholds), per level l:
//   KG = guideThreshold / fac[l] * T1[l],  KP = thresholdP / fac[l] * T2[l]
//   own_P = (|P| - KP) / (chromaFactor * KP + 1e-15)
// Two-guide form:  g = (|guide| - KG) / (|guideRef| + 1e-15); level 0 uses g
//                  alone, coarser levels max(own_P, g).
// One-guide form:  gG = (|guide| - KG) / (guideFactor * KG + 1e-15); per level
//                  gG alone (useGuide only), own_P alone (useChroma only) or
//                  max(own_P, gG).
// Gains are clamped to [0, maxGain[l]]; low-pass residuals are kept.
#include "zvenhlib/dtcwt_shrink.h"
#include "zvutils/zvimg.h"

class CDTDWT2dDnCbCr {
public:
    static constexpr int kOk = 0;
    static constexpr int kRefused = 4;
    static constexpr int kNoTransform = 9;

    CDTDWT2dDnCbCr() = default;
    CDTDWT2dDnCbCr(const CDTDWT2dDnCbCr&) = delete;
    CDTDWT2dDnCbCr& operator=(const CDTDWT2dDnCbCr&) = delete;

    // Builds the transforms for planes of width x height: the guide's and the
    // two chroma planes', and with withFirst also the reference guide's (the
    // two-guide form needs it). Transforms that already exist for this size
    // and level count are kept, so a repeated call costs nothing. 0; 4 with
    // nothing changed for more than 6 levels; 9 (stored size zeroed) when a
    // transform cannot be allocated. Throws 5 for a negative level count.
    int setup(int width, int height, int levels, bool withFirst);

    // Both forms work in place on the chroma planes' regions and only read the
    // guides. 0, or 4 with every plane untouched: a plane not of the set-up
    // size, a plane under half the transform size, or (two-guide form) a
    // set-up without the reference guide's transform.
    int denoiseC(const IMG<float, 1>* guideRef, const IMG<float, 1>* guide, IMG<float, 1>* chromaA,
                 IMG<float, 1>* chromaB, float thresholdA, float thresholdB, float chromaSigma,
                 float guideThreshold, float guideSigma);
    int denoiseC(const IMG<float, 1>* guide, IMG<float, 1>* chromaA, IMG<float, 1>* chromaB, float thresholdA,
                 float thresholdB, float chromaSigma, float guideThreshold, float guideSigma);

    int width() const { return transforms_.width(); }
    int height() const { return transforms_.height(); }
    int levels() const { return transforms_.levels(); }

    // Settings (constructor defaults; nothing in the class changes them).
    float chromaFactor = 2.5f;   // divisor factor of the chroma gains
    float guideFactor = 2.5f;    // divisor factor of the one-guide form's guide gain
    float maxGain[8] = {1.3f, 1.1f, 1.05f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    bool useGuide[8] = {true, true, false, false, false, false, false, false};
    bool useChroma[8] = {false, true, true, true, true, true, true, true};

private:
    bool withFirst_ = true;
    zvenh::dtcwt::TransformSet transforms_;  // reference guide, guide, chroma A, chroma B
};
