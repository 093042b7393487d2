#pragma once
// Morphological clamp of a float plane: every pixel moves to the nearer of its
// local maximum and local minimum.
#include "zvutils/zvimg.h"

// Over the plane's region: the local maximum Dmax and minimum Emin come from
// k = min(n, 32) iterated 3x3 dilations and erosions (each step followed by
// replicating the outermost rows and columns from their inner neighbours), so
// they cover roughly a (2k + 1)-square window. A pixel p becomes Emin when
// Dmax - p > p - Emin, else Dmax (half-way goes to the maximum): edges become
// steps, flat areas stay flat. n <= 0, or a region narrower or lower than 3
// pixels, leaves the plane unchanged. Returns 1; throws 102 / 103 from its
// work images.
int morphClamp_32f(IMG<float, 1>* plane, int n);

// The most 3x3 steps morphClamp_32f runs.
inline constexpr int kMorphClampMaxSteps = 32;
