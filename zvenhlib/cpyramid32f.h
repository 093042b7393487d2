#pragma once
// Gaussian or Laplacian pyramid of a one-channel float image, 1 to 7 reduced
// levels. The base is the input padded (last column and row repeated) to a
// multiple of 2^levels, so every level halves exactly.
#include <memory>

#include "zvutils/zvimg.h"

class CPyramid32f {
public:
    CPyramid32f() = default;
    ~CPyramid32f() noexcept(false);
    CPyramid32f(const CPyramid32f&) = delete;
    CPyramid32f& operator=(const CPyramid32f&) = delete;

    // Returns 0, or 4 (nothing changed) for a level count outside 1..7 or a
    // region whose padded size leaves the int range. A region side of 0 or
    // less gives levels without pixels along it.
    // Level images are reused while the padded size, count and kind stay.
    int build(const GIMG<float>* src, int levels, bool laplacian);
    // Turns a Laplacian pyramid back into Gaussian levels, then copies level 0
    // into dst over the smaller of the two sizes (nothing for a destination
    // region of a side of 0 or less). Returns 0. A count in
    // `levels` above the levels the pyramid holds collapses those it holds.
    int collapse(GIMG<float>* dst);
    // dst = the Laplacian band of level index of a Gaussian pyramid; level
    // index is left holding the expansion of level index + 1. Returns 0; 4 on
    // a Laplacian pyramid or an index outside 0..levels-1 or without a held
    // level index + 1; 2 when dst's size differs from the level's (nothing
    // written).
    int getDetail(int index, GIMG<float>* dst);
    // Makes the level images for the stored level count without building
    // anything: level k is (width >> k) x (height >> k), no padding, cleared
    // to 0. Levels held before are replaced. Returns 1; 4 (nothing changed)
    // when the smallest level would have no pixels. Throws 102 when a level
    // cannot be allocated. (The reduce and expand need no work buffers.)
    int allocate(int width, int height);

    bool laplacian = false;
    int levels = 0;
    // Level k; null for a level not held (also for k outside 0..7).
    GIMG<float>* level(int k) const { return k >= 0 && k < 8 ? level_[k].get() : nullptr; }

private:
    // Reduced levels held: the last k with levels 0..k all present (-1 for
    // none). `levels` is a public field and may say more.
    int heldLevels() const;

    std::unique_ptr<GIMG<float>> level_[8];
};
