#pragma once
// Tiled refinement of an up-sampled alpha map at a fine pyramid level.
//
// One solve of a whole fine level would not fit the memory budget, so the
// level is covered with overlapping tiles sized from the budget. Each tile is
// solved on its own with its sides towards other tiles held fixed (4-pixel
// strips pinned to the current alpha), smoothed by the joint bilateral filter
// and copied back; later tiles overwrite the overlap of earlier ones. Pixels
// the protect map marks (255) keep their values. Tiles that do not overlap
// run concurrently (as many as the memory budget allows at once) with the
// same result as one after the other; progress is reported on the calling
// thread.
#include <vector>

#include "zvutils/zvimg.h"

// Tiles along one axis of a level.
struct TileAxis {
    int length = 0;               // tile length
    int step = 0;                 // distance between tile starts before the last
    std::vector<int> positions;   // tile starts; the last is flush with the far edge
};

// Tile layout of an axis of `size` pixels for the memory budget `budgetUnits`
// (units of 1250 bytes, see getMemoryBudget). A budget too small to step by
// (one unit or less, or negative, included) gives one tile of the whole axis.
TileAxis tileAxis(int size, int budgetUnits);

// Refines `alpha` (the level's up-sampled alpha) in place. planes: red, green,
// blue sharing one row step; all images the level's size. smooth != 0 runs the
// bilateral filter on every tile. Returns 0. Throws the solver's and the
// containers' codes.
int refineFullRes(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protect, GIMG<unsigned char>* alpha,
                  int smooth);
// The same with an explicit memory budget in place of the machine's.
int refineFullRes(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protect, GIMG<unsigned char>* alpha,
                  int smooth, int budgetUnits);
