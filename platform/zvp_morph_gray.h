#pragma once
// Grey-level morphology of 8-bit images with a non-flat structuring function.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// For every pixel p of size, over the n x n window offsets o (row-major in
// `kernel`, window anchored at (anchorX, anchorY)):
//   maximum: dst(p) = sat(max_o src(p + o - anchor) + kernel(o))
//   minimum: dst(p) = sat(min_o src(p + o - anchor) + kernel(o))
// Samples outside the image repeat the nearest edge sample. src and dst must
// not overlap. Returns false (dst untouched) when the work copy cannot be
// allocated or the arguments are unusable.
bool morphGrayNonFlat8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size,
                        const int* kernel, int n, int anchorX, int anchorY, bool maximum);

}  // namespace zvp
