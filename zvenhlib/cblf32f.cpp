/*
 * Splits a float image into a smooth base and the detail left over. A split first sizes the work
 * images and sets up the grid, then builds a denoised guide in smooth_, filters through the grid
 * under that guide, and subtracts the result from a saved copy of the input. The work images
 * belong to the object and are overwritten by each split, so one object serves one call at a time.
 * The three-plane variant runs one such object over its planes in turn and adds the details back.
 */
#include "zvenhlib/cblf32f.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>

#include "platform/zvp_arith.h"
#include "platform/zvp_convert.h"
#include "platform/zvp_median.h"
#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/imagerelease.h"
#include "zvutils/zvborder.h"
#include "zvutils/zvgaussblur.h"

namespace {

constexpr float kQuantLevels = 65535.0f;
constexpr float kBlurSigma = 2.0f;
constexpr int kMedianRadius = 2;  // 5x5 cross
// An offset this small is not worth shifting the values for.
constexpr float kNegligibleOffset = 1e-15f;

// A null image counts as a mismatch, so proc reports kWrongSize for it instead of reading through
// the pointer.
bool sameRegionSize(const IMG<float, 1>* a, const IMG<float, 1>* b)
{
    return a && b && a->roiWidth == b->roiWidth && a->roiHeight == b->roiHeight;
}

zvp::Size regionSize(const IMG<float, 1>& image)
{
    return zvp::Size{image.roiWidth, image.roiHeight};
}

// A borrowed view of image's region as a whole image of the region's size.
GIMG<float> regionView(GIMG<float>* image)
{
    return GIMG<float>(image->roiWidth, image->roiHeight, image->roi, image->step);
}

// Steps are in bytes, hence the detour through char; widening y first keeps y * step from
// overflowing int on large images.
template <class T>
const T* rowOf(const T* base, int step, int y)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + std::ptrdiff_t(y) * step);
}

template <class T>
T* rowOf(T* base, int step, int y)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + std::ptrdiff_t(y) * step);
}

// Whole-image passes run over rows in parallel: besides the arithmetic, the
// first writes into a fresh work image pay for its pages, and that cost
// spreads over the threads too.
constexpr std::int64_t kParallelPixels = 64 * 1024;

// The product is taken in 64 bits so that it cannot wrap; 256 x 256 is the smallest square that
// runs in parallel.
bool large(zvp::Size size)
{
    return std::int64_t{size.width} * size.height >= kParallelPixels;
}

void copyPlane(const float* src, int srcStep, float* dst, int dstStep, zvp::Size size)
{
#pragma omp parallel for schedule(static) if (large(size))
    for (int y = 0; y < size.height; ++y)
        std::memcpy(rowOf(dst, dstStep, y), rowOf(src, srcStep, y), sizeof(float) * std::size_t(size.width));
}

// dst = dst - src over the size.
void subtractInPlace(const float* src, int srcStep, float* dst, int dstStep, zvp::Size size)
{
#pragma omp parallel for schedule(static) if (large(size))
    for (int y = 0; y < size.height; ++y) {
        const float* s = rowOf(src, srcStep, y);
        float* d = rowOf(dst, dstStep, y);
#pragma omp simd
        for (int x = 0; x < size.width; ++x)
            d[x] -= s[x];
    }
}

}  // namespace

float CBLF32f::rangeStepFor(float strength)
{
    // For example, strength 0.14 gives about 0.1; the upper limit is reached at about 0.28. A NaN
    // strength fails both comparisons and ends at 0.2.
    const float s = strength * 4.5f / 6.3f;
    if (s < 0.005f)
        return 0.005f;
    return s < 0.2f ? s : 0.2f;
}

int CBLF32f::spatialStepFor(float strength)
{
    // The clamped range step keeps this between 20 and 176 pixels per cell.
    return static_cast<int>(rangeStepFor(strength) * 800.0f + 16.0f);
}

CBLF32f::~CBLF32f() noexcept(false)
{
    // The release comes first in the condition, so the images are freed even during unwinding,
    // when a second exception would terminate the program.
    if (!releaseImages() && std::uncaught_exceptions() == 0)
        throw zvcode::kImageGuard;
}

bool CBLF32f::releaseImages()
{
    // Each result is stored before they are combined; chaining the calls with && would skip the
    // remaining images after the first damaged one.
    const bool smoothIntact = deleteImageChecked(smooth_);
    const bool quantisedIntact = deleteImageChecked(quantised_);
    const bool medianIntact = deleteImageChecked(median_);
    const bool blurIntact = deleteImageChecked(blurWork_);
    return smoothIntact && quantisedIntact && medianIntact && blurIntact;
}

void CBLF32f::prepare(int width, int height)
{
    // Null pointers do not fit, so the first call allocates. A mismatch in one image rebuilds all
    // four.
    const auto fits = [&](const auto* image) { return image && image->width == width && image->height == height; };
    if (fits(smooth_) && fits(quantised_) && fits(median_) && fits(blurWork_))
        return;
    if (!releaseImages())
        throw zvcode::kImageGuard;
    smooth_ = new GIMG<float>(width, height);
    quantised_ = new GIMG<unsigned short>(width, height);
    median_ = new GIMG<unsigned short>(width, height);
    blurWork_ = new GIMG<float>(width, height);
}

