#pragma once
// Block matching by approximate nearest-neighbour search.
//
// CImBMAnn describes every block position of a float tile by 16 values, the
// orthonormal 4x4 DCT of the block reduced to 4x4 (8x8 blocks: means of
// 2x2 cells; 4x4 blocks: the pixels), with the DC times `dcScale`. The
// features go into a randomized kd-tree forest (FLANN, `trees` trees,
// squared L2), and the K nearest features of every reference block are
// written into a BMResult. `checks` bounds the leaves one search examines;
// a negative value asks for an exact search.
//
// halfResBlockMatch matches a 2x2-averaged copy of the tile with 4x4 blocks,
// then refines each half-resolution match to the four full-resolution
// positions under it, ranked by the sum of squared differences of the 8x8
// blocks.
//
// Reproducibility: index construction draws its random choices from a
// generator of the constructing thread, seeded afresh for every index, so
// equal tiles give equal matches on any thread and concurrent matchers share
// no state. One object serves one thread at a time.
#include <cstdint>
#include <vector>

#include "zvenhlib/BMResult.h"
#include "zvutils/zvimg.h"

class CImBMAnn {
public:
    // trees and checks of the search, DC scale of the features.
    CImBMAnn(int trees, int checks, float dcScale);
    CImBMAnn(const CImBMAnn&) = delete;
    CImBMAnn& operator=(const CImBMAnn&) = delete;

    // Fills result's positions and distances for the tile (result's header
    // describes the tile: block size 8 or 4, step, K). 0 with nothing written
    // for a forest that does not fit (forestFits), another block size, a header
    // that does not fit the tile's region or names more block positions than
    // an int can, or fewer block positions than K; else 1.
    int proc(const GIMG<float>* tile, BMResult* result);

    // Features of every block position of the cached geometry (8x8 blocks of
    // a tile / 4x4 blocks of an image) into features().
    void computeFeatures(const GIMG<float>* tile);
    void computeFeatures4x4(const GIMG<float>* image);
    // Sizes the feature arrays for the cached geometry.
    void allocFeatures();

    const std::vector<float>& features() const { return features_; }

    static constexpr int kFeatureSize = 16;
    // Every tree holds every block position (two nodes and an index each)
    // besides a pool block of its own: a forest of `trees` over `positions`
    // block positions is refused, as an allocation that cannot be made,
    // when it would not fit the machine's memory. No tree at all finds
    // nothing.
    static constexpr std::uint64_t kForestBytesPerPosition = 96;
    static constexpr std::uint64_t kForestBytesPerTree = 8192;
    static bool forestFits(int trees, long long positions);

private:
    bool setGeometry(const BMResult& r);

    int trees_;
    int checks_;
    float dcScale_;
    int nx_ = 0, ny_ = 0, blockSize_ = 0, step_ = 0;
    std::vector<float> features_;           // 16 per block position, row-major by position
    std::vector<float> referenceFeatures_;  // 16 per reference block
};

// Settings of the half-resolution matcher.
struct BMParams {
    int unused = 2;
    int trees = 2;
    int checks = 24;
    int neighbours = 8;  // half-resolution matches refined per reference
};

// Matches an 8x8-block, step-4, K-8 result by half-resolution search and
// full-resolution refinement. 0 with the result untouched when its header is
// not 8 / 8 / 4, does not fit the tile, or the half-resolution reference grid
// differs from the result's, or for parameters the half-resolution search
// cannot serve (a forest that does not fit, fewer than 1 or more neighbours
// than half-resolution block positions: refused before anything is sized for
// them); else 1.
int halfResBlockMatch(const BMParams& params, const GIMG<float>* tile, BMResult* result);

// dst(x, y) = 0.25 * (((s(2x, 2y) + s(2x+1, 2y)) + s(2x, 2y+1)) + s(2x+1, 2y+1))
// over dst's region. Returns 1.
int downsample2x2(const GIMG<float>* src, GIMG<float>* dst);
