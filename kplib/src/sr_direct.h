#pragma once
// Five-field direct deinterlace of one YCbCr field: F0 the current field,
// F-1, F-2 before it, F+1, F+2 after it (F+-1 have the other parity: their
// row y lies on missing line y, halfway between rows y and y + 1 of F0).
// Two outputs of the fields' size, allocated by the caller:
//
//   L, the missing lines: the polyphase interpolation of F0 at the half-row
//     positions (from column and row 3 on); unless both sigmas are below 0.6
//     its inner region (w - 40) x (h - 28) at (20, 14) becomes the weighted
//     mean of the interpolation (weight t3 = max(full x spatial weight,
//     0.00001)) and 35 motion-compensated pair means, each weighed by the
//     Gaussian of its cost (line sigma): the pair's own difference less a
//     detail allowance, median-cleaned, plus how far its smoothed lumas lie
//     from the smoothed interpolation;
//   E, the current rows: a copy of F0, or, when field sigma >= 0.9, over the
//     inner region the weighted mean of F0 (weight t2 from the self weight)
//     and 21 pair means centred on its rows (outside it E keeps what the
//     caller put there).
//
// With `diagnostic`, the confidence weight sum x full / (6 t3) replaces the
// inner region of the third plane of L and of E. Full scale is 255 (8-bit)
// or 32767 (16-bit, samples 0 .. 32767, sigmas in 16-bit units). 8-bit
// weights: trunc(255 exp(-(cost / sigma)^2)), a negative sigma as its
// magnitude, for a sigma of 0 or NaN the limit (255 at cost 0, else 0);
// 16-bit: a 13-point
// piecewise-linear exp(-u^2) over breakpoints b x sigma / 128 whose last
// value (0) also holds beyond the last breakpoint.
//
// Returns 0 with E and L copies of F0 when the fields are smaller than
// 42 x 30; otherwise 1. Work data is allocated per call (MemoryException on
// failure). No state; runs on the calling thread.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int sr_DI5YFieldYCbCr(const PlaneSet3<std::uint8_t>& F0, const PlaneSet3<std::uint8_t>& Fm1,
                      const PlaneSet3<std::uint8_t>& Fm2, const PlaneSet3<std::uint8_t>& Fp1,
                      const PlaneSet3<std::uint8_t>& Fp2, PlaneSet3<std::uint8_t>& E, PlaneSet3<std::uint8_t>& L,
                      float fieldSigma, float lineSigma, float selfWeight, float spatialWeight, int diagnostic);
int sr_DI5YFieldYCbCr_16s(const PlaneSet3<short>& F0, const PlaneSet3<short>& Fm1, const PlaneSet3<short>& Fm2,
                          const PlaneSet3<short>& Fp1, const PlaneSet3<short>& Fp2, PlaneSet3<short>& E,
                          PlaneSet3<short>& L, float fieldSigma, float lineSigma, float selfWeight,
                          float spatialWeight, int diagnostic);

// The candidate pairs, over the size of the candidate set, with P = prev at
// (x0 - dx, y0 + rowPrev) and N = next at (x0 + dx, y0 + rowNext):
//   missing line: guide = |G(N) - GL(x0, y0)| + |G(P) - GL(x0, y0)| (Gp, Gn the
//     smoothed lumas of prev and next; saturating), pair = |N.Y - P.Y|;
//   field line: cost = avg(|N.Y - F0.Y(x0, y0)|, |P.Y - F0.Y(x0, y0)|);
// and candidate plane i = avg(N plane i, P plane i). Averages round halves to
// even; 16-bit differences are those of unsigned values.
void missingLinePairCandidate_8u(const PlaneSet3<std::uint8_t>& prev, const PlaneSet3<std::uint8_t>& next,
                                 const Plane<std::uint8_t>& GL, const Plane<std::uint8_t>& Gp,
                                 const Plane<std::uint8_t>& Gn, int x0, int y0, int dx, int rowPrev, int rowNext,
                                 Plane<std::uint8_t>& pairCost, Plane<std::uint8_t>& guideCost,
                                 PlaneSet3<std::uint8_t>& candidate);
void missingLinePairCandidate_16s(const PlaneSet3<short>& prev, const PlaneSet3<short>& next, const Plane<short>& GL,
                                  const Plane<short>& Gp, const Plane<short>& Gn, int x0, int y0, int dx, int rowPrev,
                                  int rowNext, Plane<short>& pairCost, Plane<short>& guideCost,
                                  PlaneSet3<short>& candidate);
void fieldLinePairCandidate_8u(const PlaneSet3<std::uint8_t>& F0, const PlaneSet3<std::uint8_t>& prev,
                               const PlaneSet3<std::uint8_t>& next, int x0, int y0, int dx, int rowPrev, int rowNext,
                               Plane<std::uint8_t>& cost, PlaneSet3<std::uint8_t>& candidate);
void fieldLinePairCandidate_16s(const PlaneSet3<short>& F0, const PlaneSet3<short>& prev,
                                const PlaneSet3<short>& next, int x0, int y0, int dx, int rowPrev, int rowNext,
                                Plane<short>& cost, PlaneSet3<short>& candidate);

}  // namespace kp
