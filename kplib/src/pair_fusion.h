#pragma once
// Pair fusion: the agreement of a motion-compensated candidate pair with the
// centre frame, as an error map, together with the pair's mean.
//
// The super-resolution kernels read two candidate blocks (A at a, B at b) out
// of neighbouring frames, or out of one frame at two positions, and need per
// pixel how well the pair fits the centre block C at c = (x, y). One call
// computes, over the block (the size of E):
//
//   E  = avg(avg(|C - A|, |C - B|), |A - B|)        luma, halves to even
//        + chroma term (three-plane members, cw > 8): the same mean error of
//          Cb and of Cr against the centre, their average, scaled by cw / 64
//          unless cw is 64, added with saturation
//        scaled by lw / 64 when lw > 64 (a luma weight never lowers E)
//        then cleaned by the five-sample cross median (outer ring kept)
//   E2 = that median-cleaned error
//   E  = smoothed: Gauss members by the 9-tap Gaussian when sigma > 0.8
//        (double comparison), Box members by the 5 x 5 mean of E2 (the outer
//        ring of two keeps its values)
//   O  = avg(A, B) plane by plane (three-plane members: all three planes)
//
// Weights are in 1/64 units (64 = 1.0); all arithmetic saturates. E, E2, T and
// O are caller-owned records of the block size; T is scratch (its content
// afterwards is unspecified) and O's chroma planes serve as scratch before the
// mean overwrites them. Nothing is clipped or checked: every block must lie
// inside its plane. Nothing is allocated; calls run on the calling thread and
// keep no state, so tiles may call them concurrently.
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"

