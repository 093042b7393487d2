#pragma once
// The base / detail scheme of the tonal adjustments: an edge-preserving base
// layer from the bilateral grid, the detail layer (input minus base), and the
// detail added back through a power curve and a gain.
#include "zvutils/zvimg.h"

// Result code of the shared steps: the settings cannot be used (a range step
// that is not positive or needs too many grid bins, a spatial step below 2),
// or the image's region is not the whole image. Nothing is changed then.
inline constexpr int kBaseDetailRefused = 4;

// detail = the image's region; image = its base layer: optionally the 5x5
// cross median of a 16-bit quantisation first (the 2-pixel frame keeps the
// quantised values), then one bilateral grid pass (range 0..1, step
// rangeStep) below a range step of 0.05, or two passes from 0.05 up (the
// second with a quarter of the step, guided by the first's result);
// detail = input - base. Returns 0 or kBaseDetailRefused. Throws 102 / 103
// from its work images and the grid's failures.
int splitBaseDetail(GIMG<float>* image, GIMG<float>* detail, float rangeStep, int spatialStep, bool medianPrefilter);

// image += gain x curve(detail): unless skippable and |power - 1| <= 0.001,
// each detail value d first becomes sign(d) S ((|d| + 1e-12) / S)^power
// through the nine-point power curve, S the largest |d| + 1e-12. detail is
// overwritten. Throws 102 / 103 from its work image.
void addDetail(GIMG<float>* image, GIMG<float>* detail, float power, float gain, bool skippable);
