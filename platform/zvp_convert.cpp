#include "platform/zvp_convert.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h>

#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"

namespace zvp {
namespace {

// Elements per row, or 0 when there is nothing to convert: no pixels, no
// channels, or a row of more elements than an int counts (no int step holds
// it).
int rowElements(Size size, int channels)
{
    if (size.width <= 0 || size.height <= 0 || channels <= 0)
        return 0;
    const std::int64_t n = static_cast<std::int64_t>(size.width) * channels;
    return n <= std::numeric_limits<int>::max() ? static_cast<int>(n) : 0;
}

template <class S>
void widenToFloat(const S* src, int srcStep, float* dst, int dstStep, Size size, int channels)
{
    const int n = rowElements(size, channels);
    if (n == 0)
        return;
    forEachRow(size, [&](int y) {
        const S* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
#pragma omp simd
        for (int x = 0; x < n; ++x)
            d[x] = static_cast<float>(s[x]);
    });
}

// Nearest-even conversion of four floats to int32, clamped to [lo, hi] with
// NaN -> 0. maxps returns its second operand for a NaN first operand, and the
// ordered-compare mask then zeroes it; cvtps2dq rounds to nearest-even in the
// default rounding mode.
inline __m128i roundClamp4(__m128 x, __m128 lo, __m128 hi)
{
    const __m128 c = _mm_and_ps(_mm_min_ps(_mm_max_ps(x, lo), hi), _mm_cmpord_ps(x, x));
    return _mm_cvtps_epi32(c);
}

// Vector part of a nearest-even row conversion; returns how many elements it did.
template <class T>
int narrowRowNear(const float* s, T* d, int n)
{
    constexpr float kLo = static_cast<float>(std::numeric_limits<T>::min());
    constexpr float kHi = static_cast<float>(std::numeric_limits<T>::max());
    const __m128 lo = _mm_set1_ps(kLo), hi = _mm_set1_ps(kHi);
    int x = 0;
    // x <= n - 8 rather than x + 8 <= n, which passes INT_MAX after the last
    // block of a row within 8 of INT_MAX elements.
    for (; x <= n - 8; x += 8) {
        const __m128i a = roundClamp4(_mm_loadu_ps(s + x), lo, hi);
        const __m128i b = roundClamp4(_mm_loadu_ps(s + x + 4), lo, hi);
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            const __m128i w = _mm_packs_epi32(a, b);  // values already in 0..255
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(w, w));
        } else if constexpr (std::is_same_v<T, std::int16_t>) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packs_epi32(a, b));
        } else {
            // 0..65535: bias into the signed range, pack with saturation, unbias.
            const __m128i bias = _mm_set1_epi32(32768);
            const __m128i w = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_xor_si128(w, _mm_set1_epi16(-32768)));
        }
    }
    return x;
}

template <class T>
void narrowFromFloat(const float* src, int srcStep, T* dst, int dstStep, Size size, RoundMode mode, int channels)
{
    const int n = rowElements(size, channels);
    if (n == 0)
        return;
    forEachRow(size, [&](int y) {
        const float* s = rowAt(src, srcStep, y);
        T* d = rowAt(dst, dstStep, y);
        if (mode == RoundMode::Near) {
            for (int x = narrowRowNear(s, d, n); x < n; ++x)
                d[x] = roundSaturate<T>(s[x]);
        } else {
            for (int x = 0; x < n; ++x)
                d[x] = truncSaturate<T>(s[x]);
        }
    });
}

} // namespace

void convert_8u32f(const std::uint8_t* src, int srcStep, float* dst, int dstStep, Size size, int channels)
{
    widenToFloat(src, srcStep, dst, dstStep, size, channels);
}

void convert_16s32f(const std::int16_t* src, int srcStep, float* dst, int dstStep, Size size, int channels)
{
    widenToFloat(src, srcStep, dst, dstStep, size, channels);
}

void convert_16u32f(const std::uint16_t* src, int srcStep, float* dst, int dstStep, Size size, int channels)
{
    widenToFloat(src, srcStep, dst, dstStep, size, channels);
}

void convert_32f8u(const float* src, int srcStep, std::uint8_t* dst, int dstStep, Size size, RoundMode mode,
                   int channels)
{
    narrowFromFloat(src, srcStep, dst, dstStep, size, mode, channels);
}

void convert_32f16s(const float* src, int srcStep, std::int16_t* dst, int dstStep, Size size, RoundMode mode,
                    int channels)
{
    narrowFromFloat(src, srcStep, dst, dstStep, size, mode, channels);
}

void convert_32f16u(const float* src, int srcStep, std::uint16_t* dst, int dstStep, Size size, RoundMode mode,
                    int channels)
{
    narrowFromFloat(src, srcStep, dst, dstStep, size, mode, channels);
}

void copyMasked_8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size,
                   const std::uint8_t* mask, int maskStep)
{
    forEachRow(size, [&](int y) {
        const std::uint8_t* s = rowAt(src, srcStep, y);
        const std::uint8_t* m = rowAt(mask, maskStep, y);
        std::uint8_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = m[x] ? s[x] : d[x];
    });
}

} // namespace zvp
