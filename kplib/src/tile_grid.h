#pragma once
// A walk over an image in overlapping tiles.
//
// Each tile is a block of tile width x tile height whose top-left corner
// (x, y) lies overlap pixels before its core; the cores (width x height)
// tile the image from (startX, startY) in steps of tile size - 2 * overlap,
// the last column and row taking the remainder. A caller reads the block at
// (x, y) (copyBlockAC4ToC3_8u pads what lies outside the image), processes
// it, writes back the core from block position (overlapX, overlapY) to image
// position (x + overlapX, y + overlapY), and calls next() until it returns 0.

namespace kp {

struct TileGrid {
    int x = 0, y = 0;                  // current block's top-left corner (may be negative)
    int overlapX = 0, overlapY = 0;    // overlap on each side
    int width = 0, height = 0;         // current tile's core size
    int tileNumber = 0;                // 1 for the first tile
    int tileLimit = 0;                 // cols * rows + 1
    int cols = 0, rows = 0;            // tiles across and down
    int col = 0, row = 0;              // current tile
    int startX = 0, startY = 0;        // where the walk starts
    int stepX = 0, stepY = 0;          // tile size less twice the overlap
    int lastWidth = 0, lastHeight = 0; // core size of the last column and row

    // Starts the walk at its first tile and returns 1. Returns 0 (grid left
    // as it was) when a tile is not larger than twice its overlap, an
    // overlap is negative, the total size is not positive, or the tile count
    // (plus one) or a block corner of the walk would leave the int range.
    int init(int tileWidth, int tileHeight, int overlapX, int overlapY, int startX, int startY, int totalWidth,
             int totalHeight);
    // Moves across, then down: 1 while a tile is current, 0 when the walk is over.
    int next();
};

}  // namespace kp
