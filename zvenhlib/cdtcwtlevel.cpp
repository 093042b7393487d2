/*
 * Splits a band into four half-size bands and joins them again, one direction at a time. Analysis
 * filters rows into the two scratch halves and then combines rows of those into the outputs;
 * synthesis goes through the same scratch in the opposite order. The scratch is the only state, so
 * a second half-pass works on whatever the matching first one left there, and a change of size
 * discards it. Failures come back as codes, and the two full passes check shapes and trees before
 * writing anything.
 */
#include "zvenhlib/cdtcwtlevel.h"

#include <cstdint>
#include <exception>
#include <limits>

#include "platform/zvp_multirate.h"
#include "zvenhlib/dtcwt_tables.h"

namespace {

using zvenh::dtcwt::FilterPair;
using zvenh::dtcwt::kTaps;

// Wide enough for the farthest reads: output 0 of the analysis needs input positions 5 down to -4.
constexpr int kBorder = 5;
// Below this many output samples a pass runs on the calling thread.
constexpr long kParallelSamples = 32 * 1024;

const FilterPair& analysisPair(bool firstStage, int tree)
{
    return firstStage ? zvenh::dtcwt::firstStageFilters(tree) : zvenh::dtcwt::qshiftFilters(tree);
}

// The synthesis filters: each analysis filter reversed in time.
FilterPair synthesisPair(bool firstStage, int tree)
{
    const FilterPair& a = analysisPair(firstStage, tree);
    FilterPair g;
    // Tap 0 of the synthesis filter is the last analysis tap. The pair is returned by value, so
    // callers may scale it without touching the tables.
    for (int k = 0; k < kTaps; ++k) {
        g.low[k] = a.low[kTaps - 1 - k];
        g.high[k] = a.high[kTaps - 1 - k];
    }
    return g;
}

bool validTree(int tree) { return tree == 0 || tree == 1; }

// Deletes *band (guard checked), keeping the first failure code in *first.
void deleteBand(CDTCWTBand*& band, int* first)
{
    // Cleared first, so the member never points at a freed band, even if the delete throws.
    CDTCWTBand* b = band;
    band = nullptr;
    try {
        delete b;
    } catch (int code) {
        if (*first == 0)
            *first = code;
    }
}

}  // namespace

CDTCWTLevel::~CDTCWTLevel() noexcept(false)
{
    int first = 0;
    deleteBand(low_, &first);
    deleteBand(high_, &first);
    // Both bands are gone by now. The code is thrown only when no exception is unwinding, since a
    // second one would end the program.
    if (first != 0 && std::uncaught_exceptions() == 0)
        throw first;
}

bool CDTCWTLevel::scratchFits(int largeWidth, int largeHeight) const
{
    // Only low_ is measured, because prepareSize makes both halves with the same size or leaves
    // neither.
    return low_ && high_ && low_->innerWidth() == largeWidth / 2 && low_->innerHeight() == largeHeight;
}

int CDTCWTLevel::prepare(const CDTCWTBand& reference)
{
    return prepareSize(reference.innerWidth(), reference.innerHeight());
}

int CDTCWTLevel::prepareSize(int w, int h)
{
    // A matching size keeps the scratch and its contents, which lets a later column pass add to an
    // earlier one.
    if (scratchFits(w, h))
        return 0;
    int ignored = 0;
    // The old halves are freed before new ones are made, so both sets are never held at once.
    deleteBand(low_, &ignored);
    deleteBand(high_, &ignored);
    try {
        // Kind 0 takes the size as it is: a large band of 112 x 64 gets halves of 56 x 64. The
        // band constructor refuses odd sizes, hence the multiple-of-4 checks in the passes.
        low_ = new CDTCWTBand(w / 2, h, 0, kBorder);
        high_ = new CDTCWTBand(w / 2, h, 0, kBorder);
    } catch (int) {
        // If the second half fails, the first is dropped too, so there are either two halves or
        // none.
        deleteBand(low_, &ignored);
        deleteBand(high_, &ignored);
        return 1;
    }
    return 0;
}

int CDTCWTLevel::checkShapes(const CDTCWTBand& large, const CDTCWTBand* const small[4]) const
{
    if (large.border() != kBorder)
        return kBadShape;
    for (int k = 0; k < 4; ++k) {
        // Slot 0 is tested for null in the first round, so the later rounds can compare against
        // it.
        if (!small[k] || small[k]->border() != kBorder || !sameShape(*small[k], *small[0]))
            return kBadShape;
    }
    // Doubled in 64 bits: a small band past INT_MAX / 2 has no large band.
    if (large.innerWidth() != 2 * std::int64_t{small[0]->innerWidth()} ||
        large.innerHeight() != 2 * std::int64_t{small[0]->innerHeight()})
        return kBadShape;
    // Half of a side must be even again to form a valid scratch band; a side of 6 would give 3.
    if (large.innerWidth() % 4 != 0 || large.innerHeight() % 4 != 0)
        return kBadShape;
    return kOk;
}

