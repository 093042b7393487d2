/*
 * Equalises contrast locally by turning the histogram of each grid cell into a value-to-level
 * mapping inside the same memory. buildGrid counts pixels, limits and flattens the histograms,
 * smooths them across cells and accumulates them into mappings; interpGrid then replaces each
 * pixel by an interpolated mapping value. In temporal set-ups filter blends the finished mappings,
 * not the histograms, with those kept in previousGrid_ between these two steps. setup must come
 * first, and repeating it restarts the temporal sequence.
 */
#include "zvenhlib/BilateralLocalHistEq.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace {

constexpr int kPad = zvenh::kGridPad;  // padding cells besides the border cell

// A plane is one row of cells. Inside it bin r of column cx lies at cx * rangeBins + r, so a
// cell's whole histogram is contiguous.
float* planeOf(float* grid, const zvenh::GridShape& s, int cy) { return grid + cy * s.planeElements(); }
const float* planeOf(const float* grid, const zvenh::GridShape& s, int cy)
{
    return grid + cy * s.planeElements();
}

}  // namespace

CBilateralLocalHistEq::~CBilateralLocalHistEq() noexcept(false)
{
    const bool intact = releaseAll();
    if (!intact && std::uncaught_exceptions() == 0)
        throw zvcode::kBlockBufferGuard;
}

bool CBilateralLocalHistEq::releaseAll()
{
    const std::int64_t n = shape_.elements();
    bool ok = zvenh::releaseGrid(histGrid_, n);
    ok = zvenh::releaseGrid(scratchGrid_, n) && ok;
    ok = zvenh::releaseGrid(previousGrid_, n) && ok;
    return ok;
}

void CBilateralLocalHistEq::release()
{
    if (!releaseAll())
        throw zvcode::kBlockBufferGuard;
}

void CBilateralLocalHistEq::allocate()
{
    const std::int64_t n = shape_.elements();
    histGrid_ = zvenh::allocateGrid(n);
    scratchGrid_ = zvenh::allocateGrid(n);
    // filter touches this grid only when temporal_ is set, so other set-ups leave it null.
    if (temporal_)
        previousGrid_ = zvenh::allocateGrid(n);
}

int CBilateralLocalHistEq::setup(int width, int height, int spatialStep, int temporal, float rangeMin,
                                 float rangeMax, float rangeStep, float outLow, float outScale, float midGain,
                                 float midPosition)
{
    // The negated comparisons also refuse NaN, which a plain outScale <= 0 test would let through.
    if (spatialStep < 2 || width <= 0 || height <= 0 || !(outScale > 0.0f) || !(outLow < 1.0f) ||
        !std::isfinite(midGain) || !std::isfinite(midPosition))
        return kBadSetup;
    std::int64_t bins = zvenh::gridRangeBins(rangeMin, rangeMax, rangeStep);
    if (bins < 0 || bins > kMaxRangeBins)
        return kBadSetup;
    // The flattening divides by the number of data bins: an empty range keeps
    // one.
    bins = std::max<std::int64_t>(bins, 5);
    zvenh::GridShape shape;
    shape.cellsX = zvenh::gridCells(width, spatialStep);
    shape.cellsY = zvenh::gridCells(height, spatialStep);
    shape.rangeBins = static_cast<int>(bins);
    const bool realloc = shape != shape_ || (temporal != 0) != (temporal_ != 0) || width != width_ ||
                         height != height_ || !histGrid_;
    if (realloc) {
        // The old grids are released while shape_ still gives their element count. A damaged guard
        // is reported only after the new dimensions are stored.
        const bool intact = releaseAll();
        shape_ = shape;
        width_ = width;
        height_ = height;
        temporal_ = temporal != 0;
        if (!intact)
            throw zvcode::kBlockBufferGuard;
        allocate();
    }
    rangeMin_ = rangeMin;
    rangeMax_ = rangeMax;
    spatialStep_ = spatialStep;
    rangeStep_ = rangeStep;
    outLow_ = outLow;
    outScale_ = outScale;
    midGain_ = midGain;
    midPosition_ = midPosition;
    // The grids may have been kept, so this flag is what stops the next filter call from blending
    // with mappings of an earlier sequence.
    firstCall_ = 1;
    return kDone;
}

float CBilateralLocalHistEq::transferWeight(int bin) const
{
    const float R = static_cast<float>(shape_.rangeBins);
    const float mid = midPosition_ * R;
    // The bell around mid has its own width on each side, in proportion to the bins on that side.
    // The 1e-6 keeps a width above zero when midPosition_ is 0 or 1.
    const float lowWidth = kMidWidth * mid + 1e-6f;
    const float highWidth = kMidWidth * ((1.0f - midPosition_) * R) + 1e-6f;
    const float d = static_cast<float>(bin) - mid;
    const float t = d > 0.0f ? d / highWidth : d / lowWidth;
    const double e = std::exp(-static_cast<double>(t) * t);
    // The weight does not drop below 1 for either sign. With gain 1 it is 2 at mid and about 1.37
    // one width away; with gain -1 it is 1 at mid and about 1.63 one width away, nearing 2 further
    // out. Gain 0 gives 1 everywhere.
    const double w = midGain_ > 0.0f ? 1.0 + midGain_ * e : 1.0 - (1.0 - e) * midGain_;
    return static_cast<float>(w);
}

