#pragma once
// 9x9 float correlation without border handling.
#include "platform/zvp_arith.h"

namespace zvp {

// dst(x, y) = sum_{r, c < 9} kernel[9 r + c] * src(x + c - 4, y + r - 4) for
// x < size.width, y < size.height, summed in single precision row by row of
// the kernel. src addresses the pixel under the anchor of dst(0, 0); the four
// rows and columns around the region must be readable. src and dst must not
// overlap. Rows run in parallel for large images.
void correlate9x9_32f(const float* src, int srcStep, float* dst, int dstStep, Size size, const float* kernel);

}  // namespace zvp
