#pragma once
// Two-track pyramid of unsigned 16-bit images, at most three reduced levels.
//
// The guide track is the caller's image and copies of it, each smoothed by
// the 3x3 Gaussian (interior only; the one-pixel frame is kept) and
// decimated by 2. The layer track starts with a second image of the caller
// and holds work images of the same sizes for the caller to fill; upLevel
// brings a layer level to the next finer one by guided 2x up-sampling
// (cupsample2x.h, sigma 1024) under the guide of that finer level.
//
// Level i >= 1 is ceil(w / 2) x ceil(h / 2) of level i - 1's region; for an
// odd extent the last column or row of a guide level repeats the one before
// it. Level 0 of both tracks is borrowed and never freed; both level-0 images
// must have one region size. Reduced layer levels start out zero.
//
// One object serves one thread; image allocation failure throws 102, a
// damaged guard row 103 when the level is released.
#include "zvutils/zvimg.h"

class CDetailPyr {
public:
    static constexpr int kMaxLevels = 3;

    int nLevels = -1;                                  // -1: empty
    GIMG<unsigned short>* guides[kMaxLevels + 1] = {};
    GIMG<unsigned short>* layers[kMaxLevels + 1] = {};

    CDetailPyr() = default;
    ~CDetailPyr() noexcept(false);
    CDetailPyr(const CDetailPyr&) = delete;
    CDetailPyr& operator=(const CDetailPyr&) = delete;

    // Builds levels 1..n over the two images; 0 when built, 1 (nothing
    // changed) when n is outside 0..3. Earlier levels are released first.
    int build(GIMG<unsigned short>* guide, GIMG<unsigned short>* layer, int n);
    // Replaces layer level k - 1 by the guided up-sampling of layer level k
    // (k limited to nLevels and to the levels built; nothing for k <= 0 or an
    // unreduced pyramid).
    // Every pixel of level k - 1 is written: where the up-sampler leaves
    // pixels alone (the odd positions of the first row and column, the last
    // three or four rows and columns) they repeat their written neighbours.
    void upLevel(int k);
    // Forgets level 0 and deletes the owned levels; nLevels becomes -1.
    // Throws 103 for a damaged level after all are deleted.
    void release();
};

namespace zvenh {

// Completes a 2x up-sampled map whose written part is the documented one for
// a destination of `dst`'s region and a source of at least half its size:
// the gaps of row 0 and column 0 take their left / upper neighbour, rows and
// columns past the last written ones repeat it. Destinations under 6 pixels
// in either direction are filled from `src` by nearest neighbour instead.
void completeUpsampled(const GIMG<unsigned short>* src, GIMG<unsigned short>* dst);

} // namespace zvenh
