#include "zvutils/BlockProcPmPn.h"

int BlockProcPmPn::init(int inputCount, short* const* inputs, int inputRowBytes, int outputCount,
                        short* const* outputs, float overlap, int outputRowBytes, int imageWidth, int imageHeight,
                        int wantedBlockWidth, int wantedBlockHeight, BlockAllocCallback allocate,
                        BlockFreeCallback release, void* user)
{
    const bool planesValid = inputCount >= 1 && inputCount <= kMaxStrips && outputCount >= 1 &&
                             outputCount <= kMaxStrips && allGiven(inputs, inputCount) &&
                             allGiven(outputs, outputCount);
    if (!beginInit(planesValid, imageWidth, imageHeight, overlap, wantedBlockWidth, wantedBlockHeight))
        return 0;
    m = inputCount;
    n = outputCount;
    for (int i = 0; i < kMaxStrips; ++i) {
        inPlanes[i] = i < m ? inputs[i] : nullptr;
        outPlanes[i] = i < n ? outputs[i] : nullptr;
    }
    inRowBytes = inputRowBytes;
    outRowBytes = outputRowBytes;
    allocateBlockImages(0, m + n);
    allocateStrips(0, n, roundedRowBytes(2 * static_cast<std::int64_t>(width), 16), allocate, release, user);
    finishInit();
    return 1;
}

GIMG<float>** BlockProcPmPn::getBlock()
{
    if (!stepToBlock())
        return nullptr;
    readSignedPlanes(inPlanes, inRowBytes, blocks_, m);
    return blocks_;
}

int BlockProcPmPn::setBlock()
{
    return writeSignedPlanes(m, n, outPlanes, outRowBytes);
}
