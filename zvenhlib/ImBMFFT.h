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
//
// The steps of proc are public for callers that match other grids or two
// channels (a luma and a guide, say): allocIntegrals and computeSSI, then
// makeWindow, prepareWindow at a window origin, distanceMap for a reference
// and exclude / the smallest value of the map for the picks.
//
// Failures: a request the matcher cannot serve is refused with a result
// code and nothing written (see each operation); resources that cannot be
// had throw ints: 106 (FFT plan, also a window size no plan can be made
// for), 107 (planning buffer), 111 (FFT work buffer), 102 / 103 (images).
#include <memory>
#include <vector>

#include <fftw3.h>

#include "zvenhlib/BMResult.h"
#include "zvutils/zvimg.h"

class CImBMFFT {
public:
    static constexpr int kMaxChannels = 2;
    // Largest window side: the FFT buffers of one window then stay within
    // a few hundred megabytes.
    static constexpr int kMaxWindow = 8192;
    // Result of proc and prepareWindow when they refuse.
    static constexpr int kRefused = 0;
    // Result of computeSSI when a plane is missing or smaller than the
    // integral images (it returns 0 when done).
    static constexpr int kPlaneTooSmall = 2;
    // Result of distanceMap when it refuses (an energy is never negative).
    static constexpr float kNoDistanceMap = -1.0f;

    // The buffers of one prepared search window, per channel: the box sums
    // of squares of its block positions, its spectrum and a work buffer for a
    // block's transform. Made by makeWindow for the matcher's sizes and
    // channel count at that time; prepareWindow fills it.
    struct SearchWindow {
        struct FftFree {
            void operator()(float* p) const;
        };
        using FftBuffer = std::unique_ptr<float[], FftFree>;

        int channels = 0;
        int blockSize = 0, fftRows = 0, fftCols = 0, paddedCols = 0;
        int originX = -1, originY = -1;  // -1 until prepared
        std::unique_ptr<GIMG<float>> boxes[kMaxChannels];
        FftBuffer spectra[kMaxChannels];
        FftBuffer work[kMaxChannels];
    };

    // Block 8, window 64, move step 4, exclusion radius 2; createPlans()
    // must run before proc().
    CImBMFFT();
    // Makes the FFT plans at once (see createPlans).
    CImBMFFT(int blockSize, int windowSize, int windowMoveStep, int excludeRadius);
    ~CImBMFFT();
    CImBMFFT(const CImBMFFT&) = delete;
    CImBMFFT& operator=(const CImBMFFT&) = delete;

    // Plans the window's transforms. Throws 106 for a window side outside
    // 1 .. kMaxWindow or when FFTW cannot plan, 107 when the planning buffer
    // cannot be had.
    void createPlans();

    // Keeps integral images of width x height for 1 or 2 channels (other
    // counts, and sizes below 1, change nothing); reallocates only what
    // changed.
    void allocIntegrals(int width, int height, int channels);
    // Integral images of squares of planes[0 .. channelCount - 1]; 0 when
    // done, kPlaneTooSmall with nothing written when a plane is missing or
    // smaller than the integral images, or integralWidth, integralHeight or
    // channelCount were changed from what allocIntegrals made.
    int computeSSI(const GIMG<float>* const planes[]);
    // Sum of squares of the size x size block at (x, y) of a channel, from
    // its integral image; -1 when the channel has none (also after the
    // integral fields were changed) or the block does not lie inside it.
    double boxSquares(int channel, int x, int y, int size) const;

    // Buffers for one search window of the current sizes and channel count.
    // Throws 111 / 102 when they cannot be had.
    std::unique_ptr<SearchWindow> makeWindow() const;
    // Prepares `window` at origin (wx, wy) from the planes the integral
    // images were computed from: box sums of squares and spectra. 1 when
    // done; kRefused with nothing written when there are no plans, the
    // window was made for other sizes, a plane is missing or the window
    // leaves the planes or the integral images.
    int prepareWindow(const GIMG<float>* const planes[], int wx, int wy, SearchWindow& window) const;
    // The SSD map of the reference block at (x, y) against the prepared
    // window, summed over the channels: out(u, v) for the
    // (window - block + 1)^2 positions from out's region origin; the rest of
    // out's region gets the energy sum. Returns that sum (the reference
    // block's sum of squares over the channels). kNoDistanceMap with nothing
    // written when the window is not prepared for the current sizes, a plane
    // is missing, the block leaves the planes or out's region is smaller
    // than the positions.
    float distanceMap(const GIMG<float>* const planes[], int x, int y, SearchWindow& window,
                      GIMG<float>* out) const;
    // Sets map values within excludeRadiusX columns and excludeRadiusY rows
    // of (x, y), cut to the map, to 1e20.
    void exclude(GIMG<float>* map, int x, int y) const;

    // Matches every reference block of the grid `result` describes in
    // `plane` and fills its positions and distances; returns 1. Nothing is
    // written when the grid holds no reference. kRefused, writing nothing,
    // when the plane is smaller than the window, a reference block reaches
    // outside the plane, the block does not fit the window, windowMoveStep
    // is below 1, an exclusion radius is negative, the group size is below
    // 1, the record's arrays are too small, its reference count or a block
    // position y * nx + x of the plane would leave the int range, or there
    // are no plans.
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
    bool planned() const;
    // Whether the public integral fields still describe the integral images
    // held (the caller may have changed them).
    bool integralsHeld() const;
    bool windowFits(const SearchWindow& window) const;
    bool planesCover(const GIMG<float>* const planes[], int width, int height) const;
    // boxSquares without the checks, for blocks the caller placed inside.
    double boxSum(int channel, int x, int y, int size) const;

    // Integral images of squares, in double precision: over a whole plane a
    // float sum would lose the small blocks' energies.
    std::vector<double> integrals_[kMaxChannels];
    fftwf_plan forwardPlan_ = nullptr;
    fftwf_plan inversePlan_ = nullptr;
};

namespace zvcode {
inline constexpr int kFftWorkBuffer = 111;  // an FFT work buffer of the FFT block matcher
}  // namespace zvcode
