#pragma once
// Two-stage smoothing of a float plane (values 0..1) in place: a cross median
// on a 16-bit copy, then a bilateral grid guided by the plane itself. The
// 16-bit work images and the grid are kept between calls; the images are
// made anew only when the plane size changes.
#include "zvenhlib/BilateralFilter.h"
#include "zvutils/zvimg.h"

class CGIMGShortPair {
public:
    // Results of smooth.
    static constexpr int kGridRan = 0;
    static constexpr int kNoGrid = 4;  // grid stage skipped, or an unknown median mode

    CGIMGShortPair() = default;
    // Frees both work images and the grid; a damaged guard then throws (103
    // for an image, 104 for the grid) unless an exception is already
    // unwinding.
    ~CGIMGShortPair() noexcept(false);
    CGIMGShortPair(const CGIMGShortPair&) = delete;
    CGIMGShortPair& operator=(const CGIMGShortPair&) = delete;

    // Makes the two width x height work images unless a pair of that size is
    // held (a damaged guard row of a pair it drops throws 103 after freeing
    // both), and the grid when none is held. Throws 102 when memory cannot be
    // had.
    void prepare(int width, int height);

    // Smooths the plane's region in place:
    // 1. medianMode 3 or 5: the plane times 32767 is rounded to 16 bits, every
    //    pixel at least two in from the edges takes the median of its 3x3 or
    //    5x5 cross, and the result times 1/32767 replaces the plane (the
    //    two-pixel frame only makes the 16-bit round trip); 0 skips this
    //    stage; any other mode returns kNoGrid with the plane untouched.
    // 2. rangeStep > 0.004 and spatialStep > 3: a bilateral grid over the
    //    value range 0..1 filters the plane guided by itself; returns kGridRan.
    // Otherwise (also when the grid refuses the settings: a range step just
    // above 0.004 would need more range bins than it has) returns kNoGrid.
    int smooth(GIMG<float>* plane);

    int medianMode = 3;      // 0 none, 3 the 3x3 cross, 5 the 5x5 cross
    float rangeStep = 0.0f;  // range bin of the grid in plane units
    int spatialStep = 8;     // pixels per grid cell

    const GIMG<short>* shortIn() const { return shortIn_; }
    const GIMG<short>* shortOut() const { return shortOut_; }

private:
    bool releaseImages();  // false when a guard row was damaged

    GIMG<short>* shortIn_ = nullptr;   // the plane as 16 bits
    GIMG<short>* shortOut_ = nullptr;  // the median result
    CBilateralGrid* grid_ = nullptr;
};
