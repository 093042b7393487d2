#pragma once
// Rectangular maximum and minimum filters of 8-bit rasters: each output pixel
// takes the largest (smallest) sample of the (2 rx + 1) x (2 ry + 1) window
// centred on it.
//
// Over a region: src and dst point at the region's first pixel, and the window
// reaches rx columns and ry rows beyond the region, which the caller keeps
// inside the source buffer. src and dst must not overlap. Throws
// std::bad_alloc (before writing anything) when its row scratch cannot be had.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

void maxFilterRect8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size region, int rx,
                     int ry);
void minFilterRect8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size region, int rx,
                     int ry);

}  // namespace zvp
