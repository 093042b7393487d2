/*
 * Provides the steps of a wavelet shrinkage pass. TransformSet owns the transforms: setup builds
 * the missing ones and ready confirms that planes can be loaded. loadForward then fills one
 * transform with a plane, applyGain scales its subbands in place, and inverseStore turns them back
 * into the plane, so for one transform the calls must come in that order. The remaining helpers do
 * the arithmetic on work images. Failures travel as int codes, thrown or returned.
 */
#include "zvenhlib/dtcwt_shrink.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "zvutils/zvimg.h"

namespace zvenh::dtcwt {

bool planesInParallel(int width, int height)
{
    // The limit is exclusive: 1024 x 1023 runs one task per plane, 1024 x 1024 does not.
    return static_cast<long>(width) * height < 1024L * 1024L;
}

bool planeFits(CDTCWT2d& transform, int width, int height)
{
    const CDTCWTBand& in = *transform.input();
    // An inner width of 100 accepts planes from 50 columns up; the 64-bit doubling cannot
    // overflow.
    return width > 0 && height > 0 && 2 * std::int64_t{width} >= in.innerWidth() &&
           2 * std::int64_t{height} >= in.innerHeight();
}

void loadForward(CDTCWT2d& transform, const IMG<float, 1>& plane, const int size[2])
{
    if (transform.input()->load(plane.roi, plane.step, size) != 0)
        throw 2;  // callers check planeFits first
    if (transform.forward() != 0)
        throw zvcode::kImageAlloc;
}

void inverseStore(CDTCWT2d& transform, IMG<float, 1>& plane, const int size[2])
{
    if (transform.inverse(false) != 0)
        throw zvcode::kImageAlloc;
    transform.input()->store(plane.roi, plane.step, size);
}

// The real band of orientation 0 stands for all bands of the level.
int subbandWidth(CDTCWT2d& transform, int level) { return transform.band(level, 0, true)->roiWidth; }
int subbandHeight(CDTCWT2d& transform, int level) { return transform.band(level, 0, true)->roiHeight; }

void applyGain(CDTCWT2d& transform, int level, int orientation, const GIMG<float>& gain)
{
    // Both parts get the same factor, so a non-negative gain shrinks the magnitude and keeps the
    // phase: 3 + 4i times 0.5 is 1.5 + 2i, magnitude 5 to 2.5.
    GIMG<float>* parts[2] = {transform.band(level, orientation, true), transform.band(level, orientation, false)};
    for (GIMG<float>* part : parts) {
        // Only the overlap is scaled; coefficients beyond the gain image keep their values.
        const int w = std::min(part->roiWidth, gain.roiWidth), h = std::min(part->roiHeight, gain.roiHeight);
        for (int y = 0; y < h; ++y) {
            float* __restrict p = part->roiRow(y);
            const float* __restrict g = gain.roiRow(y);
#pragma omp simd
            for (int x = 0; x < w; ++x)
                p[x] *= g[x];
        }
    }
}

void subtractScale(GIMG<float>& v, float k, float r)
{
    for (int y = 0; y < v.roiHeight; ++y) {
        float* __restrict p = v.roiRow(y);
#pragma omp simd
        for (int x = 0; x < v.roiWidth; ++x)
            p[x] = (p[x] - k) * r;
    }
}

void clampImage(GIMG<float>& v, float lo, float hi)
{
    for (int y = 0; y < v.roiHeight; ++y) {
        float* __restrict p = v.roiRow(y);
#pragma omp simd
        for (int x = 0; x < v.roiWidth; ++x) {
            // A NaN fails both comparisons and passes through unchanged.
            const float a = p[x] < lo ? lo : p[x];
            p[x] = a > hi ? hi : a;
        }
    }
}

void takeLarger(GIMG<float>& v, const GIMG<float>& other)
{
    const int w = std::min(v.roiWidth, other.roiWidth), h = std::min(v.roiHeight, other.roiHeight);
    for (int y = 0; y < h; ++y) {
        float* __restrict p = v.roiRow(y);
        const float* __restrict o = other.roiRow(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            p[x] = o[x] > p[x] ? o[x] : p[x];
    }
}

}  // namespace zvenh::dtcwt

namespace zvenh::dtcwt {

TransformSet::~TransformSet() noexcept(false)
{
    int first = 0;
    for (CDTCWT2d*& t : transforms_) {
        // The slot is cleared before the delete, so a throwing destructor leaves no dangling
        // pointer and the loop goes on to the next transform.
        CDTCWT2d* p = t;
        t = nullptr;
        try {
            delete p;
        } catch (int code) {
            if (first == 0)
                first = code;
        }
    }
    // A second exception during unwinding would terminate the program, so the code is dropped
    // then.
    if (first != 0 && std::uncaught_exceptions() == 0)
        throw first;
}

void TransformSet::release()
{
    // Size and slots are reset before anything is thrown, so the set is empty and consistent even
    // when release throws.
    width_ = height_ = levels_ = 0;
    int first = 0;
    for (CDTCWT2d*& t : transforms_) {
        CDTCWT2d* p = t;
        t = nullptr;
        try {
            delete p;
        } catch (int code) {
            if (first == 0)
                first = code;
        }
    }
    if (first != 0)
        throw first;
}

int TransformSet::setup(int width, int height, int levels, const bool needed[kMaxTransforms])
{
    if (levels < 0 || levels > kMaxLevels)
        throw 5;
    // Level count 7 is valid for a transform but ends here with 4, while 8 has already thrown 5.
    if (levels > kMaxDenoiseLevels)
        return 4;
    bool any = false;
    for (const CDTCWT2d* t : transforms_)
        any = any || t;
    // The stored size means something only while a transform exists, hence the test of any.
    if (any && !(width == width_ && height == height_ && levels == levels_))
        release();
    try {
        for (int i = 0; i < kMaxTransforms; ++i)
            if (needed[i] && !transforms_[i])
                transforms_[i] = new CDTCWT2d(width, height, levels);
    } catch (int code) {
        if (code != zvcode::kImageAlloc)
            throw;
        release();
        return 9;
    }
    width_ = width;
    height_ = height;
    levels_ = levels;
    return 0;
}

bool TransformSet::ready(const bool needed[kMaxTransforms])
{
    CDTCWT2d* any = nullptr;
    for (int i = 0; i < kMaxTransforms; ++i) {
        if (needed[i] && !transforms_[i])
            return false;
        // Whichever transform is found last will do for the size check, since all share one size.
        if (transforms_[i])
            any = transforms_[i];
    }
    return any && planeFits(*any, width_, height_);
}

bool planesOfSize(const IMG<float, 1>* const planes[], int count, int width, int height)
{
    for (int i = 0; i < count; ++i)
        if (!planes[i] || planes[i]->roiWidth != width || planes[i]->roiHeight != height)
            return false;
    return true;
}

}  // namespace zvenh::dtcwt
