/*
 * Smooths up to eight planes with weights taken from one shared guide. setup sizes and allocates
 * the grids; filter then has buildGrid accumulate, smooth and normalise all planes against one
 * common weight grid, and interpGrid overwrite the planes from the result. Without a successful
 * setup filter refuses to run. One scratch grid serves every smoothing pass, so the passes must
 * run one after another.
 */
#include "zvenhlib/BilateralFilterCn.h"

#include <exception>

#include "platform/zvp_alloc.h"

namespace {

// Pre-fill of the weight grid: keeps every divisor of the normalisation
// positive without changing any cell that received a pixel.
constexpr float kWeightFill = 1e-11f;

bool fitsSize(const IMG<float, 1>* image, int width, int height)
{
    return image && image->roiWidth == width && image->roiHeight == height;
}

}  // namespace

CBilateralGridCn::CBilateralGridCn() = default;

CBilateralGridCn::~CBilateralGridCn() noexcept(false)
{
    // The release is the first operand so that memory is freed during unwinding too; only the
    // throw is held back, since a second exception would end the program.
    if (!releaseAll() && std::uncaught_exceptions() == 0)
        throw zvcode::kBlockBufferGuard;
}

int CBilateralGridCn::setup(int channels, int width, int height, int spatialStep, float rangeMin, float rangeMax,
                            float rangeStep)
{
    if (channels < 1 || channels > kMaxChannels || spatialStep < 2 || width < 1 || height < 1)
        return kBadSetup;
    const std::int64_t bins = zvenh::gridRangeBins(rangeMin, rangeMax, rangeStep);
    if (bins < 0)
        return kBadSetup;

    const zvenh::GridShape shape{zvenh::gridCells(width, spatialStep), zvenh::gridCells(height, spatialStep),
                                 static_cast<int>(bins)};
    // The image size is compared besides the cell counts because the column table depends on the
    // width: with spatialStep 8, widths 633 and 640 both give 84 cells.
    const bool resize = shape != shape_ || channels != channels_ || width != width_ || height != height_;
    // Stored even without a reallocation, as the mapping can change while the shape does not:
    // ranges 0..10 by 1 and 0..20 by 2 both need 14 bins.
    mapping_ = zvenh::GridMapping{spatialStep, rangeMin, rangeMax, rangeStep};
    if (resize || !allocated()) {
        // Must run while shape_ still holds the old dimensions, which give the element count for
        // the guard check.
        release();
        shape_ = shape;
        channels_ = channels;
        width_ = width;
        height_ = height;
        allocate();
    }
    return kDone;
}

int CBilateralGridCn::filter(IMG<float, 1>** planes, const IMG<float, 1>* guide)
{
    if (!planes || !allocated() || !fitsSize(guide, width_, height_))
        return kWrongSize;
    for (int k = 0; k < channels_; ++k)
        if (!fitsSize(planes[k], width_, height_) || planes[k]->width != width_ || planes[k]->height != height_)
            return kWrongSize;

    buildGrid(planes, guide);
    interpGrid(planes, guide);
    return kDone;
}

int CBilateralGridCn::buildGrid(IMG<float, 1>** planes, const IMG<float, 1>* guide)
{
    zvenh::splatGrid(*guide, planes, channels_, weightGrid_, channelGrids_, shape_, mapping_, kWeightFill);
    // Comes before the loop because each plane is normalised by the smoothed weights, not by the
    // raw counts.
    zvenh::smoothGrid(weightGrid_, scratchGrid_, shape_);
    for (int k = 0; k < channels_; ++k) {
        zvenh::smoothGrid(channelGrids_[k], scratchGrid_, shape_);
        zvenh::normaliseGrid(channelGrids_[k], weightGrid_, shape_);
    }
    return 0;
}

int CBilateralGridCn::interpGrid(IMG<float, 1>** planes, const IMG<float, 1>* guide)
{
    zvenh::sliceGrid(*guide, planes, channelGrids_, channels_, shape_, mapping_, sliceColumns_);
    return 0;
}

void CBilateralGridCn::release()
{
    if (!releaseAll())
        throw zvcode::kBlockBufferGuard;
}

bool CBilateralGridCn::releaseAll()
{
    const std::int64_t n = shape_.elements();
    bool intact = zvenh::releaseGrid(weightGrid_, n);
    for (float*& grid : channelGrids_)
        intact = zvenh::releaseGrid(grid, n) && intact;
    // The call stands left of && so that an earlier damaged guard cannot skip freeing this grid.
    intact = zvenh::releaseGrid(scratchGrid_, n) && intact;
    zvp::signalFree(sliceColumns_);
    sliceColumns_ = nullptr;
    return intact;
}

bool CBilateralGridCn::allocated() const
{
    if (!weightGrid_ || !scratchGrid_ || !sliceColumns_)
        return false;
    for (int k = 0; k < channels_; ++k)
        if (!channelGrids_[k])
            return false;
    return true;
}

void CBilateralGridCn::allocate()
{
    const std::int64_t n = shape_.elements();
    weightGrid_ = zvenh::allocateGrid(n);
    for (int k = 0; k < channels_; ++k)
        channelGrids_[k] = zvenh::allocateGrid(n);
    scratchGrid_ = zvenh::allocateGrid(n);
    // The smoothing never writes scratch outside the planes' inner regions.
    zvenh::fillGrid(scratchGrid_, shape_, 0.0f);
    sliceColumns_ = zvp::signalMalloc(static_cast<std::size_t>(zvenh::sliceScratchBytes(width_)));
    if (!sliceColumns_)
        throw zvenh::kGridAlloc;
}
