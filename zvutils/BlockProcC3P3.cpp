/*
 * Passes a three-channel host image through an algorithm block by block and writes the results to
 * a host buffer. After init, a round is one getter call followed by setBlock. The planar flag,
 * fixed at construction, decides which getter delivers and which floats setBlock reads.
 */
#include "zvutils/BlockProcC3P3.h"

#include <exception>

#include "zvutils/zvhostcodes.h"
#include "zvutils/zvhostread.h"

BlockProcC3P3::~BlockProcC3P3() noexcept(false)
{
    int code = releaseImage(blockC3);
    // Runs even if the first release failed, so nothing is left held; the earlier code wins.
    const int rest = releaseAll();
    code = code ? code : rest;
    // Throwing while another exception unwinds would terminate the program, so the code is dropped
    // then.
    if (code != 0 && std::uncaught_exceptions() == 0)
        throw code;
}

int BlockProcC3P3::init(int hostTypeCode, unsigned char* source, int sourceRowBytes, unsigned char* destination,
                        int destinationRowBytes, float overlap, int imageWidth, int imageHeight,
                        int wantedBlockWidth, int wantedBlockHeight, BlockAllocCallback allocate,
                        BlockFreeCallback release, void* user)
{
    // On a repeated init, the pointer would otherwise be overwritten below and the earlier image
    // leaked.
    if (const int code = releaseImage(blockC3)) {
        releaseAll();
        throw code;
    }
    if (!beginInit(true, imageWidth, imageHeight, overlap, wantedBlockWidth, wantedBlockHeight))
        return 0;
    hostType = hostTypeCode;
    src = source;
    srcRowBytes = sourceRowBytes;
    dst = destination;
    dstRowBytes = destinationRowBytes;
    if (!planar)
        blockC3 = new IMG3<float>(blockWidth, blockHeight);
    // Whole 8-byte words, always 1 to 8 bytes more than a row needs.
    const std::int64_t hostRow = static_cast<std::int64_t>(hostBytesPerChannel(hostType)) * 3 * width;
    allocateAndStart(planar ? 3 : 0, 1, roundedRowBytes(hostRow + 1, 8), allocate, release, user);
    return 1;
}

GIMG<float>** BlockProcC3P3::getBlock()
{
    return planar ? readHostPlanes(hostType, src, srcRowBytes) : nullptr;
}

IMG3<float>* BlockProcC3P3::getBlockC3()
{
    // Testing planar first keeps a call on the wrong kind of frame from advancing the walk.
    if (planar || !stepToBlock())
        return nullptr;
    if (!readHostBlock_C3(hostType, src, srcRowBytes, width, height, blockX, blockY, blockC3))
        return nullptr;
    return blockC3;
}

int BlockProcC3P3::setBlock()
{
    return writeHostBlock(hostType, dst, dstRowBytes, planar ? nullptr : blockC3);
}
