#pragma once
// 16-bit Laplacian pyramid of one signed plane, built in place.
//
// After construction with n levels: level 0 .. n-1 hold detail layers
// L(k) = G(k) - E(G(k+1)) and level n the low-pass image G(n), where G(0) is
// the base plane as it was, G(k+1) = R(G(k)) and level k+1 has half the
// region size of level k (integer division). Level 0 is the caller's plane
// (borrowed and overwritten); levels 1..n are owned.
//
// Integer arithmetic throughout, with the 5x5 kernel W (weights in units of
// 1/16384, the outer product of 0.05 0.25 0.4 0.25 0.05, centre adjusted so
// the weights sum to 16384):
// - R, reduce: replicate the border by two pixels, then at every even
//   position sum W * pixel and shift right by 14 (floor).
// - E, expand: insert the coarse pixels at even positions of a zero image,
//   filter with W and divide by 4096, rounded to nearest (ties to even) and
//   saturated. E attenuates along the far edges, but decomposition and
//   collapse use the same E, so the pyramid inverts exactly.
// Subtraction and addition saturate to 16 bits.
//
// Failures: allocation throws 102, a damaged guard row of a work image 103.
#include "zvutils/zvimg.h"

class CPyramidLap16s {
public:
    static constexpr int kMaxLevels = 8;

    // Decomposes `base` into `levels` levels above it. A request of 8 or more
    // is stored as -1 and builds nothing.
    CPyramidLap16s(GIMG<short>* base, int levels);
    // Deletes the owned levels; the base plane stays with its owner.
    ~CPyramidLap16s() noexcept(false);
    CPyramidLap16s(const CPyramidLap16s&) = delete;
    CPyramidLap16s& operator=(const CPyramidLap16s&) = delete;

    // Number of levels above the base (-1 after a refused request).
    int levelCount() const { return n_; }
    // Level k for 0 <= k <= levelCount(), else null.
    GIMG<short>* level(int k) const;

    // out = E(level j), j = min(levelCount, k); returns j - 1. 0 with nothing
    // done when j <= 0 or out's region size differs from level j-1's. k = 999
    // gives the expansion of the top level.
    int expandLevel(GIMG<short>* out, int k) const;
    // Adds E(top) to level n-1 and drops the top: level n-1 then holds G(n-1).
    // Returns the new level count; 0 when there was nothing to collapse.
    int collapseTop();
    // Moves level k's detail into level k-1 (level k-1 += E(level k), level k
    // = 0), 1 <= k < levelCount; returns levelCount, or 0 for another k. The
    // pyramid still collapses to the same image.
    int foldLevel(int k);

    // coarse = R(fine), then fine -= E(coarse). Throws 102 for a fine
    // region within 4 of INT_MAX, whose padded copy has no int size.
    static void reduce2xLap(GIMG<short>* fine, GIMG<short>* coarse);
    // fine = E(coarse) over fine's whole region.
    static void expand2x(const GIMG<short>* coarse, GIMG<short>* fine);
    // dst += src over dst's region, saturating (the add of the collapse).
    static void addInPlace(GIMG<short>* dst, const GIMG<short>* src);

private:
    int n_ = 0;
    GIMG<short>* base_ = nullptr;
    GIMG<short>* owned_[kMaxLevels] = {};  // slots 1..7, owned
};
