#pragma once
// Base/detail split of float images by edge-preserving smoothing.
//
// CBLF32f turns an image into a smooth base layer and writes the detail
// (input minus base) beside it. The base is a bilateral grid filtering of a
// robustly pre-smoothed copy of the image -- a 5x5 cross median on a 16-bit
// quantisation over [rangeLow, rangeHigh], then a Gaussian blur of sigma 2 --
// guided by that copy. One strength sets both the grid's range step and its
// spatial step.
//
// CBLF32fP3 splits three planes with a strength each and adds every detail
// layer back onto its base.
#include "zvutils/zvimg.h"

class CBLF32f {
public:
    // Result codes.
    static constexpr int kDone = 0;
    static constexpr int kWrongSize = 2;  // image and detail regions differ in size

    CBLF32f() = default;

    // Replaces image's region by its base layer and writes input minus base
    // into detail's region. Returns kWrongSize with both untouched when the two
    // regions differ in size. Throws 102 / 103 from its work images and the
    // bilateral grid's codes; the image is left alone when memory fails.
    int proc(GIMG<float>* image, GIMG<float>* detail, float strength);

    // The grid steps for a strength: range step strength * 4.5 / 6.3 clamped
    // to [0.005, 0.2], spatial step trunc(range step * 800 + 16).
    static float rangeStepFor(float strength);
    static int spatialStepFor(float strength);

    float rangeLow() const { return rangeLow_; }
    float rangeHigh() const { return rangeHigh_; }

private:
    float rangeLow_ = 0.0f;   // value range of the images
    float rangeHigh_ = 1.0f;
};

class CBLF32fP3 {
public:
    // Splits each plane into base and detail with strengths[i] and adds the
    // detail back onto the base, in place. Returns CBLF32f::kWrongSize with
    // nothing changed unless the three regions have one size; otherwise
    // CBLF32f::kDone.
    int proc(GIMG<float>* plane0, GIMG<float>* plane1, GIMG<float>* plane2);

    float strengths[3] = {0.0f, 0.0f, 0.0f};
};
