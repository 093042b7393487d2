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
// The work images and the grid stay with the object between calls and are
// made anew only for another image size: on a machine where fresh pages are
// dear, reusing them makes repeated calls several times faster.
//
// CBLF32fP3 splits three planes with a strength each and adds every detail
// layer back onto its base.
#include "zvenhlib/BilateralFilter.h"
#include "zvutils/zvimg.h"

class CBLF32f {
public:
    // Result codes.
    static constexpr int kDone = 0;
    static constexpr int kWrongSize = 2;  // image and detail regions differ in size

    CBLF32f() = default;
    // Frees the work images and the grid; a damaged guard then throws (103
    // for an image, 104 for the grid) unless an exception is already
    // unwinding.
    ~CBLF32f() noexcept(false);
    CBLF32f(const CBLF32f&) = delete;
    CBLF32f& operator=(const CBLF32f&) = delete;

    // Replaces image's region by its base layer and writes input minus base
    // into detail's region. Returns kWrongSize with both untouched when the two
    // regions differ in size. Throws 102 when memory cannot be had (the image
    // is then left alone), 103 when a 16-bit work image's guard row was
    // damaged by the median step, and the bilateral grid's codes.
    int proc(GIMG<float>* image, GIMG<float>* detail, float strength);

    // The grid steps for a strength: range step strength * 4.5 / 6.3 clamped
    // to [0.005, 0.2], spatial step trunc(range step * 800 + 16).
    static float rangeStepFor(float strength);
    static int spatialStepFor(float strength);

    float rangeLow() const { return rangeLow_; }
    float rangeHigh() const { return rangeHigh_; }

private:
    void prepare(int width, int height);
    bool releaseImages();  // false when a guard row was damaged

    float rangeLow_ = 0.0f;   // value range of the images
    float rangeHigh_ = 1.0f;
    GIMG<float>* smooth_ = nullptr;               // the pre-smoothed copy, the grid's guide
    GIMG<unsigned short>* quantised_ = nullptr;   // its 16-bit quantisation
    GIMG<unsigned short>* median_ = nullptr;      // the cross median of that
    GIMG<float>* blurWork_ = nullptr;             // work image of the Gaussian blur
    CBilateralGrid grid_;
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
