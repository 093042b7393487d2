#pragma once
// Multi-scale block-matching 3-D DCT denoiser of 16-bit signed planes.
//
// Up to four planes of one size (luma first, then chroma in colour use) are
// each decomposed in place into a 16-bit Laplacian pyramid of three levels
// when added. proc() then works from coarse to fine:
//
//   1. dnBaseLayer    denoises the low-pass top (level 3) of every plane;
//   2. dnLayer2       denoises detail level 2 of every plane, matching on
//                     plane 0's low-pass image there, and collapses one level;
//   3. dnLayer1G      the same for level 1 of plane 0 alone;
//   4. chroma         dnChromaLayer1 (colour order, before step 5) or
//                     dnChromaLayer0 (grey order, after step 5): the planes
//                     after the first go through the guided dual-tree complex
//                     wavelet chroma denoiser and are rebuilt;
//   5. dnLayer0G      level 0 of plane 0, then plane 0 is rebuilt and
//                     optionally smoothed by a bilateral grid.
//
// The matched steps walk their level in 128-pixel tiles (overlap 8, margin
// 2); in every tile groups of eight similar 8x8 blocks are found (kd-tree
// search over DCT features on the top level, half-resolution search with
// full-resolution refinement below) and filtered by hard thresholding in a
// 3-D DCT domain with the layer's threshold table times
// planeStrength[plane] x layerStrength[layer]. Tiles run in batches, one
// per worker thread; results are written back and progress is counted in
// walk order, so neither depends on the thread count.
//
// Sample scale: the float work blocks carry sample / 32768.
//
// Lifecycle: construct, addLevel each plane, setup, optionally set
// `progress`, proc once. The planes are borrowed and must outlive the
// object; when proc returns -- completed, cancelled or failed -- every
// plane holds a recomposed image again (a cancelled run leaves the levels
// not yet reached undenoised).
//
// Errors (thrown ints): 4 a fifth plane, or proc without planes or on
// pyramids a previous run consumed; 7 a tile walk refused its set-up or the
// finest step found the luma pyramid at the wrong level; 102 / 103 work
// images; 115 / 116 the chroma wavelet denoiser's set-up / run; -302 block
// matching failed (also a matchTrees entry below 1 or a forest too large
// for the memory, or a gridStep below 1 for the layer matched with it).
#include "zvenhlib/PyramidLap16s.h"
#include "zvutils/zvimg.h"
#include "zvutils/zvlibutils.h"

// Progress of one run, owned by the caller. A kick by k sets current =
// min(total, current + k) (the sum exact, held at INT_MIN below) and then,
// with callback and user set, calls callback(current, total, user); a result
// of 0 cancels the run. Kicks come only from the thread that called proc,
// between parallel regions.
struct DnProgress {
    int span = 0;          // units the running step may add (set by proc)
    int total = 0;
    ProgressCallback callback = nullptr;
    void* user = nullptr;
    int current = 0;
};

class CDenoise3DCT {
public:
    static constexpr int kMaxPlanes = 4;
    static constexpr int kLevels = 3;
    static constexpr int kMinSize = 256;

    // Result codes of the steps and of proc. proc and the block-matched
    // steps give kDone when finished (or with nothing to do); the chroma
    // steps, dnSmoothGrid and dnPlaneWavelet give kProcessed when they ran
    // and kNotRun when they had nothing to do or refused. A cancelled step
    // gives kCancelled, except dnPlaneWavelet, which gives kNotRun. proc
    // takes every result but kCancelled as success.
    static constexpr int kDone = 0;
    static constexpr int kProcessed = 1;
    static constexpr int kNotRun = 0;
    static constexpr int kCancelled = -1;
    static constexpr int kBadSetting = 4;  // setup: a setting it cannot use

    // Thrown codes.
    static constexpr int kBadPlaneCount = 4;
    static constexpr int kTileWalkRefused = 7;
    static constexpr int kChromaSetup = 115;
    static constexpr int kChromaRun = 116;
    static constexpr int kMatchFailed = -302;

