#pragma once
// Nine-field direct deinterlace of one YCbCr field: F0 the current field,
// F-1 .. F-4 before it, F+1 .. F+4 after it (odd distances have the other
// parity: their row y lies on missing line y, halfway between rows y and
// y + 1 of F0). Two outputs of the fields' size, allocated by the caller:
//
//   L, the missing lines: the polyphase interpolation of F0 at the half-row
//     positions (from column and row 3 on), then over the inner region
//     (w - 56) x (h - 36) at (28, 18) blended with the `slots` best of 56
//     motion-compensated pair means (stage 1, whenever field or line sigma
//     reaches 0.51): each pair is centred on the missing line (or straddles
//     it) along one of the velocities around the global field motion, and is
//     costed against F0 on the same trajectory, less an allowance where the
//     interpolation is uncertain;
//   E, the current rows: a copy of F0, or, when field sigma >= 0.51, over the
//     inner region the blend of F0 with the best of 35 pairs centred on its
//     rows (outside the inner region E then keeps what the caller put there).
//
// Blends: (t v0 + sum w_s v_s) / (t + sum w_s), w_s = trunc(255 exp(-(cost /
// sigma)^2)) with the line sigma (L) or field sigma (E); t = max(255 x
// spatial weight, 0.00001) for L and max(255 x self weight, 0.00001) for E.
// A slot that never received a candidate weighs nothing at any sigma. With
// `diagnostic`, half of stage 1's weight sum replaces the inner region of the
// Cr plane of both outputs.
//
// The global motion is the per-field displacement of lowest SAD among the
// zero vector, a coarse grid and the diagonal neighbours of the best, so a
// still scene keeps zero motion.
//
// Returns 0 with E and L copies of F0 when the fields are smaller than
// 58 x 38 or slots lies outside 1 .. 8; otherwise 1. Work data is allocated
// per call (MemoryException on failure). No state; runs on the calling thread.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int sr_DI9YFieldYCbCr(const PlaneSet3<std::uint8_t>& F0, const PlaneSet3<std::uint8_t>& Fm1,
                      const PlaneSet3<std::uint8_t>& Fm2, const PlaneSet3<std::uint8_t>& Fm3,
                      const PlaneSet3<std::uint8_t>& Fm4, const PlaneSet3<std::uint8_t>& Fp1, float fieldSigma,
                      float lineSigma, float selfWeight, float spatialWeight, const PlaneSet3<std::uint8_t>& Fp2,
                      const PlaneSet3<std::uint8_t>& Fp3, const PlaneSet3<std::uint8_t>& Fp4,
                      PlaneSet3<std::uint8_t>& E, PlaneSet3<std::uint8_t>& L, int diagnostic, int slots);

}  // namespace kp
