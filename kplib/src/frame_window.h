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

// Result of both entries when memory ran out: in the field-order decision,
// in the deinterlace stage or in a denoise, zoom or finishing tile. Every
// buffer of the run has been freed; the output may be partly written.
constexpr int kFrameWindowOutOfMemory = -10;
// Result of processFrameWindow for finishing settings the levels and edges
// steps cannot work with (see -11 below).
constexpr int kFrameWindowBadFinishing = -11;

// fieldMode: 0 detect, 1 progressive, 2 interlaced odd-row field first,
// 3 interlaced even-row field first. Crop margins count input-frame rows and
// columns. grainLevel: standard deviation of the grain (capped at 25, none
// at 0 or below; see frame_grain.h). Progress: 20 (after a detection), 50,
// the deinterlace stage's seven values 114 .. 498, one value per denoise
// tile up to 900, then 905, 950, 1000.
//
// The output is the centre frame denoised and enhanced at its own size when
// both output-over-cropped-input factors are below 1.25, else denoised and
// zoomed 2x (also when a factor is not a number), then cropped, resized,
// finished and grained. Byte 3 of every output pixel is 0 (the work image
// starts cleared).
//
// Results:
//    1  finished
//    2  cancelled (the callback answered 0, also inside the deinterlace stage)
//   -1  frameCount is not 8
//   -2  one of the 8 frame pointers is null
//   -3  width or height below 4, or too large for the 2x work image
//       (8 * width or 2 * height beyond int)
//   -4  frameStride below 4 * width
//   -5  output is null
//   -6  outputWidth or outputHeight below 4
//   -7  outputStride below 4 * outputWidth
//   -8  a crop margin is negative, or the crop leaves fewer than 4 columns
//       or rows
//   -9  fieldMode below 0 or above 3
//  -10  out of memory (kFrameWindowOutOfMemory)
//  -11  a finishing setting out of range or not a number: sharpenAmount
//       outside 0 .. 10, lumaStretch or chromaStretch outside 0 .. 2
//       (kFrameWindowBadFinishing)
// An output-over-cropped-input factor outside 0.01 .. 10, like an output of
// 4 to 7 pixels either way, is no error: the output is resized and left
// unfinished, and the result is 1.
// A failed allocation of the work image throws the int 405 instead; frames
// 0 .. 6 may already hold the deinterlaced frames then. Arguments are checked
// before anything is allocated or written.
int processFrameWindow(unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                       unsigned char* output, int outputStride, int outputWidth, int outputHeight, int cropTop,
                       int cropBottom, int cropLeft, int cropRight, int fieldMode, int grainLevel,
                       FrameProgressFn progress, void* user, float denoiseStrength, float sharpenAmount,
                       float lumaStretch, float chromaStretch);

// The same pipeline for callers that have checked their arguments: nothing
// is checked (finishing settings out of range skip the finishing) and no
// grain is added. Results: 1 finished, 0 cancelled,
// -10 out of memory; a fieldMode other than 0 .. 3 goes to the deinterlace
// stage as it is (4 and above: no deinterlacing, the denoise progress starts
// at 500; negative: the run ends with 0). The work image failure throws 405,
// also for sizes whose work image has no int stride or row count. Sizes and
// margins are combined in 64 bits: margins that crop everything away leave
// the output as it was (the result is still 1).
int processFrameWindowNoCheck(unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                              unsigned char* output, int outputStride, int outputWidth, int outputHeight,
                              int cropTop, int cropBottom, int cropLeft, int cropRight, int fieldMode,
                              FrameProgressFn progress, void* user, float denoiseStrength, float sharpenAmount,
                              float lumaStretch, float chromaStretch);

}  // namespace kp