int CDTCWTLevel::analyze(bool firstStage, int rowTree, int colTree, const CDTCWTBand& in, CDTCWTBand* out[4])
{
    const CDTCWTBand* small[4] = {out[0], out[1], out[2], out[3]};
    if (const int r = checkShapes(in, small))
        return r;
    if (!validTree(rowTree) || !validTree(colTree))
        return kBadTree;
    if (const int r = analyzeRows(firstStage, rowTree, in))
        return r;
    return analyzeColumns(firstStage, colTree, out);
}

int CDTCWTLevel::synthesize(bool firstStage, int rowTree, int colTree, CDTCWTBand* const in[4], CDTCWTBand& out)
{
    const CDTCWTBand* small[4] = {in[0], in[1], in[2], in[3]};
    if (const int r = checkShapes(out, small))
        return r;
    if (!validTree(rowTree) || !validTree(colTree))
        return kBadTree;
    // Handles a single tree: nothing is accumulated and the scale is 1. Averaging several trees
    // needs the two half-passes called directly.
    if (const int r = synthesizeColumns(firstStage, colTree, in, false))
        return r;
    return synthesizeRows(firstStage, rowTree, out, 1.0f, false);
}

int CDTCWTLevel::analyzeRows(bool firstStage, int rowTree, const CDTCWTBand& in)
{
    if (in.border() != kBorder || in.innerWidth() % 4 != 0 || in.innerHeight() % 4 != 0)
        return kBadShape;
    if (!validTree(rowTree))
        return kBadTree;
    // From here on, any earlier scratch contents are lost, including a column sum not yet passed
    // to synthesizeRows.
    if (prepare(in) != 0)
        return kNoScratch;
    const FilterPair& f = analysisPair(firstStage, rowTree);
    const int halfWidth = in.innerWidth() / 2;
    const int h = in.innerHeight();
    CDTCWTBand& low = *low_;
    CDTCWTBand& high = *high_;
    // The column pass reads rows -4 .. h + 4: out row y needs rows 2y + 5 - m, m = 0..9.
    const int first = -(kBorder - 1), last = h + kBorder - 1;
#pragma omp parallel for schedule(static) if (static_cast<long>(halfWidth) * h >= kParallelSamples)
    // Filtering the input's border rows too fills the top and bottom margins of the halves, so
    // they need no wrap before the column pass. The input's own border must be filled beforehand.
    for (int y = first; y <= last; ++y)
        zvp::firDown2Pair_32f(in.at(kBorder, y), low.at(0, y), high.at(0, y), halfWidth, f.low, f.high, kTaps);
    return kOk;
}

int CDTCWTLevel::analyzeColumns(bool firstStage, int colTree, CDTCWTBand* out[4])
{
    if (!validTree(colTree))
        return kBadTree;
    // Only the presence of the halves can be tested, not what they hold; analyzeRows must have run
    // for the wanted row tree.
    if (!low_ || !high_)
        return kNoScratch;
    const int w = low_->innerWidth();
    const int h = low_->innerHeight() / 2;
    for (int k = 0; k < 4; ++k) {
        if (!out[k] || out[k]->border() != kBorder || out[k]->innerWidth() != w || out[k]->innerHeight() != h)
            return kBadShape;
    }
    const FilterPair& f = analysisPair(firstStage, colTree);
    const CDTCWTBand* halves[2] = {low_, high_};
#pragma omp parallel for schedule(static) if (static_cast<long>(w) * h >= kParallelSamples / 2)
    // The halves are only read here, so the pass can be repeated with the other column tree on the
    // same row-filtered data.
    for (int y = 0; y < h; ++y) {
        for (int half = 0; half < 2; ++half) {
            const float* rows[kTaps];
            // Tap m takes row 2y + 5 - m, so output row 3 combines rows 11 down to 2.
            for (int m = 0; m < kTaps; ++m)
                rows[m] = halves[half]->at(0, 2 * y + kBorder - m);
            // The row-low half feeds slots 0 and 1, the row-high half slots 2 and 3; within each
            // pair the column-low result comes first.
            zvp::weightedRowSumPair_32f(rows, f.low, f.high, kTaps, out[2 * half]->at(0, y),
                                        out[2 * half + 1]->at(0, y), w);
        }
    }
    return kOk;
}

