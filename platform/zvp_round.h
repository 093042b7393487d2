#pragma once
// Rounding and saturation rules shared by every engine primitive.
//
// - Scaled integer results: the exact value divided by 2^scale, rounded to the
//   nearest integer with halves going to the even neighbour, then saturated to
//   the destination type. A negative scale multiplies by 2^-scale.
// - Float to integer conversions: nearest, halves to even, saturated; NaN
//   becomes 0. (Never (int)(x + 0.5): that rounds 2.5 to 3 and -0.5 to 0.)
// - Division "by reciprocal": some results are defined as x * (1/d) in single
//   precision, which differs from x / d in the last bit; mulByReciprocal keeps
//   that form explicit.
//
// Everything here is inline and (apart from nearestEven) branch-free; put
// "#pragma omp simd" on a loop that calls it and g++ vectorises it at -O2.
#include <cstdint>
#include <limits>
#include <type_traits>

namespace zvp {

// exact / 2^scale, nearest, ties to even. scale in [-62, 62].
// With exact = q * 2^s + r, adding half - 1 + (q & 1) before the arithmetic
// shift carries into q exactly when r > half, or r == half and q is odd.
inline std::int64_t scaleRound(std::int64_t exact, int scale)
{
    if (scale <= 0)
        return exact * (std::int64_t{1} << -scale);
    const std::int64_t half = std::int64_t{1} << (scale - 1);
    return (exact + (half - 1) + ((exact >> scale) & 1)) >> scale;
}

// The same rule for 32-bit exact values (products of 8-bit pixels and
// constants; exact + 2^scale must fit in 32 bits). scale in [0, 30].
// Branch-free, so loops that call it vectorise.
inline std::int32_t scaleRound32(std::int32_t exact, int scale)
{
    const std::int32_t half = (1 << scale) >> 1;   // 0 for scale 0
    const std::int32_t odd = half != 0;            // the carry rule only applies when scaling
    return (exact + half - odd + ((exact >> scale) & odd)) >> scale;
}

// Clamp to the range of T (an integer type).
template <class T>
inline T saturate(std::int64_t v)
{
    constexpr std::int64_t lo = std::numeric_limits<T>::min();
    constexpr std::int64_t hi = std::numeric_limits<T>::max();
    return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// The scaled-arithmetic rule in one call: saturate<T>(scaleRound(exact, scale)).
template <class T>
inline T scaledResult(std::int64_t exact, int scale)
{
    return saturate<T>(scaleRound(exact, scale));
}

// saturate<T>(scaleRound32(exact, scale)): the 32-bit form of scaledResult.
template <class T>
inline T scaledResult32(std::int32_t exact, int scale)
{
    const std::int32_t v = scaleRound32(exact, scale);
    constexpr std::int32_t lo = std::numeric_limits<T>::min();
    constexpr std::int32_t hi = std::numeric_limits<T>::max();
    return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// Nearest integer value of x, ties to even, for |x| < 2^23 exactly; larger
// magnitudes are integers already and pass through. Relies on the default
// round-to-nearest mode and no fused or reassociated arithmetic.
inline float nearestEven(float x)
{
    // ax + 2^23 lies in [2^23, 2^24), where the spacing is exactly 1.
    constexpr float kMagic = 8388608.0f;  // 2^23
    const float ax = x < 0.0f ? -x : x;
    if (!(ax < 8388608.0f))
        return x;
    const float r = (ax + kMagic) - kMagic;
    return x < 0.0f ? -r : r;
}

inline double nearestEven(double x)
{
    constexpr double kMagic = 4503599627370496.0;  // 2^52
    const double ax = x < 0.0 ? -x : x;
    if (!(ax < 4503599627370496.0))
        return x;
    const double r = (ax + kMagic) - kMagic;
    return x < 0.0 ? -r : r;
}

// Nearest, ties to even, for |x| below 2^22 (float) or 2^51 (double): the add
// pushes x into a binade whose spacing is 1, where the hardware rounds to
// nearest-even; the subtract is then exact. Branch-free, so loops vectorise.
inline float nearestEvenSmall(float x)
{
    constexpr float kMagic = 12582912.0f;  // 1.5 * 2^23
    return (x + kMagic) - kMagic;
}

inline double nearestEvenSmall(double x)
{
    constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52
    return (x + kMagic) - kMagic;
}

namespace detail {
// 2^digits(T) in F: the first value past T's maximum. A power of two, so exact
// in any floating type, where T's maximum itself (2^31 - 1 in float) is not.
template <class T, class F>
constexpr F pastIntegerMax()
{
    return static_cast<F>(std::numeric_limits<T>::max() / 2 + 1) * F(2);
}

// Toward zero and saturated for an integer type wider than F's significand
// (int32 from float, int64 from double): the limits are not exact in F, so
// the out-of-range sides are chosen by compare and select, still branch-free.
template <class T, class F>
inline T truncSaturateWide(F x)
{
    constexpr F above = pastIntegerMax<T, F>();
    // Signed: -2^digits is T's minimum and converts exactly. Unsigned: every
    // value above -1 truncates to 0 or more.
    constexpr F below = std::is_signed_v<T> ? -above : F(-1);
    const bool inRange = x < above && x > below;   // false for NaN
    T r = static_cast<T>(inRange ? x : F(0));
    r = x >= above ? std::numeric_limits<T>::max() : r;
    r = x <= below ? std::numeric_limits<T>::min() : r;
    return r;
}
}  // namespace detail

// Float to an integer type: nearest, ties to even, saturated, NaN -> 0.
// Any integer width from float or double.
template <class T, class F>
inline T roundSaturate(F x)
{
    static_assert(std::is_floating_point_v<F> && std::is_integral_v<T>);
    if constexpr (std::numeric_limits<T>::digits <= std::numeric_limits<F>::digits - 2) {
        // The clamp limits are exact in F and small enough for nearestEvenSmall.
        constexpr F lo = static_cast<F>(std::numeric_limits<T>::min());
        constexpr F hi = static_cast<F>(std::numeric_limits<T>::max());
        F c = x > lo ? x : lo;           // NaN fails the test and becomes lo ...
        c = c < hi ? c : hi;
        c = (x == x) ? c : F(0);         // ... then 0
        return static_cast<T>(nearestEvenSmall(c));
    } else {
        // Magnitudes of 2^23 (2^52) and more are integers already.
        return detail::truncSaturateWide<T>(nearestEven(x));
    }
}

// Float to an integer type: toward zero, saturated, NaN -> 0. Any integer
// width from float or double: the one conversion of a setting, a length or a
// count derived from a float into an integer.
template <class T, class F>
inline T truncSaturate(F x)
{
    static_assert(std::is_floating_point_v<F> && std::is_integral_v<T>);
    if constexpr (std::numeric_limits<T>::digits <= std::numeric_limits<F>::digits) {
        constexpr F lo = static_cast<F>(std::numeric_limits<T>::min());
        constexpr F hi = static_cast<F>(std::numeric_limits<T>::max());
        F c = x > lo ? x : lo;
        c = c < hi ? c : hi;
        c = (x == x) ? c : F(0);
        return static_cast<T>(c);
    } else {
        return detail::truncSaturateWide<T>(x);
    }
}

inline std::uint8_t cvt32f8u(float x) { return roundSaturate<std::uint8_t>(x); }
inline std::int16_t cvt32f16s(float x) { return roundSaturate<std::int16_t>(x); }
inline std::uint16_t cvt32f16u(float x) { return roundSaturate<std::uint16_t>(x); }

// x * (1 / d), both steps in single precision.
inline float mulByReciprocal(float x, float d)
{
    const float r = 1.0f / d;
    return x * r;
}

} // namespace zvp
