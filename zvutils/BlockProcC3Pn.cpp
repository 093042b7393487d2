#include "zvutils/BlockProcC3Pn.h"

#include "zvutils/zvhostread.h"

int BlockProcC3Pn::init(int hostTypeCode, unsigned char* source, int sourceRowBytes, int planeCount,
                        short* const* planes, float overlap, int planeRowBytes, int imageWidth, int imageHeight,
                        int wantedBlockWidth, int wantedBlockHeight, BlockAllocCallback allocate,
                        BlockFreeCallback release, void* user)
{
    const bool planesValid = planeCount >= 3 && planeCount <= kMaxStrips && allGiven(planes, planeCount);
    if (!beginInit(planesValid, imageWidth, imageHeight, overlap, wantedBlockWidth, wantedBlockHeight))
        return 0;
    hostType = hostTypeCode;
    src = source;
    srcRowBytes = sourceRowBytes;
    n = planeCount;
    for (int i = 0; i < kMaxStrips; ++i)
        outPlanes[i] = i < n ? planes[i] : nullptr;
    outRowBytes = planeRowBytes;
    const int rowBytes = roundedRowBytes(2 * static_cast<std::int64_t>(width), 16);
    for (int i = 0; i < n; ++i) {
        allocateBlockImages(i, 1);
        allocateStrips(i, 1, rowBytes, allocate, release, user);
    }
    finishInit();
    return 1;
}

GIMG<float>** BlockProcC3Pn::getBlock()
{
    if (!stepToBlock())
        return nullptr;
    if (!readHostBlock_P3(hostType, src, srcRowBytes, width, height, blockX, blockY, blocks_))
        return nullptr;
    return blocks_;
}

int BlockProcC3Pn::setBlock()
{
    return writeSignedPlanes(0, n, outPlanes, outRowBytes);
}
