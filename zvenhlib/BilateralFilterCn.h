#pragma once
// Edge-preserving smoothing of one to eight float planes with one shared
// guide through bilateral grids that share one weight grid: every plane is
// smoothed with exactly the same weights. Same grid layout, sizing, smoothing
// and slicing as CBilateralGrid (bilateralgridcore.h), without its cap of 250
// range bins and without temporal blending.
//
// Usage: setup once (cheap when repeated with unchanged values), then filter
// any number of plane sets and guides of the set-up size. One caller thread
// at a time per object.
#include <cstdint>

#include "zvenhlib/bilateralgridcore.h"
#include "zvutils/zvimg.h"

class CBilateralGridCn {
public:
    // Result codes.
    static constexpr int kDone = 0;
    static constexpr int kWrongSize = 2;  // a plane or the guide does not fit the set-up size
    static constexpr int kBadSetup = 5;   // set-up parameters refused
    static constexpr int kMaxChannels = 8;

    CBilateralGridCn();
    // Frees everything; a damaged grid guard word then throws 104 unless an
    // exception is already unwinding.
    ~CBilateralGridCn() noexcept(false);
    CBilateralGridCn(const CBilateralGridCn&) = delete;
    CBilateralGridCn& operator=(const CBilateralGridCn&) = delete;

    // Sizes the grids for `channels` planes of width x height and guide values
    // in [rangeMin, rangeMax] (dimensions as CBilateralGrid::setup, range bins
    // up to zvenh::kMaxGridBins). Returns kBadSetup with nothing changed when
    // channels is outside 1..8, spatialStep < 2, the size is not positive, or
    // the range is reversed, not finite, has a non-positive step or needs
    // more bins than that; otherwise kDone.
    // Reallocates only when a dimension, the channel count or the image size
    // changes. Throws zvenh::kGridAlloc (1) when memory cannot be had, 104
    // when the release of the old grids finds a damaged guard word.
    int setup(int channels, int width, int height, int spatialStep, float rangeMin, float rangeMax,
              float rangeStep);

    // Filters planes[0 .. channels-1] in place, each pixel's range coordinate
    // taken from guide (which may be one of the planes). Every plane's full
    // size and region, and the guide's region, must be the set-up size, else
    // kWrongSize with nothing changed (also before a successful setup).
    int filter(IMG<float, 1>** planes, const IMG<float, 1>* guide);

    // Frees the grids and work buffers (checking every guard word, freeing all
    // of them, then throwing 104 when one was damaged).
    void release();

    int channels() const { return channels_; }
    int cellsX() const { return shape_.cellsX; }
    int cellsY() const { return shape_.cellsY; }
    int rangeBins() const { return shape_.rangeBins; }
    // The normalised grid of channel k after the last filter call, or null.
    const float* channelGrid(int k) const { return k >= 0 && k < kMaxChannels ? channelGrids_[k] : nullptr; }

private:
    void allocate();
    bool allocated() const;
    bool releaseAll();  // false when a guard word was damaged
    int buildGrid(IMG<float, 1>** planes, const IMG<float, 1>* guide);
    int interpGrid(IMG<float, 1>** planes, const IMG<float, 1>* guide);

    zvenh::GridShape shape_;
    float* weightGrid_ = nullptr;
    float* channelGrids_[kMaxChannels] = {};
    int channels_ = 0;
    int width_ = 0;
    int height_ = 0;
    zvenh::GridMapping mapping_;
    float* scratchGrid_ = nullptr;
    void* sliceColumns_ = nullptr;  // column table of the slicing
};
