#pragma once
// What the block-processing frames share.
//
// A frame lets an algorithm that works on float images of bounded size
// process an image of any size. It cuts the image into overlapping blocks
// (zvblockgrid.h), hands each block out as float images in the unit range,
// takes the processed block back and writes it out without seams:
//
// - the "strip", one block row high and the whole image wide, receives the
//   blocks of the current row; where a block overlaps the strip's written
//   part the two are cross-faded (rounded to nearest);
// - when the last block of a row is in, the strip goes to the output; rows
//   shared with the previous block row are cross-faded against what the
//   output already holds (truncated toward zero), the others copied.
//
// Blocks advance by the grid step; the last block of every row and the last
// block row lie flush with the image edge. Only the part of a block inside
// the image (the "valid" part) is written; readers fill the rest by
// replicating the last column and row.
//
// Calling order: construct, optionally set rampShape, init, then repeat
// getBlock / process / setBlock until getBlock returns null. The concrete
// frames (BlockProcC3Pn, BlockProcC3P3, BlockProcPmPn, BlockProcPnC3) differ
// only in what they read and what they write.
//
// Failures: init returns 0 for arguments that would overrun the slot tables
// or never finish the walk (the frame is then empty and getBlock returns
// null); image and strip allocation throw 102 / 100; a strip whose guard was
// overwritten throws 104 and a block image whose guard row was overwritten
// 103 when released -- after everything was released. Nothing thrown leaves
// an OpenMP region.
#include <cstdint>
#include <vector>

#include "platform/zvp_arith.h"
#include "zvutils/zvblockbuffer.h"
#include "zvutils/zvimg.h"

class BlockFrame {
public:
    int width = 0, height = 0;
    int blockWidth = 0, blockHeight = 0;  // as the grid settled them (multiples of 16)
    int stepX = 0, stepY = 0;
    int blocksX = 0, blocksY = 0;         // for callers' progress accounting
    // Cursor: top-left of the current block; the strip column up to which the
    // current block row is written; the output row up to which the previous
    // block row is written (0 in the first block row).
    int blockX = 0, blockY = 0, stripEnd = 0, prevRowEnd = 0;
    int stripRowBytes = 0;
    // Shape of overlap ramps of four or more pixels: >= 0 linear, in (-1, 0)
    // an S-curve. Read at every setBlock.
    float rampShape = -0.05f;

    // Moves to the next block; 0 when the current block is the last one.
    int nextBlock();

    BlockFrame(const BlockFrame&) = delete;
    BlockFrame& operator=(const BlockFrame&) = delete;

    static constexpr int kMaxStrips = 6;
    static constexpr int kMaxBlockImages = 12;

protected:
    BlockFrame() = default;
    ~BlockFrame() noexcept(false);

    // Releases the previous block images and strips, then validates the
    // arguments, settles the grid and resets the cursor. False (frame left
    // empty) when `argumentsValid` is false or the sizes, overlap or ramp
    // shape are out of range. Throws the first release failure (103, 104).
    bool beginInit(bool argumentsValid, int imageWidth, int imageHeight, float overlap, int wantedWidth,
                   int wantedHeight);
    // Allocates block images 0..images-1 (block size) and strips
    // 0..strips-1 (blockHeight + 1 rows of `rowBytes`), image i before strip
    // i when `pairwise`, else all images first; then the frame is ready.
    void allocateAndStart(int images, int strips, int rowBytes, BlockAllocCallback allocate,
                          BlockFreeCallback release, void* user, bool pairwise = false);

    // getBlock's cursor step: stays on a fresh frame's first block until a
    // setBlock has taken it back (whether or not it wrote anything), else
    // advances. False when no block is left or the frame is not initialised.
    bool stepToBlock();

    zvp::Size validPart() const;
    // getBlock of the plane-reading frames: the cursor step, then the valid
    // part of `count` 16-bit signed planes into block images 0..count-1
    // (sample / 32768), replicated into the rest. The block-image slots, or
    // null when no block is left.
    GIMG<float>** readSignedBlock(short* const* planes, int rowBytes, int count);
    // getBlock of the frames reading a host buffer into planes 0..2: the
    // cursor step, then the block as (sample + 0.49) / 256 or / 32768. Null at
    // the end or for a type code other than 1 and 3.
    GIMG<float>** readHostPlanes(int hostType, unsigned char* src, int srcRowBytes);
    // slots[i] = planes[i] for i < count, null for the rest of the six.
    static void keepPlanes(short* (&slots)[kMaxStrips], short* const* planes, int count);

    // setBlock of the plane-writing frames: block images firstSlot ..
    // firstSlot + count - 1 go, times 32768, into `count` 16-bit signed
    // planes through strips 0 .. count - 1.
    int writeSignedPlanes(int firstSlot, int count, short* const* outputs, int outputStep);
    // setBlock of the host-writing frames: block images 0..2 (or the
    // interleaved `blockC3` when given) go, times 256 or 32768, into a host
    // buffer of type code 1 or 3 through strip 0; 16-bit samples are lowered
    // to 32768 at most. 0 for another code, nothing written.
    int writeHostBlock(int hostType, unsigned char* dst, int dstRowBytes, IMG3<float>* blockC3);
    // `rowBytes` rounded up to a multiple of `multiple`; throws 100 when a
    // strip of such rows could not be addressed.
    static int roundedRowBytes(std::int64_t rowBytes, int multiple);

    // Releases everything this class owns; returns the first failure code.
    int releaseAll() noexcept;
    // Deletes an image and nulls the slot; returns the code its destructor
    // threw (a damaged guard row), else 0. The pixels are freed either way.
    template <class Image>
    static int releaseImage(Image*& image) noexcept
    {
        Image* p = image;
        image = nullptr;
        try {
            delete p;
        } catch (int code) {
            return code;
        }
        return 0;
    }
    // True when the first `count` pointers are given.
    template <class P>
    static bool allGiven(P* const* pointers, int count)
    {
        if (!pointers)
            return false;
        for (int i = 0; i < count; ++i)
            if (!pointers[i])
                return false;
        return true;
    }

    GIMG<float>* blocks_[kMaxBlockImages] = {};
    GuardedBuffer* strips_[kMaxStrips] = {};

private:
    // One or more interleaved channels of the current block on their way into
    // a strip: `channels` floats a pixel from `block`, into strip `strip`
    // starting at element `offset` of each strip pixel.
    struct Lane {
        float* block;
        int blockStep;
        int channels;
        int strip;
        int offset;
    };

    // Where strip s goes: `outputs[s]` with row step `outputStep`.
    template <class T>
    struct Output {
        T* const* outputs;
        int outputStep;
        int samplesPerPixel;   // of the strips and outputs: 1 or 3
        float scale;           // block value * scale = sample value
        bool clampToHost15;    // lower 16-bit samples above 32768 to 32768
    };

    // Scale, horizontal cross-fade into the strips and, when the row is
    // complete, the vertical pass into the outputs. Returns 0 (nothing more
    // written) when a block was skipped.
    template <class T>
    int writeBlock(const Lane* lanes, int laneCount, int stripCount, const Output<T>& out);

    unsigned char* stripRow(int s, int r) const
    {
        return strips_[s]->data + static_cast<std::ptrdiff_t>(r) * stripRowBytes;
    }

    bool ready_ = false;
    // Set by every setBlock of a ready frame. A setBlock that writes nothing
    // (an unsupported host type, a skipped block) leaves the cursor fields
    // as they were, so without this the walk would never leave block (0, 0).
    bool handedBack_ = false;
};
