#pragma once
// Block-matching result of one tile: for every reference block, the
// positions and distances of its K most similar blocks. Block matchers fill
// it; the 3-D DCT group filter reads it.
//
// Geometry: a tile of tileWidth x tileHeight holds nx x ny block positions
// (nx = tileWidth - blockSize + 1); position p = y * nx + x names the block
// whose top-left pixel is (x, y). Reference r lies at
// (step * (r % refCols), step * (r / refCols)), references in raster order.
// positions[r * K + k] and distances[r * K + k] hold match k of reference r,
// nearest first.
//
// configure() sets the header and sizes the arrays. Every reference starts
// with K copies of its own position at distance 0: a valid group (the block
// itself) even where a matcher writes nothing.
//
// Positions and the reference count are ints: a tile of more block
// positions than an int can name (nx * ny past INT_MAX, images past 2^31
// pixels) has no result here, like a tile that holds no block.
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/zvp_round.h"

struct BMResult {
    int tileWidth = 0, tileHeight = 0;
    int nx = 0, ny = 0;        // block positions per row, position rows
    int blockSize = 8;
    int step = 4;              // spacing of reference blocks
    int K = 8;                 // matches kept per reference
    int refCols = 0, refRows = 0;
    std::vector<int> positions;
    std::vector<float> distances;

    // Sets the geometry for a tile and initialises both arrays (see above).
    // Sizes that hold no block, or more block positions than an int can
    // name, give an empty result.
    void configure(int width, int height, int block, int refStep, int groupSize)
    {
        tileWidth = width;
        tileHeight = height;
        blockSize = block;
        step = refStep;
        K = groupSize;
        const bool fits = width >= block && height >= block && block > 0 && refStep > 0 && groupSize > 0 &&
                          (std::int64_t{width} - block + 1) * (std::int64_t{height} - block + 1) <=
                              std::numeric_limits<int>::max();
        nx = fits ? width - block + 1 : 0;
        ny = fits ? height - block + 1 : 0;
        refCols = fits ? (width - block) / refStep + 1 : 0;
        refRows = fits ? (height - block) / refStep + 1 : 0;
        positions.assign(static_cast<std::size_t>(referenceCount()) * (K > 0 ? K : 0), 0);
        distances.assign(positions.size(), 0.0f);
        for (int r = 0; r < referenceCount(); ++r)
            for (int k = 0; k < K; ++k)
                positions[static_cast<std::size_t>(r) * K + k] = referenceY(r) * nx + referenceX(r);
    }

    // The fields are public: the count is formed in 64 bits and held to the
    // int range, and a position is asked only of a reference the record has
    // (-1 for any other r, also for a record without references, whose
    // reference columns would divide by zero).
    int referenceCount() const { return zvp::saturate<int>(std::int64_t{refCols} * refRows); }
    int referenceX(int r) const { return isReference(r) ? zvp::saturate<int>(std::int64_t{step} * (r % refCols)) : -1; }
    int referenceY(int r) const { return isReference(r) ? zvp::saturate<int>(std::int64_t{step} * (r / refCols)) : -1; }
    int* matchPositions(int r) { return positions.data() + static_cast<std::size_t>(r) * K; }
    const int* matchPositions(int r) const { return positions.data() + static_cast<std::size_t>(r) * K; }
    float* matchDistances(int r) { return distances.data() + static_cast<std::size_t>(r) * K; }
    const float* matchDistances(int r) const { return distances.data() + static_cast<std::size_t>(r) * K; }

private:
    bool isReference(int r) const { return refCols > 0 && r >= 0 && r < referenceCount(); }
};
