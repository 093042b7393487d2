#pragma once
// Mask pyramid: a region's colour planes, protect map and alpha map at up to
// six resolutions, each level half the size of the one before (odd sizes
// rounded up).
//
// Level 0 of every group is the caller's image and is not owned; levels
// 1..nLevels are created by build() and owned. Colour planes are low-passed
// with the 3x3 Gaussian before they are sampled; protect and alpha maps are
// sampled without filtering (a level-k pixel is the top-left pixel of its 2x2
// block one level finer), so protect maps keep their 0/255 values and alpha
// keeps its targets. upLevel() brings the alpha of a level back to the next
// finer level by guided up-sampling.
#include "zvutils/zvimg.h"

// The solve, the tiles and the bilateral filter address the three colour
// planes of a level with one row step. Planes that came from different
// allocators (possible when memory runs short) do not share it: throws
// zvcode::kImageAlloc then, as if the last plane could not be had.
void requireOneRowStep(const GIMG<unsigned char>* const planes[3]);

class MaskPyr {
public:
    static constexpr int kMaxLevels = 6;

    int nLevels = -1;  // coarsest level built, -1 when empty
    GIMG<unsigned char>* red[kMaxLevels] = {};
    GIMG<unsigned char>* green[kMaxLevels] = {};
    GIMG<unsigned char>* blue[kMaxLevels] = {};
    GIMG<unsigned char>* protect[kMaxLevels] = {};
    GIMG<unsigned char>* alpha[kMaxLevels] = {};

    MaskPyr() = default;
    ~MaskPyr() noexcept(false);
    MaskPyr(const MaskPyr&) = delete;
    MaskPyr& operator=(const MaskPyr&) = delete;

    // Builds levels 1..n from the level-0 images (planes: red, green, blue).
    // Returns 1, changing nothing, when n is outside 0..5; else 0. Throws 102
    // when a level cannot be allocated (levels made so far stay owned).
    int build(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protectMap,
              GIMG<unsigned char>* alphaMap, int n);

    // Up-samples the alpha of level min(n, nLevels) into the level below,
    // guided by that level's colour planes (scale 9). Unknown pixels of the
    // finer level that the up-sampler leaves unwritten at the edges are filled
    // by replicating their written neighbours. n <= 0 does nothing. A public
    // nLevels beyond the levels held counts as the coarsest level held.
    void upLevel(int n);

    // Colour planes of a level, in the order red, green, blue; null pointers
    // for a level outside 0..kMaxLevels - 1.
    void planesAt(int level, GIMG<unsigned char>* out[3]) const
    {
        const bool held = level >= 0 && level < kMaxLevels;
        out[0] = held ? red[level] : nullptr;
        out[1] = held ? green[level] : nullptr;
        out[2] = held ? blue[level] : nullptr;
    }

private:
    void clear();
};

// Fills the pixels of `map` whose `protect` byte is 0 in the parts of the
// frame a guided 2x up-sampling from a source of srcWidth x srcHeight leaves
// unwritten: row 0 at odd columns and column 0 at odd rows take the pixel
// below or to the right of them, rows and columns beyond the last written
// ones repeat it.
void fillUnsampledEdges(GIMG<unsigned char>* map, const GIMG<unsigned char>* protect, int srcWidth, int srcHeight);
