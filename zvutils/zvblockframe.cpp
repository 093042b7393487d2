/*
 * Walks an image in overlapping blocks: a read loads the current block as float planes, and a
 * write blends it into strips that span one block row and, at the row's end, into the output.
 * beginInit must accept the geometry before allocateAndStart makes the buffers and sets ready_.
 * Reads advance the position through stepToBlock, while stripEnd and prevRowEnd record how far the
 * strip and the output are filled and so set the widths of the cross-fades. Blocks go left to
 * right, then down, and a write returns 0 when a gap would be left.
 */
#include "zvutils/zvblockframe.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "platform/zvp_channels.h"
#include "platform/zvp_threshold.h"
#include "zvutils/zvblockgrid.h"
#include "zvutils/zvblockramp.h"
#include "zvutils/zvborder.h"
#include "zvutils/zvhostcodes.h"
#include "zvutils/zvhostread.h"
#include "zvutils/zvhostsamples.h"

// Throwing while another exception unwinds would end the program, so the guard code is dropped in
// that case; the buffers are freed either way.
BlockFrame::~BlockFrame() noexcept(false)
{
    const int code = releaseAll();
    if (code != 0 && std::uncaught_exceptions() == 0)
        throw code;
}

int BlockFrame::releaseAll() noexcept
{
    ready_ = false;
    handedBack_ = false;
    int first = 0;
    for (int i = 0; i < kMaxStrips; ++i) {
        const int code = releaseGuarded(strips_[i]);
        // Keeps the first nonzero code but goes on, so a changed guard does not stop the remaining
        // buffers from being freed.
        first = first ? first : code;
    }
    for (int i = 0; i < kMaxBlockImages; ++i) {
        const int code = releaseImage(blocks_[i]);
        first = first ? first : code;
    }
    return first;
}

bool BlockFrame::beginInit(bool argumentsValid, int imageWidth, int imageHeight, float overlap, int wantedWidth,
                           int wantedHeight)
{
    // Buffers of an earlier run go first, so a guard overwritten in that run is reported here,
    // before the new geometry is looked at.
    if (const int code = releaseAll())
        throw code;
    // An overlap of a whole block or more (or none that is a number) gives
    // no forward step; sizes of 0 give no blocks to walk.
    if (!argumentsValid || imageWidth <= 0 || imageHeight <= 0 || wantedWidth <= 0 || wantedHeight <= 0 ||
        !(overlap >= 0.0f && overlap < 1.0f) || !rampShapeUsable(rampShape))
        return false;
    int bw = 0, bh = 0, sx = 0, sy = 0;
    const int nx = blockGrid(imageWidth, wantedWidth, &bw, &sx, overlap);
    const int ny = blockGrid(imageHeight, wantedHeight, &bh, &sy, overlap);
    // A step above the block size would leave uncovered pixels between blocks, and a step below 1
    // would never advance.
    if (sx < 1 || sy < 1 || sx > bw || sy > bh)
        return false;
    width = imageWidth;
    height = imageHeight;
    blockWidth = bw;
    blockHeight = bh;
    stepX = sx;
    stepY = sy;
    blocksX = nx;
    blocksY = ny;
    blockX = blockY = stripEnd = prevRowEnd = 0;
    return true;
}

void BlockFrame::allocateAndStart(int images, int strips, int rowBytes, BlockAllocCallback allocate,
                                  BlockFreeCallback release, void* user, bool pairwise)
{
    // Computed in 64 bits because the product can pass the int range. The strip holds one row more
    // than the block.
    const std::int64_t bytes = static_cast<std::int64_t>(rowBytes) * (static_cast<std::int64_t>(blockHeight) + 1);
    if (bytes >= INT_MAX)
        throw zvcode::kBlockBufferAlloc;
    stripRowBytes = rowBytes;
    auto image = [&](int i) { blocks_[i] = new GIMG<float>(blockWidth, blockHeight); };
    auto strip = [&](int i) { strips_[i] = allocateGuarded(static_cast<int>(bytes), allocate, release, user); };
    // Pairwise order is image 0, strip 0, image 1, strip 1. If an allocation throws, the earlier
    // ones stay in their slots for releaseAll, and ready_ stays false.
    if (pairwise) {
        for (int i = 0; i < std::max(images, strips); ++i) {
            if (i < images)
                image(i);
            if (i < strips)
                strip(i);
        }
    } else {
        for (int i = 0; i < images; ++i)
            image(i);
        for (int i = 0; i < strips; ++i)
            strip(i);
    }
    ready_ = true;
}

