#pragma once
// One phase of a 2x zoom, interpolated from a single source picture.
//
// A 2x zoom is held as four phase pictures of the source's size: sample
// (x, y) of phase (px, py), px, py in {0, 1}, estimates the source at
// (x + px/2, y + py/2). double_size.h interleaves phases into one picture.
//
// Polyphase family (interpolatePhase2X_*): a fixed integer table per phase
// (7 taps on an axis that lies on the samples, 6 taps on a half-sample
// axis), divisor 1024 (phase 11: 1028, its weight sum). Phase 00 filters too:
// it is not a copy. Written are the pixels 3 <= x <= w - 4, 3 <= y <= h - 4
// (w x h the source size), where every tap lies inside the source; the
// destination's other pixels keep their values. The quotient rounds to
// nearest with halves to even and saturates; divisor 1028 divides as
// s * (1/1028) in single precision for 8-bit samples and as s / 1028 in
// double precision for 16-bit ones.
//
// Bilinear family (interpolatePhaseLinear2X_*): phase 00 makes the
// destination a copy of the source (resized to it); the other phases write
// means of two (11: of two means) neighbours, halves to even, over the
// (w - 1) x (h - 1) pixels from (0, 0).
//
// Every function returns 1 when it wrote the phase, 0 (nothing written) when
// px or py is not 0 or 1, or when the destination is smaller than the source
// (phase 00 of the bilinear family resizes it instead). Sets: every plane
// alike. No state; the polyphase functions allocate nothing and run their
// rows in parallel for large planes (inside a parallel region: on the
// caller's thread).
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int interpolatePhase2X_8u_P3(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst, int px, int py);
int interpolatePhase2X_16s_P3(const PlaneSet3<short>& src, PlaneSet3<short>& dst, int px, int py);
int interpolatePhase2X_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int px, int py);
int interpolatePhase2X_16s_C1(const Plane<short>& src, Plane<short>& dst, int px, int py);

int interpolatePhaseLinear2X_8u_P3(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst, int px,
                                   int py);
int interpolatePhaseLinear2X_16s_P3(const PlaneSet3<short>& src, PlaneSet3<short>& dst, int px, int py);
int interpolatePhaseLinear2X_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int px, int py);
int interpolatePhaseLinear2X_16s_C1(const Plane<short>& src, Plane<short>& dst, int px, int py);

}  // namespace kp
