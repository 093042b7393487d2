/*
 * Runs four filter trees over several levels of one plane and back, leaving the filtering to one
 * stage object per level. The forward pass takes the input band into level 0; each coarser level
 * then reads slot 0 of the same tree one level finer, and a last step mixes the trees pairwise
 * into complex form. The inverse undoes the mixing, then walks from the coarsest level down,
 * overwriting slot 0 of each finer level on its way to the input band. Bands and stage scratch are
 * shared by these passes, so an object works on one plane at a time.
 */
#include "zvenhlib/cdtcwt2d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

namespace {

// The stages reject bands with any other border, so this has to match the value in
// cdtcwtlevel.cpp.
constexpr int kBorder = 5;
constexpr float kInvSqrt2 = 0.70710677f;

// Column tree and slot of each orientation.
constexpr int kOrientationTree[6] = {0, 1, 0, 1, 0, 1};
// The six (tree, slot) pairs are distinct and cover slots 1 to 3 of both column trees. Slot 0 is
// absent because it holds the low-pass band, which recombine leaves alone.
constexpr int kOrientationSlot[6] = {2, 3, 1, 1, 3, 2};

// A size no band can hold (past the int range once rounded up and padded)
// is the allocation failure it would be.
int roundUp(int v, int multiple)
{
    // Done in 64 bits so that a size near the int limit cannot overflow. For v = 100 and multiple
    // 16: 115 / 16 = 7, giving 112.
    const std::int64_t r = (std::int64_t{v} + multiple - 1) / multiple * multiple;
    if (r + 2 * kBorder + 1 > std::numeric_limits<int>::max())
        throw zvcode::kImageAlloc;
    return static_cast<int>(r);
}

// The pointer is cleared before the delete, so a destructor that throws leaves nothing to be freed
// twice. Later failures do not replace the first code.
template <class T>
void deleteChecked(T*& p, int* first)
{
    T* q = p;
    p = nullptr;
    try {
        delete q;
    } catch (int code) {
        if (*first == 0)
            *first = code;
    }
}

}  // namespace

CDTCWT2d::CDTCWT2d(int width, int height, int levels)
{
    // Zero levels is accepted: only the input band is made, and forward and inverse return at
    // once.
    if (levels < 0 || levels > zvenh::dtcwt::kMaxLevels)
        throw 5;
    levels_ = levels;
    // The extra factor of 2 keeps the input of the coarsest stage a multiple of 4, as the stages
    // demand. With 3 levels the multiple is 16, and 16 >> 2 = 4 at level 2.
    const int multiple = 1 << (levels + 1);
    width_ = roundUp(width > 0 ? width : 0, multiple);
    height_ = roundUp(height > 0 ? height : 0, multiple);
    try {
        input_ = new CDTCWTBand(width_, height_, 0, kBorder);
        for (int l = 0; l < levels_; ++l) {
            stages_[l] = new CDTCWTLevel();
            // The stage's scratch is made now, with the bands, rather than
            // in the first forward transform.
            if (stages_[l]->prepareFor(width_ >> l, height_ >> l) != 0)
                throw zvcode::kImageAlloc;
            // The size passed is the nominal one; kinds 1 to 4 halve it. With width_ = 112, level
            // 1 gets 56 and holds 28 inner columns, which is the input width of level 2.
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    for (int k = 0; k < 4; ++k)
                        bands_[l][i][j][k] = new CDTCWTBand(width_ >> l, height_ >> l, k + 1, kBorder);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so what was made so
        // far is freed here. Guard codes are dropped in favour of the original exception.
        int ignored = 0;
        releaseAll(&ignored);
        throw;
    }
}

CDTCWT2d::~CDTCWT2d() noexcept(false)
{
    int first = 0;
    releaseAll(&first);
    // Throwing while another exception unwinds would end the program, so the code is dropped then.
    if (first != 0 && std::uncaught_exceptions() == 0)
        throw first;
}

void CDTCWT2d::releaseAll(int* first)
{
    // Goes over all possible levels, not levels_, which is fine because slots not filled are null
    // and deleting null does nothing.
    deleteChecked(input_, first);
    for (int l = 0; l < zvenh::dtcwt::kMaxLevels; ++l) {
        deleteChecked(stages_[l], first);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 4; ++k)
                    deleteChecked(bands_[l][i][j][k], first);
    }
}

int CDTCWT2d::forward()
{
    if (levels_ == 0)
        return 0;
    // Level 0: the four trees read the same input, so each row tree filters
    // the rows once for both column trees.
    for (int i = 0; i < 2; ++i) {
        // The row-filtered halves stay in the stage's scratch until the next row tree overwrites
        // them, so both column trees must run inside this iteration.
        if (const int r = stages_[0]->analyzeRows(true, i, *input_))
            return r;
        for (int j = 0; j < 2; ++j)
            if (const int r = stages_[0]->analyzeColumns(true, j, bands_[0][i][j]))
                return r;
    }
    for (int l = 1; l < levels_; ++l) {
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                CDTCWTBand& low = *bands_[l - 1][i][j][0];
                // Analysis writes inner cells only, so the border has to be filled before the next
                // level's filters read past the edge.
                low.wrapBorders();
                if (const int r = stages_[l]->analyze(false, i, j, low, bands_[l][i][j]))
                    return r;
            }
        }
    }
    for (int l = 0; l < levels_; ++l)
        recombine(l);
    return 0;
}

