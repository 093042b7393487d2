#pragma once
// Adjustment of one float plane in 0..1 (typically S of HLS), in place: an
// optional local histogram equalisation, then a global gain and power curve
// (mode 0), or a five-point contrast curve on an edge-preserving base layer
// with the detail layer added back through a power curve and gain (mode 1),
// the same in a log2(1 + x) domain (mode 2; any other mode acts as 1).
#include <vector>

#include "zvutils/zvimg.h"

class CSAdjust {
public:
    std::vector<float> values = std::vector<float>(256, 0.0f);  // curve outputs
    std::vector<float> levels = std::vector<float>(256, 0.0f);  // curve inputs
    int nPoints = 4;                  // 5 once a curve is built
    float localAmount = 0.0f;         // the local step runs when > 0.01 ...
    float localTemporalWeight = 0.05f;
    int localSpatialStep = 50;        // ... and this is > 3
    float smoothRange = 0.0f;         // range step of the base layer; the split runs when > 1e-4
    int smoothSpatialStep = 16;
    int mode = 1;
    float slope = 1.0f;               // gain (mode 0), slope of the curve at its mid point (modes 1, 2)
    float midShift = 0.0f;            // added to the curve's output at 0.5
    float highlightLevel = 0.0f;      // H: 1 - H is the output where the steep part ends
    float shadowLevel = 0.0f;         // L: the output where the steep part begins
    float detailGain = 1.0f;
    float detailPower = 1.0f;         // detail curve exponent; the global power in mode 0

    static constexpr int kRefused = 4;  // a split or local step on a partial region, or a range step the grid refuses

    // The adjustment in place. Returns 0 or kRefused (nothing changed).
    // Throws 102 / 103 from work images and the grids' failures.
    int procNow(GIMG<float>* image);

    // 0 when the range step suits the grid whenever a split would run, else
    // kRefused.
    int checkSettings() const;

    // The five-point contrast curve into levels / values; nPoints = 5.
    // Returns 0.
    int buildCurve(float highFactor, float lowFactor);
};
