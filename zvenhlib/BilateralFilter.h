#pragma once
// Edge-preserving smoothing of one float image through a bilateral grid.
//
// Every pixel is accumulated into a coarse 3-D grid (column / spatialStep,
// row / spatialStep, guide value / rangeStep); the grid is smoothed with a
// 3x3x3 binomial kernel, normalised by the smoothed pixel counts, optionally
// blended with the grid of the previous call, and read back at every pixel by
// trilinear interpolation at the pixel's position and guide value. With the
// image as its own guide this is a bilateral filter, with another guide a
// joint (cross) bilateral filter. Layout and arithmetic: bilateralgridcore.h.
//
// Usage: setup (cheap when repeated with unchanged values), then filter any
// number of times. One caller thread at a time per object.
#include <cstdint>

#include "zvenhlib/bilateralgridcore.h"
#include "zvutils/zvimg.h"

class CBilateralGrid {
public:
    // Result codes.
    static constexpr int kDone = 0;
    static constexpr int kWrongSize = 2;   // image and guide do not fit the set-up size
    static constexpr int kBadSetup = 5;    // set-up parameters refused
    // The range axis never has more bins than this (guard and border bins included).
    static constexpr int kMaxRangeBins = 250;

    CBilateralGrid();
    // Frees everything; a damaged grid guard word then throws 104 unless an
    // exception is already unwinding.
    ~CBilateralGrid() noexcept(false);
    CBilateralGrid(const CBilateralGrid&) = delete;
    CBilateralGrid& operator=(const CBilateralGrid&) = delete;

    // Sizes the grid for width x height images and guide values in
    // [rangeMin, rangeMax]: cellsX = ceil(width / spatialStep) + 4, the same
    // for y, rangeBins = ceil((rangeMax - rangeMin) / rangeStep) + 4. Returns
    // kBadSetup with nothing changed when spatialStep < 2, the size is not
    // positive, the range is reversed, not finite or has a non-positive step,
    // or the range would need more than kMaxRangeBins bins; otherwise kDone.
    // Reallocates only when a dimension, the temporal flag or the image size
    // changes; every call starts a new temporal sequence.
    // Throws zvenh::kGridAlloc (1) when memory cannot be had, 104 when the
    // release of the old grids finds a damaged guard word.
    int setup(int width, int height, int spatialStep, int temporal, float rangeMin, float rangeMax,
              float rangeStep);

    // Filters image in place over its region, taking every pixel's range
    // coordinate from guide (which may be image itself). Both regions must be
    // the set-up size and image's full size must equal it too, else
    // kWrongSize with nothing changed (also before a successful setup).
    // With temporal set, every call after the first since setup blends its
    // normalised grid with the previous one: previous * w + current * (1 - w),
    // w = temporalWeight clamped to [0, 1].
    int filter(IMG<float, 1>* image, const IMG<float, 1>* guide, float temporalWeight);

    // Frees the grids and work buffers (checking every guard word, freeing all
    // of them, then throwing 104 when one was damaged); the dimensions keep
    // their values, and the next setup allocates again.
    void release();

    int cellsX() const { return shape_.cellsX; }
    int cellsY() const { return shape_.cellsY; }
    int rangeBins() const { return shape_.rangeBins; }
    // The normalised (and blended) grid of the last filter call; null before setup.
    const float* normalisedGrid() const { return valueGrid_; }

private:
    void allocate();
    bool allocated() const;
    bool releaseAll();  // false when a guard word was damaged
    int buildGrid(const IMG<float, 1>* image, const IMG<float, 1>* guide);
    int interpGrid(IMG<float, 1>* image, const IMG<float, 1>* guide);

    zvenh::GridShape shape_;
    float* weightGrid_ = nullptr;
    float* valueGrid_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    zvenh::GridMapping mapping_;
    float* scratchGrid_ = nullptr;
    int temporal_ = 0;
    float* previousGrid_ = nullptr;
    void* sliceColumns_ = nullptr;  // column table of the slicing
    int firstCall_ = 1;
};
