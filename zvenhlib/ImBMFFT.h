#pragma once
// Block matching by FFT correlation.
//
// For every reference block on the grid of a BMResult, CImBMFFT finds the
// blocks of the same plane most similar to it within a square search window
// around it. The sum of squared differences (SSD) to every block position of
// the window comes at once from
//   SSD(u, v) = E(ref) + E(block at u, v) - 2 * correlation(u, v),
// energies from an integral image of squares and the correlation from one
// real FFT of the block against the window's spectrum. The best positions are
// then taken one after the other, each excluding the (2r + 1)^2 positions
// around it (r = excludeRadius), starting with the reference itself.
//
// Entry 0 of every reference is the reference itself at distance 0; entries
// 1 .. K-1 follow in order of distance (not clamped: rounding can make an SSD
// slightly negative). When every position is excluded, the remaining entries
// get 1e20 at the window's first position.
//
// The window, of windowSize pixels, is centred on the reference as far as the
// plane allows and moves only once the move along an axis reaches
// windowMoveStep, so references on a fine grid share one prepared window.
// Blocks and windows are square. One thread at a time per object.
#include <vector>

#include <fftw3.h>

#include "zvenhlib/BMResult.h"
#include "zvutils/zvimg.h"

class CImBMFFT {
public:
    // Block 8, window 64, move step 4, exclusion radius 2; createPlans()
    // must run before proc().
    CImBMFFT();
    // Makes the FFT plans at once. Throws 107 when the planning buffer cannot
    // be had, 106 when FFTW cannot plan.
    CImBMFFT(int blockSize, int windowSize, int windowMoveStep, int excludeRadius);
    ~CImBMFFT();
    CImBMFFT(const CImBMFFT&) = delete;
    CImBMFFT& operator=(const CImBMFFT&) = delete;

    void createPlans();

    // Keeps integral images of width x height for 1 or 2 channels (other
    // counts change nothing); reallocates only what changed.
    void allocIntegrals(int width, int height, int channels);
    // Integral images of squares of planes[0 .. channelCount - 1] (full
    // planes, at least the integral size); returns 0.
    int computeSSI(const GIMG<float>* const planes[]);
    // Sum of squares of the size x size block at (x, y) of a channel.
    double boxSquares(int channel, int x, int y, int size) const;

    // Matches every reference block of the grid `result` describes in
    // `plane` and fills its positions and distances; returns 1. Nothing is
    // written when the grid holds no reference. Throws std::invalid_argument,
    // writing nothing, when the plane is smaller than the window, a
    // reference block reaches outside the plane, windowMoveStep is below 1,
    // the group size is below 1, the record's arrays are too small or there
    // are no plans. Throws 111 when an FFT buffer cannot be had, 102 for an
    // image.
    int proc(const GIMG<float>* plane, BMResult& result);

    int blockWidth = 8, blockHeight = 8;
    int stepX = 2, stepY = 2;  // used only to centre the search window
    int windowWidth = 64, windowHeight = 64;
    int windowMoveStep = 4;
    int excludeRadiusX = 2, excludeRadiusY = 2;
    int integralWidth = 0, integralHeight = 0;
    int channelCount = 0;

    int fftCols = 0, fftRows = 0;
    int paddedCols = 0;  // floats per row of the in-place real transform

private:
    struct Window;
    void prepareWindow(const GIMG<float>* plane, int wx, int wy, Window& w) const;
    void distanceMap(const GIMG<float>* plane, int x, int y, Window& w, GIMG<float>* out) const;

    // Integral images of squares, in double precision: over a whole plane a
    // float sum would lose the small blocks' energies.
    std::vector<double> integrals_[2];
    fftwf_plan forwardPlan_ = nullptr;
    fftwf_plan inversePlan_ = nullptr;
};

namespace zvcode {
inline constexpr int kFftWorkBuffer = 111;  // an FFT work buffer of the FFT block matcher
}  // namespace zvcode
