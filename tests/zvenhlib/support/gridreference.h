#pragma once
// A plain reference of the bilateral grid algorithm and test images for the
// grid tests.
#include <vector>

#include "zvutils/zvimg.h"

namespace zvtest {

// Filters img (w x h, row-major) guided by guide through a grid of CX x CY x R
// cells with spatial step s and guide range lo..hi in steps of step; returns
// the filtered image.
std::vector<float> referenceBilateralGrid(const std::vector<float>& img, const std::vector<float>& guide, int w,
                                          int h, int s, float lo, float hi, float step, int CX, int CY, int R);

// n values in [lo, hi], a few of them exactly lo and hi.
std::vector<float> randomValues(int n, unsigned seed, float lo, float hi);

// Piecewise flat regions in [0, 1] with edges and a little noise: a grid
// filter's weights then vary strongly across the image.
std::vector<float> patchy(int w, int h, unsigned seed);

double maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b);

// Row-major pixels into and out of a plane of their size.
void fillPlane(GIMG<float>& p, const std::vector<float>& v);
std::vector<float> planePixels(const GIMG<float>& p);

}  // namespace zvtest
