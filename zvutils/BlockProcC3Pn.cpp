/*
 * Turns a three-channel host image into n signed 16-bit planes, block by block. After init,
 * getBlock and setBlock alternate, with the algorithm working in the same float images between
 * them.
 */
#include "zvutils/BlockProcC3Pn.h"

int BlockProcC3Pn::init(int hostTypeCode, unsigned char* source, int sourceRowBytes, int planeCount,
                        short* const* planes, float overlap, int planeRowBytes, int imageWidth, int imageHeight,
                        int wantedBlockWidth, int wantedBlockHeight, BlockAllocCallback allocate,
                        BlockFreeCallback release, void* user)
{
    // The host's channels need three slots, and outPlanes holds at most kMaxStrips; the count is
    // checked before the list is read.
    const bool planesValid = planeCount >= 3 && planeCount <= kMaxStrips && allGiven(planes, planeCount);
    if (!beginInit(planesValid, imageWidth, imageHeight, overlap, wantedBlockWidth, wantedBlockHeight))
        return 0;
    hostType = hostTypeCode;
    src = source;
    srcRowBytes = sourceRowBytes;
    n = planeCount;
    keepPlanes(outPlanes, planes, n);
    outRowBytes = planeRowBytes;
    allocateAndStart(n, n, roundedRowBytes(2 * static_cast<std::int64_t>(width), 16), allocate, release, user,
                     true);
    return 1;
}

GIMG<float>** BlockProcC3Pn::getBlock()
{
    return readHostPlanes(hostType, src, srcRowBytes);
}

int BlockProcC3Pn::setBlock()
{
    // Results start at slot 0, so they replace the channels that getBlock put there.
    return writeSignedPlanes(0, n, outPlanes, outRowBytes);
}
