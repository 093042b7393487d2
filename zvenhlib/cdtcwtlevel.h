#pragma once
// One stage of the dual-tree complex wavelet transform: the separable
// two-band analysis of a padded band into four half-size bands, and the
// synthesis back, for one row tree and one column tree.
//
// Analysis (inner cells; `in` periodic, its border filled):
//   out_k(x, y) = sum_m sum_n hc[m] hr[n] in(2x + 5 - n, 2y + 5 - m)
// with hr the row filter (low for k = 0, 1; high for k = 2, 3) and hc the
// column filter (low for k = 0, 2; high for k = 1, 3). Only the inner cells of
// the outputs are written; their borders are left for a later wrap.
// Synthesis (inputs' borders filled), g the analysis filters reversed in time:
//   out(X, Y) = sum_i sum_{k: X-k even} sum_{m: Y-m even} gr[k] gc[m] in_i((X+4-k)/2, (Y+4-m)/2)
// which inverts the analysis exactly for periodic bands.
//
// Both passes run along contiguous rows (rows are filtered with decimating or
// interpolating FIRs, columns as weighted sums of whole rows), in parallel
// over rows for large bands. The stage keeps two scratch bands of
// (W / 2) x H for a large band of W x H and reuses them while that size stays.
#include "zvenhlib/cdtcwtband.h"

class CDTCWTLevel {
public:
    // Results of analyze and synthesize.
    static constexpr int kOk = 0;
    static constexpr int kBadShape = 2;   // border not 5, sizes not 2:1, large band not a multiple of 4
    static constexpr int kBadTree = 4;    // tree index other than 0 or 1
    static constexpr int kNoScratch = 6;  // the stage's scratch bands could not be allocated

    CDTCWTLevel() = default;
    // Frees the scratch bands; a damaged guard throws 103 after both are freed.
    ~CDTCWTLevel() noexcept(false);
    CDTCWTLevel(const CDTCWTLevel&) = delete;
    CDTCWTLevel& operator=(const CDTCWTLevel&) = delete;

    // Makes the scratch bands fit a large band of reference's inner size;
    // 0 when they fit (or were made), 1 when they could not be allocated.
    int prepare(const CDTCWTBand& reference);
    // The same for a large band of largeWidth x largeHeight inner size.
    int prepareFor(int largeWidth, int largeHeight) { return prepareSize(largeWidth, largeHeight); }

    int analyze(bool firstStage, int rowTree, int colTree, const CDTCWTBand& in, CDTCWTBand* out[4]);
    int synthesize(bool firstStage, int rowTree, int colTree, CDTCWTBand* const in[4], CDTCWTBand& out);

    // The two halves of analyze, so that trees sharing a row tree filter the
    // rows once: analyzeRows keeps the row-filtered band in the scratch,
    // analyzeColumns turns it into the four outputs.
    int analyzeRows(bool firstStage, int rowTree, const CDTCWTBand& in);
    int analyzeColumns(bool firstStage, int colTree, CDTCWTBand* out[4]);

    // The two halves of synthesize: synthesizeColumns up-samples the four
    // inputs along columns into the scratch (adding to it with accumulate, so
    // that trees sharing a row tree are summed first); synthesizeRows
    // up-samples the scratch along rows into out, times scale, stored or added.
    int synthesizeColumns(bool firstStage, int colTree, CDTCWTBand* const in[4], bool accumulate);
    int synthesizeRows(bool firstStage, int rowTree, CDTCWTBand& out, float scale, bool accumulate);

private:
    int checkShapes(const CDTCWTBand& large, const CDTCWTBand* const small[4]) const;
    bool scratchFits(int largeWidth, int largeHeight) const;
    int prepareSize(int largeWidth, int largeHeight);

    CDTCWTBand* low_ = nullptr;   // row-low half (analysis) / column-summed low half (synthesis)
    CDTCWTBand* high_ = nullptr;  // the same for the row-high half
};
