#pragma once
// Joint shrinkage of a luminance plane and two chroma planes in the dual-tree
// complex wavelet domain. Per level l, with unscaled magnitudes, fac[l] the
// level factor and T1, T2 the threshold rows of lumaSigma and chromaSigma:
//   Y:     KY = lumaThreshold / fac[l] T1[l]
//          gain = clamp((|Y| - KY) lumaGain[l] / (lumaFactor KY + 1e-15), lumaFloor, lumaGain[l])
//   gL   = (|Y| - KL) chromaGain[l] / (chromaFactor KL + 1e-15),  KL = lumaChromaThreshold / fac[l] T1[l]
//   Cb:    KCb = cbThreshold / fac[l] T2[l]
//          gain = clamp(max((|Cb| - KCb) chromaGain[l] / (chromaFactor KCb + 1e-15), gL),
//                       chromaFloor, chromaGain[l]);   Cr alike.
// Afterwards the chroma planes can be passed through morphClamp_32f.
#include "zvenhlib/dtcwt_shrink.h"
#include "zvutils/zvimg.h"

class CDTDWT2dDnYCbCr {
public:
    static constexpr int kOk = 0;
    static constexpr int kRefused = 4;
    static constexpr int kNoTransform = 9;

    CDTDWT2dDnYCbCr() = default;
    CDTDWT2dDnYCbCr(const CDTDWT2dDnYCbCr&) = delete;
    CDTDWT2dDnYCbCr& operator=(const CDTDWT2dDnYCbCr&) = delete;

    // As CDTDWT2dDnCbCr::setup for the three planes' transforms.
    int setup(int width, int height, int levels);
    // In place on the three planes' regions. 0, or 4 with every plane
    // untouched when a plane is not of the set-up size or is under half the
    // transform size. morphIterations > 0 passes the chroma planes through
    // morphClamp_32f afterwards.
    int denoise(IMG<float, 1>* Y, IMG<float, 1>* Cb, IMG<float, 1>* Cr, int morphIterations, float lumaThreshold,
                float lumaSigma, float lumaChromaThreshold, float cbThreshold, float crThreshold,
                float chromaSigma);

    float lumaFactor = 2.5f;
    float chromaFactor = 2.5f;
    float lumaFloor = 0.1f;
    float chromaFloor = 0.01f;
    float lumaGain[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float chromaGain[8] = {2.0f, 1.1f, 1.05f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

private:
    zvenh::dtcwt::TransformSet transforms_;  // Y, Cb, Cr
};
