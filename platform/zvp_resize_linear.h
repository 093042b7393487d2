#pragma once
// Linear (bilinear) resize of an 8-bit single-channel image.
//
// Pixel centres are aligned: destination pixel d samples the source at
// (d + 0.5) / factor - 0.5 on each axis, clamped to the source's first and
// last sample, so a resize by exactly 0.5 is the rounded mean of each 2 x 2
// block. Results are rounded to nearest, halves to even.
//
// A destination pixel is covered when its centre maps inside the source image,
// that is for d < floor(sourceLength * factor + 0.5) (at least one pixel per
// axis). Covered pixels get the interpolated value; every other pixel of the
// destination size is set to 0, so a destination larger than the scaled image
// never keeps stale bytes.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// Returns false, writing nothing, for an empty size or a factor that is not
// positive and finite; true otherwise. Throws std::bad_alloc when its row
// buffers cannot be allocated (before anything is written).
bool resizeLinear_8u(const std::uint8_t* src, int srcStep, Size srcSize, std::uint8_t* dst, int dstStep,
                     Size dstSize, double xFactor, double yFactor);

// Number of destination pixels along an axis that a resize by `factor` covers,
// limited to dstLength.
int resizeLinearCovered(int srcLength, int dstLength, double factor);

}  // namespace zvp
