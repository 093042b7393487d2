#pragma once
// Pair errors of the four-phase 2x kernel and the direct deinterlacers: how
// far a candidate pair (A at a = (x + dxA, y + dyA), B at b = (x + dxB,
// y + dyB)) lies from a reference R at r = (x, y), by luma only, and the
// pair's mean.
//
// The block is the size of the first output plane. Sums saturate, averages
// round halves to even (see block_ops.h). The mean O = avg(B, A) covers all
// three planes. Work planes (T) are scratch: their content afterwards is
// unspecified. Nothing is checked or allocated; blocks must lie inside their
// planes.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// Q = |B - R| + |A - R|; O = avg(B, A).
void pairErrorSum_8u_P3(const PlaneSet3<std::uint8_t>& R, const PlaneSet3<std::uint8_t>& A,
                        const PlaneSet3<std::uint8_t>& B, int x, int y, int dxA, int dyA, int dxB, int dyB,
                        Plane<std::uint8_t>& Q, PlaneSet3<std::uint8_t>& O);

// Q = |B - R| + |A - R|, then every row but the last becomes the average of
// itself and the row below it (as both were before); no mean.
void pairErrorSumVertical_8u_P3(const PlaneSet3<std::uint8_t>& R, const PlaneSet3<std::uint8_t>& A,
                                const PlaneSet3<std::uint8_t>& B, int x, int y, int dxA, int dyA, int dxB, int dyB,
                                Plane<std::uint8_t>& Q, Plane<std::uint8_t>& T);

// Accumulates into the caller's Q:
//   Q = avg(Q + max(0, avg(|A - R|, |B - R|) - N), |B - A|)   (the sum saturating)
// where N is an allowance plane of the block size; O = avg(B, A).
void pairErrorAccumulate_8u_P3(const PlaneSet3<std::uint8_t>& R, const PlaneSet3<std::uint8_t>& A,
                               const PlaneSet3<std::uint8_t>& B, int x, int y, int dxA, int dyA, int dxB, int dyB,
                               Plane<std::uint8_t>& Q, const Plane<std::uint8_t>& N, PlaneSet3<std::uint8_t>& O);

// T = avg(|A - R|, |B - R|); Q = |B - A|; O = avg(B, A).
void pairErrorMean_8u_P3(const PlaneSet3<std::uint8_t>& R, const PlaneSet3<std::uint8_t>& A,
                         const PlaneSet3<std::uint8_t>& B, int x, int y, int dxA, int dyA, int dxB, int dyB,
                         Plane<std::uint8_t>& Q, Plane<std::uint8_t>& T, PlaneSet3<std::uint8_t>& O);
// The same with the two reference differences taken on separate luma planes
// LR (at r), LA (at a), LB (at b).
void pairErrorMeanSeparateLuma_8u_P3(const PlaneSet3<std::uint8_t>& A, const PlaneSet3<std::uint8_t>& B,
                                     const Plane<std::uint8_t>& LR, const Plane<std::uint8_t>& LA,
                                     const Plane<std::uint8_t>& LB, int x, int y, int dxA, int dyA, int dxB, int dyB,
                                     Plane<std::uint8_t>& Q, Plane<std::uint8_t>& T, PlaneSet3<std::uint8_t>& O);
// The same with the reference luma from R's Y plane at r and LA, LB read at
// (x + dxA2, y + dyA2) and (x + dxB2, y + dyB2); A and B stay at a and b.
void pairErrorMeanOffsetLuma_8u_P3(const PlaneSet3<std::uint8_t>& A, const PlaneSet3<std::uint8_t>& B,
                                   const PlaneSet3<std::uint8_t>& R, const Plane<std::uint8_t>& LA,
                                   const Plane<std::uint8_t>& LB, int x, int y, int dxA, int dyA, int dxB, int dyB,
                                   int dxA2, int dyA2, int dxB2, int dyB2, Plane<std::uint8_t>& Q,
                                   Plane<std::uint8_t>& T, PlaneSet3<std::uint8_t>& O);

}  // namespace kp
