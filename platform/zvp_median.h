#pragma once
// Median filters of 8-bit and 16-bit rasters.
//
// Each filter writes dst only at the pixels whose whole window lies inside the
// source (the "inset" region, `radius` pixels in from every edge) and reads
// nothing outside the source; the rest of dst is untouched. src and dst must
// not overlap.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// Cross-shaped median: the centre and the samples up to `radius` (1 or 2)
// away along its row and its column, 4 * radius + 1 samples.
void medianCross16s(const short* src, int srcStep, short* dst, int dstStep, Size size, int radius);
void medianCross8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size, int radius);
void medianCross16u(const unsigned short* src, int srcStep, unsigned short* dst, int dstStep, Size size, int radius);

// Largest radius of the square median: its window of 65,535^2 samples is the
// most one 32-bit count holds. A larger radius writes nothing (it needs an
// image of more than 2^32 pixels to have an inset at all).
inline constexpr int kMaxSquareMedianRadius = 32767;

// Square median over the (2 * radius + 1)^2 window centred on each pixel, for
// a radius of 0 to kMaxSquareMedianRadius.
// Throws std::bad_alloc when its per-thread scratch cannot be had.
void medianSquare16s(const short* src, int srcStep, short* dst, int dstStep, Size size, int radius);
void medianSquare8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size, int radius);

// One-dimensional medians of `length` (3 or 5) samples centred on each pixel,
// along its column or its row, over a region: src and dst point at the
// region's first pixel and the window reaches length / 2 samples beyond it,
// which the caller keeps inside the source buffer.
void medianColumn16s(const short* src, int srcStep, short* dst, int dstStep, Size region, int length);
void medianColumn8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size region, int length);
void medianRow16s(const short* src, int srcStep, short* dst, int dstStep, Size region, int length);
void medianRow8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size region, int length);

}  // namespace zvp
