#pragma once
// Size arithmetic that holds at both ends of the int range.
//
// Sizes, margins, radii and counts arrive as int, but their sums and products
// need not fit one: x + margin for x near INT_MAX, 4 * width for a wide row,
// width * height for any large raster. Any sum, difference or product of two
// ints is exact in 64 bits, so such values are formed as std::int64_t and
// come back to int only through one of the checks below, or through a clamp
// (zvp::saturate<int>, zvp_round.h) where holding at the end is the rule.
#include <cstdint>
#include <limits>

namespace zvp {

// True when v is a value of int.
constexpr bool fitsInt(std::int64_t v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// a + b, a - b and a * b into out; false, with out untouched, when the exact
// result leaves the int range. Meant for the entry checks of size arithmetic:
//     int rowBytes;
//     if (!zvp::mulInt(4, width, rowBytes))
//         return kTooLarge;
[[nodiscard]] inline bool addInt(int a, int b, int& out)
{
    int r;
    if (__builtin_add_overflow(a, b, &r))
        return false;
    out = r;
    return true;
}

[[nodiscard]] inline bool subInt(int a, int b, int& out)
{
    int r;
    if (__builtin_sub_overflow(a, b, &r))
        return false;
    out = r;
    return true;
}

[[nodiscard]] inline bool mulInt(int a, int b, int& out)
{
    int r;
    if (__builtin_mul_overflow(a, b, &r))
        return false;
    out = r;
    return true;
}

// ceil(n / d) for n >= 0 and d >= 1, formed in 64 bits (n + d - 1 passes
// INT_MAX near the top of the range); the result is always an int.
constexpr int ceilDiv(int n, int d)
{
    return static_cast<int>((std::int64_t{n} + d - 1) / d);
}

// Pixels of a width x height raster, exact for any two ints; 0 when either
// side is 0 or below.
constexpr std::int64_t pixelCount(int width, int height)
{
    return width > 0 && height > 0 ? std::int64_t{width} * height : 0;
}

}  // namespace zvp