int CBLF32f::proc(GIMG<float>* image, GIMG<float>* detail, float strength)
{
    if (!sameRegionSize(image, detail))
        return kWrongSize;
    const zvp::Size size = regionSize(*image);
    if (size.width <= 0 || size.height <= 0)
        return kDone;

    // Everything that can fail for want of memory comes before the image changes.
    prepare(size.width, size.height);
    GIMG<float>& smooth = *smooth_;
    GIMG<unsigned short>& quantised = *quantised_;
    GIMG<unsigned short>& median = *median_;
    const int gridStatus = grid_.setup(size.width, size.height, spatialStepFor(strength), 0, rangeLow_,
                                       rangeHigh_, rangeStepFor(strength));
    if (gridStatus != CBilateralGrid::kDone)
        return gridStatus;  // not with the fixed unit range

    // The pre-smoothed guide: quantise to 16 bits, cross median, back to float.
    const bool shift = std::fabs(rangeLow_) > kNegligibleOffset;
    // With the range 0 to 1, k is 65535: 0.25 scales to 16383.75, rounds to 16384 and comes back
    // as about 0.250004.
    const float k = kQuantLevels / (rangeHigh_ - rangeLow_);
    copyPlane(image->roi, image->step, smooth.roi, smooth.step, size);
    if (shift)
        zvp::addC_32f_IR(-rangeLow_, smooth.roi, smooth.step, size);
    zvp::mulC_32f_IR(k, smooth.roi, smooth.step, size);
    zvp::convert_32f16u(smooth.roi, smooth.step, quantised.roi, quantised.step, size, zvp::RoundMode::Near);
    zvp::medianCross16u(quantised.roi, quantised.step, median.roi, median.step, size, kMedianRadius);
    copyBorderStrips_16u(&quantised, &median, kMedianRadius, kMedianRadius);
    // Only work images have been written so far, so a throw here leaves image and detail as the
    // caller passed them.
    if (!quantised.guardIntact() || !median.guardIntact()) {
        releaseImages();
        throw zvcode::kImageGuard;
    }
    zvp::convert_16u32f(median.roi, median.step, smooth.roi, smooth.step, size);
    // Undoes the scaling before the shift, the reverse of the order used on the way in.
    zvp::mulC_32f_IR(1.0f / k, smooth.roi, smooth.step, size);
    if (shift)
        zvp::addC_32f_IR(rangeLow_, smooth.roi, smooth.step, size);
    guassFilter(&smooth, kBlurSigma, kBlurSigma, blurWork_);

    // The input must be saved in detail before the next copy overwrites image with the
    // pre-smoothed values.
    copyPlane(image->roi, image->step, detail->roi, detail->step, size);
    copyPlane(smooth.roi, smooth.step, image->roi, image->step, size);
    // base shares image's memory, so what the filter writes to it lands in the caller's region,
    // while smooth stays a separate guide.
    GIMG<float> base = regionView(image);
    grid_.filter(&base, &smooth, 0.0f);
    // image now holds the base: an input of 0.80 over a base of 0.75 leaves 0.05 in detail.
    subtractInPlace(image->roi, image->step, detail->roi, detail->step, size);
    return kDone;
}

int CBLF32fP3::proc(GIMG<float>* plane0, GIMG<float>* plane1, GIMG<float>* plane2)
{
    if (!sameRegionSize(plane0, plane1) || !sameRegionSize(plane0, plane2))
        return CBLF32f::kWrongSize;
    const zvp::Size size = regionSize(*plane0);
    if (size.width <= 0 || size.height <= 0)
        return CBLF32f::kDone;

    // plane0 is split in this copy, whereas plane1 and plane2 are split in place and hold their
    // own bases afterwards.
    GIMG<float> base(size.width, size.height);
    GIMG<float> detail0(size.width, size.height), detail1(size.width, size.height), detail2(size.width, size.height);
    copyPlane(plane0->roi, plane0->step, base.roi, base.step, size);
    // All three splits have the same size, so the work images made by the first call serve the
    // other two; the grid is set up again for each strength.
    CBLF32f split;
    split.proc(&base, &detail0, strengths[0]);
    split.proc(plane1, &detail1, strengths[1]);
    split.proc(plane2, &detail2, strengths[2]);

    // Every detail layer goes back onto its base.
    copyPlane(detail0.roi, detail0.step, plane0->roi, plane0->step, size);
    // plane0 holds only its detail at this point, so its base is added to it; the other two planes
    // receive their details instead.
    zvp::add_32f_IR(base.roi, base.step, plane0->roi, plane0->step, size);
    zvp::add_32f_IR(detail1.roi, detail1.step, plane1->roi, plane1->step, size);
    zvp::add_32f_IR(detail2.roi, detail2.step, plane2->roi, plane2->step, size);
    return CBLF32f::kDone;
}
