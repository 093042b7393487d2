#pragma once
// Multi-frame denoise entries: one frame of a short sequence (up to seven
// packed RGB frames, rows of 3 * width samples) is smoothed with the help of
// its neighbours and written back into its own buffer.
//
// snDenoiseFrames_C3 works through float planes and takes 8-bit (is16 == 0)
// or unsigned 16-bit frames; snDenoiseFrames_8uC3 works through 8-bit planes.
//
// flags: 0x01 YUV (luma and chroma weighted apart; else RGB); 0x02 with YUV:
// write the Y, U, V planes interleaved instead of converting back (U and V
// carry the offset 16384 or 128 inside the region); 0x04 smoothing on (the
// float entry smooths in RGB mode either way, the 8-bit entry leaves an RGB
// frame alone without it); 0x10 exclude-centre mode for the pre-pass and the
// frame pass. flags == 0 returns 1 without touching anything.
//
// Smoothing: a single-image pre-pass of the reference (YUV: its luma only)
// with t and sigma; a frame pass over all n frames with t' = 0.75 t and the
// frame weights 0.9^|i - ref| (1, 0.9, 0.81, 0.729, ...); then `passes`
// single-image include-centre passes of the result with t'. Each pass covers
// roi, which needs a margin of the mask radius (at most 6): a pass that
// cannot fit changes nothing and the converted frame is still written back.
// 16-bit results are clamped to 32766 before they are stored.
//
// Return 1; 0 (nothing written) for n outside 1..7 or ref outside 0..n-1.
// t and sigma are only read. Allocation failures throw MemoryException
// before the reference frame is written.
#include <cstdint>

namespace kp {

int snDenoiseFrames_C3(int is16, void* const* frames, int n, int ref, int width, int height, int roiX, int roiY,
                       int roiW, int roiH, const float t[3], const float sigma[3], int passes, unsigned flags);
int snDenoiseFrames_8uC3(std::uint8_t* const* frames, int n, int ref, int width, int height, int roiX, int roiY,
                         int roiW, int roiH, const float t[3], const float sigma[3], int passes, unsigned flags);

// Weight of frame i around the reference ref: 0.9^|i - ref| as a float.
float snFrameWeight(int i, int ref);

}  // namespace kp
