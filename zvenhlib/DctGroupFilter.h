#pragma once
// Collaborative filtering of one float tile in a 3-D DCT domain.
//
// For every reference block of a BMResult the eight matched 8x8 blocks are
// stacked into a group (read from an unfiltered copy of the tile), the group
// goes through the orthonormal 3-D DCT (nDCT8x8x8), coefficients with
// |c| < threshold are set to 0 (one 8x8 threshold table, scaled by the
// strength, serves all eight group-axis frequencies), the surviving detail
// can be boosted by `gain`, and the inverse transform's blocks are added back
// with weight 1 / (N + 1), N the number of kept coefficients. Each pixel is
// finally its weighted mean; a prior of weight 1e-7 on the input value
// makes pixels that no group covers return to their input.
//
// A group whose coefficients all fall under their thresholds keeps its DC
// (N = 1), so flat areas keep their level instead of being pulled toward 0.
//
// Usage: setup once per table and tile size, then filter tiles of exactly
// that size with match sets built for it. One object serves one thread at a
// time (the group buffer is its state).
#include <vector>

#include "zvenhlib/BMResult.h"
#include "zvutils/zvimg.h"

class CDctGroupFilter {
public:
    static constexpr int kDone = 0;
    static constexpr int kWrongTileSize = 4;
    static constexpr int kGroupBufferAlloc = 1;  // thrown by setup

    int tileWidth = 0, tileHeight = 0;
    int positionsPerRow = 0, positionRows = 0;
    int blockSize = 8;
    int referenceStep = 0;
    int groupSize = 8;
    float priorWeight = 1e-7f;
    float thresholdScale = 0.0f;
    float reserved = 0.0f;
    float gain = 0.0f;
    float gainCap = 1.25f;

    CDctGroupFilter() = default;
    ~CDctGroupFilter();
    CDctGroupFilter(const CDctGroupFilter&) = delete;
    CDctGroupFilter& operator=(const CDctGroupFilter&) = delete;

    // Takes the tile geometry from `header`, copies the 64 thresholds
    // (index 8r + c: vertical frequency r, horizontal c) and the gain. 0 when
    // the header's block or group size is not 8 or its tile has a negative
    // side (the filter is then unusable), else 1. Throws kGroupBufferAlloc
    // when the group buffer cannot be had.
    int setup(const BMResult& header, const float* table, float gainValue, float reservedValue);

    // Filters the tile in place with thresholds table * strength. kWrongTileSize
    // with the tile untouched when its region is not the set-up size (or setup
    // failed), or the record is not one of this tile: another positions per
    // row or group size, arrays shorter than its references, a position that
    // is no block of the tile. Else kDone.
    int filter(GIMG<float>* tile, const BMResult& matches, float strength);

    // thresholdScale = scale; scaled table = base table * scale.
    void setThresholdScale(float scale);

private:
    void releaseBuffers();
    // Thresholds, boosts and transforms one gathered group; returns its
    // aggregation weight.
    float shrinkGroup();
    // Whether the record describes this tile (positions per row, group size,
    // a reference count its arrays hold) with every position a block of it.
    bool matchesFit(const BMResult& matches) const;

    std::vector<float> baseTable_;    // 64
    std::vector<float> scaledTable_;  // 512: the scaled 64 repeated for each group-axis frequency
    float* group_ = nullptr;          // 512, aligned
};
