/*
 * Merges n signed 16-bit planes into one three-channel host image, block by block. init records
 * both sides, getBlock loads the planes as floats, and setBlock interleaves the results into the
 * host buffer.
 */
#include "zvutils/BlockProcPnC3.h"

#include "zvutils/zvhostcodes.h"

int BlockProcPnC3::init(int planeCount, short* const* planes, int planeRowBytes, int hostTypeCode,
                        unsigned char* destination, float overlap, int destinationRowBytes, int imageWidth,
                        int imageHeight, int wantedBlockWidth, int wantedBlockHeight, BlockAllocCallback allocate,
                        BlockFreeCallback release, void* user)
{
    // Fewer than three planes would leave no slot for some host channel.
    const bool planesValid = planeCount >= 3 && planeCount <= kMaxStrips && allGiven(planes, planeCount);
    if (!beginInit(planesValid, imageWidth, imageHeight, overlap, wantedBlockWidth, wantedBlockHeight))
        return 0;
    n = planeCount;
    keepPlanes(inPlanes, planes, n);
    inRowBytes = planeRowBytes;
    hostType = hostTypeCode;
    dst = destination;
    dstRowBytes = destinationRowBytes;
    // Widened before multiplying, so a very wide row cannot overflow int; 10 pixels of 2-byte
    // channels give 60 bytes, rounded to 64 below.
    const std::int64_t hostRow = static_cast<std::int64_t>(hostBytesPerChannel(hostType)) * 3 * width;
    allocateAndStart(n, 1, roundedRowBytes(hostRow, 16), allocate, release, user);
    return 1;
}

GIMG<float>** BlockProcPnC3::getBlock()
{
    return readSignedBlock(inPlanes, inRowBytes, n);
}

int BlockProcPnC3::setBlock()
{
    return writeHostBlock(hostType, dst, dstRowBytes, nullptr);
}
