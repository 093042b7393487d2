#pragma once
// Four-phase 2x super-resolution of the centre frame of a window of seven
// 8-bit YCbCr frames.
//
// The 2x picture is returned as four phase sets of the frames' size W x H,
// in the order 00, 10, 01, 11: sample (x, y) of phase (px, py) is the zoomed
// picture at (2x + px, 2y + py). Every phase starts as the polyphase
// interpolation of the centre frame; a phase whose strength, widened to
// double, exceeds 0.51 is then refined over the inner region (W - 44) x
// (H - 36) at (22, 18): candidates are means of a pixel of the frame m steps
// before and one m steps after the centre, along constant-velocity
// trajectories through the phase position around the window's global motion
// (whole-pixel velocities for phase 00; for the half-pixel axes of phases 10,
// 01 and 11, velocities in quarter and half pixels, confirmed on a pair of
// frames further out). The slotCount cheapest candidates per pixel are kept
// and fused with the interpolated value:
//
//   out = (w0 i + sum ws cs) / (w0 + sum ws),  ws = trunc(255 exp(-(cost / strength)^2))
//
// w0 = max(255 baseWeight, 0.000001) per phase. A slot that never received a
// candidate (cost 255: a candidate enters only below it) weighs nothing at
// any strength. With `diagnostic`, the Cr plane of every output carries over
// the inner region half the summed weights of phase 11 (0 when phase 11 is
// not refined).
//
// Returns 0, with every output a copy of the centre frame, when centre is
// below 3, the inner region would be smaller than 2 x 2 or slotCount lies
// outside 1 .. 8 (a negative centre has no frame to copy: 0, outputs left
// as they were); otherwise 1 (also when no phase is refined: then no
// motion search runs).
// The outputs must be allocated at the frames' size; their outermost three
// rows and columns keep what the caller left there. The refinement reads the
// frames centre - 3 .. centre + 3, and the window's motion search, which runs
// whenever a phase is refined, reads frames 0 .. 2 * centre: the array must
// hold frames 0 .. max(2 * centre, centre + 3), all of one size (the
// adapter passes centre 3, a window of seven).
// Work data is allocated per call (MemoryException on failure). Runs on the
// calling thread; no state.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int sr_2X_7YFrameYCbCr(const PlaneSet3<std::uint8_t>* frames, int centre, PlaneSet3<std::uint8_t>& out00,
                       PlaneSet3<std::uint8_t>& out10, PlaneSet3<std::uint8_t>& out01, PlaneSet3<std::uint8_t>& out11,
                       const float strength[4], const float baseWeight[4], int slotCount, int diagnostic);

}  // namespace kp
