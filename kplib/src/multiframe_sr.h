#pragma once
// Multi-frame super-resolution of 8-bit YCbCr windows by ranked candidate
// fusion: the 2x zoom of the centre frame as four phase pictures.
//
// Window: 2n + 1 sets (n <= 4) of one size w x h in time order, frame n the
// centre. The luma planes of every frame are sharpened in place (gain
// `sharpen`, 3 x 3 blur), so the caller passes frames it owns.
// Outputs: four sets out00, out10, out01, out11 (phases as in
// phase_interpolation.h) at least w x h; each phase starts as the polyphase
// interpolation of the centre frame (phase 00 with strength below 0.51: a
// copy of it). A phase with strength >= 0.51 has its region (22, 22) of
// (w - 44) x (h - 44) fused from spatial and temporal pair candidates
// (pair_fusion.h) kept in spatial and temporal slots (ranked_slots.h):
//   strength[q]      sigma of the cost-to-weight Gaussian; with the texture
//                    allowance (phases 10, 01, 11) a slot's cost may fall by
//                    up to 2 strength where the centre is textured
//   baseWeight[q]    the estimate weighs 255 baseWeight (a zero weight keeps
//                    the estimate where nothing else weighs)
//   chromaWeight[q]  chroma cost weight, 64ths (counts above 8/64)
//   slots            spatial and temporal slots, each >= 1, together <= 12
//   balance[q]       0..1: temporal on above 0.05, spatial below 0.95; the
//                    family below 0.5 (spatial) or above (temporal) has its
//                    costs raised by up to 2x
// The window's motion (one whole-pixel step per frame, within +-4) selects
// the temporal offsets: still, small (both components within +-2) or large.
// diagnostic != 0: each fused phase's third plane gets the mean slot weight
// and every output's second plane the edge map, inside the region.
//
// Returns 1 when the outputs were computed (also by interpolation alone);
// 0 when the window (frames of different sizes, region below 2 x 2, n
// outside 0..4), the slots or the outputs (smaller than the frames) are
// refused: then every output is a copy of the centre frame and no frame is
// sharpened (the window holds 2n + 1 frames, so frame n exists also for a
// refused n >= 0). Allocation failures throw MemoryException. Runs on the
// caller's thread; concurrent calls on distinct windows are safe.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

int sr_2XRank_NFrameYCbCr(PlaneSet3<std::uint8_t>* window, int n, PlaneSet3<std::uint8_t>& out00,
                          PlaneSet3<std::uint8_t>& out10, PlaneSet3<std::uint8_t>& out01,
                          PlaneSet3<std::uint8_t>& out11, float sharpen, const float strength[4],
                          const float baseWeight[4], const float chromaWeight[4], const int slots[2],
                          const float balance[4], int diagnostic);

// The same with the candidate costs smoothed by Gaussians of spatialSigma[q]
// and temporalSigma[q] instead of the 5 x 5 mean.
int sr_2XRankSmooth_NFrameYCbCr(PlaneSet3<std::uint8_t>* window, int n, PlaneSet3<std::uint8_t>& out00,
                                PlaneSet3<std::uint8_t>& out10, PlaneSet3<std::uint8_t>& out01,
                                PlaneSet3<std::uint8_t>& out11, float sharpen, const float strength[4],
                                const float baseWeight[4], const float chromaWeight[4], const int slots[2],
                                const float balance[4], const float spatialSigma[4], const float temporalSigma[4],
                                int diagnostic);

// The 1x member: denoises and enhances the centre frame at its own size.
// Region: origin (m, m') = (n rx + 8, n ry + 8), size (w - 2m) x (h - 2m'),
// where (rx, ry) = ranges are the motion search ranges (each >= 0,
// together at most 12). A strength below 0.50001 makes out a copy of the
// centre frame (return 1).
// Otherwise out becomes the (sharpened) centre frame with its region fused
// from the 16 spatial pairs about each pixel and temporal pairs along the
// motion (offset lists per distance, the same on both axes; small motion:
// both components within +-1), without a texture allowance. Refusals as
// for the 2x kernels (n outside 0..4, slots, region below 2 x 2, ranges,
// a non-finite strength, sharpen, baseWeight or chromaWeight):
// out a copy of the centre (out takes the frames' size), return 0. The
// balance is not refused: above 1 it acts as 1 (temporal candidates only),
// below 0 as 0 (spatial only), and one that is not a number turns both
// families off (out is the sharpened centre).
int sr_1XRank_NFrameYCbCr(PlaneSet3<std::uint8_t>* window, int n, PlaneSet3<std::uint8_t>& out, const int slots[2],
                          const int ranges[2], int diagnostic, float strength, float sharpen, float baseWeight,
                          float chromaWeight, float balance);
// The same with the spatial and temporal costs smoothed by Gaussians of
// costSigma[0] and costSigma[1].
int sr_1XRankSmooth_NFrameYCbCr(PlaneSet3<std::uint8_t>* window, int n, PlaneSet3<std::uint8_t>& out,
                                const int slots[2], const float costSigma[2], const int ranges[2], float strength,
                                float sharpen, float baseWeight, float chromaWeight, float balance, int diagnostic);
// Its 16-bit member over sets of samples 0..32767 (chroma signed): the same
// steps and settings, strength in 16-bit cost units (the 8-bit strength
// times 128) and the estimate weighing baseWeight against slot weights of
// up to 1 (ranked_slots.h), which keeps the 8-bit member's balance. A null
// costSigma is refused (out a copy of the centre, return 0).
int sr_1XRankSmooth_NFrameYCbCr_16s(PlaneSet3<short>* window, int n, PlaneSet3<short>& out, const int slots[2],
                                    const float costSigma[2], const int ranges[2], float strength, float sharpen,
                                    float baseWeight, float chromaWeight, float balance, int diagnostic);

}  // namespace kp
