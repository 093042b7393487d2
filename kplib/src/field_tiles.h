#pragma once
// Tile front ends of the nine-field deinterlacer: one tile of a progressive
// output frame from a window of five interlaced frames (field model in
// field_model.h), through the single-plane kernel sr_DIFuse9FieldY_*.
//
// Tile geometry: the tile (tileX, tileY, tileW, tileH) is clipped to the
// frame. Its fields are cut into planes with a border of 38 columns and 38
// field rows on every side (filled from the frame where it exists, else by
// replicating the nearest copied row or column), so the kernel's margins
// never reach past the frame. The tile writes exactly its own rows
// tileY .. tileY + th - 1 of its columns: current-field rows from the
// current field, the other rows from the kernel's missing lines (the row
// above the first current row from the missing line above it). So tiles that
// partition the frame write every row of it, the last row included, and
// never the same pixel; an odd tileY is handled by counting the field rows
// from the even row above it.
//
// deinterlaceTileARGB works on four-byte pixels: bytes redByte, redByte + 1,
// redByte + 2 of a pixel are R, G, B (redByte 1 for A, R, G, B pixels, 0 for
// R, G, B, A); the fourth byte is neither read nor written. It deinterlaces
// the luma and carries chroma beside it: a current row keeps its own colour,
// a missing line gets the kernel's luma with the mean chroma of the current
// rows above and below. With `diagnostic` the YCbCr values are written
// unconverted. The plane front ends work on one 8- or 16-bit plane per frame.
//
// All five frames must exist and share the size (width, height), each with
// its own stride; a missing frame (null pointer, or fewer than five records),
// and for deinterlaceTileARGB a redByte other than 0 or 1, is refused: the
// call returns 0 and writes nothing. Otherwise it returns 1.
// Work data is allocated per call (MemoryException on failure, nothing
// written; also for a tile whose planes would pass the int range). Calls on
// different tiles of one output run concurrently.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// The fewest frame rows the field tiles work on: a field row with a row of
// the other field below it and a further one of its own.
constexpr int kMinFieldFrameRows = 3;

int deinterlaceTileARGB(const std::uint8_t* const* frames, const int* strides, int count, std::uint8_t* out,
                        int outStride, int width, int height, int tileX, int tileY, int tileW, int tileH,
                        int currentIsEven, int topFieldFirst, int slots, int diagnostic, float sigma, float gain,
                        float balance, int redByte = 1);

// frames: `count` pointers to plane records (all of the first one's size);
// the output plane has that size.
int deinterlaceTile_8u(const Plane<std::uint8_t>* const* frames, int count, Plane<std::uint8_t>& out, int tileX,
                       int tileY, int tileW, int tileH, int currentIsEven, int topFieldFirst, int slots, float sigma,
                       float gain, float balance);
int deinterlaceTile_16s(const Plane<short>* const* frames, int count, Plane<short>& out, int tileX, int tileY,
                        int tileW, int tileH, int currentIsEven, int topFieldFirst, int slots, float sigma, float gain,
                        float balance);

}  // namespace kp
