// The sequential block walks of the denoise, enhance and 2x stages and the
// block-wise five-frame deinterlace.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "kplib/src/block_copies.h"
#include "kplib/src/denoise_zoom_settings.h"
#include "kplib/src/denoise_zoom_stages.h"
#include "kplib/src/field_frames_rgb.h"
#include "kplib/src/frame_adapters.h"
#include "kplib/src/stage_progress.h"
#include "kplib/src/tile_grid.h"
#include "kplib/src/zoom_adapters.h"

namespace kp {
namespace {

using u8 = std::uint8_t;

// Packed RGB work blocks of one walk: one per frame, and the zoomed result
// block of a 2x walk. Zero-filled, so nothing is ever read unwritten.
struct WalkBlocks {
    std::vector<std::vector<u8>> frames;
    std::vector<u8*> pointers;
    std::vector<u8> zoomed;

    // False when the blocks cannot be allocated (nothing kept).
    bool alloc(int count, std::size_t frameBytes, std::size_t zoomedBytes)
    {
        try {
            frames.assign(count, std::vector<u8>(frameBytes));
            zoomed.assign(zoomedBytes, 0);
            pointers.clear();
            for (std::vector<u8>& f : frames)
                pointers.push_back(f.data());
            return true;
        } catch (const std::bad_alloc&) {
            frames.clear();
            zoomed.clear();
            pointers.clear();
            return false;
        }
    }
};

// Walks the blocks of `walk`: copies every frame's block (edges replicated
// where it leaves the frame), lets `process` compute the result, writes the
// result's core back at `scale` times its place and counts the progress
// (when there is any). process(blocks) returns the result block, or null
// when the adapter refused it. Returns 1 after the last block, 0 when the
// walk cannot start, the blocks cannot be allocated, an adapter refuses or
// the run is cancelled.
template <class ProcessFn>
int walkBlocks(const unsigned char* const* frames, int count, int frameStride, int width, int height,
               unsigned char* out, int outStride, const StageWalk& walk, int scale, StageProgress* progress,
               ProcessFn&& process)
{
    TileGrid grid;
    if (!grid.init(walk.blockWidth, walk.blockHeight, walk.overlapX, walk.overlapY, 0, 0, width, height))
        return 0;
    const int blockStride = 3 * walk.blockWidth;
    const std::size_t frameBytes = static_cast<std::size_t>(blockStride) * walk.blockHeight;
    WalkBlocks blocks;
    if (!blocks.alloc(count, frameBytes, scale == 2 ? 4 * frameBytes : 0))
        return 0;
    do {
        for (int i = 0; i < count; ++i)
            copyBlockAC4ToC3_8u(blocks.pointers[i], blockStride, walk.blockWidth, walk.blockHeight, frames[i],
                                frameStride, width, height, grid.x, grid.y);
        const u8* result = process(blocks);
        if (result == nullptr)
            return 0;
        copyBlockC3ToAC4_8u(out, outStride, scale * (grid.x + walk.overlapX), scale * (grid.y + walk.overlapY),
                            scale * grid.width, scale * grid.height, result, scale * blockStride,
                            scale * walk.overlapX, scale * walk.overlapY);
        if (progress != nullptr && !progress->advance())
            return 0;
    } while (grid.next());
    return 1;
}

}  // namespace

int denoiseAndEnhanceSmooth(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                            unsigned char* out, int outStride, const NoiseEstimate& noise,
                            FrameProgressFn progressFn, void* user, int progressStart, int progressEnd,
                            float strength, float sharpen)
{
    if (!isEnhanceWindow(count) || !stageArgumentsValid(frames, count, width, height, out))
        return 0;
    const EnhanceSettings s = enhanceSettings(noise, strength);
    const float smoothing[2] = {4.5f, 4.5f};
    const StageWalk walk = enhanceSmoothWalk(width, height, count);
    StageProgress progress(progressFn, user, progressStart, progressEnd, walk.count());
    const int n = count / 2;
    return walkBlocks(frames, count, frameStride, width, height, out, outStride, walk, 1, &progress,
                      [&](WalkBlocks& b) -> const u8* {
                          if (!frameEnhanceSmooth_8u_C3(b.pointers.data(), n, walk.blockWidth, walk.blockHeight,
                                                        s.slots, smoothing, s.level, sharpen, s.baseWeight,
                                                        s.chromaWeight, s.balance, 0))
                              return nullptr;
                          return b.pointers[n];
                      });
}

int denoiseAnd2XSmooth(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                       unsigned char* out, int outStride, const NoiseEstimate& noise, FrameProgressFn progressFn,
                       void* user, int progressStart, int progressEnd, float strength, float sharpen)
{
    // The result's cores go to twice their place in out: its sizes must be ints.
    if (count != kZoomStageFrames || !stageArgumentsValid(frames, count, width, height, out) ||
        !zoomOutputFits(width, height))
        return 0;
    const Zoom2XSettings s = zoom2XSettings(noise, strength);
    float spatial[4], temporal[4];
    std::fill_n(spatial, 4, 4.5f);
    std::fill_n(temporal, 4, 4.5f);
    const StageWalk walk = zoom2XSmoothWalk(width, height);
    StageProgress progress(progressFn, user, progressStart, progressEnd, walk.count());
    return walkBlocks(frames, count, frameStride, width, height, out, outStride, walk, 2, &progress,
                      [&](WalkBlocks& b) -> const u8* {
                          if (!frameZoom2XSmooth_8u_C3(b.pointers.data(), count / 2, walk.blockWidth,
                                                       walk.blockHeight, b.zoomed.data(), sharpen, s.level,
                                                       s.baseWeight, s.chromaWeight, s.slots, s.balance, spatial,
                                                       temporal, 0))
                              return nullptr;
                          return b.zoomed.data();
                      });
}

int deinterlace5FramesFuse9(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                            unsigned char* out, int outStride, int oddFieldFirst, int earlierField, float sigma)
{
    if (count != 5 || !stageArgumentsValid(frames, count, width, height, out))
        return 0;
    const int topFieldFirst = oddFieldFirst == 0 ? 1 : 0;
    // The field completed is the centre frame's earlier one, or its later one.
    const int currentIsEven = (earlierField != 0) == (oddFieldFirst == 0) ? 1 : 0;
    const float smoothing[2] = {4.0f, 4.0f};
    const StageWalk walk = fuse9Walk(width, height);
    return walkBlocks(frames, count, frameStride, width, height, out, outStride, walk, 1, nullptr,
                      [&](WalkBlocks& b) -> const u8* {
                          if (!deinterlaceFrameRGB_Fuse9(b.pointers.data(), walk.blockWidth, walk.blockHeight,
                                                         currentIsEven, topFieldFirst, 2, smoothing, 0, sigma, 0.05f,
                                                         1.0f, 0.62f))
                              return nullptr;
                          return b.pointers[2];
                      });
}

}  // namespace kp
