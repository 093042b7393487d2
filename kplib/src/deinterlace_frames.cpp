#include "kplib/src/deinterlace_frames.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "kplib/src/field_tiles.h"
#include "kplib/src/frame_errors.h"
#include "kplib/src/frame_tile_loop.h"
#include "platform/zvp_alloc.h"

namespace kp {

using U8 = std::uint8_t;

namespace {

// Front-end settings shared by every tile of both entries.
constexpr float kGain = 0.05f;
constexpr float kBalance = 0.62f;
constexpr int kSlots = 2;
constexpr int kOutputFrames = 7;

struct SystemFree {
    void operator()(U8* p) const { zvp::systemFree(p); }
};
using FrameBuffer = std::unique_ptr<U8, SystemFree>;

// Bytes of a frame from its first pixel to the last colour byte of its last
// row; the padding after the last row may not exist in the caller's buffer.
std::size_t frameBytes(int stride, int width, int height)
{
    return std::size_t(stride) * std::size_t(height - 1) + std::size_t(width) * 4;
}

void copyFrame(const U8* src, U8* dst, int stride, int width, int height)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + std::size_t(y) * stride, src + std::size_t(y) * stride, rowBytes);
}

// Builds one progressive frame into `out` from the five frames of `window`,
// one parallel loop over the tiles. Exceptions of the tiles come out after
// the loop has run out.
void deinterlaceWindow(const U8* const* window, int frameStride, int width, int height, U8* out, int outStride,
                       bool currentIsEven, bool topFieldFirst, float sigma)
{
    const DeinterlaceTileGrid grid = deinterlaceTileGrid(width, height);
    const int strides[5] = {frameStride, frameStride, frameStride, frameStride, frameStride};
    runFrameTiles(grid.count(), [&](int t) {
        // A tile starting past the frame has nothing to write.
        const std::int64_t x = grid.tileX(t), y = grid.tileY(t);
        if (x >= width || y >= height)
            return;
        deinterlaceTileARGB(window, strides, 5, out, outStride, width, height, static_cast<int>(x),
                            static_cast<int>(y), grid.tileWidth, grid.tileHeight, currentIsEven, topFieldFirst,
                            kSlots, 0, sigma, kGain, kBalance, /*redByte=*/0);
    });
}

}  // namespace

DeinterlaceTileGrid deinterlaceTileGrid(int width, int height)
{
    // |INT_MIN| is no int: it is held at INT_MAX, as the grid of any size
    // that large would be.
    const auto magnitude = [](int v) { return v == INT_MIN ? INT_MAX : std::abs(v); };
    const int w = magnitude(width), h = magnitude(height);
    DeinterlaceTileGrid g;
    g.nx = std::max(2, w / 128);
    g.ny = std::max(2, h / 128);
    g.tileWidth = std::min(w, w / g.nx + 1);
    g.tileWidth += g.tileWidth & 1;
    g.tileHeight = std::min(h, h / g.ny + 1);
    g.tileHeight = (g.tileHeight + 3) & ~3;
    return g;
}

int DeinterlaceFrames(unsigned char* const* frames, int /*frameCount*/, int frameStride, int width, int height,
                      const NoiseEstimate& noise, int fieldMode, FrameProgressFn progress, void* user,
                      int progressStart, int progressEnd)
{
    if (fieldMode == 0 || fieldMode == 1 || fieldMode == 4)
        return 1;
    if (fieldMode != 2 && fieldMode != 3)
        return fieldMode;
    if (width < 1 || height < 1)
        return 1;
    // A frame needs two rows of one field around a row of the other before
    // the field tiles can read it; the tile loop counts its tiles in int.
    if (height < kMinFieldFrameRows || !deinterlaceTileGrid(width, height).countable())
        return -1;

    // Whole result frames: the later windows still read the unchanged input
    // frames, which are replaced only once every output exists.
    const std::size_t bytes = frameBytes(frameStride, width, height);
    FrameBuffer results[kOutputFrames];
    for (FrameBuffer& r : results) {
        r.reset(static_cast<U8*>(zvp::systemMalloc(bytes)));
        if (!r)
            return -1;
    }

    const float sigma = std::min(std::max(noise.y, 5.0f), 8.0f);
    // In 64 bits: a span of the whole int range overflowed end - start. Its
    // seventh and every point start + (k + 1) step lie within the span, so
    // they are ints again.
    const std::int64_t step = (std::int64_t{progressEnd} - progressStart) / kOutputFrames;
    const bool topFieldFirst = fieldMode == 3;
    for (int k = 0; k < kOutputFrames; ++k) {
        const int first = k / 2;
        // Frame k starts as its centre frame: the fourth bytes (and anything
        // the tiles leave) are defined before the copy back.
        copyFrame(frames[first + 2], results[k].get(), frameStride, width, height);
        // Even k: the centre frame's earlier field; odd k: its later one.
        const bool currentIsEven = (k % 2 == 0) == topFieldFirst;
        try {
            deinterlaceWindow(frames + first, frameStride, width, height, results[k].get(), frameStride,
                              currentIsEven, topFieldFirst, sigma);
        } catch (const MemoryException&) {
            return -1;
        } catch (const std::bad_alloc&) {
            return -1;
        }
        if (progress && progress(user, static_cast<int>(progressStart + (k + 1) * step)) == 0)
            return 0;
    }
    for (int k = 0; k < kOutputFrames; ++k)
        copyFrame(results[k].get(), frames[k], frameStride, width, height);
    return 1;
}

int deinterlace5Frames_Y(const unsigned char* const* frames, int frameCount, int frameStride, int width,
                         int height, unsigned char* output, int outputStride, int oddFieldFirst, int earlierField,
                         float sigma)
{
    if (frameCount != 5 || width < 1 || height < kMinFieldFrameRows ||
        !deinterlaceTileGrid(width, height).countable())
        return 0;
    const bool topFieldFirst = oddFieldFirst == 0;
    // The earlier field is the even one exactly when the even field comes first.
    const bool currentIsEven = (earlierField != 0) == topFieldFirst;
    deinterlaceWindow(frames, frameStride, width, height, output, outputStride, currentIsEven, topFieldFirst, sigma);
    return 1;
}

}  // namespace kp
