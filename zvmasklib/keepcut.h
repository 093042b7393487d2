#pragma once
// Level driver of the keep/cut compute.
//
// From a memory estimate of the work region it chooses how far to shrink it
// (pyramid level G), solves the matte at level G, smooths it with the joint
// bilateral filter and brings it back to full size: in draft quality by
// guided up-sampling only, in high quality with a second, tiled solve at
// level 1 (or full size when G = 1). Every write lands in the alpha map of
// level 0, which is the caller's trimap view.
#include "zvutils/zvimg.h"

// Results of solveKeepCut.
namespace keepcut {
inline constexpr int kDone = 0;
inline constexpr int kNothingKnown = 1;   // no known pixel at the working level, or nothing to solve
inline constexpr int kTooLarge = 3;       // beyond 32 times the memory budget
} // namespace keepcut

// Working level for a region of `pixels` pixels of which `unknown` are to be
// computed, under the memory budget `budgetUnits` (units of 1250 bytes):
// 0..4, or -1 when the need exceeds 32 times the budget.
int keepCutLevel(double pixels, double unknown, int budgetUnits);

// Solves the unknown pixels (protect byte 0) of `trimap` from the colour
// planes (red, green, blue; one row step; all the region's size). smooth != 0
// runs the bilateral filter after each solve. Returns 0, 1 or 3 (see above).
// Throws the solver's and the containers' int codes.
int solveKeepCut(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protect, GIMG<unsigned char>* trimap,
                 int highQuality, int smooth);
// The same with an explicit memory budget in place of the machine's.
int solveKeepCut(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protect, GIMG<unsigned char>* trimap,
                 int highQuality, int smooth, int budgetUnits);

// Wall-clock seconds of the phases of the keep/cut computes since the last
// reset, and the level and size of the last one (benchmarks read them).
struct KeepCutTimings {
    double pyramid = 0;
    double coarseSolve = 0;   // matting solve at the working level
    double smoothing = 0;     // bilateral filter after the coarse solve
    double tiles = 0;         // tiled refinement (solves and smoothing)
    double upsampling = 0;
    int level = -1;
    int levelWidth = 0;
    int levelHeight = 0;
};
KeepCutTimings& keepCutTimings();

// Tests: while an object lives, every keep/cut solve that gets as far as
// writing the full-size alpha throws `code` right afterwards, so the
// failure path of a request can be exercised.
class ScopedKeepCutFault {
public:
    explicit ScopedKeepCutFault(int code);
    ~ScopedKeepCutFault();
    ScopedKeepCutFault(const ScopedKeepCutFault&) = delete;
    ScopedKeepCutFault& operator=(const ScopedKeepCutFault&) = delete;

private:
    int previous_;
};
