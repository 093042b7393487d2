#pragma once
// Blending of per-pixel ranked candidates with a starting value, for the
// direct kernels that keep their own slot arrays (cost plane + value set per
// slot, cost 255 = empty).
//
//   out = (w0 v0 + sum_s T[cost_s] v_s) / (w0 + sum_s T[cost_s])
//
// per pixel of the w x h region at (x, y) of `out`, one weight for all three
// planes, in float: w0 times the starting value, plus each product of an
// 8-bit weight and an 8-bit value, times the single-precision reciprocal of
// the weight sum, rounded to nearest (halves to even) and saturated. The
// optional map receives half the weight sum, rounded and saturated.
#include <array>
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// T[i] = trunc(255 exp(-(i / sigma)^2)) in double precision, i = 0 .. 255,
// except T[255] = 0: a candidate enters a slot only with a cost below 255,
// so cost 255 marks a slot that never received one, and such a slot must
// weigh nothing at any sigma. A negative sigma weighs as its magnitude; a
// sigma of 0 (or not a number) gives the limit T[0] = 255 and 0 elsewhere.
std::array<std::uint8_t, 256> gaussianCostTable(float sigma);

// keys / values: `slots` cost planes and value sets of the region's size.
void blendRankedSlots_8u_P3(PlaneSet3<std::uint8_t>& out, int x, int y, const Plane<std::uint8_t>* keys,
                            const PlaneSet3<std::uint8_t>* values, int slots, const std::array<std::uint8_t, 256>& table,
                            float w0, Plane<std::uint8_t>* halfWeightSum);

}  // namespace kp
