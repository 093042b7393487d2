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
#include "platform/zvp_round.h"

namespace zvp {

// The fixed-point coefficients (x 2^16) and the per-pixel forms the row and
// image functions are built from; inline so that callers with other pixel
// layouts (four-byte pixels, separate planes) vectorise them in their own
// loops and get the same bytes.
namespace ycbcr {
inline constexpr int kShift = 16;
inline constexpr std::int32_t kOne = 1 << kShift;
// Forward rows.
inline constexpr std::int32_t kYR = 16843, kYG = 33030, kYB = 6423;
inline constexpr std::int32_t kCbR = -9699, kCbG = -19071, kCbB = 28770;
inline constexpr std::int32_t kCrR = 28770, kCrG = -24117, kCrB = -4653;
// Inverse.
inline constexpr std::int32_t kLuma = 76284, kRCr = 104595, kGCr = -53281, kGCb = -25690, kBCb = 132186;

static_assert(kCbR + kCbG + kCbB == 0 && kCrR + kCrG + kCrB == 0, "grey must have neutral chroma");

inline std::uint8_t fixedToByte(std::int32_t exact) { return scaledResult32<std::uint8_t>(exact, kShift); }
}  // namespace ycbcr

inline std::uint8_t lumaOf_8u(std::int32_t r, std::int32_t g, std::int32_t b)
{
    using namespace ycbcr;
    return fixedToByte(16 * kOne + kYR * r + kYG * g + kYB * b);
}

inline void rgbToYCbCrPixel_8u(std::int32_t r, std::int32_t g, std::int32_t b, std::uint8_t& y, std::uint8_t& cb,
                               std::uint8_t& cr)
{
    using namespace ycbcr;
    y = fixedToByte(16 * kOne + kYR * r + kYG * g + kYB * b);
    cb = fixedToByte(128 * kOne + kCbR * r + kCbG * g + kCbB * b);
    cr = fixedToByte(128 * kOne + kCrR * r + kCrG * g + kCrB * b);
}

inline void yCbCrToRgbPixel_8u(std::int32_t y, std::int32_t cb, std::int32_t cr, std::uint8_t& r, std::uint8_t& g,
                               std::uint8_t& b)
{
    using namespace ycbcr;
    const std::int32_t luma = kLuma * (y - 16);
    cb -= 128;
    cr -= 128;
    r = fixedToByte(luma + kRCr * cr);
    g = fixedToByte(luma + kGCr * cr + kGCb * cb);
    b = fixedToByte(luma + kBCb * cb);
}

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
