#pragma once
// Burt-Adelson Gaussian pyramid steps for float images, kernel (1 4 6 4 1)/16.
#include "platform/zvp_arith.h"

namespace zvp {

// Filters src with the 5-tap binomial kernel in both directions and keeps the
// even rows and columns: dst is ceil(W / 2) x ceil(H / 2). Samples outside
// the image mirror without repeating the edge: x[-1] = x[1], x[-2] = x[2],
// x[n] = x[n - 2], x[n + 1] = x[n - 3].
void pyrReduce5x5_32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep);

// Doubles src (W x H) into dst (2W x 2H): per direction out[2i] =
// (x[i-1] + 6 x[i] + x[i+1]) / 8 and out[2i+1] = (x[i] + x[i+1]) / 2, with
// x[-1] = x[1] and x[n] = x[n-1].
//
// Both leave dst alone for a side below 1 or past INT_MAX / 2, whose doubled
// or mirrored positions no int holds.
void pyrExpand5x5_32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep);

}  // namespace zvp
