#pragma once
// ITU-R BT.601 studio-range YCbCr for 8-bit pixels, between interleaved
// R, G, B and three separate planes:
//   Y  = 16  + 0.257 R + 0.504 G + 0.098 B
//   Cb = 128 - 0.148 R - 0.291 G + 0.439 B
//   Cr = 128 + 0.439 R - 0.368 G - 0.071 B
// and back
//   R = 1.164 (Y - 16) + 1.596 (Cr - 128)
//   G = 1.164 (Y - 16) - 0.813 (Cr - 128) - 0.392 (Cb - 128)
//   B = 1.164 (Y - 16) + 2.017 (Cb - 128)
// in 16-bit fixed point (coefficients rounded to multiples of 2^-16, chosen
// so that the chroma rows sum to exactly 0 and grey stays at 128), each
// result rounded to nearest with halves to even and saturated to 0..255.
// Rows run in parallel.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// One row of `width` pixels; the building blocks of the image forms, for
// callers that convert row by row inside their own parallel loops.
void rgbToYCbCrRow_8u(const std::uint8_t* rgb, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, int width);
void yCbCrToRgbRow_8u(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* rgb,
                      int width);

void rgbToYCbCr_8u_C3P3(const std::uint8_t* rgb, int rgbStep, std::uint8_t* const planes[3], int planeStep,
                        Size size);
void yCbCrToRgb_8u_P3C3(const std::uint8_t* const planes[3], int planeStep, std::uint8_t* rgb, int rgbStep,
                        Size size);

}  // namespace zvp
