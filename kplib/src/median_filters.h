#pragma once
// Median filters of frame planes: separable medians of medians, and medians
// chosen by a type number.
//
// Every filter works on the interior of a plane, inset by the half-size of its
// window, and leaves the border of that width as it was; windows read the
// border, never beyond the plane. Sizes are not checked: scratch and temp
// planes passed by the caller must be at least the plane's size (unless a
// routine says it resizes them), and planes larger than the window.
// Allocation failures throw MemoryException before the plane is changed.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// --- separable medians: (plane, temp), in place, return 1 ----------------------
// The first pass writes the inset of temp (whose border strips are first
// copied from the plane), the second reads temp and writes the plane's inset.
// A temp smaller than the plane is refused (0, plane untouched); a plane that
// is all border is left as it is.
int medianSeparable5_8u(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& temp);    // 5 rows, then 5 columns
int medianSeparable5_16s(Plane<short>& plane, Plane<short>& temp);                 // 5 rows, then 5 columns
int medianSeparable5x3_8u(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& temp);  // 3 rows, then 5 columns
int medianSeparable5x3_16s(Plane<short>& plane, Plane<short>& temp);               // 3 rows, then 5 columns
int medianSeparable3_8u(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& temp);    // 3 rows, then 3 columns
int medianSeparable5HV_16s(Plane<short>& plane, Plane<short>& temp);               // 5 columns, then 5 rows

// --- medians by type, in place, return 1 ------------------------------------------
// type 1: 3x3 cross; 2: 3x3 square; 3: 5x5 square; 4: 7x7 square; any other
// type filters nothing. A caller's scratch is made the plane's size and ends
// up holding a copy of the unfiltered plane.
enum MedianType { kMedianCross3 = 1, kMedianSquare3 = 2, kMedianSquare5 = 3, kMedianSquare7 = 4 };

int medianByType_16s(Plane<short>& plane, int type, Plane<short>& scratch);
int medianByType_16s(Plane<short>& plane, int type);
int medianByType_16s(PlaneSet3<short>& set, int type);
int medianByType_8u(Plane<std::uint8_t>& plane, int type, Plane<std::uint8_t>& scratch);
int medianByType_8u(Plane<std::uint8_t>& plane, int type);
// Through 16 bits: every value, border included, comes back rounded to an
// integer (nearest, halves to even, saturated to the 16-bit range).
int medianByType_32f(Plane<float>& plane, int type);
int medianByType_32f(PlaneSet3<float>& set, const int types[3]);

}  // namespace kp
