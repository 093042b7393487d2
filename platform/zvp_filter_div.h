#pragma once
// Integer-kernel row and column passes with a divisor, for 8-bit and 16-bit
// rasters, without border handling: every tap must lie inside the source.
//
//   row pass:    dst[y][x] = round(sum_i k[i] * src[y][x + i - anchor] / divisor)
//   column pass: dst[y][x] = round(sum_i k[i] * src[y + i - anchor][x] / divisor)
//
// for the size.width x size.height region whose top-left pixel is at the
// pointers given (callers offset them to the region). The quotient rounds to
// nearest with halves to even and saturates to the sample type. Source and
// destination must not overlap. Rows run in parallel for large regions.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

template <class T>
void filterRowDiv(const T* src, int srcStep, T* dst, int dstStep, Size size, const int* kernel, int length,
                  int anchor, int divisor);

template <class T>
void filterColumnDiv(const T* src, int srcStep, T* dst, int dstStep, Size size, const int* kernel, int length,
                     int anchor, int divisor);

}  // namespace zvp
