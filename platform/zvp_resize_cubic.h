#pragma once
// Cubic resize of an 8-bit or float single-channel image, or of an 8-bit
// image of three interleaved channels (each channel resampled on its own).
//
// Destination pixel (x, y) samples the source at (x / xFactor, y / yFactor):
// pixel 0 of both images coincides, as in the engine's 2x decimation and
// up-sampling, so a resize and its inverse keep the same grid. The kernel is
// the cubic convolution with a = -0.5 (Catmull-Rom), separable, with samples
// beyond the source edge replicated. Results are rounded to nearest, halves
// to even, and saturated to 0..255 (8-bit); float results are not clamped.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// Returns false, writing nothing, for an empty size or a factor that is not
// positive and finite; true otherwise. Throws std::bad_alloc when its
// intermediate rows cannot be allocated.
bool resizeCubic_8u(const std::uint8_t* src, int srcStep, Size srcSize, std::uint8_t* dst, int dstStep,
                    Size dstSize, double xFactor, double yFactor);
bool resizeCubic_8u_C3(const std::uint8_t* src, int srcStep, Size srcSize, std::uint8_t* dst, int dstStep,
                       Size dstSize, double xFactor, double yFactor);
bool resizeCubic_32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                     double xFactor, double yFactor);

// As resizeCubic_32f with pixel centres aligned instead: destination pixel x
// samples the source at (x + 0.5) / xFactor - 0.5, so halving averages
// neighbouring pairs and doubling puts the samples back where they came from.
bool resizeCubicCentred_32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                            double xFactor, double yFactor);

}  // namespace zvp
