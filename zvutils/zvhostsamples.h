#pragma once
// Conversions between engine floats and integer samples, chosen by the
// sample type, so transfer code can be written once for 8-bit, 16-bit
// unsigned (host) and 16-bit signed (plane) samples. Float to integer rounds
// to nearest (halves to even) and saturates to the type.
#include <cstdint>

#include "platform/zvp_convert.h"

namespace zvhost {

inline void toFloat(const std::uint8_t* src, int srcStep, float* dst, int dstStep, zvp::Size size, int channels)
{
    zvp::convert_8u32f(src, srcStep, dst, dstStep, size, channels);
}
inline void toFloat(const std::uint16_t* src, int srcStep, float* dst, int dstStep, zvp::Size size, int channels)
{
    zvp::convert_16u32f(src, srcStep, dst, dstStep, size, channels);
}
inline void toFloat(const std::int16_t* src, int srcStep, float* dst, int dstStep, zvp::Size size, int channels)
{
    zvp::convert_16s32f(src, srcStep, dst, dstStep, size, channels);
}

inline void fromFloat(const float* src, int srcStep, std::uint8_t* dst, int dstStep, zvp::Size size, int channels)
{
    zvp::convert_32f8u(src, srcStep, dst, dstStep, size, zvp::RoundMode::Near, channels);
}
inline void fromFloat(const float* src, int srcStep, std::uint16_t* dst, int dstStep, zvp::Size size, int channels)
{
    zvp::convert_32f16u(src, srcStep, dst, dstStep, size, zvp::RoundMode::Near, channels);
}
inline void fromFloat(const float* src, int srcStep, std::int16_t* dst, int dstStep, zvp::Size size, int channels)
{
    zvp::convert_32f16s(src, srcStep, dst, dstStep, size, zvp::RoundMode::Near, channels);
}

}  // namespace zvhost
