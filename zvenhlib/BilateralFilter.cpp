/*
 * Smooths an image while keeping the edges of a guide image, by working in a coarse grid over
 * position and guide value. setup() fixes the geometry and owns the buffers, and must succeed
 * before filter() will run. filter() gathers the image into the grid, smooths and normalises it,
 * optionally blends in the grid kept from earlier calls, then reads the result back into the same
 * image. Damaged buffer guards are reported by throwing when the buffers are released.
 */
#include "zvenhlib/BilateralFilter.h"

#include <cstring>
#include <exception>

#include "platform/zvp_alloc.h"

namespace {

// Pre-fill of the weight grid: keeps every divisor of the normalisation
// positive without changing any cell that received a pixel.
constexpr float kWeightFill = 1e-11f;

}  // namespace

CBilateralGrid::CBilateralGrid() = default;

CBilateralGrid::~CBilateralGrid() noexcept(false)
{
    // Throwing while another exception unwinds the stack would end the program, so guard damage is
    // then dropped and the buffers are still released.
    if (!releaseAll() && std::uncaught_exceptions() == 0)
        throw zvcode::kBlockBufferGuard;
}

int CBilateralGrid::setup(int width, int height, int spatialStep, int temporal, float rangeMin, float rangeMax,
                          float rangeStep)
{
    // Rejected settings return before any member changes, so an earlier successful setup stays
    // usable.
    if (spatialStep < 2 || width < 1 || height < 1)
        return kBadSetup;
    const std::int64_t bins = zvenh::gridRangeBins(rangeMin, rangeMax, rangeStep);
    // Past the cap, range positions would have no bin of their own.
    if (bins < 0 || bins > kMaxRangeBins)
        return kBadSetup;

    const zvenh::GridShape shape{zvenh::gridCells(width, spatialStep), zvenh::gridCells(height, spatialStep),
                                 static_cast<int>(bins)};
    // Sizes are compared as well as the shape: two widths can round to the same number of cells,
    // yet sliceColumns_ is sized from the width and filter() checks against it.
    const bool resize = shape != shape_ || temporal != temporal_ || width != width_ || height != height_;
    mapping_ = zvenh::GridMapping{spatialStep, rangeMin, rangeMax, rangeStep};
    if (resize || !allocated()) {
        // Must precede the new shape_, because releaseAll() takes the element count of the old
        // grids from it.
        release();
        shape_ = shape;
        temporal_ = temporal;
        width_ = width;
        height_ = height;
        allocate();
    }
    // Set even when the buffers are reused, so each setup() starts a new sequence and the old
    // previous grid is not blended in.
    firstCall_ = 1;
    return kDone;
}

int CBilateralGrid::filter(IMG<float, 1>* image, const IMG<float, 1>* guide, float temporalWeight)
{
    if (!image || !guide || !allocated())
        return kWrongSize;
    // The image region must span its full width and height, while the guide may be a region of a
    // larger image.
    if (image->width != width_ || image->height != height_ || image->roiWidth != width_ ||
        image->roiHeight != height_ || guide->roiWidth != width_ || guide->roiHeight != height_)
        return kWrongSize;

    buildGrid(image, guide);
    if (temporal_ != 0) {
        if (!firstCall_) {
            // NaN counts as no share of the previous grid.
            const float w = temporalWeight > 0.0f ? (temporalWeight < 1.0f ? temporalWeight : 1.0f) : 0.0f;
            zvenh::blendGrid(valueGrid_, previousGrid_, shape_, w);
        } else {
            // The first call has no history to blend, so its normalised grid becomes the history.
            std::memcpy(previousGrid_, valueGrid_, static_cast<std::size_t>(shape_.elements()) * sizeof(float));
        }
    }
    interpGrid(image, guide);
    firstCall_ = 0;
    return kDone;
}

int CBilateralGrid::buildGrid(const IMG<float, 1>* image, const IMG<float, 1>* guide)
{
    float* values[1] = {valueGrid_};
    const IMG<float, 1>* planes[1] = {image};
    zvenh::splatGrid(*guide, planes, 1, weightGrid_, values, shape_, mapping_, kWeightFill);
    // Values and weights get the same smoothing before the division, which makes each cell a
    // weighted mean: a value sum of 30 over a weight of 2 gives 15.
    zvenh::smoothGrid(weightGrid_, scratchGrid_, shape_);
    zvenh::smoothGrid(valueGrid_, scratchGrid_, shape_);
    zvenh::normaliseGrid(valueGrid_, weightGrid_, shape_);
    return 0;
}

int CBilateralGrid::interpGrid(IMG<float, 1>* image, const IMG<float, 1>* guide)
{
    IMG<float, 1>* planes[1] = {image};
    const float* grids[1] = {valueGrid_};
    // Needs the same guide and mapping as buildGrid(), so that each pixel reads the cells around
    // the place it was gathered into.
    zvenh::sliceGrid(*guide, planes, grids, 1, shape_, mapping_, sliceColumns_);
    return 0;
}

void CBilateralGrid::release()
{
    if (!releaseAll())
        throw zvcode::kBlockBufferGuard;
}

bool CBilateralGrid::releaseAll()
{
    const std::int64_t n = shape_.elements();
    bool intact = zvenh::releaseGrid(weightGrid_, n);
    // The release stands left of && so that it runs even after an earlier guard failed; the other
    // way round, the remaining grids would leak.
    intact = zvenh::releaseGrid(valueGrid_, n) && intact;
    intact = zvenh::releaseGrid(scratchGrid_, n) && intact;
    intact = zvenh::releaseGrid(previousGrid_, n) && intact;
    zvp::signalFree(sliceColumns_);
    sliceColumns_ = nullptr;
    return intact;
}

bool CBilateralGrid::allocated() const
{
    // The previous grid counts only in temporal mode, since allocate() creates it only then.
    return weightGrid_ && valueGrid_ && scratchGrid_ && sliceColumns_ && (temporal_ == 0 || previousGrid_);
}

void CBilateralGrid::allocate()
{
    const std::int64_t n = shape_.elements();
    weightGrid_ = zvenh::allocateGrid(n);
    valueGrid_ = zvenh::allocateGrid(n);
    scratchGrid_ = zvenh::allocateGrid(n);
    // The smoothing never writes scratch outside the planes' inner regions.
    zvenh::fillGrid(scratchGrid_, shape_, 0.0f);
    if (temporal_ != 0)
        previousGrid_ = zvenh::allocateGrid(n);
    // If this fails, sliceColumns_ stays null and allocated() is false, so filter() refuses to run
    // and the next setup() allocates again.
    sliceColumns_ = zvp::signalMalloc(static_cast<std::size_t>(zvenh::sliceScratchBytes(width_)));
    if (!sliceColumns_)
        throw zvenh::kGridAlloc;
}
