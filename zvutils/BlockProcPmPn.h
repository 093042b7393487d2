#pragma once
// Block frame from m 16-bit signed planes to n such planes, m and n 1..6
// (see zvblockframe.h for the walk and the write-back).
//
// getBlock hands out m + n float block images: slots 0..m-1 hold the input
// blocks as sample / 32768 (no offset), the algorithm leaves its results in
// slots m..m+n-1, and setBlock writes them times 32768 (rounded, saturated)
// into the output planes.
#include "zvutils/zvblockframe.h"

class BlockProcPmPn final : public BlockFrame {
public:
    int m = 0;
    short* inPlanes[kMaxStrips] = {};   // caller's, read only
    int n = 0;
    short* outPlanes[kMaxStrips] = {};  // caller's
    int inRowBytes = 0, outRowBytes = 0;

    // 1 when set up; 0 for m or n outside 1..6, missing planes, sizes below 1
    // or an overlap outside [0, 1). Throws 102 / 100 on allocation failure.
    int init(int inputCount, short* const* inputs, int inputRowBytes, int outputCount, short* const* outputs,
             float overlap, int outputRowBytes, int imageWidth, int imageHeight, int wantedBlockWidth,
             int wantedBlockHeight, BlockAllocCallback allocate, BlockFreeCallback release, void* user);
    // The twelve block-image slots (inputs first), or null when no block is
    // left or the frame is not set up.
    GIMG<float>** getBlock();
    int setBlock();
};
