#pragma once
// Block frame from a three-channel host buffer (type code 1 or 3) to n
// 16-bit signed planes (see zvblockframe.h for the walk and the write-back).
//
// getBlock hands out n float block images: 0..2 hold the host's channels as
// (sample + 0.49) / 256 or / 32768; the algorithm leaves its n results in
// 0..n-1 in the same scale, and setBlock writes them times 32768 (rounded,
// saturated to -32768..32767) into the planes.
#include "zvutils/zvblockframe.h"

class BlockProcC3Pn final : public BlockFrame {
public:
    int hostType = 0;
    unsigned char* src = nullptr;    // caller's; read only
    int n = 0;
    short* outPlanes[kMaxStrips] = {};  // caller's
    int srcRowBytes = 0;
    int outRowBytes = 0;             // shared by all output planes

    // 1 when set up; 0 for n outside 3..6, missing planes, sizes below 1 or an
    // overlap outside [0, 1) (the frame is then empty). Throws 102 / 100 when
    // block images / strips cannot be allocated. The callbacks may be null.
    int init(int hostTypeCode, unsigned char* source, int sourceRowBytes, int planeCount, short* const* planes,
             float overlap, int planeRowBytes, int imageWidth, int imageHeight, int wantedBlockWidth,
             int wantedBlockHeight, BlockAllocCallback allocate, BlockFreeCallback release, void* user);
    // The block images (n slots used), or null when no block is left, the
    // frame is not set up or the type code is not 1 or 3.
    GIMG<float>** getBlock();
    // 1 when written; 0 when the block does not join what is written.
    int setBlock();
};
