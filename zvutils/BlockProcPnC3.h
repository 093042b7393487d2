#pragma once
// Block frame from n 16-bit signed planes (n 3..6) to a three-channel host
// buffer of type code 1 or 3 (see zvblockframe.h for the walk and the
// write-back).
//
// getBlock hands out n float block images holding the planes as
// sample / 32768; the algorithm leaves the three host channels, in the host's
// order, in slots 0..2, and setBlock writes them times 256 (8-bit) or 32768
// (16-bit, never above 32768) into the host buffer.
#include "zvutils/zvblockframe.h"

class BlockProcPnC3 final : public BlockFrame {
public:
    int hostType = 0;                   // of the destination
    int n = 0;
    short* inPlanes[kMaxStrips] = {};   // caller's, read only
    unsigned char* dst = nullptr;       // caller's
    int inRowBytes = 0, dstRowBytes = 0;

    // 1 when set up; 0 for n outside 3..6, missing planes, sizes below 1 or an
    // overlap outside [0, 1). Throws 102 / 100 on allocation failure.
    int init(int planeCount, short* const* planes, int planeRowBytes, int hostTypeCode, unsigned char* destination,
             float overlap, int destinationRowBytes, int imageWidth, int imageHeight, int wantedBlockWidth,
             int wantedBlockHeight, BlockAllocCallback allocate, BlockFreeCallback release, void* user);
    GIMG<float>** getBlock();
    // 0 also for a type code other than 1 and 3 (nothing written).
    int setBlock();
};
