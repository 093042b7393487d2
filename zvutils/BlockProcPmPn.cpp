/*
 * Carries m signed 16-bit planes through an algorithm into n others, block by block. init stores
 * both plane lists; getBlock then fills the input slots and setBlock writes from the slots behind
 * them.
 */
#include "zvutils/BlockProcPmPn.h"

int BlockProcPmPn::init(int inputCount, short* const* inputs, int inputRowBytes, int outputCount,
                        short* const* outputs, float overlap, int outputRowBytes, int imageWidth, int imageHeight,
                        int wantedBlockWidth, int wantedBlockHeight, BlockAllocCallback allocate,
                        BlockFreeCallback release, void* user)
{
    // Both counts are checked before their lists are read, since they also bound the member
    // arrays.
    const bool planesValid = inputCount >= 1 && inputCount <= kMaxStrips && outputCount >= 1 &&
                             outputCount <= kMaxStrips && allGiven(inputs, inputCount) &&
                             allGiven(outputs, outputCount);
    if (!beginInit(planesValid, imageWidth, imageHeight, overlap, wantedBlockWidth, wantedBlockHeight))
        return 0;
    m = inputCount;
    n = outputCount;
    keepPlanes(inPlanes, inputs, m);
    keepPlanes(outPlanes, outputs, n);
    inRowBytes = inputRowBytes;
    outRowBytes = outputRowBytes;
    allocateAndStart(m + n, n, roundedRowBytes(2 * static_cast<std::int64_t>(width), 16), allocate, release, user);
    return 1;
}

GIMG<float>** BlockProcPmPn::getBlock()
{
    return readSignedBlock(inPlanes, inRowBytes, m);
}

int BlockProcPmPn::setBlock()
{
    // Skips the m inputs: with m = 2 and n = 3, slots 2 to 4 are written.
    return writeSignedPlanes(m, n, outPlanes, outRowBytes);
}
