#pragma once
// Adapters from the callers' frame formats to the multi-frame 2x kernels:
// each cuts one tile with a margin of 38 pixels out of seven frames (edge
// pixels replicated where the window leaves the frame), converts it into
// work records of its own, runs one kernel and writes the tile's 2x result
// back at twice the tile's position, clipped to the 2x output.
//
// Tile geometry: frame W x H, tile origin (x, y), nominal size tw x th,
// clipped to the frame (w = min(tw, W - x), h likewise); work records of
// (w + 76) x (h + 76 rounded up to even), window origin (x - 38, y - 38).
// Output pixel (2x + 2i + px, 2y + 2j + py) gets phase (px, py) of tile
// pixel (i, j); nothing else is written.
//
// Results: 1 when the kernel ran and the tile was written (also when the
// kernel refused its settings and passed the centre frame through); 0 when
// the adapter refused (count not 7, a null frame or output, a tile origin
// outside the frame, an empty tile, a host frame above INT_MAX / 2 either
// way, whose 2x output has no int size), with nothing written. The settings
// are passed unchanged and only read: the caller's records may be shared by
// concurrent tiles. Allocation failures throw MemoryException with the
// output untouched, also for a tile whose work records would pass the int
// range. Calls run on the caller's thread; concurrent calls on
// disjoint tiles of one output are safe.
#include <climits>
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// Whether the 2 width x 2 height output of a width x height frame has int
// sizes: the host adapters, and the stages built on them, refuse frames
// above INT_MAX / 2 either way.
inline bool zoomOutputFits(int width, int height) { return width <= INT_MAX / 2 && height <= INT_MAX / 2; }

// Host frames of four-byte pixels (R, G, B in bytes 1, 2, 3; byte 0 never
// read or written), each with its row stride in bytes, through
// sr_2XRank_NFrameYCbCr (n = 3). out: 2W x 2H host pixels, outStride bytes
// a row. strength, baseWeight, chromaWeight, balance: four floats; slots:
// two ints. diagnostic != 0 writes Y, Cb, Cr unconverted. redByte 0 takes
// R, G, B from bytes 0, 1, 2 of frames and output instead (byte 3 never
// read or written); any other value than 0 or 1 refuses.
int tileZoom2X_8u_AC4(const std::uint8_t* const* frames, const int* strides, int W, int H, int count, int x, int y,
                      int tw, int th, float sharpen, std::uint8_t* out, int outStride, const float* strength,
                      const float* baseWeight, const float* chromaWeight, const int* slots, const float* balance,
                      int diagnostic, int redByte = 1);

// Luma-only zoom of host frames: the luma of seven frames through
// sr_2X_7Frame_8u_C1 (with half the excess sharpening gain: sharpen > 1.0001
// becomes (sharpen - 1) / 2 + 1), edge-enhanced when that gain exceeds 1.05
// (gain offset the gain, gain factor three times it); the chroma of the 2x
// picture is the centre frame's chroma and the rounded means of its right,
// lower and four neighbours. A null centre frame refuses (0); a null
// neighbour turns the temporal candidates off for this tile (the caller's
// balance record is only read).
int tileZoom2XLuma_8u_AC4(const std::uint8_t* const* frames, const int* strides, int W, int H, int count, int x,
                          int y, int tw, int th, float sharpen, std::uint8_t* out, int outStride,
                          const float* strength, const float* baseWeight, const int* slots, const float* balance,
                          int diagnostic);

// Planes through sr_2X_7Frame_8u_C1 / sr_2X_7Frame_16s_C1 (diagnostic 0);
// the frame size is that of planes[3]. out is the 2x plane. A missing
// non-centre plane turns the temporal candidates off for this tile (the
// caller's balance record is not written); a missing centre plane or output
// refuses the tile.
int tileZoom2X_8u_C1(const Plane<std::uint8_t>* const* planes, int count, int x, int y, int tw, int th,
                     float sharpen, Plane<std::uint8_t>& out, const float* strength, const float* baseWeight,
                     const int* slots, const float* balance);
int tileZoom2X_16s_C1(const Plane<short>* const* planes, int count, int x, int y, int tw, int th, float sharpen,
                      Plane<short>& out, const float* strength, const float* baseWeight, const int* slots,
                      const float* balance);

}  // namespace kp