int CDTCWT2d::inverse(bool recombineAfter)
{
    if (levels_ == 0)
        return 0;
    // Expects the bands in complex form, as forward or inverse(true) leaves them. After
    // inverse(false) they are in tree form, and this step would mix them wrongly.
    for (int l = 0; l < levels_; ++l)
        recombine(l);
    for (int l = levels_ - 1; l >= 1; --l) {
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                // Scaling and recombining change inner cells only, so the borders are stale until
                // wrapped here. This also covers slot 0, just rewritten by the level above.
                for (int k = 0; k < 4; ++k)
                    bands_[l][i][j][k]->wrapBorders();
                if (const int r = stages_[l]->synthesize(false, i, j, bands_[l][i][j], *bands_[l - 1][i][j][0]))
                    return r;
            }
        }
    }
    // Level 0: the mean of the four trees. Trees sharing a row tree are summed
    // after their column pass, so each row tree runs one row pass.
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            for (int k = 0; k < 4; ++k)
                bands_[0][i][j][k]->wrapBorders();
            // Column tree 0 stores into the scratch and column tree 1 adds to it, so the order of
            // j matters.
            if (const int r = stages_[0]->synthesizeColumns(true, j, bands_[0][i][j], j == 1))
                return r;
        }
        // The factor 0.25 makes the sum of four trees their mean; row tree 0 stores and row tree 1
        // adds. The input band's border is not wrapped again here.
        if (const int r = stages_[0]->synthesizeRows(true, i, *input_, 0.25f, i == 1))
            return r;
    }
    if (recombineAfter)
        for (int l = 0; l < levels_; ++l)
            recombine(l);
    return 0;
}

void CDTCWT2d::recombine(int level)
{
    if (level < 0 || level >= levels_)
        return;
    for (int k = 1; k < 4; ++k) {
        for (int pair = 0; pair < 2; ++pair) {
            // ((0,0), (1,1)) and ((0,1), (1,0))
            CDTCWTBand& a = *bands_[level][0][pair][k];
            // The two parts of an orientation come from different pairs. Orientation 0 has its
            // real part in tree (0,0), mixed with (1,1), and its imaginary part in tree (1,0),
            // mixed with (0,1).
            CDTCWTBand& b = *bands_[level][1][1 - pair][k];
            const int w = a.innerWidth(), h = a.innerHeight();
#pragma omp parallel for schedule(static) if (static_cast<long>(w) * h >= 64 * 1024)
            for (int y = 0; y < h; ++y) {
                float* __restrict pa = a.at(0, y);
                float* __restrict pb = b.at(0, y);
#pragma omp simd
                for (int x = 0; x < w; ++x) {
                    // Both results are formed before either cell is overwritten. For 3 and 1 this
                    // gives about 2.83 and 1.41, and a second run gives 3 and 1 back.
                    const float sum = pa[x] + pb[x];
                    const float diff = pa[x] - pb[x];
                    pa[x] = sum * kInvSqrt2;
                    pb[x] = diff * kInvSqrt2;
                }
            }
        }
    }
}

GIMG<float>* CDTCWT2d::band(int level, int orientation, bool realPart)
{
    if (level >= 0 && level < levels_ && orientation >= 0 && orientation < 6)
        return bands_[level][realPart ? 0 : 1][kOrientationTree[orientation]][kOrientationSlot[orientation]]
            ->image();
    // The two bits of orientation select the row and column tree, so 2 means tree (1,0). realPart
    // has no effect here.
    if (level == levels_ && levels_ > 0 && orientation >= 0 && orientation < 4)
        return bands_[levels_ - 1][orientation >> 1][orientation & 1][0]->image();
    return nullptr;
}

int CDTCWT2d::magnitude(int level, int orientation, bool scaled, GIMG<float>* out)
{
    const GIMG<float>* re = band(level, orientation, true);
    const GIMG<float>* im = band(level, orientation, false);
    if (!re || !im || !out)
        return 1;
    // Only the overlap of both regions is written; cells of out beyond it keep their values.
    const int w = std::min(out->roiWidth, re->roiWidth);
    const int h = std::min(out->roiHeight, re->roiHeight);
    const float factor = scaled ? zvenh::dtcwt::levelFactor(level) : 1.0f;
    for (int y = 0; y < h; ++y) {
        const float* __restrict r = re->roiRow(y);
        const float* __restrict i = im->roiRow(y);
        float* __restrict o = out->roiRow(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            o[x] = std::sqrt(r[x] * r[x] + i[x] * i[x]);
        if (scaled) {
#pragma omp simd
            for (int x = 0; x < w; ++x)
                o[x] *= factor;
        }
    }
    return 1;
}

int CDTCWT2d::levelThresholds(float sigma, float out[zvenh::dtcwt::kThresholdLevels])
{
    using zvenh::dtcwt::kThresholdLevels;
    using zvenh::dtcwt::thresholdRow;
    const float a = 10.0f * sigma - 1.0f;
    if (!(a > 0.0f)) {  // also a NaN sigma
        for (int l = 0; l < kThresholdLevels; ++l)
            out[l] = thresholdRow(0)[l];
        return 1;
    }
    // Stopping at 18.9 also keeps the interpolation below within row 19, since i is then at most
    // 18.
    if (a >= 18.9f) {
        for (int l = 0; l < kThresholdLevels; ++l)
            out[l] = thresholdRow(19)[l];
        return 1;
    }
    // Truncation is a floor here because a is positive. For sigma = 0.55, a is 4.5, so rows 4 and
    // 5 weigh one half each.
    const int i = static_cast<int>(a);
    const float f = a - static_cast<float>(i);
    for (int l = 0; l < kThresholdLevels; ++l)
        out[l] = (1.0f - f) * thresholdRow(i)[l] + f * thresholdRow(i + 1)[l];
    return 1;
}