    int mode = 1;                          // 2: colour order, else grey order
    int matchTrees[4] = {2, 2, 2, 2};      // per layer; entry 3 serves the top level
    int matchChecks[4] = {32, 32, 32, 32};
    int gridStep[4] = {3, 3, 3, 3};
    float tableLevel = 0.2f;               // scales the chroma wavelet settings
    float layerStrength[4] = {0, 0, 0, 0};
    float planeStrength[4] = {1, 1, 1, 1};
    float thresholdTable[4][64] = {};      // per layer, filled by setup
    float filterGain = 0.0f;
    float lumaSmooth = 0.0f;
    float lumaSmoothStep = 4.0f;
    float chromaSmooth = 0.0f;
    float chromaSmoothStep = 4.0f;
    DnProgress* progress = nullptr;        // never owned

    CDenoise3DCT();
    ~CDenoise3DCT() noexcept(false);
    CDenoise3DCT(const CDenoise3DCT&) = delete;
    CDenoise3DCT& operator=(const CDenoise3DCT&) = delete;

    // Adds a plane and decomposes it in place. Returns 4 with nothing
    // changed when its region is under 256 pixels wide or high or differs in
    // size from plane 0's; else 0. Throws 4 when four planes are held.
    int addLevel(GIMG<short>* plane);
    int planeCount() const { return planeCount_; }
    const CPyramidLap16s* pyramid(int i) const { return i >= 0 && i < planeCount_ ? pyramids_[i] : nullptr; }

    // colour: colour order; layer and plane strengths: 4 values each; level:
    // selects the blend of the threshold anchor tables (0..2); gain: detail
    // boost of the group filters; lumaSmoothing / chromaSmoothing: strengths
    // of the final bilateral-grid smoothing (0 for none), which also set the
    // grids' spatial steps. Returns kDone, or kBadSetting with nothing
    // changed when a strength, the gain or a smoothing is not finite or the
    // level is NaN (an infinite level selects the end anchor like any level
    // outside 0..2).
    int setup(bool colour, const float* layerStrengths, const float* planeStrengths, float level, float gain,
              float lumaSmoothing, float chromaSmoothing);

    // Runs the steps: kDone, or kCancelled when the progress callback asked
    // to stop.
    int proc();

    // The steps (public so that they can be run and checked one by one).
    // Progress: dnBaseLayer and dnLayer2 kick once per tile by
    // (int)(span / tile count); dnLayer1G and dnLayer0G once per pair of
    // tiles in walk order (and once for an odd last tile) by
    // (int)(2 x span / tile count) and (int)(1.88 x span / tile count)
    // (saturated to the int range), and
    // dnLayer0G a last time by (int)(0.1 x span); the chroma steps once per
    // tile by (int)(0.94 x span / tile count).
    // dnBaseLayer .. dnLayer0G: kDone or kCancelled.
    int dnBaseLayer();
    int dnLayer2();
    int dnLayer1G();
    int dnLayer0G();
    // kProcessed; kNotRun with fewer than three planes or pyramids not at
    // the step's level; kCancelled.
    int dnChromaLayer1();
    int dnChromaLayer0();
    // Tiled bilateral-grid smoothing of one plane with range step `strength`
    // and spatial step `step`. The grid's range spans the values the plane
    // actually holds, so no sample is clipped. Cannot be cancelled.
    // kProcessed (a flat plane is left as it is); kNotRun, the plane
    // untouched, for a spatial step below 2 (or NaN).
    int dnSmoothGrid(GIMG<short>* plane, float strength, float step);
    // Tiled one-plane wavelet denoising with strengths a and b, kicking once
    // per tile by (int)(0.47 x span / tile count). kProcessed; kNotRun, the
    // plane untouched, when cancelled. Throws 115 when the wavelet set-up
    // fails.
    int dnPlaneWavelet(GIMG<short>* plane, float a, float b);

private:
    struct MatchedLayer;
    int denoiseMatchedLayer(const MatchedLayer& job);
    int chromaWalk(int level, int waveletLevels, float layerStrengthValue);
    bool kick(int increment);
    void recomposeAll() noexcept;

    int planeCount_ = 0;
    CPyramidLap16s* pyramids_[kMaxPlanes] = {};
};
