#pragma once
// Tiled deinterlacing of frame windows (four-byte pixels, bytes 0, 1, 2 =
// R, G, B, byte 3 not colour; rows frameStride bytes apart). Every output
// frame is built around one field of a centre frame, its missing lines
// computed from the ten fields of the five frames around it, tile by tile
// through deinterlaceTileARGB (field_tiles.h).
#include "kplib/src/frame_progress.h"
#include "kplib/src/window_noise.h"

namespace kp {

// Eight interlaced frames become seven progressive frames at field rate:
// one for each field of frames 2, 3 and 4 and for the first field of
// frame 5, in time order, written over frames 0 .. 6 once all seven exist.
// fieldMode: 2 the odd-row field comes first in time, 3 the even-row field;
// 0, 1 and 4 ask for nothing (result 1, frames untouched); any other value
// is handed back as the result. Progress: progressStart + k * step after
// output frame k (step = (progressEnd - progressStart) / 7). Results: 1
// deinterlaced (or nothing to do), 0 cancelled (frames untouched), -1 out of
// memory (frames untouched).
int DeinterlaceFrames(unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                      const NoiseEstimate& noise, int fieldMode, FrameProgressFn progress, void* user,
                      int progressStart, int progressEnd);

// One progressive frame from five interlaced frames into `output` (same
// pixel format, its own stride): the time of the centre frame's earlier
// field when earlierField is non-zero, else its later one. Returns 1, or 0
// when frameCount is not 5 (output untouched).
int deinterlace5Frames_Y(const unsigned char* const* frames, int frameCount, int frameStride, int width,
                         int height, unsigned char* output, int outputStride, int oddFieldFirst, int earlierField,
                         float sigma);

}  // namespace kp
