#pragma once
// The centre frame of a window of consecutive frames, denoised and enhanced
// at its own size or denoised and zoomed 2x by multi-frame
// super-resolution, into an image of the window pixel format (four bytes a
// pixel, bytes 0, 1, 2 = R, G, B; byte 3 never written). The frame is cut
// into tiles, each handed to a frame adapter (frame_adapters.h,
// zoom_adapters.h) that runs one ranked-candidate kernel on it. Strengths
// follow the window's noise estimate scaled by `strength`; tilings and
// settings are in denoise_zoom_settings.h.
//
// Windows: 3, 5, 7 or 9 frames for the same-size members (centre count /
// 2), exactly 7 for the 2x members (out is 2 width x 2 height pixels).
// Another count, a null frame or output, a size that is not positive, for
// the 2x members a size above INT_MAX / 2 (its double is no int), or more
// tiles than an int counts (parallel members) or than the tile walk takes
// (sequential members) is refused: result 0, nothing written.
//
// Progress (stage_progress.h): after every tile, progressStart + k * step
// with step = max(1, (progressEnd - progressStart) / tiles), never past
// progressEnd; the callback hears strictly increasing values and is not
// called again after it answered 0.
#include "kplib/src/frame_progress.h"
#include "kplib/src/window_noise.h"

namespace kp {

// Parallel tile loops. Results: 1 finished, 0 cancelled or refused (after a
// cancellation the tiles already started finish, the rest stay unwritten).
// A tile that runs out of memory throws MemoryException: the other tiles
// are skipped, the loop runs out and the exception leaves the call.
int denoiseAndEnhance_v5(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                         unsigned char* out, int outStride, const NoiseEstimate& noise, FrameProgressFn progress,
                         void* user, int progressStart, int progressEnd, float strength, float sharpen);
int denoiseAnd2X_v5(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                    unsigned char* out, int outStride, const NoiseEstimate& noise, FrameProgressFn progress,
                    void* user, int progressStart, int progressEnd, float strength, float sharpen);

// Sequential walks over overlapping tiles copied into packed RGB blocks.
// Results: 1 finished, 0 cancelled, refused, or the blocks could not be
// allocated (an adapter's MemoryException leaves the call). A frame must be
// larger than twice the blocks' overlap in each direction (same size:
// 2 (4 (count / 2) + 12); 2x: 52), else the walk is refused.
int denoiseAndEnhanceSmooth(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                            unsigned char* out, int outStride, const NoiseEstimate& noise,
                            FrameProgressFn progress, void* user, int progressStart, int progressEnd,
                            float strength, float sharpen);
int denoiseAnd2XSmooth(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                       unsigned char* out, int outStride, const NoiseEstimate& noise, FrameProgressFn progress,
                       void* user, int progressStart, int progressEnd, float strength, float sharpen);

// One progressive frame from five interlaced frames, block by block through
// deinterlaceFrameRGB_Fuse9 (field_frames_rgb.h); the block counterpart of
// deinterlace5Frames_Y (deinterlace_frames.h, same field arguments). Needs
// a width above 76 and a height above 152. Returns 1, or 0 when count is
// not 5, the arguments are refused or a block cannot be allocated.
int deinterlace5FramesFuse9(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                            unsigned char* out, int outStride, int oddFieldFirst, int earlierField, float sigma);

}  // namespace kp
