#pragma once
// Constant tables of the dual-tree complex wavelet transform: the analysis
// filter pairs of both trees (first stage and Q-shift stages), the per-level
// magnitude factors and the noise-threshold rows of the shrinkage denoisers.
namespace zvenh::dtcwt {

inline constexpr int kTaps = 10;
inline constexpr int kMaxLevels = 7;          // the transform accepts 0..7 levels
inline constexpr int kThresholdLevels = 6;    // threshold rows cover levels 0..5
inline constexpr int kThresholdRows = 20;

struct FilterPair {
    float low[kTaps];
    float high[kTaps];
};

// Analysis filters of tree 0 and tree 1. Synthesis uses each filter reversed in time.
const FilterPair& firstStageFilters(int tree);
const FilterPair& qshiftFilters(int tree);

// Factor of level 0..7 that turns a coefficient magnitude into the scale the
// threshold rows are expressed in.
float levelFactor(int level);

// Row r (0..19) of the threshold table: one value per level 0..5.
const float* thresholdRow(int r);

}  // namespace zvenh::dtcwt
