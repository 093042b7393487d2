#pragma once
// Matching helpers of the deinterlace kernels: for one candidate of a missing
// line, two error maps (a ranking cost E1 and a weighting cost E) and the
// candidate's values O, over a block given by an explicit size record.
//
// Pixel rules are those of block_ops.h (|a - b|, averages with halves to
// even, saturated sums, weights u * w / 64 with halves to even); bias(U, k)
// adds k with saturation when k is not 0. Luma weights lw and chroma weights
// cw are in 1/64 units; a chroma weight of 8 or less switches the chroma term
// off and one of 64 adds it unscaled. Gaussian smoothing (gauss) is the 9-tap
// integer Gaussian of both directions, run only when sigma, widened to
// double, exceeds the double 0.8. box3 / box5 (E -> E1) write the n x n mean
// of E into E1 except E1's outer ring of two.
//
// Pair against the centre: a candidate pair S(p1), S(p2) (the rows above and
// below a missing line, shifted in opposite directions), matched by its
// smoothed lumas Lc(p1), Lc(p2) against the interpolated line Lr(r):
//   E1 = smooth(avg(|Lr - Lc(p1)|, |Lr - Lc(p2)|)) + |S.Y(p1) - S.Y(p2)|
//   E  = |S.Y(p1) - S.Y(p2)| + chroma term of S(p1) against S(p2)
//   both weighed by lw unless lw is 64, then biased by k; O = avg(S(p1), S(p2)).
// The box members have no chroma and smooth with box3 (E1's ring of two then
// holds |Lr - Lc(p2)| plus the pair difference).
//
// Two centres: a trajectory sample S(p) from a neighbouring field, matched by
// the smoothed lumas of three fields: Lp(p) against the second centre Lc2 (the
// interpolated lines), La(a) against Lc (the current field) and Lq(q) against
// Lp(p):
//   E1 = smooth(|Lc2 - Lp| + |Lc - La|)
//   E  = avg(vpair(|Lc - La|), |Lp - Lq|) + chroma term of C3(c) against A3(a)
//        where vpair averages every row but the last with the row below it
//   O  = S(p)
// Gauss and separable members weigh both maps only when lw > 64; box members
// weigh them whenever lw is not 64 (E1 right after box5, whose ring of two
// keeps |Lc2 - Lp|).
//
// Work planes (T) are scratch with unspecified content afterwards. Nothing is
// checked, clipped or allocated; blocks must lie inside their planes. Calls
// keep no state, so the kernels' tiles call them concurrently.
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"

