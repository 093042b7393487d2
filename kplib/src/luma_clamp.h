#pragma once
// Luma-guided post-filters for pixels interpolated between two source pixels
// (a pixel and the one below it, or the one to its right).
//
// Clamps: per pixel of the rectangle, the two source neighbours P (the pixel)
// and Q (below, or to the right) are ordered by luma (P is the low end when
// the lumas are equal). An output luma below the low end's takes the low
// end's Y, Cb and Cr; above the high end's, the high end's; otherwise the
// output pixel, chroma included, is kept. The rows variant reads source row
// y + height and the columns variant source column x + width, so the
// rectangle stays one row (column) inside the source. An empty or negative
// rectangle changes nothing, nor does one that reaches outside the source
// (its extra row or column included) or the destination.
//
// replaceOutsideRowRange: over out's size, with lines read at (x, y): where
// out's luma leaves [min - tol, max + tol] of the two line pixels above and
// below (saturated), the out pixel takes the fallback pixel at (x, y). Reads
// lines row y + out.height. lo, hi and mask are work planes of out's size.
// Nothing changes when lines or the fallback do not cover what is read.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

void clampLumaBetweenRows_8u_P3(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst, int x, int y,
                                int width, int height);
void clampLumaBetweenColumns_8u_P3(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst, int x, int y,
                                   int width, int height);
void replaceOutsideRowRange_8u_P3(std::uint8_t tol, const PlaneSet3<std::uint8_t>& lines,
                                  const PlaneSet3<std::uint8_t>& fallback, int x, int y, PlaneSet3<std::uint8_t>& out,
                                  Plane<std::uint8_t>& lo, Plane<std::uint8_t>& hi, Plane<std::uint8_t>& mask);

}  // namespace kp
