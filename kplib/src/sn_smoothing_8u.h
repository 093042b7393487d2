#pragma once
// Multi-image similarity smoothing of 8-bit planes and plane sets (the 8-bit
// snSmoothing routines): the walk, spatial weights, gate, region checks and
// output modes of sn_smoothing_32f.h with 8-bit arithmetic.
//
// Range table for t: lut[d] = trunc(250 exp(-(d / t)^2)) in double, d = 0 ..
// 255 (t = 0 keeps only equal samples: lut[0] = 250, the rest 0). A sample's
// byte weight is q = min(255, round(lut[d] * v / 128)) (halves to even),
// v = min(255, trunc(128 ws)) from the offset's spatial weight ws. Weighted
// sums accumulate in float in walk order; results are rounded to nearest
// (halves to even).
//
// YUV sets: the luma weight uses lut_Y and v_Y; the chroma weight is the
// minimum of the luma-difference weight (lut_Y when sigma[0] > sigma[1], else
// lut_C) and the U and V weights, all with v_C. RGB sets: one weight, the
// minimum of the three channel weights, each with its own table and channel
// 0's v; sigma[1] and sigma[2] act only on the radius and the gate.
//
// Output: a roi pixel whose byte weights sum to 1 or more takes the rounded
// mean; the others keep their value (include-centre) or take the 3x3 median
// of dst's region (exclude-centre, reading the one-pixel ring around it).
// Only roi pixels change. dst may be one of the images. Returns and failures
// as in sn_smoothing_32f.h.
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"
#include "platform/zvp_round.h"

namespace kp {

int snSmoothing_8uFn(const Plane<std::uint8_t>* const* images, int n, Plane<std::uint8_t>& dst, const Rect& roi,
                     const float* weights, int includeCentre, float t, float sigma);
int snSmoothing_8uYUVFn(const PlaneSet3<std::uint8_t>* const* images, int n, PlaneSet3<std::uint8_t>& dst,
                        const Rect& roi, const float t[2], const float sigma[2], const float* weights,
                        int includeCentre);
int snSmoothing_8uRGBFn(const PlaneSet3<std::uint8_t>* const* images, int n, PlaneSet3<std::uint8_t>& dst,
                        const Rect& roi, const float t[3], const float sigma[3], const float* weights,
                        int includeCentre);

// lut[d] for d = 0 .. 255.
void snRangeTable_8u(float t, int lut[256]);
// The byte weight of a range weight g (0 .. 250) under spatial factor v.
inline std::uint8_t snByteWeight(int g, int v) { return zvp::scaledResult32<std::uint8_t>(g * v, 7); }

}  // namespace kp
