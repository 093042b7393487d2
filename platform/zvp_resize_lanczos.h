#pragma once
// Resize of 8-bit four-channel images (all four bytes of a pixel resampled)
// with the three-lobe Lanczos kernel, or by supersampling (area averaging)
// for strong reductions.
//
// Pixel centres are aligned: destination pixel x samples the source at
// (x + 0.5) / xFactor - 0.5. The source region is srcRoi's width x height
// pixels at the start of src; the Lanczos taps may reach past the region's
// right and bottom edges into the rest of the source image (srcSize), and
// are replicated at the image's edges. Supersampling reads the region only.
// Results are rounded to nearest (halves to even) and saturated to 0..255.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// Return false, writing nothing, for an empty size, a region larger than the
// image, a factor that is not positive and finite, or a reduction so strong
// that a destination pixel's taps would span more than 2^22 source pixels
// (a factor below about 1.5e-6) or all taps of an axis more than 2^26. Throw std::bad_alloc
// when the intermediate rows cannot be allocated, before writing anything.
bool resizeLanczos_8u_C4(const std::uint8_t* src, int srcStep, Size srcSize, Size srcRoi, std::uint8_t* dst,
                         int dstStep, Size dstSize, double xFactor, double yFactor);
bool resizeSuper_8u_C4(const std::uint8_t* src, int srcStep, Size srcRoi, std::uint8_t* dst, int dstStep,
                       Size dstSize, double xFactor, double yFactor);

}  // namespace zvp
