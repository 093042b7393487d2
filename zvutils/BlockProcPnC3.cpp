#include "zvutils/BlockProcPnC3.h"

#include "zvutils/zvhostcodes.h"

int BlockProcPnC3::init(int planeCount, short* const* planes, int planeRowBytes, int hostTypeCode,
                        unsigned char* destination, float overlap, int destinationRowBytes, int imageWidth,
                        int imageHeight, int wantedBlockWidth, int wantedBlockHeight, BlockAllocCallback allocate,
                        BlockFreeCallback release, void* user)
{
    const bool planesValid = planeCount >= 3 && planeCount <= kMaxStrips && allGiven(planes, planeCount);
    if (!beginInit(planesValid, imageWidth, imageHeight, overlap, wantedBlockWidth, wantedBlockHeight))
        return 0;
    n = planeCount;
    for (int i = 0; i < kMaxStrips; ++i)
        inPlanes[i] = i < n ? planes[i] : nullptr;
    inRowBytes = planeRowBytes;
    hostType = hostTypeCode;
    dst = destination;
    dstRowBytes = destinationRowBytes;
    allocateBlockImages(0, n);
    const std::int64_t hostRow = static_cast<std::int64_t>(hostBytesPerChannel(hostType)) * 3 * width;
    allocateStrips(0, 1, roundedRowBytes(hostRow, 16), allocate, release, user);
    finishInit();
    return 1;
}

GIMG<float>** BlockProcPnC3::getBlock()
{
    if (!stepToBlock())
        return nullptr;
    readSignedPlanes(inPlanes, inRowBytes, blocks_, n);
    return blocks_;
}

int BlockProcPnC3::setBlock()
{
    return writeHostBlock(hostType, dst, dstRowBytes, nullptr);
}
