#pragma once
// Block frame from a three-channel host buffer to a second one of the same
// type code (1 or 3), size and layout (see zvblockframe.h for the walk and
// the write-back). src and dst may be the same buffer.
//
// A planar frame hands out three float planes (getBlock), an interleaved one
// a three-channel float image (getBlockC3); the other call returns null.
// Values are (sample + 0.49) / 256 or / 32768 on the way in and are written
// back times 256 or 32768, rounded, so an unchanged block restores every
// sample outside the rows that two block rows share (there the truncating
// cross-fade can lower a sample by one). 16-bit samples never exceed 32768.
#include "zvutils/zvblockframe.h"

class BlockProcC3P3 final : public BlockFrame {
public:
    const bool planar;
    int hostType = 0;
    unsigned char* src = nullptr;   // caller's
    unsigned char* dst = nullptr;   // caller's
    int srcRowBytes = 0, dstRowBytes = 0;
    IMG3<float>* blockC3 = nullptr;  // the interleaved block image

    explicit BlockProcC3P3(bool planarBlocks) : planar(planarBlocks) {}
    ~BlockProcC3P3() noexcept(false);

    // 1 when set up; 0 for sizes below 1 or an overlap outside [0, 1).
    // Throws 102 / 100 on allocation failure.
    int init(int hostTypeCode, unsigned char* source, int sourceRowBytes, unsigned char* destination,
             int destinationRowBytes, float overlap, int imageWidth, int imageHeight, int wantedBlockWidth,
             int wantedBlockHeight, BlockAllocCallback allocate, BlockFreeCallback release, void* user);
    // Planar frames: the three block planes; null at the end, for a type code
    // other than 1 or 3, or on an interleaved frame (which does nothing).
    GIMG<float>** getBlock();
    // Interleaved frames: the block image; null likewise.
    IMG3<float>* getBlockC3();
    // 1 when written; 0 when the block does not join what is written or the
    // type code is not 1 or 3.
    int setBlock();
};
