#pragma once
// Two-dimensional dual-tree complex wavelet transform of one float plane.
//
// Four separable real wavelet transforms (trees) run over the plane, tree
// (i, j) filtering rows with filter tree i and columns with filter tree j;
// level 0 uses the first-stage filters, coarser levels the Q-shift filters.
// Each tree is orthonormal. After the forward transform the detail bands of
// each level are recombined pairwise into six oriented complex subbands:
// orientation o has its real part in row tree 0 and its imaginary part in row
// tree 1 (column tree and slot from the table in band()). The inverse
// transform undoes the recombination, synthesises every tree and averages the
// four reconstructions.
//
// Borders are periodic: a plane smaller than the transform size is tiled up
// to it by the load, so results equal those of the circular transform.
//
// Use: construct once per size and level count; for every plane load it into
// input(), forward(), scale the coefficients of band() in place, inverse(false),
// store input() back.
#include "zvenhlib/cdtcwtband.h"
#include "zvenhlib/cdtcwtlevel.h"
#include "zvenhlib/dtcwt_tables.h"

class CDTCWT2d {
public:
    // Rounds width and height up to multiples of 2^(levels + 1) and allocates
    // every band. Throws 5 for levels outside 0..7, 102 when memory runs out.
    CDTCWT2d(int width, int height, int levels);
    // Frees every band and stage; the first damaged guard throws (103) after
    // everything is freed, unless an exception is unwinding.
    ~CDTCWT2d() noexcept(false);
    CDTCWT2d(const CDTCWT2d&) = delete;
    CDTCWT2d& operator=(const CDTCWT2d&) = delete;

    // input() into the bands. 0, or the first nonzero stage result.
    int forward();
    // The bands back into input(). With recombine the detail bands are
    // returned to complex form afterwards; otherwise they stay in tree form.
    int inverse(bool recombine);

    // Orientation o (0..5) of level l < levels(): the real (row tree 0) or
    // imaginary (row tree 1) part; level == levels(): the low-pass residual of
    // tree (0,0), (0,1), (1,0), (1,1) for o = 0..3. Null for anything else.
    // The image's region of interest is the band's inner area.
    GIMG<float>* band(int level, int orientation, bool realPart);
    // out = |coefficient| over out's region (times levelFactor(level) when
    // scaled). At level == levels() the pair is the residual with itself
    // (sqrt(2) times its absolute value). Returns 1.
    int magnitude(int level, int orientation, bool scaled, GIMG<float>* out);
    // Noise thresholds of levels 0..5 for sigma: the threshold rows
    // interpolated at a = 10 sigma - 1 (row 0 below 0, row 19 from 18.9). Returns 1.
    static int levelThresholds(float sigma, float out[zvenh::dtcwt::kThresholdLevels]);

    // The recombination of level l: a' = (a + b) / sqrt 2, b' = (a - b) / sqrt 2
    // for the detail slots of tree pairs ((0,0), (1,1)) and ((0,1), (1,0)).
    // It is its own inverse.
    void recombine(int level);

    CDTCWTBand* input() { return input_; }
    int levels() const { return levels_; }
    int width() const { return width_; }    // transform size (rounded up)
    int height() const { return height_; }
    // Band of level l, row tree i, column tree j, slot k (0 low/low .. 3 high/high).
    CDTCWTBand* treeBand(int level, int i, int j, int k) { return bands_[level][i][j][k]; }

private:
    void releaseAll(int* first);

    int levels_ = 0;
    int width_ = 0, height_ = 0;
    CDTCWTBand* input_ = nullptr;
    CDTCWTBand* bands_[zvenh::dtcwt::kMaxLevels][2][2][4] = {};
    CDTCWTLevel* stages_[zvenh::dtcwt::kMaxLevels] = {};
};
