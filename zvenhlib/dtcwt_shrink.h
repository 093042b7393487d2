#pragma once
// Building blocks of the dual-tree wavelet shrinkage denoisers: running plane
// and orientation tasks in parallel, moving planes in and out of a transform,
// and the per-pixel gain arithmetic on subband-sized work images.
#include "zvenhlib/cdtcwt2d.h"
#include "zvenhlib/omp_tasks.h"

namespace zvenh::dtcwt {

inline constexpr int kOrientations = 6;
// The most levels a shrinkage denoiser accepts: its threshold rows end at level 5.
inline constexpr int kMaxDenoiseLevels = kThresholdLevels;

using zvenh::parallelTasks;

// True when planes of one size should be transformed one task per plane
// (small planes); large planes are transformed one after the other, each
// using every thread inside its passes.
bool planesInParallel(int width, int height);

// True when a plane of width x height fills at least half of the transform in
// both directions, as its load requires.
bool planeFits(CDTCWT2d& transform, int width, int height);

// Loads the plane's region (size[0] x size[1]) into the transform
// and runs the forward transform. Throws 102 when the transform's work
// memory cannot be had (the only way a stage of a valid transform fails).
void loadForward(CDTCWT2d& transform, const IMG<float, 1>& plane, const int size[2]);
// Inverse transform and store into the plane's region.
void inverseStore(CDTCWT2d& transform, IMG<float, 1>& plane, const int size[2]);

// Inner width and height of the subbands of `level`.
int subbandWidth(CDTCWT2d& transform, int level);
int subbandHeight(CDTCWT2d& transform, int level);

// Multiplies the real and the imaginary band of (level, orientation) by gain.
void applyGain(CDTCWT2d& transform, int level, int orientation, const GIMG<float>& gain);

// v = (v - k) * r over the image.
void subtractScale(GIMG<float>& v, float k, float r);
// v = lo where v < lo, hi where v > hi.
void clampImage(GIMG<float>& v, float lo, float hi);
// v = other wherever other > v (strictly).
void takeLarger(GIMG<float>& v, const GIMG<float>& other);

}  // namespace zvenh::dtcwt

namespace zvenh::dtcwt {

// The transforms of a shrinkage denoiser: up to four, all of one plane size
// and level count, kept across calls.
class TransformSet {
public:
    static constexpr int kMaxTransforms = 4;

    TransformSet() = default;
    // Frees every transform; the first damaged guard throws after all are
    // freed, unless an exception is unwinding.
    ~TransformSet() noexcept(false);
    TransformSet(const TransformSet&) = delete;
    TransformSet& operator=(const TransformSet&) = delete;

    // Makes transforms i with needed[i] exist for width x height and levels.
    // Those that already exist for that size are kept; on a size or level
    // change every transform is replaced. 0; 4 with nothing changed for more
    // levels than the threshold rows cover; 9 with every transform freed and
    // the size zeroed when one cannot be allocated. Throws 5 for a level count
    // outside 0..7.
    int setup(int width, int height, int levels, const bool needed[kMaxTransforms]);

    CDTCWT2d* operator[](int i) { return transforms_[i]; }
    // True when the transforms exist and planes of the set-up size can be loaded.
    bool ready(const bool needed[kMaxTransforms]);
    int width() const { return width_; }
    int height() const { return height_; }
    int levels() const { return levels_; }

private:
    void release();

    int width_ = 0, height_ = 0, levels_ = 0;
    CDTCWT2d* transforms_[kMaxTransforms] = {};
};

// True when every plane is present and its region is width x height.
bool planesOfSize(const IMG<float, 1>* const planes[], int count, int width, int height);

}  // namespace zvenh::dtcwt
