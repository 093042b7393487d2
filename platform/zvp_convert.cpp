#include "platform/zvp_convert.h"

#include <cmath>

#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"

namespace zvp {
namespace {

template <class S>
void widenToFloat(const S* src, int srcStep, float* dst, int dstStep, Size size, int channels)
{
    const int n = size.width * channels;
    forEachRow(size, [&](int y) {
        const S* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < n; ++x)
            d[x] = static_cast<float>(s[x]);
    });
}

// Truncation toward zero with saturation; NaN -> 0.
template <class T>
inline T truncateSaturate(float x)
{
    constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
    float c = x > lo ? x : lo;
    c = c < hi ? c : hi;
    c = (x == x) ? c : 0.0f;
    return static_cast<T>(c);
}

template <class T>
void narrowFromFloat(const float* src, int srcStep, T* dst, int dstStep, Size size, RoundMode mode, int channels)
{
    const int n = size.width * channels;
    forEachRow(size, [&](int y) {
        const float* s = rowAt(src, srcStep, y);
        T* d = rowAt(dst, dstStep, y);
        if (mode == RoundMode::Near) {
            for (int x = 0; x < n; ++x)
                d[x] = roundSaturate<T>(s[x]);
        } else {
            for (int x = 0; x < n; ++x)
                d[x] = truncateSaturate<T>(s[x]);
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
