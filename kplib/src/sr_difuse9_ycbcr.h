#pragma once
// Missing lines of one interlaced YCbCr field from nine fields: the current
// field F0, the four before it (F-1 .. F-4) and the four after it (F+1 ..
// F+4); fields at odd distance have the other parity (their row y lies on
// missing line y, halfway between rows y and y + 1 of F0).
//
// E receives a copy of F0 (resized to it). L (already the fields' size)
// first receives the polyphase interpolation of F0 at the half-row
// positions (from column and row 3 on; its outer three rows and columns keep
// what the caller put there). With sigma >= 0.50001 its inner region
// (w - 64) x (h - 64) at (32, 32) then becomes the ranked fusion of that
// interpolation with five edge-directed averages of the rows above and below
// (balance < 0.95; bounded to the rows' luma range) and 106 samples of the
// neighbouring fields along constant-velocity trajectories around the global
// field motion (balance > 0.05). Each candidate's costs come from the
// matching helpers with Gaussian-smoothed errors (smoothing[0] for the
// spatial, smoothing[1] for the temporal candidates) and the chroma weight
// trunc(chromaWeight * 64); the interpolation weighs gain * 255 against slot
// weights of up to 255 (sigma is the width of the cost weight). With
// `diagnostic`, the fusion's mean slot weight replaces the inner region of
// the Cr plane of L and of E.
//
// Returns 0 with L a copy of F0 when the fields are smaller than 66 x 66 or
// slots lies outside 1 .. 6; otherwise 1. The nine fields must share one
// size. Work data is allocated per call (MemoryException on failure); no
// state, no parallel region of its own.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int sr_DIFuse9FieldYCbCr(const PlaneSet3<std::uint8_t>& F0, const PlaneSet3<std::uint8_t>& Fm1,
                         const PlaneSet3<std::uint8_t>& Fm2, const PlaneSet3<std::uint8_t>& Fm3,
                         const PlaneSet3<std::uint8_t>& Fm4, const PlaneSet3<std::uint8_t>& Fp1,
                         const PlaneSet3<std::uint8_t>& Fp2, const PlaneSet3<std::uint8_t>& Fp3,
                         const PlaneSet3<std::uint8_t>& Fp4, PlaneSet3<std::uint8_t>& E, PlaneSet3<std::uint8_t>& L,
                         int slots, float sigma, float gain, float chromaWeight, float balance,
                         const float smoothing[2], bool diagnostic);

}  // namespace kp