namespace kp {

// --- three-plane 8-bit members -------------------------------------------------
// "Shifted": one record P read at (x1, y1) and (x2, y2).
void fuseShiftedPairGauss_8u_P3(const PlaneSet3<std::uint8_t>& C, const PlaneSet3<std::uint8_t>& P,
                                std::uint8_t cw, std::uint8_t lw, int x, int y, float sigma, int x1, int y1, int x2,
                                int y2, Plane<std::uint8_t>& E, PlaneSet3<std::uint8_t>& O, Plane<std::uint8_t>& E2,
                                Plane<std::uint8_t>& T);
void fusePairGauss_8u_P3(const PlaneSet3<std::uint8_t>& C, const PlaneSet3<std::uint8_t>& A,
                         const PlaneSet3<std::uint8_t>& B, std::uint8_t cw, std::uint8_t lw, int x, int y,
                         float sigma, int xA, int yA, int xB, int yB, Plane<std::uint8_t>& E,
                         PlaneSet3<std::uint8_t>& O, Plane<std::uint8_t>& E2, Plane<std::uint8_t>& T);
void fuseShiftedPairBox_8u_P3(const PlaneSet3<std::uint8_t>& C, const PlaneSet3<std::uint8_t>& P, std::uint8_t cw,
                              std::uint8_t lw, int x, int y, int x1, int y1, int x2, int y2, Plane<std::uint8_t>& E,
                              PlaneSet3<std::uint8_t>& O, Plane<std::uint8_t>& E2, Plane<std::uint8_t>& T);
void fusePairBox_8u_P3(const PlaneSet3<std::uint8_t>& C, const PlaneSet3<std::uint8_t>& A,
                       const PlaneSet3<std::uint8_t>& B, std::uint8_t cw, std::uint8_t lw, int x, int y, int xA,
                       int yA, int xB, int yB, Plane<std::uint8_t>& E, PlaneSet3<std::uint8_t>& O,
                       Plane<std::uint8_t>& E2, Plane<std::uint8_t>& T);

// 16-bit three-plane Gauss members: the same steps on samples 0..32767 (chroma
// signed); cw stays a weight byte in 64ths, lw is compared as a signed value.
void fuseShiftedPairGauss_16s_P3(const PlaneSet3<short>& C, const PlaneSet3<short>& P, std::uint8_t cw, short lw,
                                 int x, int y, float sigma, int x1, int y1, int x2, int y2, Plane<short>& E,
                                 PlaneSet3<short>& O, Plane<short>& E2, Plane<short>& T);
void fusePairGauss_16s_P3(const PlaneSet3<short>& C, const PlaneSet3<short>& A, const PlaneSet3<short>& B,
                          std::uint8_t cw, short lw, int x, int y, float sigma, int xA, int yA, int xB, int yB,
                          Plane<short>& E, PlaneSet3<short>& O, Plane<short>& E2, Plane<short>& T);

// --- single-plane members (box smoothing, no chroma) ---------------------------
void fuseShiftedPairBox_8u_C1(const Plane<std::uint8_t>& C, const Plane<std::uint8_t>& P, std::uint8_t lw, int x,
                              int y, int x1, int y1, int x2, int y2, Plane<std::uint8_t>& E, Plane<std::uint8_t>& O,
                              Plane<std::uint8_t>& E2, Plane<std::uint8_t>& T);
void fusePairBox_8u_C1(const Plane<std::uint8_t>& C, const Plane<std::uint8_t>& A, const Plane<std::uint8_t>& B,
                       std::uint8_t lw, int x, int y, int xA, int yA, int xB, int yB, Plane<std::uint8_t>& E,
                       Plane<std::uint8_t>& O, Plane<std::uint8_t>& E2, Plane<std::uint8_t>& T);
// 16-bit: lw is compared as a signed value.
void fuseShiftedPairBox_16s_C1(const Plane<short>& C, const Plane<short>& P, short lw, int x, int y, int x1, int y1,
                               int x2, int y2, Plane<short>& E, Plane<short>& O, Plane<short>& E2, Plane<short>& T);
void fusePairBox_16s_C1(const Plane<short>& C, const Plane<short>& A, const Plane<short>& B, short lw, int x, int y,
                        int xA, int yA, int xB, int yB, Plane<short>& E, Plane<short>& O, Plane<short>& E2,
                        Plane<short>& T);

// --- variants kept with the family --------------------------------------------
// Block from the size record; E = avg(|C - B|, |C - A|) (no |A - B| term),
// chroma term, cross median, Gaussian, then the luma weight when lw > 64;
// O = avg(A, B). No second error plane.
void fusePairGaussLate_8u_P3(const PlaneSet3<std::uint8_t>& C, const Size* block, std::uint8_t cw, std::uint8_t lw,
                             int x, int y, float sigma, const PlaneSet3<std::uint8_t>& A, int xA, int yA,
                             const PlaneSet3<std::uint8_t>& B, int xB, int yB, Plane<std::uint8_t>& E,
                             PlaneSet3<std::uint8_t>& O, Plane<std::uint8_t>& T);
// Reference A at (xA, yA) against B at b1 and b2: E = |A - B(b1)| + |A - B(b2)|
// (saturating) + chroma term of the same sums (cw > 8), weighed by lw when
// lw > 64, then the Gaussian; T = |B(b1) - B(b2)|; a non-zero bias is added to
// E and T; O = avg(S(b1), S(b2)). The block is E's size.
void fuseShiftedPairSum_8u_P3(const PlaneSet3<std::uint8_t>& A, const PlaneSet3<std::uint8_t>& B,
                              const PlaneSet3<std::uint8_t>& S, std::uint8_t cw, std::uint8_t lw, std::uint8_t bias,
                              float sigma, int xA, int yA, int xB1, int yB1, int xB2, int yB2, Plane<std::uint8_t>& E,
                              PlaneSet3<std::uint8_t>& O, Plane<std::uint8_t>& T);
// The same with two candidate records B1 (at b1) and B2 (at b2), no bias, and
// O = avg(S1(b1), S2(b2)).
void fusePairSum_8u_P3(const PlaneSet3<std::uint8_t>& A, const PlaneSet3<std::uint8_t>& B1,
                       const PlaneSet3<std::uint8_t>& B2, const PlaneSet3<std::uint8_t>& S1,
                       const PlaneSet3<std::uint8_t>& S2, std::uint8_t cw, float sigma, std::uint8_t lw, int xA, int yA,
                       int xB1, int yB1, int xB2, int yB2, Plane<std::uint8_t>& E, PlaneSet3<std::uint8_t>& O,
                       Plane<std::uint8_t>& T);

}  // namespace kp
