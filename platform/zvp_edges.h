#pragma once
// Sobel derivatives of 8-bit images and the Canny edge detector.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// Horizontal (d/dx, positive where values rise to the right) and vertical
// (d/dy, positive where values rise downwards) Sobel derivatives, 16-bit, with
// samples outside the image repeating the nearest edge sample.
//   3x3: derivative (-1 0 1) along the axis, smoothing (1 2 1) across it;
//   5x5: derivative (-1 -2 0 2 1), smoothing (1 4 6 4 1).
// maskSize is 3 or 5; returns false (nothing written) otherwise or when the
// work rows cannot be allocated (also for rows that, extended by the mask's
// half width either side, pass the int range). An empty size writes nothing
// and returns true.
bool sobel8u16s(const std::uint8_t* src, int srcStep, std::int16_t* dx, int dxStep, std::int16_t* dy, int dyStep,
                Size size, int maskSize);

// Canny edges from the two derivatives: the gradient magnitude
// sqrt(dx^2 + dy^2) is thinned by non-maximum suppression along the gradient
// direction quantised to 0, 45, 90 or 135 degrees (a pixel survives when it is
// above its neighbour on one side and not below the other; magnitudes outside
// the image count as 0); survivors above `high` are edges, and survivors above
// `low` join them when 8-connected to an edge. dst = 255 on edges, 0 elsewhere.
// Returns false (nothing written) when the work buffers cannot be allocated,
// also for more than INT_MAX pixels or a side past INT_MAX - 2. An empty size
// writes nothing and returns true.
bool canny16s8u(const std::int16_t* dx, int dxStep, const std::int16_t* dy, int dyStep, std::uint8_t* dst,
                int dstStep, Size size, float low, float high);

}  // namespace zvp
