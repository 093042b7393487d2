#pragma once
// Unsharp masking of 8-bit and 16-bit planes, and detail shrinkage.
//
// Unsharp mask: P' = blur + (m / 32) (P - blur) with blur the fixed 3x3 or
// 5x5 Gaussian and m = trunc(32 min(gain, 8)) (33 .. 256). A plane whose gain
// is 1.05 or less is left alone. The blur's outer ring holds the plane's own
// values, so the ring of one or two pixels comes back unchanged. Results are
// rounded with halves to even and saturated at each step: 8-bit planes add the
// amplified positive and negative parts separately, 16-bit planes the signed
// difference.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// Work planes of the unsharp mask, kept by the caller between calls and
// reallocated when the image size changes.
template <class T>
struct UnsharpPlanes {
    Plane<T> blur;
    Plane<T> lift;  // amplified part above the blur (16-bit: the signed difference)
    Plane<T> drop;  // amplified part below the blur (8-bit only)
};

void unsharpMask_8u_P3(UnsharpPlanes<std::uint8_t>& work, PlaneSet3<std::uint8_t>& set, const float gains[3],
                       int use5x5);
void unsharpMask_8u_C1(UnsharpPlanes<std::uint8_t>& work, Plane<std::uint8_t>& plane, int use5x5, float gain);
void unsharpMask_16s_P3(UnsharpPlanes<short>& work, PlaneSet3<short>& set, const float gains[3], int use5x5);
void unsharpMask_16s_C1(UnsharpPlanes<short>& work, Plane<short>& plane, int use5x5, float gain);

// Splits the plane into a 9-tap Gaussian G (sigmas[0] horizontal, sigmas[1]
// vertical) and detail D = plane - G, and returns
//   G + round(linearGain D) + shrink(round(t D)),   t = max(0, gain - linearGain),
// where shrink soft-thresholds by t * threshold (0.49 rounding on the positive
// side, 0.5 on the negative). Callers keep linearGain in 0 .. 127 and t below
// 4096. Returns 1.
int shrinkDetail_16s_C1(Plane<short>& plane, const float sigmas[2], float gain, float threshold, float linearGain);

}  // namespace kp