namespace kp {

// --- pair against the centre ------------------------------------------------------
void pairAgainstCentreGauss_8u_P3(const PlaneSet3<std::uint8_t>& S, const Plane<std::uint8_t>& Lc,
                                  const Plane<std::uint8_t>& Lr, const Size* block, std::uint8_t cw, std::uint8_t lw,
                                  float sigma, std::uint8_t k, int xr, int yr, int x1, int y1, int x2, int y2,
                                  Plane<std::uint8_t>& E1, Plane<std::uint8_t>& E, PlaneSet3<std::uint8_t>& O,
                                  Plane<std::uint8_t>& T);
// Step 2's smoothing is the separable 3 (vertical, sigma 1) x 5 (horizontal,
// sigma 2) float Gaussian over rows 1 .. h - 2 and columns 2 .. w - 3.
void pairAgainstCentreSeparable_8u_P3(const PlaneSet3<std::uint8_t>& S, const Plane<std::uint8_t>& Lc,
                                      const Plane<std::uint8_t>& Lr, const Size* block, std::uint8_t cw,
                                      std::uint8_t lw, std::uint8_t k, int xr, int yr, int x1, int y1, int x2, int y2,
                                      Plane<std::uint8_t>& E1, Plane<std::uint8_t>& E, PlaneSet3<std::uint8_t>& O,
                                      Plane<std::uint8_t>& T);
void pairAgainstCentreBox_8u_C1(const Plane<std::uint8_t>& S, const Plane<std::uint8_t>& Lc,
                                const Plane<std::uint8_t>& Lr, const Size* block, std::uint8_t lw, std::uint8_t k,
                                int xr, int yr, int x1, int y1, int x2, int y2, Plane<std::uint8_t>& E1,
                                Plane<std::uint8_t>& E, Plane<std::uint8_t>& O);
void pairAgainstCentreBox_16s_C1(const Plane<short>& S, const Plane<short>& Lc, const Plane<short>& Lr,
                                 const Size* block, short lw, short k, int xr, int yr, int x1, int y1, int x2, int y2,
                                 Plane<short>& E1, Plane<short>& E, Plane<short>& O);

// --- single-map variants -------------------------------------------------------------
// E = |S.Y(x, y) - S.Y(x2, y2)| + chroma term, weighed unless lw is 64, cross
// median; E2 = that; E smoothed when sigma > 0.8f (float comparison: 0.8f
// itself does not smooth); O = avg(S(x, y), S(x2, y2)).
void pairConsistencyGauss_8u_P3(const PlaneSet3<std::uint8_t>& S, const Size* block, std::uint8_t cw,
                                std::uint8_t lw, int x, int y, float sigma, int x2, int y2, Plane<std::uint8_t>& E,
                                Plane<std::uint8_t>& E2, PlaneSet3<std::uint8_t>& O, Plane<std::uint8_t>& T);
// E = max(|S.Y - S2.Y|, U, U one row down) with U = avg(|A(a1) - B(b)|,
// |A(a2) - C(c)|) (lumas), + chroma term of S against S2, weighed when
// lw > 64, cross median; E2 = that; E smoothed (sigma > 0.8 as double);
// O = avg(S(x, y), S2(xs, ys)). M is a work plane.
void pairMaxErrorGauss_8u_P3(const PlaneSet3<std::uint8_t>& A, const Size* block, std::uint8_t cw, std::uint8_t lw,
                             const PlaneSet3<std::uint8_t>& S, int x, int y, float sigma,
                             const PlaneSet3<std::uint8_t>& S2, int xs, int ys, int xa1, int ya1,
                             const PlaneSet3<std::uint8_t>& B, int xb, int yb, int xa2, int ya2,
                             const PlaneSet3<std::uint8_t>& C, int xc, int yc, Plane<std::uint8_t>& E,
                             Plane<std::uint8_t>& E2, PlaneSet3<std::uint8_t>& O, Plane<std::uint8_t>& M);

// --- two centres ------------------------------------------------------------------------
void twoCentreErrorGauss_8u_P3(const PlaneSet3<std::uint8_t>& C3, const Plane<std::uint8_t>& Lc,
                               const Plane<std::uint8_t>& Lc2, int x, int y, const Size* block, float sigma,
                               std::uint8_t cw, std::uint8_t lw, const PlaneSet3<std::uint8_t>& S,
                               const Plane<std::uint8_t>& Lp, int xp, int yp, const PlaneSet3<std::uint8_t>& A3,
                               const Plane<std::uint8_t>& La, int xa, int ya, const Plane<std::uint8_t>& Lq, int xq,
                               int yq, Plane<std::uint8_t>& E1, Plane<std::uint8_t>& E, PlaneSet3<std::uint8_t>& O,
                               Plane<std::uint8_t>& T);
// Step 2's smoothing is the separable 5 (vertical, sigma 2) x 9 (horizontal,
// sigma 4) float Gaussian over rows 2 .. h - 3 and columns 4 .. w - 5.
void twoCentreErrorSeparable_8u_P3(const PlaneSet3<std::uint8_t>& C3, const Plane<std::uint8_t>& Lc,
                                   const Plane<std::uint8_t>& Lc2, int x, int y, const Size* block, std::uint8_t cw,
                                   std::uint8_t lw, const PlaneSet3<std::uint8_t>& S, const Plane<std::uint8_t>& Lp,
                                   int xp, int yp, const PlaneSet3<std::uint8_t>& A3, const Plane<std::uint8_t>& La,
                                   int xa, int ya, const Plane<std::uint8_t>& Lq, int xq, int yq,
                                   Plane<std::uint8_t>& E1, Plane<std::uint8_t>& E, PlaneSet3<std::uint8_t>& O,
                                   Plane<std::uint8_t>& T);
void twoCentreErrorBox_8u_C1(const Plane<std::uint8_t>& Lc, const Plane<std::uint8_t>& Lc2, int x, int y,
                             const Size* block, std::uint8_t lw, const Plane<std::uint8_t>& S,
                             const Plane<std::uint8_t>& Lp, int xp, int yp, const Plane<std::uint8_t>& La, int xa,
                             int ya, const Plane<std::uint8_t>& Lq, int xq, int yq, Plane<std::uint8_t>& E1,
                             Plane<std::uint8_t>& E, Plane<std::uint8_t>& O, Plane<std::uint8_t>& T);
void twoCentreErrorBox_16s_C1(const Plane<short>& Lc, const Plane<short>& Lc2, int x, int y, const Size* block,
                              short lw, const Plane<short>& S, const Plane<short>& Lp, int xp, int yp,
                              const Plane<short>& La, int xa, int ya, const Plane<short>& Lq, int xq, int yq,
                              Plane<short>& E1, Plane<short>& E, Plane<short>& O, Plane<short>& T);

}  // namespace kp
