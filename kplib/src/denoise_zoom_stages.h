#pragma once
// The centre frame of a window of consecutive frames, denoised and enhanced
// at its own size or denoised and zoomed 2x by multi-frame
// super-resolution, into an image of the window pixel format (four bytes a
// pixel, bytes 0, 1, 2 = R, G, B; byte 3 never written). The frame is cut
// into tiles, each handed to a frame adapter (frame_adapters.h,
// zoom_adapters.h) that runs one ranked-candidate kernel on it. Strengths
// follow the window's noise estimate scaled by `strength`.
#include "kplib/src/frame_progress.h"
#include "kplib/src/window_noise.h"

namespace kp {

// Parallel tile loops. Progress: after every tile, progressStart + k * step
// with step = max(1, (progressEnd - progressStart) / tiles), never past
// progressEnd. Results: 1 finished, 0 cancelled (tiles already started
// finish, the rest stay unwritten). count: 3, 5, 7 or 9 frames for the
// same-size member, 7 for the 2x member (out is 2 width x 2 height).
int denoiseAndEnhance_v5(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                         unsigned char* out, int outStride, const NoiseEstimate& noise, FrameProgressFn progress,
                         void* user, int progressStart, int progressEnd, float strength, float sharpen);
int denoiseAnd2X_v5(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                    unsigned char* out, int outStride, const NoiseEstimate& noise, FrameProgressFn progress,
                    void* user, int progressStart, int progressEnd, float strength, float sharpen);

// Sequential walks over overlapping tiles copied into packed RGB blocks.
// Results: 1 finished, 0 cancelled, refused or out of memory.
int denoiseAndEnhanceSmooth(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                            unsigned char* out, int outStride, const NoiseEstimate& noise,
                            FrameProgressFn progress, void* user, int progressStart, int progressEnd,
                            float strength, float sharpen);
int denoiseAnd2XSmooth(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                       unsigned char* out, int outStride, const NoiseEstimate& noise, FrameProgressFn progress,
                       void* user, int progressStart, int progressEnd, float strength, float sharpen);

// One progressive frame from five interlaced frames, block by block through
// deinterlaceFrameRGB_Fuse9 (field_frames_rgb.h); the block counterpart of
// deinterlace5Frames_Y. Returns 1, or 0 when count is not 5 or a block
// cannot be allocated.
int deinterlace5FramesFuse9(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                            unsigned char* out, int outStride, int oddFieldFirst, int earlierField, float sigma);

}  // namespace kp
