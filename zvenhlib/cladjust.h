#pragma once
// Lightness adjustment of a float plane in 0..1 (typically L of HLS), in
// place: optional local histogram equalisation, a split into an
// edge-preserving base and a detail layer, a brightness curve on the base and
// the detail added back through a power curve with a gain.
#include "zvutils/zvimg.h"

class CLAdjust {
public:
    bool medianPrefilter = true;  // the split starts with a 16-bit cross median
    bool splitFirst = false;      // split before the equalisation, and split even with neutral detail settings
    float localAmount = 0.0f;     // local equalisation amount; the step runs when > 0.01
    float localClipLimit = 0.05f;
    int localSpatialStep = 50;    // the local step runs only when > 3
    float localMidGain = 1.0f;
    float brightness = 1.0f;      // b; the curve runs when |b| > 1e-4
    // The equalised plane spans localOutLow .. localOutHigh.
    float localOutHigh = 0.95f;
    float localOutLow = 0.05f;
    float smoothRange = 0.0f;     // range step of the base-layer grid (0..1 range)
    int smoothSpatialStep = 16;
    float detailGain = 1.0f;
    float detailPower = 1.0f;

    // Result code: settings that cannot be used (a split with a range step
    // that is not positive or that the grid refuses; a local step whose output
    // range is empty or leaves 0..1), or a grid step on an image whose region
    // is not the whole image; nothing is changed.
    static constexpr int kRefused = 4;

    // The whole adjustment in place. Returns 0 or kRefused. Throws 102 / 103
    // from work images and the grids' failures (1, 104).
    int procNow(GIMG<float>* image);

    // The brightness curve alone, unconditionally: values in [0, 1.001)
    // follow 1.001 (v / 1.001)^g with g = (4.5 - b) / 4.5 for b > 0, else
    // 1 - b, through nine points and the cubic look-up. Returns 0.
    int brightnessProc(GIMG<float>* image);

    // 0 when procNow would run with these settings, else kRefused.
    int checkSettings() const;

private:
    bool needsSplit() const;
    bool runsLocalStep() const;
};
