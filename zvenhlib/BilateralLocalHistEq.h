#pragma once
// Local histogram equalisation through a bilateral grid whose range axis is
// the image value itself.
//
// Every cell of a coarse spatial grid collects a histogram of the values of
// its pixels; each histogram is contrast-limited, blended with a flat one
// (amount), and the grid of histograms is smoothed with the bilateral grid's
// passes (bilateralgridcore.h). Each cell's histogram then becomes a weighted
// cumulative mapping from value to output level,
//   outLow + (1 - outLow) x outScale x (weighted count up to the value) / (weighted total),
// and every pixel is mapped through the trilinear interpolation of the
// mappings at its position and value. The transfer weight of a bin raises
// (midGain > 0) or lowers (midGain < 0) the contrast near midPosition.
//
// Values outside [rangeMin, rangeMax] are read at the nearest end of the
// mapping, so they come out at the bottom or top output level.
#include <cstdint>

#include "zvenhlib/bilateralgridcore.h"
#include "zvutils/zvimg.h"

class CBilateralLocalHistEq {
public:
    static constexpr int kDone = 0;
    static constexpr int kWrongSize = 2;
    static constexpr int kBadSetup = 5;
    // Bins are indexed through 8 bits.
    static constexpr int kMaxRangeBins = 256;

    CBilateralLocalHistEq() = default;
    // Frees everything; a damaged grid guard word throws 104 unless an
    // exception is already unwinding.
    ~CBilateralLocalHistEq() noexcept(false);
    CBilateralLocalHistEq(const CBilateralLocalHistEq&) = delete;
    CBilateralLocalHistEq& operator=(const CBilateralLocalHistEq&) = delete;

    // Sizes the grid (cells as the bilateral grid's, bins ceil((rangeMax -
    // rangeMin) / rangeStep) + 4) and stores the mapping parameters. Returns
    // kBadSetup with nothing changed when spatialStep < 2, the size is not
    // positive, the range is unusable, more than kMaxRangeBins bins would be
    // needed, outScale is not positive or outLow is not below 1. Reallocates
    // only on a change of a dimension, the temporal flag or the size; every
    // call starts a new temporal sequence. Throws 1 when a grid cannot be
    // allocated, 104 when releasing the old grids finds a damaged guard.
    int setup(int width, int height, int spatialStep, int temporal, float rangeMin, float rangeMax,
              float rangeStep, float outLow, float outScale, float midGain, float midPosition);

    // Equalises image's region in place. amount (clamped to 0..1) is the share
    // of each local histogram against a flat one; temporalWeight the share of
    // the previous call's mapping (temporal set-ups only); clipLimit limits
    // the contrast (1 leaves a histogram whose peak is above the clip level as
    // it is) and is kept until the next call. Returns kWrongSize with nothing
    // changed when the image's full size or its region differs from the set-up
    // size (also before setup), else kDone.
    int filter(IMG<float, 1>* image, float amount, float temporalWeight, float clipLimit);

    // The transfer weight of a bin under the current parameters.
    float transferWeight(int bin) const;

    // Frees the grids (checking every guard, throwing 104 afterwards when one
    // was damaged); the dimensions keep their values.
    void release();

    int cellsX() const { return shape_.cellsX; }
    int cellsY() const { return shape_.cellsY; }
    int rangeBins() const { return shape_.rangeBins; }
    // The cells' mappings after the last filter call (null before setup).
    const float* mappingGrid() const { return histGrid_; }

    // Fixed shape constants of the transfer weight and of the clip level.
    static constexpr float kMidWidth = 0.3f;
    static constexpr float kClipScale = 12.0f;

private:
    void allocate();
    bool releaseAll();
    void buildGrid(const IMG<float, 1>* image, float amount);
    void interpGrid(IMG<float, 1>* image) const;

    zvenh::GridShape shape_;
    float* histGrid_ = nullptr;
    float* scratchGrid_ = nullptr;
    float* previousGrid_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    float rangeMin_ = 0.0f;
    float rangeMax_ = 0.0f;
    int spatialStep_ = 2;
    float rangeStep_ = 1.0f;
    float clipLimit_ = 1.0f;
    float midGain_ = 0.0f;
    float midPosition_ = 0.5f;
    float outLow_ = 0.05f;
    float outScale_ = 0.95f;
    int temporal_ = 0;
    int firstCall_ = 1;
};