int CDTCWTLevel::synthesizeColumns(bool firstStage, int colTree, CDTCWTBand* const in[4], bool accumulate)
{
    if (!validTree(colTree))
        return kBadTree;
    for (int k = 0; k < 4; ++k) {
        if (!in[k] || in[k]->border() != kBorder || !sameShape(*in[k], *in[0]))
            return kBadShape;
    }
    // The large band doubles the inputs' sides: inputs past INT_MAX / 2 have
    // none (no band can be that large), which is checked before doubling.
    if (in[0]->innerWidth() > std::numeric_limits<int>::max() / 2 ||
        in[0]->innerHeight() > std::numeric_limits<int>::max() / 2)
        return kBadShape;
    const int w = in[0]->innerWidth();   // half width of the large band
    const int h = 2 * in[0]->innerHeight();
    if ((2 * w) % 4 != 0 || h % 4 != 0)
        return kBadShape;
    if (!scratchFits(2 * w, h)) {
        // Remaking the scratch would throw away the sum to be added to, so a size mismatch is an
        // error here, while a storing pass may resize.
        if (accumulate)
            return kBadShape;
        if (prepareSize(2 * w, h) != 0)
            return kNoScratch;
    }
    const FilterPair g = synthesisPair(firstStage, colTree);
    // Row Y = 2p + phase of a half reads input rows p + 2 - q, q = 0..4, with
    // the filter taps 2q + phase; the low and the high input are summed.
    float weights[2][kTaps];
    // Up-sampling leaves zeros between input rows, so each output row meets only the even or only
    // the odd taps. Row 7 has p = 3 and phase 1: input rows 5 down to 1 meet taps 1, 3, 5, 7 and
    // 9.
    for (int phase = 0; phase < 2; ++phase) {
        for (int q = 0; q < kTaps / 2; ++q) {
            weights[phase][q] = g.low[2 * q + phase];
            // The high taps follow the low ones, in the same order as the row pointers below, so
            // one weighted sum covers both inputs.
            weights[phase][kTaps / 2 + q] = g.high[2 * q + phase];
        }
    }
    CDTCWTBand* halves[2] = {low_, high_};
    // The row pass reads columns -2 .. w + 1 of the halves.
    const int x0 = -2, width = w + 4;
#pragma omp parallel for schedule(static) if (static_cast<long>(w) * h >= kParallelSamples)
    // Starting two columns to the left carries the inputs' side borders into the halves, which
    // therefore need no wrap before the row pass. For w = 56 that is 60 columns, -2 to 57.
    for (int y = 0; y < h; ++y) {
        const int p = y >> 1, phase = y & 1;
        for (int half = 0; half < 2; ++half) {
            const float* rows[kTaps];
            for (int q = 0; q < kTaps / 2; ++q) {
                // Near the top and bottom this reads up to two rows into the inputs' borders, so
                // these must be wrapped before the call.
                rows[q] = in[2 * half]->at(x0, p + 2 - q);
                rows[kTaps / 2 + q] = in[2 * half + 1]->at(x0, p + 2 - q);
            }
            zvp::weightedRowSum_32f(rows, weights[phase], kTaps, halves[half]->at(x0, y), width, accumulate);
        }
    }
    return kOk;
}

int CDTCWTLevel::synthesizeRows(bool firstStage, int rowTree, CDTCWTBand& out, float scale, bool accumulate)
{
    if (!validTree(rowTree))
        return kBadTree;
    if (out.border() != kBorder || out.innerWidth() % 4 != 0 || out.innerHeight() % 4 != 0)
        return kBadShape;
    // The scratch is not remade here, because it has to hold the sums of a preceding
    // synthesizeColumns for the same size.
    if (!scratchFits(out.innerWidth(), out.innerHeight()))
        return kBadShape;
    FilterPair g = synthesisPair(firstStage, rowTree);
    // Scaling the taps instead of the output applies the factor without another pass and leaves
    // values already in out unscaled when accumulating.
    for (int k = 0; k < kTaps; ++k) {
        g.low[k] *= scale;
        g.high[k] *= scale;
    }
    const int halfWidth = out.innerWidth() / 2;
    const int h = out.innerHeight();
    const CDTCWTBand& low = *low_;
    const CDTCWTBand& high = *high_;
#pragma omp parallel for schedule(static) if (static_cast<long>(halfWidth) * h >= kParallelSamples / 2)
    for (int y = 0; y < h; ++y) {
        // out(X) reads half((X + 4 - k) / 2): the source starts 2 columns in.
        zvp::firUp2_32f(low.at(2, y), out.at(0, y), halfWidth, g.low, kTaps, accumulate);
        // Adds in either mode, since the low half has just been written to the same row; only the
        // low call may replace what out held.
        zvp::firUp2_32f(high.at(2, y), out.at(0, y), halfWidth, g.high, kTaps, true);
    }
    return kOk;
}
