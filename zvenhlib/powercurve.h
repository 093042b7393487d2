#pragma once
// The nine-point curves of the tonal adjustments: a power curve tabulated at
// nine points and applied through the cubic look-up table.
#include "zvutils/zvimg.h"

// Points levels[i] = i x (0.125 S) and values[i] = S (i / 8)^p (double, stored
// as float), i = 0..8: values in [0, S) become about S (v / S)^p; values below
// 0 or at or above S keep theirs.
void powerCurvePoints(float S, float p, float levels[9], float values[9]);

// Applies the nine-point power curve to the image's region in place.
void applyPowerCurve(IMG<float, 1>* image, float S, float p);

// Applies nine given points through the cubic look-up table to the region.
void applyNinePointCurve(IMG<float, 1>* image, const float levels[9], const float values[9]);
