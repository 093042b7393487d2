#pragma once
// Tile iterator over 16-bit signed planes: up to six input and six output
// planes of one size, walked in overlapping tiles.
//
// Worker threads take tile origins one at a time (getABlockLoc), read each
// input plane's tile as a float block scaled by 2^-15 (about -1..1), process
// the blocks and hand them back (saveOutBlock). Write-back scales by 32768,
// clamps to -32767..32767 and cross-fades linearly across the overlap:
//
//   with overlap O and margin M, E = O - M and T = O - 2M, the tile's inner
//   rectangle (E pixels in from every edge) is copied (rounded to nearest,
//   ties to even), the T-pixel bands between M and E are blended as
//   b w + v (1 - w), w = u / T at band position u counted inward (truncated
//   toward zero), and the outermost M pixels of the tile are not written.
//
// Two neighbouring tiles that overlap by exactly O share their bands, so the
// tile saved second fades in linearly over the first. setup marks every
// output pixel with kUnwritten (-32768, a value no block can produce); a band
// pixel that still holds the mark takes the block value unblended.
//
// Tiles come row by row, left to right; the last tile of a row and the last
// row lie flush with the plane's right and bottom edges. Tile size and step
// come from blockGridEven over output 0's region.
//
// The outer M-pixel frame of a plane is written by no tile: after the walk,
// fillUnwritten gives every pixel still marked the value of an input plane
// (the caller names which), so no output keeps the mark.
//
// Concurrency: getABlockLoc and saveOutBlock are serialised by one lock
// (cursor and write-back never interleave); getBlock reads without a lock.
// Tiles are blended in the order they are saved, so callers that want
// reproducible results save in walk order.
#include "zvutils/zvimg.h"

class BlockProcPmPnT {
public:
    static constexpr int kMaxPlanes = 6;
    static constexpr short kUnwritten = -32768;

    int inputCount = 0;
    GIMG<short>* inputs[kMaxPlanes] = {};   // borrowed
    int outputCount = 0;
    GIMG<short>* outputs[kMaxPlanes] = {};  // borrowed; output 0 defines the plane size
    int tileWidth = 0, tileHeight = 0;
    int stepX = 0, stepY = 0;
    int tileCountX = 0, tileCountY = 0;
    int overlap = 8;
    int margin = 0;
    int cursorX = 0, cursorY = 0;
    float inputScale = 3.0517578e-05f;  // 2^-15
    float outputScale = 32768.0f;

    BlockProcPmPnT() = default;
    BlockProcPmPnT(const BlockProcPmPnT&) = delete;
    BlockProcPmPnT& operator=(const BlockProcPmPnT&) = delete;

    // 0 with nothing changed when inCount is outside 0..6, outCount outside
    // 1..6, a listed plane is null, output 0's region is empty, the margin is
    // negative or above the overlap, or the grid's tile is larger than the
    // region (an overlap past the wanted tile, a wanted size of 0 or less); otherwise
    // stores the planes, marks every output pixel kUnwritten, settles the
    // grid, rewinds the cursor and returns 1.
    int setup(int inCount, GIMG<short>* const* inputPlanes, int outCount, GIMG<short>* const* outputPlanes,
              int wantedWidth, int wantedHeight, int tileOverlap, int tileMargin);

    // The next tile origin; false once the walk is finished (and ever after).
    bool getABlockLoc(int* x, int* y);
    // Advances the cursor without reporting: 1 when it now holds a further
    // origin, 0 when the walk is (or was already) finished. Not locked.
    int nextBlock();

    // Reads the block's region size at (x, y) of input `plane`: float blocks
    // as sample * 2^-15, 16-bit blocks unchanged. Returns 1.
    int getBlock(int x, int y, int plane, GIMG<float>* block);
    int getBlock(int x, int y, int plane, GIMG<short>* block);

    // Writes the block into output `plane` at (x, y) as described above. The
    // float block is scaled and clamped in place and its region reset to the
    // whole block; the 16-bit block has values below -32767 raised to -32767.
    // Returns 1; 0 with nothing written for a float block holding a NaN.
    int saveOutBlock(int x, int y, int plane, GIMG<float>* block);
    int saveOutBlock(int x, int y, int plane, GIMG<short>* block);

    // Every pixel of output `outputPlane` still marked kUnwritten takes the
    // value of input `inputPlane` at the same place. 0 when an index is out
    // of range, else 1.
    int fillUnwritten(int outputPlane, int inputPlane);

private:
    void advance();
    template <class Block>
    void writeBack(int x, int y, int plane, const Block* block);
};
