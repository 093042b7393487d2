#pragma once
// Tilings and kernel settings of the denoise, enhance and 2x stages
// (denoise_zoom_stages.h), kept apart so that they can be checked alone.
//
// Kernel settings follow the window's noise: comb = Y + (Cb + Cr) / 2 (in
// single precision) scaled by the caller's strength. A stronger setting
// also keeps more candidates per pixel (the slot count).
#include <cstdint>

#include "kplib/src/window_noise.h"

namespace kp {

// --- windows ------------------------------------------------------------------

// Room for the frame pointers of one window.
inline constexpr int kMaxStageFrames = 9;
// The 2x kernels take seven frames around frame 3.
inline constexpr int kZoomStageFrames = 7;
// The same-size kernels take 3, 5, 7 or 9 frames around the middle one.
inline bool isEnhanceWindow(int count) { return count >= 3 && count <= kMaxStageFrames && count % 2 == 1; }
// Frames, output and every frame pointer present, a positive size.
bool stageArgumentsValid(const unsigned char* const* frames, int count, int width, int height,
                         const unsigned char* out);

// --- tilings ----------------------------------------------------------------

// Tiles of the parallel members: tile i lies at ((i mod across) x
// tileWidth, (i / across) x tileHeight). Tiles do not overlap; the
// adapters read their own margins and clip a tile to the frame, so tiles
// starting outside it are skipped. At least 2 x 2 tiles, so that four run
// at once even on small frames; tile sizes are even. The count and the
// positions are 64-bit: a grid over sizes near the int range has more tiles
// than an int counts, and its last tiles start past the int range (they lie
// outside the frame).
struct StageTiles {
    int across = 0, down = 0;
    int tileWidth = 0, tileHeight = 0;
    std::int64_t count() const { return std::int64_t{across} * down; }
    std::int64_t tileX(std::int64_t i) const { return i % across * tileWidth; }
    std::int64_t tileY(std::int64_t i) const { return i / across * tileHeight; }
};
// Tiles of about 96 x 96 pixels.
StageTiles enhanceStageTiles(int width, int height);
// Tiles of about 192 x 128 input pixels (four times that at the output).
StageTiles zoom2XStageTiles(int width, int height);

// Block walks of the sequential members (TileGrid of tile_grid.h): blocks
// of blockWidth x blockHeight overlapping by overlapX, overlapY on each
// side. across x down only sets the progress step; the walk itself may
// visit more blocks. Block sizes are even, so that every block starts on an
// even row and column.
struct StageWalk {
    int across = 0, down = 0;
    int blockWidth = 0, blockHeight = 0;
    int overlapX = 0, overlapY = 0;
    // across x down in 64 bits (it passes the int range for sizes near it).
    std::int64_t count() const { return std::int64_t{across} * down; }
};
// Overlap 4 (count / 2) + 12, the margin the enhance tile adapter reads too.
// A window the same-size members refuse (a count other than 3, 5, 7 or 9)
// has no walk: every field 0, which TileGrid::init refuses.
StageWalk enhanceSmoothWalk(int width, int height, int count);
StageWalk zoom2XSmoothWalk(int width, int height);
StageWalk fuse9Walk(int width, int height);

// --- kernel settings ----------------------------------------------------------

// Progress added per tile: max(1, (progressEnd - progressStart) / tiles).
int stageProgressStep(int progressStart, int progressEnd, std::int64_t tiles);

float combinedNoise(const NoiseEstimate& noise);
// 2 below strength 0.5, 3 below 1.5, else 4.
int stageSlotCount(float strength);

// Same-size kernels: level max(4, strength x comb), base weight
// 0.5 / (slots + 1), chroma weight 1, balance 0.62; slots {o, o}.
struct EnhanceSettings {
    int slots[2];
    float level, baseWeight, chromaWeight, balance;
};
EnhanceSettings enhanceSettings(const NoiseEstimate& noise, float strength);

// 2x kernels, one value per phase (00, 10, 01, 11): level strength x comb
// for phase 00 and max(comb, 4, strength x comb) for the three others,
// base weight 1/255, chroma weight 1, balance 0.62; slots {o, o}.
struct Zoom2XSettings {
    int slots[2];
    float level[4], baseWeight[4], chromaWeight[4], balance[4];
};
Zoom2XSettings zoom2XSettings(const NoiseEstimate& noise, float strength);

}  // namespace kp
