#pragma once
// Float settings turned into integers before any range rule of their own
// applies: converted toward zero, but saturated first, since a value beyond
// the integer type (or not a number) has no defined conversion.
#include <limits>
#include <type_traits>

namespace kp {

// trunc(v) as I, saturated to I's range; a value that is not a number gives 0.
template <class I>
inline I truncSaturated(double v)
{
    static_assert(std::is_integral_v<I> && std::is_signed_v<I>);
    // -2^(bits-1) is exact in double and so is 2^(bits-1), the first value past the top.
    constexpr double low = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double pastHigh = -low;
    if (!(v == v))
        return 0;
    if (v >= pastHigh)
        return std::numeric_limits<I>::max();
    if (v <= low)
        return std::numeric_limits<I>::min();
    return static_cast<I>(v);
}

}  // namespace kp