int BlockFrame::nextBlock()
{
    if (!ready_)
        return 0;
    // With width 100 and blocks of 40, blockX 30 still has columns to its right, since 70 < 100;
    // from blockX 60 the walk moves down.
    if (blockX + blockWidth < width) {
        blockX = nextBlockStart(blockX, blockWidth, stepX, width);
        return 1;
    }
    if (blockY + blockHeight >= height)
        return 0;
    blockX = 0;
    stripEnd = 0;
    // Uses the old blockY, so it must come before the move down: from blockY 0 with blocks 40
    // high, prevRowEnd becomes 40.
    prevRowEnd = std::min(height, blockY + blockHeight);
    blockY = nextBlockStart(blockY, blockHeight, stepY, height);
    return 1;
}

bool BlockFrame::stepToBlock()
{
    if (!ready_)
        return false;
    // The first read must stay on block 0, recognised by nothing handed back and both fill marks
    // being 0. Reads repeated before the first write therefore return the same block; later reads
    // move on.
    if (handedBack_ || stripEnd != 0 || prevRowEnd != 0)
        return nextBlock() != 0;
    return true;
}

zvp::Size BlockFrame::validPart() const
{
    return {blockX + blockWidth > width ? width - blockX : blockWidth,
            blockY + blockHeight > height ? height - blockY : blockHeight};
}

GIMG<float>** BlockFrame::readHostPlanes(int hostType, unsigned char* src, int srcRowBytes)
{
    if (!stepToBlock())
        return nullptr;
    if (!readHostBlock_P3(hostType, src, srcRowBytes, width, height, blockX, blockY, blocks_))
        return nullptr;
    return blocks_;
}

void BlockFrame::keepPlanes(short* (&slots)[kMaxStrips], short* const* planes, int count)
{
    for (int i = 0; i < kMaxStrips; ++i)
        slots[i] = i < count ? planes[i] : nullptr;
}

GIMG<float>** BlockFrame::readSignedBlock(short* const* planes, int rowBytes, int count)
{
    if (!stepToBlock())
        return nullptr;
    const zvp::Size valid = validPart();
    const int right = std::max(0, blockX + blockWidth - width);
    const int bottom = std::max(0, blockY + blockHeight - height);
    for (int i = 0; i < count; ++i) {
        GIMG<float>* block = blocks_[i];
        const auto* src = reinterpret_cast<const std::int16_t*>(
            reinterpret_cast<const unsigned char*>(planes[i]) + static_cast<std::ptrdiff_t>(blockY) * rowBytes +
            2 * static_cast<std::ptrdiff_t>(blockX));
        zvhost::toFloat(src, rowBytes, block->data, block->step, valid, 1);
        // Maps 16384 to 0.5. Scaling runs before the border is replicated, so the copied edge
        // samples are scaled exactly once.
        zvp::mulC_32f_IR(1.0f / 32768.0f, block->data, block->step, {blockWidth, blockHeight});
        if (right > 0 || bottom > 0)
            replicateBorder_32f(block, 0, 0, right, bottom);
    }
    return blocks_;
}

