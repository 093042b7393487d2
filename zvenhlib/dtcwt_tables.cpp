/*
 * Holds the wavelet constants in file-local arrays and hands them out by reference, pointer or
 * value. Nothing is computed or allocated, so returned references and pointers stay valid for the
 * whole run and can be read from several threads. The tree index is masked into range; level and
 * row indices are used as given.
 */
#include "zvenhlib/dtcwt_tables.h"

namespace zvenh::dtcwt {
namespace {

// Nearly symmetric orthonormal pair for the first stage; tree 1 is tree 0
// delayed by one sample.
const FilterPair kFirstStage[2] = {
    {{0.0f, -0.088388346f, 0.088388346f, 0.69588f, 0.69588f, 0.088388346f, -0.088388346f, 0.011226792f,
      0.011226792f, 0.0f},
     {0.0f, -0.011226792f, 0.011226792f, 0.088388346f, 0.088388346f, -0.69588f, 0.69588f, -0.088388346f,
      -0.088388346f, 0.0f}},
    {{0.011226792f, 0.011226792f, -0.088388346f, 0.088388346f, 0.69588f, 0.69588f, 0.088388346f,
      -0.088388346f, 0.0f, 0.0f},
     {0.0f, 0.0f, -0.088388346f, -0.088388346f, 0.69588f, -0.69588f, 0.088388346f, 0.088388346f,
      0.011226792f, -0.011226792f}},
};

// Ten-tap quarter-shift pair: tree 1 is tree 0 reversed in time, which gives
// the half-sample delay between the trees at every coarser level.
const FilterPair kQShift[2] = {
    {{0.035163838f, 0.0f, -0.088329419f, 0.23389032f, 0.76027238f, 0.58751827f, 0.0f, -0.11430184f, 0.0f,
      0.0f},
     {0.0f, 0.0f, -0.11430184f, 0.0f, 0.58751827f, -0.76027238f, 0.23389032f, 0.088329419f, 0.0f,
      -0.035163838f}},
    {{0.0f, 0.0f, -0.11430184f, 0.0f, 0.58751827f, 0.76027238f, 0.23389032f, -0.088329419f, 0.0f,
      0.035163838f},
     {-0.035163838f, 0.0f, 0.088329419f, 0.23389032f, -0.76027238f, 0.58751827f, 0.0f, -0.11430184f, 0.0f,
      0.0f}},
};

// Has eight entries, two more than a threshold row: levels 6 and 7 have a magnitude factor but no
// threshold.
const float kLevelFactor[kMaxLevels + 1] = {1.6085f, 1.5959f, 1.5962f, 1.5959f,
                                            1.5944f, 1.5964f, 1.5957f, 1.5765f};

// Rows 0 and 1 are equal; from there each column falls with the row number, steeply at level 0
// (1.0004 to 0.0090) and hardly at level 5 (1.0211 to 0.9965).
const float kThresholds[kThresholdRows][kThresholdLevels] = {
    {1.0004f, 1.0017f, 1.0003f, 1.0021f, 1.0069f, 1.0211f},
    {1.0004f, 1.0017f, 1.0003f, 1.0021f, 1.0069f, 1.0211f},
    {0.9821f, 0.9939f, 0.9980f, 1.0015f, 1.0067f, 1.0210f},
    {0.8167f, 0.9216f, 0.9763f, 0.9957f, 1.0049f, 1.0203f},
    {0.5558f, 0.7981f, 0.9377f, 0.9852f, 1.0017f, 1.0192f},
    {0.3610f, 0.6889f, 0.9007f, 0.9747f, 0.9985f, 1.0181f},
    {0.2434f, 0.6007f, 0.8665f, 0.9645f, 0.9954f, 1.0170f},
    {0.1719f, 0.5240f, 0.8316f, 0.9537f, 0.9922f, 1.0160f},
    {0.1254f, 0.4549f, 0.7952f, 0.9419f, 0.9887f, 1.0148f},
    {0.0933f, 0.3929f, 0.7573f, 0.9290f, 0.9849f, 1.0136f},
    {0.0704f, 0.3380f, 0.7186f, 0.9151f, 0.9808f, 1.0123f},
    {0.0538f, 0.2899f, 0.6794f, 0.9004f, 0.9764f, 1.0109f},
    {0.0415f, 0.2482f, 0.6404f, 0.8848f, 0.9716f, 1.0093f},
    {0.0324f, 0.2123f, 0.6020f, 0.8684f, 0.9666f, 1.0077f},
    {0.0256f, 0.1815f, 0.5643f, 0.8514f, 0.9613f, 1.0060f},
    {0.0204f, 0.1552f, 0.5279f, 0.8339f, 0.9557f, 1.0043f},
    {0.0164f, 0.1327f, 0.4929f, 0.8158f, 0.9498f, 1.0024f},
    {0.0133f, 0.1136f, 0.4595f, 0.7975f, 0.9438f, 1.0005f},
    {0.0109f, 0.0973f, 0.4278f, 0.7790f, 0.9376f, 0.9985f},
    {0.0090f, 0.0835f, 0.3981f, 0.7606f, 0.9312f, 0.9965f},
};

}  // namespace

// The mask keeps the index at 0 or 1: tree 2 gives tree 0 again.
const FilterPair& firstStageFilters(int tree) { return kFirstStage[tree & 1]; }
const FilterPair& qshiftFilters(int tree) { return kQShift[tree & 1]; }
// The level is not checked and must lie in 0..7.
float levelFactor(int level) { return kLevelFactor[level]; }
// Points at kThresholdLevels floats indexed by level: thresholdRow(4)[1] is 0.7981. A row outside
// 0..19 would read past the table.
const float* thresholdRow(int r) { return kThresholds[r]; }

}  // namespace zvenh::dtcwt
