#pragma once
// Missing lines of one interlaced field from nine single-plane fields (the
// luma): the current field F0, the four before it (Fm[0..3] = F-1 .. F-4) and
// the four after it (Fp[0..3] = F+1 .. F+4). Fields at odd distance have the
// other parity: their row y lies on missing line y, halfway between rows y
// and y + 1 of F0.
//
// E receives a copy of F0 (resized to it). L (already the fields' size)
// receives in row y the missing line y:
//   - first the line average avg(F0 row y, F0 row y + 1) (halves to even)
//     over every row but the last, which is not written;
//   - with sigma >= 0.50001, over the inner region (w - 64) x (h - 64) at
//     (32, 32), the ranked fusion of candidates with that average:
//       five edge-directed averages of the rows above and below (directions
//       -2 .. 2, only when balance < 0.95), clamped into the vertical range
//       of the two rows, and 86 samples of the neighbouring fields along
//       constant-velocity trajectories around the global field motion (only
//       when balance > 0.05); the `slots` candidates of lowest ranking cost
//       are kept and blended by a Gaussian of their weighting cost (sigma),
//       the line average weighing gain * 255 against candidate weights of up
//       to 255. trunc(sigma) is added to the spatial costs.
// With `diagnostic` the inner regions of L and E receive the fusion's mean
// slot weight.
//
// Returns 0 with L a copy of F0 when the fields are smaller than 66 x 66 or
// slots lies outside 1 .. 6; otherwise 1. The 16-bit member takes 15-bit
// samples (0 .. 32767) and sigma in 16-bit units (8-bit sigma x 128). All
// nine fields must share one size. Work data is allocated per call
// (MemoryException on failure); no state, no parallel region, so tiles call
// it concurrently.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int sr_DIFuse9FieldY_8u(const Plane<std::uint8_t>& F0, const Plane<std::uint8_t>& Fm1, const Plane<std::uint8_t>& Fm2,
                        const Plane<std::uint8_t>& Fm3, const Plane<std::uint8_t>& Fm4, const Plane<std::uint8_t>& Fp1,
                        float sigma, float gain, float balance, const Plane<std::uint8_t>& Fp2,
                        const Plane<std::uint8_t>& Fp3, const Plane<std::uint8_t>& Fp4, Plane<std::uint8_t>& E,
                        Plane<std::uint8_t>& L, int slots, int diagnostic);
int sr_DIFuse9FieldY_16s(const Plane<short>& F0, const Plane<short>& Fm1, const Plane<short>& Fm2,
                         const Plane<short>& Fm3, const Plane<short>& Fm4, const Plane<short>& Fp1, float sigma,
                         float gain, float balance, const Plane<short>& Fp2, const Plane<short>& Fp3,
                         const Plane<short>& Fp4, Plane<short>& E, Plane<short>& L, int slots, int diagnostic);

}  // namespace kp