namespace {

// Below this many samples a parallel region costs more than it saves.
constexpr std::int64_t kParallelSamples = 64 * 1024;

bool worthThreads(std::int64_t rows, std::int64_t samplesPerRow)
{
    return rows * samplesPerRow >= kParallelSamples;
}

template <class T>
T* rowOf(T* base, int step, int r)
{
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(base) + static_cast<std::ptrdiff_t>(r) * step);
}

}  // namespace

template <class T>
int BlockFrame::writeBlock(const Lane* lanes, int laneCount, int stripCount, const Output<T>& out)
{
    if (!ready_)
        return 0;
    // Columns the strip already holds from the block before: stripEnd 40 and blockX 30 give 10. At
    // the start of a row both are 0 and no fade runs.
    const int overlapX = stripEnd - blockX;
    if (overlapX < 0)
        return 0;  // a block of this row was skipped: its columns would stay a gap
    const zvp::Size valid = validPart();
    const int pitch = out.samplesPerPixel;

    // Brings the block to output units in place, because the fade below mixes it with strip
    // samples already in those units. A second write of the same block would scale it again.
    for (int l = 0; l < laneCount; ++l)
        zvp::mulC_32f_IR(out.scale, lanes[l].block, lanes[l].blockStep,
                         {blockWidth * lanes[l].channels, blockHeight});

    // Horizontal cross-fade of the block's left columns with the strip,
    // rounded to nearest below when the block goes into the strip.
    const int fadeColumns = std::min(overlapX, valid.width);
    if (fadeColumns > 0) {
        // The ramp spans the whole overlap even when fewer columns are valid, so a weight stays
        // tied to its column.
        const std::vector<float> w = overlapRamp(overlapX, rampShape);
        const float* wp = w.data();
        const bool threads = worthThreads(valid.height, static_cast<std::int64_t>(fadeColumns) * 3 * laneCount);
        #pragma omp parallel for schedule(static) if (threads)
        for (int r = 0; r < valid.height; ++r) {
            for (int l = 0; l < laneCount; ++l) {
                const Lane& lane = lanes[l];
                float* b = rowOf(lane.block, lane.blockStep, r);
                const T* s = reinterpret_cast<const T*>(stripRow(lane.strip, r)) + blockX * pitch + lane.offset;
                for (int j = 0; j < fadeColumns; ++j)
                    for (int c = 0; c < lane.channels; ++c) {
                        float& v = b[j * lane.channels + c];
                        // The ramp is the new block's weight: at 0.25, a strip value of 100 and a
                        // block value of 200 give 125.
                        v = (1.0f - wp[j]) * static_cast<float>(s[j * pitch + c]) + wp[j] * v;
                    }
            }
        }
    }

    // Block into the strip. A lane that fills every element of a strip pixel
    // converts straight in; a single channel of a wider pixel goes through a
    // one-channel temporary.
    std::unique_ptr<GIMG<T>> channel;
    for (int l = 0; l < laneCount; ++l) {
        const Lane& lane = lanes[l];
        T* dst = reinterpret_cast<T*>(stripRow(lane.strip, 0)) + blockX * pitch + lane.offset;
        if (lane.channels == pitch) {
            zvhost::fromFloat(lane.block, lane.blockStep, dst, stripRowBytes, valid, pitch);
            continue;
        }
        if (!channel)
            channel = std::make_unique<GIMG<T>>(blockWidth, blockHeight);
        zvhost::fromFloat(lane.block, lane.blockStep, channel->data, channel->step, valid, 1);
        zvp::copyChannels(channel->data, channel->step, 1, dst, stripRowBytes, pitch, valid, lane.channels);
    }
    channel.reset();
    if constexpr (std::is_same_v<T, std::uint16_t>) {
        if (out.clampToHost15)
            for (int s = 0; s < stripCount; ++s)
                zvp::thresholdGreater16u(reinterpret_cast<T*>(stripRow(s, 0)) + blockX * pitch, stripRowBytes, 1,
                                         {valid.width * pitch, valid.height}, 1, kHost16Max);
    }

    if (blockX + blockWidth >= width) {
        // The row is complete: the strip goes to the output, cross-faded over
        // the rows the previous block row wrote, truncated toward zero.
        const int overlapY = prevRowEnd - blockY;
        if (overlapY < 0)
            return 0;
        const std::vector<float> w = overlapRamp(overlapY, rampShape);
        const float* wp = w.data();
        const int samples = width * pitch;
        const bool threads = worthThreads(valid.height, static_cast<std::int64_t>(samples) * stripCount);
        #pragma omp parallel for schedule(static) if (threads)
        for (int r = 0; r < valid.height; ++r) {
            for (int s = 0; s < stripCount; ++s) {
                const T* src = reinterpret_cast<const T*>(stripRow(s, r));
                // The fade reads rows already in the output, so the caller must keep them
                // unchanged from one block row to the next.
                T* dst = rowOf(out.outputs[s], out.outputStep, blockY + r);
                if (r < overlapY) {
                    const float a = wp[r], b = 1.0f - wp[r];
                    #pragma omp simd
                    for (int c = 0; c < samples; ++c)
                        dst[c] = static_cast<T>(static_cast<int>(static_cast<float>(src[c]) * a +
                                                                 static_cast<float>(dst[c]) * b));
                } else {
                    std::memcpy(dst, src, sizeof(T) * static_cast<std::size_t>(samples));
                }
            }
        }
    }
    // Set last because the fade above needs the old value. At a row's end it stays at width until
    // nextBlock resets it.
    stripEnd = std::min(width, blockX + valid.width);
    return 1;
}

