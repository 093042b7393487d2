// The parallel tile loops of the denoise, enhance and 2x stages.
#include "kplib/src/denoise_zoom_stages.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "kplib/src/denoise_zoom_settings.h"
#include "kplib/src/frame_adapters.h"
#include "kplib/src/stage_progress.h"
#include "kplib/src/zoom_adapters.h"

namespace kp {
namespace {

// The window format keeps R, G, B in bytes 0..2.
constexpr int kStageRedByte = 0;

// The tile loop counts its tiles in int; a grid of more (two sizes near the
// int range) is refused with the stage's 0.
bool countable(const StageTiles& tiles) { return tiles.count() <= INT_MAX; }

}  // namespace

// Checks the arguments, derives settings and grid once, then lets the parallel loop run one
// adapter call per tile. The tiles share the settings and strides read-only and cover separate
// parts of the output, so they need no order among themselves.
int denoiseAndEnhance_v5(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                         unsigned char* out, int outStride, const NoiseEstimate& noise, FrameProgressFn progressFn,
                         void* user, int progressStart, int progressEnd, float strength, float sharpen)
{
    if (!isEnhanceWindow(count) || !stageArgumentsValid(frames, count, width, height, out))
        return 0;
    const EnhanceSettings s = enhanceSettings(noise, strength);
    int strides[kMaxStageFrames];
    // The adapter takes a stride per frame while the caller has one for all; the window check
    // above keeps count within the array.
    std::fill_n(strides, count, frameStride);
    const StageTiles tiles = enhanceStageTiles(width, height);
    // Must come before the loop, where the count is narrowed to int.
    if (!countable(tiles))
        return 0;
    StageProgress progress(progressFn, user, progressStart, progressEnd, tiles.count());
    return runStageTiles(static_cast<int>(tiles.count()), progress, [&](int t) {
        const std::int64_t x = tiles.tileX(t), y = tiles.tileY(t);
        // Compared in 64 bits and narrowed only inside the frame, where the position fits an int.
        // A 2 x 2 frame still gets 2 x 2 tiles of side 2, and only tile 0 starts inside it.
        if (x < width && y < height)
            tileEnhance_8u_AC4(0, frames, strides, width, height, count, static_cast<int>(x), static_cast<int>(y),
                               tiles.tileWidth, tiles.tileHeight, out, outStride, s.slots, 0, s.level, sharpen,
                               s.baseWeight, s.chromaWeight, s.balance, kStageRedByte);
    });
}

int denoiseAnd2X_v5(const unsigned char* const* frames, int count, int frameStride, int width, int height,
                    unsigned char* out, int outStride, const NoiseEstimate& noise, FrameProgressFn progressFn,
                    void* user, int progressStart, int progressEnd, float strength, float sharpen)
{
    // The size test belongs here because the tiles are laid out in input pixels and would not
    // reveal a doubled output size that no int holds.
    if (count != kZoomStageFrames || !stageArgumentsValid(frames, count, width, height, out) ||
        !zoomOutputFits(width, height))
        return 0;
    const Zoom2XSettings s = zoom2XSettings(noise, strength);
    int strides[kMaxStageFrames];
    std::fill_n(strides, count, frameStride);
    const StageTiles tiles = zoom2XStageTiles(width, height);
    if (!countable(tiles))
        return 0;
    // The step is based on the whole grid, including tiles the loop body skips: 1920 x 1080 gives
    // 10 x 8 = 80 tiles of 194 x 138, so a range of 0 to 100 advances by 1.
    StageProgress progress(progressFn, user, progressStart, progressEnd, tiles.count());
    return runStageTiles(static_cast<int>(tiles.count()), progress, [&](int t) {
        const std::int64_t x = tiles.tileX(t), y = tiles.tileY(t);
        if (x < width && y < height)
            tileZoom2X_8u_AC4(frames, strides, width, height, count, static_cast<int>(x), static_cast<int>(y),
                              tiles.tileWidth, tiles.tileHeight, sharpen, out, outStride, s.level, s.baseWeight,
                              s.chromaWeight, s.slots, s.balance, 0, kStageRedByte);
    });
}

}  // namespace kp
