#pragma once
// Temporal N-frame filter: denoises the centre frame of a window of 2c + 1
// YCbCr frames (c = 0..3) by averaging its detail with the best-matching
// detail of the other frames.
//
// Each frame is split into a smooth part (Gaussian, sigma 5) and detail;
// per frame k its global shift against the centre is found (ranges 4), and
// the 25 candidates around it (offsets -2..2 on both axes) are ranked per
// pixel by their luma-plus-chroma mismatch, less 3/4 of the centre's local
// activity, smoothed (Gaussian, sigma 3). The `slots` best (1..12) are
// averaged with the centre's own detail (weight baseWeight at full scale)
// under a Gaussian of their mismatch of width strength / 2, and the
// centre's smooth part is added back. Written is the region (8, 8) of
// (w - 16) x (h - 16); out takes the centre's size and outside the region
// holds the centre frame. The caller's frames are only read.
//
//   8-bit:  detail encoded as (frame - smooth) / 2 + 127; a strength below
//           0.50001 copies the centre (result 1).
//   16-bit: samples 0..32767, plain signed detail; a strength below
//           64.00128 copies the centre; weights from a piecewise-linear
//           curve in 32767ths.
// diagnostic != 0: the region of out's third plane holds 0.2 times the sum
// of weights (the confidence). Slots no candidate reached weigh nothing.
// Returns 1 when out was computed or copied, 0 when the window or settings
// are refused (region below 2 x 2, slots outside 1..12, c outside 0..3,
// frames of different sizes): out a copy of the centre frame (nothing is
// written for a negative c or a centre frame without samples).
// Allocation failures throw MemoryException. Runs on the caller's thread.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int sr_filt_NFrameYCbCr(const PlaneSet3<std::uint8_t>* frames, int c, PlaneSet3<std::uint8_t>& out, int slots,
                        int diagnostic, float strength, float baseWeight);
int sr_filt_NFrameYCbCr_16s(const PlaneSet3<short>* frames, int c, PlaneSet3<short>& out, int slots,
                            int diagnostic, float strength, float baseWeight);

}  // namespace kp
