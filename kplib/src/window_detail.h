#pragma once
// Detail residuals of a frame window and the local activity of a block, for
// the temporal filters that match and average detail.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// Replaces every frame of the window (2c + 1 frames, centre c) by its
// high-frequency residual: frame minus its copy smoothed by the 9-tap integer
// Gaussian of sigma in both directions on all three planes (a sigma of 0.4 or
// less smooths nothing). The centre frame is done last, so `work` ends up
// holding the smoothed centre frame (it is resized to the frames' size).
//   16-bit: frame - smoothed, saturated.
//   8-bit:  (frame - smoothed) / 2 rounded half to even, + 127, saturated to
//           0 .. 255 (a residual of 0 reads 127).
// All frames must share one size. Work planes are allocated for the call;
// a failure throws MemoryException before any frame changes. Returns 1 (a
// negative c is a window of no frames: nothing changes).
int splitWindowDetail_8u_P3(PlaneSet3<std::uint8_t>* frames, int c, PlaneSet3<std::uint8_t>& work, float sigma);
int splitWindowDetail_16s_P3(PlaneSet3<short>* frames, int c, PlaneSet3<short>& work, float sigma);

// out = avg(avg(|P - left|, |P - right|), avg(|P - up|, |P - down|)) of plane
// 0 of src at the block origin (x, y), the block being out's size; averages
// round halves to even. The block needs one pixel to spare on every side:
// without it 0 is returned and out is left alone. t1 and t2 are work planes
// (unused: kept for callers). Returns 1.
int localActivity_8u(const PlaneSet3<std::uint8_t>& src, int x, int y, Plane<std::uint8_t>& out,
                     Plane<std::uint8_t>& t1, Plane<std::uint8_t>& t2);
int localActivity_16s(const PlaneSet3<short>& src, int x, int y, Plane<short>& out);

}  // namespace kp
