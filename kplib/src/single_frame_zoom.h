#pragma once
// 2x zooms from one frame alone.
//
// sr_2X_1FrameYCbCr (8-bit) / sr_2X_1FrameYCbCr_16s: the four phase sets of
// a YCbCr frame's 2x zoom (phases as in phase_interpolation.h). Each phase
// starts as the polyphase interpolation; a phase k with a[k] > 0.1 is then
// refined twice by edge-directed pairs of the frame itself (the spatial
// pair tables of the multi-frame zoom), with weight widths a[k] and then
// 0.75 a[k]. Per pair the luma mismatch m = (min(|F(p+o) - E| + |F(p+q-o) -
// E|, max) + |F(p+o) - F(p+q-o)|) / 2 (halves to even; 5 x 5 median for the
// half-sample phases) weighs the pair's mean on all three planes against
// the estimate E (weight 255 b[k] in 8-bit, b[k] in 16-bit; pair weights up
// to 254, or 1.0). The refined region is (w - 12) x (h - 12) at (6, 6).
// After the first pass (and, with secondClamp, after the second) a
// half-sample phase's luma outside the range of its neighbours in the
// refined phase 00 takes that neighbour's Y, Cb and Cr. Phase records must
// be at least the frame's size; a pixel whose weights sum to 0 keeps its
// estimate. Returns 1 (0 for records smaller than the frame, nothing
// written). Allocation failures throw MemoryException.
//
// zoomLinear2X_8u_C1 / _16s_C1: the inner w x h picture of src at (mx, my)
// doubled by rounded means (halves to even) of neighbouring samples: mode 1
// doubles the lines (dst w x 2h: rows 2y the picture, rows 2y + 1 the mean
// with the row below), mode 2 zooms both ways (dst 2w x 2h). The samples
// one past the picture (x = w, y = h) come from src's margin. Returns 1, or
// 0 (nothing written) for another mode, a picture that does not fit src with
// that margin, or a dst too small.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int sr_2X_1FrameYCbCr(const PlaneSet3<std::uint8_t>& frame, PlaneSet3<std::uint8_t>& out00,
                      PlaneSet3<std::uint8_t>& out10, PlaneSet3<std::uint8_t>& out01, PlaneSet3<std::uint8_t>& out11,
                      const float a[4], const float b[4], int secondClamp, int unused);
int sr_2X_1FrameYCbCr_16s(const PlaneSet3<short>& frame, PlaneSet3<short>& out00, PlaneSet3<short>& out10,
                          PlaneSet3<short>& out01, PlaneSet3<short>& out11, const float a[4], const float b[4],
                          int secondClamp, int unused);

int zoomLinear2X_8u_C1(const Plane<std::uint8_t>& src, int w, int h, int mx, int my, Plane<std::uint8_t>& dst,
                       int mode);
int zoomLinear2X_16s_C1(const Plane<short>& src, int w, int h, int mx, int my, Plane<short>& dst, int mode);

// The refinement's 8-bit weight table: trunc(254.999 exp(-(i / sigma)^2)).
void refineWeightTable(float sigma, std::uint8_t table[256]);
// The 16-bit weight of a mismatch d for width sigma (piecewise linear).
float refineWeight16(float d, float sigma);

}  // namespace kp