void CBilateralLocalHistEq::buildGrid(const IMG<float, 1>* image, float amount)
{
    const zvenh::GridShape& s = shape_;
    const int bins = s.rangeBins;
    const float a = std::clamp(amount, 0.0f, 1.0f);
    // Accumulation: each value into the bin that contains it (values outside
    // the range land in the end bins, which the mapping overwrites).
    zvenh::fillGrid(histGrid_, s, 0.25f);
    for (int y = 0; y < height_; ++y) {
        const float* row = image->roiRow(y);
        float* plane = planeOf(histGrid_, s, kPad + 1 + y / spatialStep_);
        for (int x = 0; x < width_; ++x) {
            const float p = (row[x] - rangeMin_) / rangeStep_ + static_cast<float>(kPad + 1);
            // The limits are applied before the cast because converting an out-of-range float to
            // int is undefined; NaN fails the first test and goes to bin 0.
            int b = p > 0.0f ? (p < 255.0f ? static_cast<int>(p) : 255) : 0;
            b = std::min(b, bins - 1);
            plane[static_cast<std::int64_t>(kPad + 1 + x / spatialStep_) * bins + b] += 1.0f;
        }
    }
    // Contrast limiting and flattening, cell by cell.
    const float clip = clipLimit_;
    // The padding and border bins at both ends are left out: 14 bins hold 10 data bins.
    const float dataBins = static_cast<float>(bins - 2 * kPad - 2);
#pragma omp parallel for schedule(dynamic, 1)
    for (int cy = 0; cy < s.cellsY; ++cy)
        for (int cx = 0; cx < s.cellsX; ++cx) {
            float* h = planeOf(histGrid_, s, cy) + static_cast<std::int64_t>(cx) * bins;
            float sum = 0.0f, peak = 0.0f;
            for (int r = 0; r < bins; ++r) {
                sum += h[r];
                peak = std::max(peak, h[r]);
            }
            const float m = sum / static_cast<float>(bins) * kClipScale;
            float c = clip * m;
            // Above 0.8 the clip level no longer scales with the mean but runs linearly from 0.8 *
            // m up to the peak. With m = 12, peak = 20 and clip = 0.9 it is 9.6 + 10.4 * 0.5 =
            // 14.8; at clip = 1 it reaches 20 and nothing is cut.
            if (clip > 0.8f && peak > m)
                c = 0.8f * m + (peak - 0.8f * m) * (clip - 0.8f) / 0.2f;
            float excess = 0.0f;
            for (int r = 0; r < bins; ++r)
                if (h[r] > c)
                    excess += h[r] - c;
            // The cut counts are shared equally among all bins, which keeps the cell's total; a
            // clipped bin therefore ends at c + excess, slightly above the clip level.
            excess /= static_cast<float>(bins);
            for (int r = 0; r < bins; ++r)
                h[r] = std::min(c, h[r]) + excess;
            if (a < 0.99f) {
                float total = 0.0f;
                for (int r = 0; r < bins; ++r)
                    total += h[r];
                // Dividing by the data bins alone makes a fully flat histogram carry the whole
                // total inside the range: a total of 140 over 10 data bins gives 14 each.
                const float mean = total / dataBins;
                for (int r = 0; r < bins; ++r)
                    h[r] = h[r] * a + mean * (1.0f - a);
            }
        }
    zvenh::fillGrid(scratchGrid_, s, 0.0f);
    zvenh::smoothGrid(histGrid_, scratchGrid_, s);
    // Weighted cumulative mappings of the cells the slicing reads.
    std::vector<float> weight(bins);
    for (int r = 0; r < bins; ++r)
        weight[r] = transferWeight(r);
    const float low = outLow_, scale = outScale_;
#pragma omp parallel for schedule(dynamic, 1)
    // These bounds cover every cell interpGrid can touch. For width 640 and step 8 there are 84
    // columns, and pixels 0 to 639 read columns 1 to 82.
    for (int cy = kPad; cy <= s.cellsY - kPad - 1; ++cy)
        for (int cx = kPad; cx <= s.cellsX - kPad - 1; ++cx) {
            float* h = planeOf(histGrid_, s, cy) + static_cast<std::int64_t>(cx) * bins;
            // The tiny start value keeps H above zero, so the division below stays defined even if
            // the counts sum to nothing.
            float G = 1e-12f;
            for (int r = 0; r <= kPad; ++r)
                h[r] = weight[r] * 1e-12f;
            for (int r = kPad + 1; r <= bins - kPad - 2; ++r) {
                // Each count is read before its place is overwritten by the running sum: with
                // weights of 1, counts 2, 3, 5 become 2, 5, 10.
                G = G + weight[r] * h[r];
                h[r] = G;
            }
            for (int r = bins - kPad - 1; r < bins; ++r)
                h[r] = weight[r] * G;
            // Dividing by H scales and normalises in one step. With low 0.05 and scale 0.95, a bin
            // holding half of G becomes 0.05 + 0.5 * 0.9025 = 0.50125, and the full total becomes
            // 0.9525.
            const float H = G / scale / (1.0f - low);
            for (int r = 0; r < bins; ++r)
                h[r] = h[r] / H + low;
        }
}

