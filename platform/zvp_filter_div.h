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

// Two-dimensional integer kernel of kw x kh taps (row-major, kw and kh odd)
// anchored at its centre, divided like the passes above:
//   dst[y][x] = round(sum_{i,j} k[j * kw + i] * src[y + j - kh/2][x + i - kw/2] / divisor)
template <class T>
void filter2DDiv(const T* src, int srcStep, T* dst, int dstStep, Size region, const int* kernel, int kw, int kh,
                 int divisor);

}  // namespace zvp
