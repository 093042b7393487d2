#pragma once
// Edge-preserving smoothing of 16-bit planes with the oriented quadrature
// kernels (oriented_kernels.h). Per orientation, the absolute even and odd
// responses add up to an oriented energy; a noise gate turns it into a weight
// and the output is the weighted sum of even responses. With every weight 1
// the result is a mild low-pass (DC gain 1.029361 for 4 orientations, 0.957517
// for 8).
//
// Shared preparation, in order: planes of width or height 16 or less, and an
// orientation count other than 4 or 8, are refused (return 0, nothing
// written); medianType 1 .. 4 median-filters the image in place
// (medianByType_16s); then an optional band split: L = Gaussian low-pass
// (sigma[0] horizontally, sigma[1] vertically; an axis filters only when its
// sigma > 0.4), and the filters work on H = image - L (16-bit saturated). One
// plane splits unless sigma[0] < 0.2; three planes unless both sigmas are
// below 0.2. Filtering covers the interior inset by 8 pixels; unless a routine
// says otherwise, the 8-pixel border keeps its (median-filtered) values, and
// with a split the converted result is added to L (saturated twice).
//
// Results round to nearest with halves to even and saturate to 16 bits. All
// return 1 when done, 0 when refused, and throw MemoryException when a work
// plane cannot be allocated (the image may be median-filtered by then).
// Gate factors whose denominator is (near) zero use 1e-15 in its place, so a
// zero noise level never yields an infinite or undefined weight.
#include "kplib/src/planes.h"

namespace kp {

// w = clamp((m - noise) / (k * noise), lo, hi) per orientation; D += w * even.
// Also refuses noise < 1e-20 together with k < 0.5.
int zywledgeClip_16s_C1IR(Plane<short>& img, const float* sigma, int medianType, int orientations, float noise,
                          float k, float hi, float lo);

// One weight shared by the planes: W = clamp(sum_c (m_c - noise[c]) / (3 k[c]
// noise[c]), lo, hi); D_c += W * even_c. With a split the accumulators start
// at L and whole planes are written (the border receives L).
int zywledgeClip_16s_P3IR(PlaneSet3<short>& img, const float* sigma, int medianType, const float noise[3],
                          const float k[3], int orientations, float hi, float lo);

// w = clamp((m - noise) / (3 noise + 1e-10), floor, 1), u = gains[i] * m;
// result = (sum u w e)(sum u w)/(1e-20 + sum u^2) * gain * blend, plus
// (sum w e) * gain * (1 - blend) when blend < 0.99. Orientations in parallel.
int zywledge_16s_C1IR(Plane<short>& img, const float* sigma, int medianType, const float* gains, int orientations,
                      float noise, float gain, float blend, float floor);

// As zywledge_16s_C1IR with the shared three-plane weight of
// zywledgeClip_16s_P3IR, clamped to [floor, gain], and u = gains[i] * sum_c m_c.
int zywledge_16s_P3IR(PlaneSet3<short>& img, const float* sigma, int medianType, const float noise[3],
                      const float k[3], const float* gains, int orientations, float gain, float blend, float floor);

// G = max(m - noise, 1e-9) * gains[i] raised to 1/4, 1/2, 1, 2, 4 for power
// 1 .. 5 (other positive powers: 1); result = (sum G e)(1e-12 + sum m) /
// (1e-12 + sum G m) * gain. Refuses power <= 0. Orientations in parallel.
int zywledgeAccent_16s_C1IR(Plane<short>& img, const float* sigma, int medianType, int power, const float* gains,
                            int orientations, float noise, float gain);

}  // namespace kp
