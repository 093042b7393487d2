#pragma once
// Tiled deinterlacing of frame windows (four-byte pixels, bytes 0, 1, 2 =
// R, G, B, byte 3 not colour; rows frameStride bytes apart). Every output
// frame is built around one field of a centre frame, its missing lines
// computed from the ten fields of the five frames around it, tile by tile
// through deinterlaceTileARGB (field_tiles.h). The tiles of one output frame
// run as one parallel loop; tiles write disjoint parts of the output and
// only read the frames.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "kplib/src/frame_progress.h"
#include "kplib/src/window_noise.h"

namespace kp {

// The tiles both entries cut a frame into, from |width| and |height|: at
// least two each way (nx = |width| / 128, ny = |height| / 128, raised to 2),
// tiles of about a 1/nx by 1/ny of the frame plus one pixel, the width made
// even and the height a multiple of 4 so that every tile starts on an even
// frame row. Tile i lies at ((i % nx) * tileWidth, (i / nx) * tileHeight);
// the last column and row reach past the frame and are clipped by the front
// end.
struct DeinterlaceTileGrid {
    int nx = 0, ny = 0;
    int tileWidth = 0, tileHeight = 0;
    // Held at INT_MAX: a grid of two sizes near the int range (never a
    // frame in memory) has more tiles than an int counts.
    int count() const { return static_cast<int>(std::min<std::int64_t>(std::int64_t{nx} * ny, INT_MAX)); }
    // Whether count() is the whole grid; the entries refuse a grid it is not.
    bool countable() const { return std::int64_t{nx} * ny <= INT_MAX; }
    // Tile i's top-left pixel, in 64 bits: on frames near the int range the
    // last tiles start past the frame (and past the int range).
    std::int64_t tileX(int i) const { return std::int64_t{i % nx} * tileWidth; }
    std::int64_t tileY(int i) const { return std::int64_t{i / nx} * tileHeight; }
};
DeinterlaceTileGrid deinterlaceTileGrid(int width, int height);

// Eight interlaced frames become seven progressive frames at field rate:
// one for each field of frames 2, 3 and 4 and for the first field of
// frame 5, in time order, written over frames 0 .. 6 once all seven exist
// (frame 7 is only read). Output frame k is built around field k % 2 (in
// time) of frame k / 2 + 2 and keeps that frame's fourth bytes.
// fieldMode: 2 the odd-row field comes first in time, 3 the even-row field;
// 0, 1 and 4 ask for nothing (result 1, frames untouched); any other value
// is handed back as the result; a frame without pixels leaves nothing to do
// (1). frameCount is not read. The strength is the Y noise clamped to 5 .. 8.
// Progress, on the calling thread after output frame k (k = 0 .. 6):
// progressStart + (k + 1) * step with step = (progressEnd - progressStart) / 7.
// Results: 1 deinterlaced (or nothing to do), 0 cancelled by the callback
// (frames untouched), -1 out of memory, for the result frames or inside a
// tile, or frames of one or two rows (kMinFieldFrameRows in field_tiles.h), which the field
// tiles cannot read, or of more tiles than an int counts (frames untouched).
int DeinterlaceFrames(unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                      const NoiseEstimate& noise, int fieldMode, FrameProgressFn progress, void* user,
                      int progressStart, int progressEnd);

// One progressive frame from five interlaced frames into `output` (same
// pixel format, its own stride, not one of the frames): the time of the
// centre frame's earlier field when earlierField is non-zero, else its later
// one; oddFieldFirst gives the field order. Bytes 0, 1, 2 of every output
// pixel are written, byte 3 is left as it was. Returns 1, or 0 when
// frameCount is not 5 or the frames have no column, fewer than
// kMinFieldFrameRows rows or more tiles than an int counts (output
// untouched). A tile that cannot allocate its work data throws
// MemoryException once all tiles have run.
int deinterlace5Frames_Y(const unsigned char* const* frames, int frameCount, int frameStride, int width,
                         int height, unsigned char* output, int outputStride, int oddFieldFirst, int earlierField,
                         float sigma);

}  // namespace kp
