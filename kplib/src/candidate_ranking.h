#pragma once
// Per-pixel ranking of motion-compensated candidates: n error planes and n
// candidate sets, index 0 the best, sorted per pixel by ascending error.
//
// insertBestCandidate: where the new error is strictly below entry i, the
// entries i .. n - 2 move one place down (the last one drops out) and the
// candidate lands at i; an error equal to a kept one goes behind it. The
// caller initialises the lists (an error of 255, or 32767, marks an empty
// entry that any real candidate displaces). n <= 0 does nothing. The block
// is err's size; `mask` is a work plane of that size (content unspecified
// afterwards).
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

void insertBestCandidate_8u_P3(const Plane<std::uint8_t>& err, Plane<std::uint8_t>* errs,
                               const PlaneSet3<std::uint8_t>& cand, PlaneSet3<std::uint8_t>* sets, int n,
                               Plane<std::uint8_t>& mask);
void insertBestCandidate_16s_P3(const Plane<short>& err, Plane<short>* errs, const PlaneSet3<short>& cand,
                                PlaneSet3<short>* sets, int n, Plane<std::uint8_t>& mask);

}  // namespace kp