void CBilateralLocalHistEq::interpGrid(IMG<float, 1>* image) const
{
    const zvenh::GridShape& s = shape_;
    const int bins = s.rangeBins;
    const float step = static_cast<float>(spatialStep_);
    // Cell offsets in 64 bits: a plane row of a wide grid holds more
    // elements than an int counts.
    std::vector<std::int64_t> colBase(width_);
    std::vector<float> colFrac(width_);
    for (int x = 0; x < width_; ++x) {
        // The half-cell shift places a cell's mapping at the middle of its pixels. With step 8, x
        // = 4 gives 2.0 and reads only column 2, which collected x = 0 to 7; x = 0 gives 1.5 and
        // mixes columns 1 and 2 equally.
        const float tx = static_cast<float>(x) / step + static_cast<float>(kPad) + 0.5f;
        const int ix = static_cast<int>(tx);
        colFrac[x] = tx - static_cast<float>(ix);
        colBase[x] = std::int64_t{ix} * bins;
    }
    // Range positions are kept inside the cell's bins: a value above the range
    // reads the top of the mapping, never a bin of the next cell.
    const float top = static_cast<float>(bins - 1);
    const float* grid = histGrid_;
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < height_; ++y) {
        const float ty = static_cast<float>(y) / step + static_cast<float>(kPad) + 0.5f;
        const int iy = static_cast<int>(ty);
        const float fy = ty - static_cast<float>(iy);
        const float* p0 = planeOf(grid, s, iy);
        const float* p1 = planeOf(grid, s, iy + 1);
        float* row = image->roiRow(y);
        for (int x = 0; x < width_; ++x) {
            // The offset is one less than in the accumulation because a bin holds the sum up to
            // its upper edge. With rangeMin 0 and step 1, value 3.7 was counted in bin 5 but is
            // read at 4.7, between the sum up to 3 (bin 4) and the sum up to 4 (bin 5).
            float p = (row[x] - rangeMin_) / rangeStep_ + static_cast<float>(kPad);
            p = p > 0.0f ? (p < top ? p : top) : 0.0f;  // NaN becomes 0
            int ri = static_cast<int>(p);
            // Leaves room for the read at ri + 1. At the top of 14 bins p is 13, so ri becomes 12
            // and fr 1, which yields the last bin exactly.
            ri = std::min(ri, bins - 2);
            const float fr = p - static_cast<float>(ri);
            const float fx = colFrac[x];
            const std::int64_t c0 = colBase[x] + ri, c1 = c0 + bins;
            const float a00 = (1.0f - fr) * p0[c0] + fr * p0[c0 + 1];
            const float a01 = (1.0f - fr) * p0[c1] + fr * p0[c1 + 1];
            const float a10 = (1.0f - fr) * p1[c0] + fr * p1[c0 + 1];
            const float a11 = (1.0f - fr) * p1[c1] + fr * p1[c1 + 1];
            row[x] = (1.0f - fy) * ((1.0f - fx) * a00 + fx * a01) + fy * ((1.0f - fx) * a10 + fx * a11);
        }
    }
}

int CBilateralLocalHistEq::filter(IMG<float, 1>* image, float amount, float temporalWeight, float clipLimit)
{
    if (!histGrid_ || image->width != width_ || image->height != height_ || image->roiWidth != width_ ||
        image->roiHeight != height_)
        return kWrongSize;
    clipLimit_ = clipLimit;
    buildGrid(image, amount);
    if (temporal_) {
        // previousGrid_ holds nothing usable for this sequence yet, so the first call only seeds
        // it and its own mappings go out unblended.
        if (firstCall_)
            std::copy(histGrid_, histGrid_ + shape_.elements(), previousGrid_);
        else
            zvenh::blendGrid(histGrid_, previousGrid_, shape_, std::clamp(temporalWeight, 0.0f, 1.0f));
    }
    interpGrid(image);
    firstCall_ = 0;
    return kDone;
}
