#pragma once
// Oriented edge filtering of a region of an interleaved three-channel frame
// (8-bit or 16-bit R, G, B; rows of 3 * width samples; 16-bit samples used in
// 0 .. 32767), on the colour planes or on luma and chroma, and its field-by-
// field form for interlaced frames.
//
// The region is read with an 8-pixel margin of context (x >= 8, y >= 8,
// width - x - roiW >= 8, height - y - roiH >= 8, else 0 and nothing read or
// written); only the roiW x roiH region itself is written back.
//
// flags: 1 luma and chroma (8-bit: the analogue YUV with offset 128 of
// host_frames.h; 16-bit: plane_color.h's 16-bit YUV), converted back unless
// 2 is also set, which writes Y, Cb + offset, Cr + offset instead (16-bit:
// offset 16384, clamped to 0 .. 32767); 4 runs the filter step, without it
// only the conversions run and the result is 0.
//
// Filter step, luma and chroma: the luma through zywledge_16s_C1IR (useBlend)
// or zywledgeClip_16s_C1IR (k 3, hi gain, lo floor), then EnhEdge when boost
// > 1.1 (sigmas 0.75 sigma, epsilon 0.05); each chroma plane, when a chroma
// sigma exceeds 0.51 or saturation differs from 1 by more than 1e-6, gets the
// saturation gain in quarter steps (when it differs by more than 0.001) and
// shrinkDetail_16s_C1. Colour planes: the three-plane filters with noise and
// k 3 for every plane, then EnhEdge per plane when boost > 1.1.
//
// Returns the filter's result when flag 4 is set, else 0. Working records
// that cannot be had throw MemoryException before the frame is written.
#include <cstdint>

namespace kp {

int edgeDenoiseRoi_C3(int is16, void* frame, int width, int height, int x, int y, int roiW, int roiH,
                      int medianType, const float sigma[2], int orientations, int flags, const float chromaSigma[2],
                      int useBlend, const float* gains, float noise, float gain, float blend, float floor,
                      float shrinkGain, float shrinkThreshold, float shrinkLinear, float saturation, float boost);

// interlaced == 0: edgeDenoiseRoi_C3. Otherwise each field (rows f, f + 2,
// ...; height / 2 rows) is filtered as a frame of its own with y / 2 and
// roiH / 2, and 1 is returned; a field buffer that cannot be had throws the
// int 402 before anything is written.
int edgeDenoiseFrame_C3(int is16, void* frame, int width, int height, int x, int y, int roiW, int roiH,
                        int medianType, const float sigma[2], int orientations, int flags,
                        const float chromaSigma[2], int interlaced, int useBlend, const float* gains, float noise,
                        float gain, float blend, float floor, float shrinkGain, float shrinkThreshold,
                        float shrinkLinear, float saturation, float boost);

}  // namespace kp
