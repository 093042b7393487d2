#pragma once
// 3x3 Gaussian smoothing of a float raster, kernel (1 2 1) x (1 2 1) / 16.
//
// Every pixel of the size.width x size.height region is written; the filter
// reads one row and one column beyond the region on every side, which the
// caller keeps inside its buffer (the region is usually the inner part of a
// larger array). Each output is formed in single precision in one fixed
// order:
//   h(r) = src[r][x-1] + 2 src[r][x] + src[r][x+1]      for rows r = y-1, y, y+1
//   dst  = (h(y-1) + 2 h(y) + h(y+1)) * 0.0625
// Runs on the calling thread: callers filter many small planes and
// parallelise over them. src and dst must not overlap.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

void filterGauss3x3_32f(const float* src, int srcStep, float* dst, int dstStep, Size size);

// The same kernel on unsigned 16-bit samples: the exact weighted sum divided
// by 16, rounded to nearest with halves to even (zvp_round.h). Reads the same
// ring around the region; rows run in parallel when the region is large.
void filterGauss3x3_16u(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, Size size);

}  // namespace zvp
