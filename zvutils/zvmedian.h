#pragma once
// Median filters of float planes (through a 16-bit quantisation) and of
// 16-bit planes.
#include "zvutils/zvimg.h"

// Filters each of `count` planes in place with a median chosen by sizes[i]:
// 1 a 3x3 cross, 2 a 5x5 cross, 3 / 4 / 5+ a 7x7 / 9x9 / 11x11 square;
// planes with a size of 0 or less are left as they are. All planes are
// treated over the first plane's width x height. Values are quantised to
// 16 bits over hi..lo ((v - mid) * 65435 / (hi - lo), rounded to nearest and
// saturated), so the result moves in steps of (hi - lo) / 65435 and values far
// outside lo..hi are clipped. The N pixels nearest each edge (N the median's
// radius) keep their quantised values. With hi == lo (or a range that gives no
// finite scale) nothing is filtered. Returns 1; throws 102 / 103 from its work
// images.
int medianFilter(GIMG<float>** planes, int count, const int* sizes, float hi, float lo);

// 3x3 cross median of the plane's region in place, n <= 0 doing nothing,
// n == 1 filtering every pixel at least one in from the region's edges, n >= 2
// every pixel at least two in; the other pixels keep their values. Returns 1.
int medianCross_16s(GIMG<short>* plane, int n);
