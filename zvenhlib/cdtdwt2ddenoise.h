#pragma once
// Shrinkage of one float plane in the dual-tree complex wavelet domain with a
// gain that depends only on each coefficient's own power |c|^2, the same rule
// at every level and orientation; the low-pass residuals are kept.
//
//   Smooth:  gain = max(|c|^2 - sigma^2, 0) / (|c|^2 + 1e-14)   (power subtraction)
//   denoise: gain = clamp((|c|^2 - lo^2) / (hi^2 + 1e-10 - lo^2), 0, 1)
//            (0 up to |c| = lowThreshold, 1 from |c| = hi, linear in power between;
//             hi = highThreshold, or lowThreshold + 1e-7 when that is larger)
//
// Thresholds are in the plane's units: each tree is orthonormal, so white
// noise of deviation s gives coefficients whose real and imaginary parts
// have deviation s.
#include "zvenhlib/dtcwt_shrink.h"
#include "zvutils/zvimg.h"

class CDTDWT2dDenoise {
public:
    static constexpr int kOk = 0;
    static constexpr int kRefused = 4;        // plane of another size, too small, too many levels, or NaN settings
    static constexpr int kNoTransform = 9;    // the transform could not be allocated

    CDTDWT2dDenoise() = default;
    CDTDWT2dDenoise(const CDTDWT2dDenoise&) = delete;
    CDTDWT2dDenoise& operator=(const CDTDWT2dDenoise&) = delete;

    // Builds the transform for planes of width x height with `levels` levels
    // (nothing happens when they are unchanged). 0; 4 with nothing changed
    // for more than 6 levels; 9 (stored size zeroed) when the transform cannot
    // be allocated. Throws 5 for a negative level count.
    int setup(int width, int height, int levels);

    // In place on the plane's region. 0, or 4 with the plane untouched when
    // its size is not the set-up size or it is under half the transform size,
    // for a NaN sigma, or for thresholds that are not finite (an infinite
    // sigma is the limit of power subtraction: every detail goes).
    int Smooth(IMG<float, 1>* plane, float sigma);
    int denoise(IMG<float, 1>* plane, float lowThreshold, float highThreshold);

    int width() const { return transforms_.width(); }
    int height() const { return transforms_.height(); }
    int levels() const { return transforms_.levels(); }

private:
    template <class Gain>
    int shrink(IMG<float, 1>* plane, Gain&& gain);

    zvenh::dtcwt::TransformSet transforms_;  // one transform, of the plane
};
