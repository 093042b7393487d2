#pragma once
// The frame-window pipeline: eight consecutive video frames in, one finished
// output image out. In order: field-order decision (when asked), noise
// estimate, deinterlacing of the window in place, denoise and enhance at the
// frame's own size or denoise and 2x zoom into a work image, crop and resize
// into the output, levels and edge finishing, optional film grain.
//
// Frames, work image and output use four-byte pixels: bytes 0, 1, 2 = R, G,
// B, byte 3 not colour; rows addressed with a stride in bytes. Frames 0 .. 6
// are replaced by the deinterlaced field-rate frames when the deinterlace
// stage completes; frame 7 is only read.
#include "kplib/src/frame_progress.h"

namespace kp {

// fieldMode: 0 detect, 1 progressive, 2 interlaced odd-row field first,
// 3 interlaced even-row field first. Crop margins count input-frame rows and
// columns. grainLevel: standard deviation of the grain (capped at 25, none
// at 0 or below). Progress: 20 (after a detection), 50, the deinterlace
// stage's seven values up to 498, one value per denoise tile up to 900, then
// 905, 950, 1000.
int processFrameWindow(unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                       unsigned char* output, int outputStride, int outputWidth, int outputHeight, int cropTop,
                       int cropBottom, int cropLeft, int cropRight, int fieldMode, int grainLevel,
                       FrameProgressFn progress, void* user, float denoiseStrength, float sharpenAmount,
                       float lumaStretch, float chromaStretch);

// The same pipeline for callers that have checked their arguments: nothing
// is checked and no grain is added.
int processFrameWindowNoCheck(unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                              unsigned char* output, int outputStride, int outputWidth, int outputHeight,
                              int cropTop, int cropBottom, int cropLeft, int cropRight, int fieldMode,
                              FrameProgressFn progress, void* user, float denoiseStrength, float sharpenAmount,
                              float lumaStretch, float chromaStretch);

}  // namespace kp
