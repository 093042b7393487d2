#pragma once
// Separable filtering with a choice of border, for float and 16-bit images.
//
// The image is filtered along its rows with the row kernel, then along its
// columns with the column kernel. A kernel of length L is anchored at tap
// (L - 1) / 2 and applied by correlation: output x reads input x - anchor ..
// x - anchor + L - 1. Samples outside the image follow the border type:
//   0  the border value
//   1  the edge sample repeated
//   2  mirrored with the edge sample repeated (position -1 reads 0, -2 reads 1)
//   3  wrapped around
// The whole row-filtered image is kept before the column pass writes, so src
// and dst may be the same buffer.
#include "platform/zvp_arith.h"

// Status codes of the separable filters (0 is success).
inline constexpr int kSeparableNoMemory = -9;       // a work buffer could not be allocated
inline constexpr int kSeparableBadBorderType = -121; // border type outside 0..3

// Returns 0, kSeparableNoMemory, kSeparableBadBorderType (dst untouched) or
// another negative status of the filter primitive (empty size or kernel).
int filterSeparable_32f(const float* src, int srcStep, float* dst, int dstStep, zvp::Size size,
                        const float* colKernel, int colLength, const float* rowKernel, int rowLength,
                        int borderType, float borderValue);

// The same for 16-bit samples and integer kernels: each pass divides its
// integer sums by `divisor`, rounding to nearest (halves to even) and
// saturating to 16 bits.
int filterSeparable_16s(const short* src, int srcStep, short* dst, int dstStep, zvp::Size size,
                        const int* colKernel, int colLength, const int* rowKernel, int rowLength,
                        int borderType, short borderValue, short divisor);
