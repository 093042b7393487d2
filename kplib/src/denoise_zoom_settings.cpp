/*
 * Derives tile grids and block walks from a frame size, and kernel settings from a noise estimate
 * and a strength. The public tilings and walks are presets over two helpers that first choose a
 * count per axis and then compute the side from that count, so this order matters. Both settings
 * functions share one slot rule and one noise sum, which keeps the same-size and 2x kernels in
 * step. Nothing is stored between calls.
 */
#include "kplib/src/denoise_zoom_settings.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace kp {
namespace {

int upToEven(int v) { return v + (v & 1); }

// The tile (block) size along one axis: total / count + extra, at most the
// total, raised to even.
int tileSide(int total, int count, int extra) { return upToEven(std::min(total, total / count + extra)); }

StageTiles parallelTiles(int width, int height, int perTileX, int perTileY, int extra)
{
    StageTiles t;
    t.across = std::max(2, width / perTileX);
    t.down = std::max(2, height / perTileY);
    // The division rounds down, so the extra makes the tiles reach the far edge: width 1000 gives
    // 10 tiles of 100 + 1, raised to 102, which span 1020.
    t.tileWidth = tileSide(width, t.across, extra);
    t.tileHeight = tileSide(height, t.down, extra);
    return t;
}

StageWalk walk(int width, int height, int perBlockX, int perBlockY, int extraX, int extraY, int overlapX,
               int overlapY)
{
    StageWalk w;
    w.across = std::max(1, width / perBlockX);
    w.down = std::max(1, height / perBlockY);
    // The callers' extra is twice the overlap plus 1, so the cores span the axis unless its own
    // size caps the block: width 1920 with 5 frames gives 34 blocks of 56 + 41, raised to 98, with
    // cores of 58.
    w.blockWidth = tileSide(width, w.across, extraX);
    w.blockHeight = tileSide(height, w.down, extraY);
    w.overlapX = overlapX;
    w.overlapY = overlapY;
    return w;
}

}  // namespace

bool stageArgumentsValid(const unsigned char* const* frames, int count, int width, int height,
                         const unsigned char* out)
{
    if (frames == nullptr || out == nullptr || width <= 0 || height <= 0 || count < 1 || count > kMaxStageFrames)
        return false;
    // Runs after the count check, which bounds how many pointers are read.
    return std::all_of(frames, frames + count, [](const unsigned char* f) { return f != nullptr; });
}

StageTiles enhanceStageTiles(int width, int height) { return parallelTiles(width, height, 96, 96, 1); }

StageTiles zoom2XStageTiles(int width, int height) { return parallelTiles(width, height, 192, 128, 2); }

StageWalk enhanceSmoothWalk(int width, int height, int count)
{
    // Beyond the windows the stages take the margin overflows at the ends of
    // the int range, and from 19 frames on leaves no core between the
    // overlaps (19 divided the width by a core of 0).
    if (!isEnhanceWindow(count))
        return StageWalk{};
    const int margin = 4 * (count / 2) + 12;
    const int core = 96 - 2 * margin;
    return walk(width, height, core, core, 2 * margin + 1, 2 * margin + 1, margin, margin);
}

StageWalk zoom2XSmoothWalk(int width, int height) { return walk(width, height, 140, 76, 53, 53, 26, 26); }

StageWalk fuse9Walk(int width, int height) { return walk(width, height, 180, 104, 77, 153, 38, 76); }

int stageProgressStep(int progressStart, int progressEnd, std::int64_t tiles)
{
    const std::int64_t span = std::int64_t{progressEnd} - progressStart;
    // A range of 0 to 100 over 220 tiles divides to 0 and is raised to 1; an empty walk counts as
    // one tile, which avoids dividing by zero.
    return static_cast<int>(std::clamp<std::int64_t>(span / std::max<std::int64_t>(1, tiles), 1, INT_MAX));
}

float combinedNoise(const NoiseEstimate& noise) { return noise.y + (noise.cb + noise.cr) * 0.5f; }

int stageSlotCount(float strength) { return strength < 0.5f ? 2 : (strength < 1.5f ? 3 : 4); }

EnhanceSettings enhanceSettings(const NoiseEstimate& noise, float strength)
{
    const int o = stageSlotCount(strength);
    EnhanceSettings s;
    s.slots[0] = s.slots[1] = o;
    s.level = std::max(4.0f, strength * combinedNoise(noise));
    s.baseWeight = 0.5f / static_cast<float>(o + 1);
    s.chromaWeight = 1.0f;
    s.balance = 0.62f;
    return s;
}

Zoom2XSettings zoom2XSettings(const NoiseEstimate& noise, float strength)
{
    const int o = stageSlotCount(strength);
    const float comb = combinedNoise(noise);
    const float product = strength * comb;
    // With comb 9 and strength 0.4 the product is 3.6: phase 00 takes 3.6, the others 9.
    const float raised = std::max(comb, std::max(4.0f, product));
    Zoom2XSettings s;
    s.slots[0] = s.slots[1] = o;
    // Phase 00 lies on the source samples and keeps the plain product.
    s.level[0] = product;
    for (int p = 1; p < 4; ++p)
        s.level[p] = raised;
    std::fill_n(s.baseWeight, 4, 0.003921569f);
    std::fill_n(s.chromaWeight, 4, 1.0f);
    std::fill_n(s.balance, 4, 0.62f);
    return s;
}

}  // namespace kp
