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
#include <vector>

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
    // Sizes that hold no block give an empty result.
    void configure(int width, int height, int block, int refStep, int groupSize)
    {
        tileWidth = width;
        tileHeight = height;
        blockSize = block;
        step = refStep;
        K = groupSize;
        const bool fits = width >= block && height >= block && block > 0 && refStep > 0 && groupSize > 0;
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

    int referenceCount() const { return refCols * refRows; }
    int referenceX(int r) const { return step * (r % refCols); }
    int referenceY(int r) const { return step * (r / refCols); }
    int* matchPositions(int r) { return positions.data() + static_cast<std::size_t>(r) * K; }
    const int* matchPositions(int r) const { return positions.data() + static_cast<std::size_t>(r) * K; }
    float* matchDistances(int r) { return distances.data() + static_cast<std::size_t>(r) * K; }
    const float* matchDistances(int r) const { return distances.data() + static_cast<std::size_t>(r) * K; }
};
