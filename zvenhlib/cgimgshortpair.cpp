/*
 * Smooths a float plane in place with an optional median on 16-bit copies, followed by a bilateral
 * grid. prepare creates the work images and the grid on first use and replaces the images when the
 * size changes. smooth reports whether the grid ran, so kNoGrid can also come back after the
 * median has already changed the plane.
 */
#include "zvenhlib/cgimgshortpair.h"

#include <exception>
#include <new>

#include "platform/zvp_arith.h"
#include "platform/zvp_convert.h"
#include "platform/zvp_median.h"
#include "zvenhlib/imagerelease.h"

namespace {

constexpr float kToShort = 32767.0f;
constexpr float kFromShort = 3.0518509e-05f;  // 1 / 32767 in single precision
// The median leaves a frame this wide whatever its size.
constexpr int kFrame = 2;
constexpr float kMinRangeStep = 0.004f;
constexpr int kMinSpatialStep = 3;

}  // namespace

// Destructors are noexcept by default; without noexcept(false) a throw from here would end the
// program.
CGIMGShortPair::~CGIMGShortPair() noexcept(false)
{
    const bool imagesIntact = releaseImages();
    int gridCode = 0;
    // The grid's code is held back so that cleanup finishes before anything is thrown. An image
    // failure takes precedence over it.
    try {
        delete grid_;
    } catch (int code) {
        gridCode = code;
    }
    grid_ = nullptr;
    // Throwing while another exception is unwinding could end in std::terminate, so in that case
    // the failure is dropped.
    if (std::uncaught_exceptions() == 0) {
        if (!imagesIntact)
            throw zvcode::kImageGuard;
        if (gridCode != 0)
            throw gridCode;
    }
}

bool CGIMGShortPair::releaseImages()
{
    // Two separate statements, because joining the calls with && would skip the second image when
    // the first one fails.
    const bool inIntact = deleteImageChecked(shortIn_);
    const bool outIntact = deleteImageChecked(shortOut_);
    return inIntact && outIntact;
}

void CGIMGShortPair::prepare(int width, int height)
{
    const bool fits = shortIn_ && shortOut_ && shortIn_->width == width && shortIn_->height == height &&
                      shortOut_->width == width && shortOut_->height == height;
    if (!fits) {
        if (!releaseImages())
            throw zvcode::kImageGuard;
        shortIn_ = new GIMG<short>(width, height);
        shortOut_ = new GIMG<short>(width, height);
    }
    // The grid is kept across size changes, as smooth sets it up again for each run.
    if (!grid_) {
        grid_ = new (std::nothrow) CBilateralGrid();
        if (!grid_)
            throw zvcode::kImageAlloc;
    }
}

int CGIMGShortPair::smooth(GIMG<float>* plane)
{
    if (!plane)
        return kNoGrid;
    if (medianMode != 0 && medianMode != 3 && medianMode != 5)
        return kNoGrid;
    const int width = plane->roiWidth;
    const int height = plane->roiHeight;
    prepare(width, height);
    const zvp::Size size{width, height};

    if (medianMode != 0) {
        zvp::mulC_32f_IR(kToShort, plane->roi, plane->step, size);
        zvp::convert_32f16s(plane->roi, plane->step, shortIn_->roi, shortIn_->step, size, zvp::RoundMode::Near);
        // The median does not write the border, so this copy supplies the unfiltered values there.
        zvp::copy(shortIn_->roi, shortIn_->step, shortOut_->roi, shortOut_->step, size);
        // Windows reach kFrame - radius pixels further out than the frame.
        const int radius = medianMode == 3 ? 1 : 2;
        // Mode 3 has radius 1 and reach 1, mode 5 radius 2 and reach 0, so the two add up to
        // kFrame either way.
        const int reach = kFrame - radius;
        if (width > 2 * reach && height > 2 * reach)
            zvp::medianCross16s(shortIn_->roiRow(reach) + reach, shortIn_->step, shortOut_->roiRow(reach) + reach,
                                shortOut_->step, zvp::Size{width - 2 * reach, height - 2 * reach}, radius);
        zvp::convert_16s32f(shortOut_->roi, shortOut_->step, plane->roi, plane->step, size);
        zvp::mulC_32f_IR(kFromShort, plane->roi, plane->step, size);
    }

    // A NaN rangeStep fails the comparison and is turned away too. A spatialStep of 3 skips the
    // grid, 4 runs it.
    if (!(rangeStep > kMinRangeStep) || spatialStep <= kMinSpatialStep)
        return kNoGrid;
    if (grid_->setup(width, height, spatialStep, 0, 0.0f, 1.0f, rangeStep) != CBilateralGrid::kDone)
        return kNoGrid;
    // The view is laid over the plane's own pixels, so the filter's result lands in the plane
    // without a copy.
    GIMG<float> view(width, height, plane->roi, plane->step);
    grid_->filter(&view, &view, 0.0f);
    return kGridRan;
}
