#pragma once
// Multi-frame 2x zoom of one plane (8-bit, or 16-bit with samples
// 0..32767) from a window of seven frames, by ranked candidate fusion: the
// single-plane twin of sr_2XRank_NFrameYCbCr (multiframe_sr.h).
//
// frames: seven planes of one size W x H, frames[centre] the centre, centre
// must be 3; every frame is sharpened in place (gain `sharpen`, 3 x 3 blur).
// Outputs: four phase planes (00, 10, 01, 11) of at least W x H, each the
// polyphase interpolation of the centre (phase 00 below strength 0.51: a
// copy of it); fused phases (strength >= 0.51) get their region at (26, 26)
// of (W - 52) x (H - 52) from the cheapest spatial and temporal candidates.
// Settings as in multiframe_sr.h without the chroma weight; for the 16-bit
// member strengths are in 16-bit cost units (the 8-bit ones times 128).
// The texture allowance never goes below 0, in both members.
// diagnostic != 0: a fused phase's region holds the mean slot weight.
//
// Returns 1 when the outputs were computed, 0 when the window (centre not 3,
// frames of different sizes, region below 2 x 2), the slots or the outputs
// are refused: every output is then a copy of the centre frame and nothing
// is sharpened (frames holds 2 centre + 1 planes, so a refused centre index
// still names the frame copied). Allocation failures throw MemoryException.
// Runs on the caller's thread.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int sr_2X_7Frame_8u_C1(Plane<std::uint8_t>* frames, int centre, Plane<std::uint8_t>& out00,
                       Plane<std::uint8_t>& out10, Plane<std::uint8_t>& out01, Plane<std::uint8_t>& out11,
                       float sharpen, const float strength[4], const float baseWeight[4], const int slots[2],
                       const float balance[4], int diagnostic);
int sr_2X_7Frame_16s_C1(Plane<short>* frames, int centre, Plane<short>& out00, Plane<short>& out10,
                        Plane<short>& out01, Plane<short>& out11, float sharpen, const float strength[4],
                        const float baseWeight[4], const int slots[2], const float balance[4], int diagnostic);

}  // namespace kp
