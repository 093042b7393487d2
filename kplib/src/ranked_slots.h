#pragma once
// The operations on the ranked candidate slots of a work object (sr_work.h).
//
// insertRanked: offers one candidate (cost plane, value planes, second cost)
//   to slots first..last. Per pixel, the range stays sorted by ascending
//   cost and keeps the cheapest candidates seen: the candidate goes behind
//   slots of equal cost, the last slot's entry falls off the end, and a
//   candidate costing the empty value never enters. The second cost travels
//   with its candidate (withSecondCost). The range must already be sorted
//   per pixel, as emptied slots and earlier insertions leave it: the
//   insertion stops going up the slots where the candidate beats none.
// boundRanked: per pixel and slot, a value whose luma (plane 0) exceeds the
//   upper image's takes the upper image's planes; then one below the lower
//   image's takes the lower image's.
// fuseRanked: the output's region at (originX, originY) becomes
//     (c v0 + sum_i w_i v_i) / (c + sum_i w_i)
//   with v0 the output's value before the call and v_i the slot values;
//   w_i is the weight of the slot's cost (its second cost with
//   withSecondCost) less the reference (no less than 0) when one is given.
//   An empty slot weighs 0 whatever the reference.
//   8-bit: w = table[d], table[i] = trunc(255 exp(-(i / sigma)^2)) in double
//   precision with table[255] = 0 (kept in work.weightLut; a negative sigma
//   acts as its magnitude, 0 or NaN as the limit); c = 255 times
//   centreFactor. The diagnostic (withDiagnostic) is sum_i w_i / slotCount,
//   0..255. Sums in single precision in slot order, result = sum * (1 / c +
//   ..) rounded to nearest (halves to even) and saturated.
//   16-bit: w = exp(-(d / sigma)^2) from a 13-node piecewise-linear table;
//   c = centreFactor; the single-plane form weights differences below 1 as
//   1; diagnostic = sum_i w_i * 32767 / slotCount.
//   A pixel whose weights sum to 0 (centreFactor 0, every slot at weight 0)
//   keeps its value; a negative centreFactor counts as 0.
//
// Slot ranges are clamped into 0..slotCount - 1 (first > last does
// nothing). Inputs are planes or sets whose W x H block at their top-left
// pixel is used; one smaller than W x H (or an output without its region at
// the origin) throws std::invalid_argument before anything is changed.
// Every operation runs on the calling thread.
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/sr_work.h"

namespace kp {

void insertRanked_8u_P3(SRWork& work, const Plane<std::uint8_t>& cost, const PlaneSet3<std::uint8_t>& candidate,
                        const Plane<std::uint8_t>& candidateSecondCost, int first, int last);
void insertRanked_16s_P3(SRWork16& work, const Plane<short>& cost, const PlaneSet3<short>& candidate,
                         const Plane<short>& candidateSecondCost, int first, int last);
void insertRanked_8u_C1(SRWorkT<std::uint8_t>& work, const Plane<std::uint8_t>& cost,
                        const Plane<std::uint8_t>& candidate, const Plane<std::uint8_t>& candidateSecondCost,
                        int first, int last);
void insertRanked_16s_C1(SRWorkT<short>& work, const Plane<short>& cost, const Plane<short>& candidate,
                         const Plane<short>& candidateSecondCost, int first, int last);

void boundRanked_8u_P3(SRWork& work, const PlaneSet3<std::uint8_t>& lower, const PlaneSet3<std::uint8_t>& upper,
                       int first, int last);
void boundRanked_16s_P3(SRWork16& work, const PlaneSet3<short>& lower, const PlaneSet3<short>& upper, int first,
                        int last);
void boundRanked_8u_C1(SRWorkT<std::uint8_t>& work, const Plane<std::uint8_t>& lower,
                       const Plane<std::uint8_t>& upper, int first, int last);
void boundRanked_16s_C1(SRWorkT<short>& work, const Plane<short>& lower, const Plane<short>& upper, int first,
                        int last);

// reference may be null (no reference).
void fuseRanked_8u_P3(SRWork& work, PlaneSet3<std::uint8_t>& output, const Plane<std::uint8_t>* reference, int first,
                      int last, float sigma, float centreFactor);
void fuseRanked_16s_P3(SRWork16& work, PlaneSet3<short>& output, const Plane<short>* reference, int first, int last,
                       float sigma, float centreFactor);
void fuseRanked_8u_C1(SRWorkT<std::uint8_t>& work, Plane<std::uint8_t>& output, const Plane<std::uint8_t>* reference,
                      int first, int last, float sigma, float centreFactor);
void fuseRanked_16s_C1(SRWorkT<short>& work, Plane<short>& output, const Plane<short>* reference, int first, int last,
                       float sigma, float centreFactor);

// The 8-bit fusion's table for sigma (entry 255 is 0).
void rankWeightTable(float sigma, int table[256]);
// The 16-bit fusion's weight of a cost difference d for sigma.
float rankWeight16(float d, float sigma);

}  // namespace kp