int BlockFrame::writeSignedPlanes(int firstSlot, int count, short* const* outputs, int outputStep)
{
    if (!ready_)
        return 0;
    // Set before the write, so the next read moves on even if the write returns 0.
    handedBack_ = true;
    Lane lanes[kMaxStrips];
    for (int i = 0; i < count; ++i)
        lanes[i] = {blocks_[firstSlot + i]->data, blocks_[firstSlot + i]->step, 1, i, 0};
    return writeBlock<std::int16_t>(lanes, count, count, {outputs, outputStep, 1, 32768.0f, false});
}

int BlockFrame::writeHostBlock(int hostType, unsigned char* dst, int dstRowBytes, IMG3<float>* blockC3)
{
    if (!ready_)
        return 0;
    handedBack_ = true;
    // Checked before writeBlock scales the block, so a refused call leaves its floats unchanged.
    if (stripEnd - blockX < 0 || (hostType != 1 && hostType != 3))
        return 0;
    Lane lanes[3];
    int laneCount = 0;
    // An interleaved block is one lane of 3 channels that fills the strip pixel; separate planes
    // become three lanes at offsets 0, 1 and 2.
    if (blockC3) {
        lanes[laneCount++] = {blockC3->data, blockC3->step, 3, 0, 0};
    } else {
        for (int c = 0; c < 3; ++c)
            lanes[laneCount++] = {blocks_[c]->data, blocks_[c]->step, 1, 0, c};
    }
    if (hostType == 1) {
        std::uint8_t* out[1] = {dst};
        return writeBlock<std::uint8_t>(lanes, laneCount, 1, {out, dstRowBytes, 3, 256.0f, false});
    }
    std::uint16_t* out[1] = {reinterpret_cast<std::uint16_t*>(dst)};
    return writeBlock<std::uint16_t>(lanes, laneCount, 1, {out, dstRowBytes, 3, 32768.0f, true});
}

int BlockFrame::roundedRowBytes(std::int64_t rowBytes, int multiple)
{
    // Rounds up: 100 bytes with a multiple of 16 give 115 / 16 * 16 = 112. The multiple must be
    // above 0, and the 64-bit result is checked before it is narrowed.
    const std::int64_t rounded = (rowBytes + multiple - 1) / multiple * multiple;
    if (rounded >= INT_MAX)
        throw zvcode::kBlockBufferAlloc;
    return static_cast<int>(rounded);
}
