#pragma once
// One-channel conversions between 8-bit values and the host's 15-bit range,
// in which 16-bit channels run from 0 to 32768 (white).
//
// psC1U8toU15: dst = (x + 1) * 128, so 0 -> 128, 254 -> 32640, 255 -> 32768.
// psC1U15toU8: dst = max(v - 128, 0) / 128 rounded to nearest (halves to
// even) and saturated at 255, so 0..192 -> 0, 193 -> 1, 32705 and up -> 255.
// Each undoes the other on 8-bit data. Planes are given by their first element
// and a row stride in bytes (strides and addresses need not be even); source
// and destination are separate buffers of at least width x height elements.
// Both return 1, allocate nothing and keep no state.
#include <cstdint>

#include "kpdll/src/zvexport.h"

ZV_EXPORT int psC1U8toU15(const std::uint8_t* src, int srcStride, int width, int height, std::uint16_t* dst,
                          int dstStride);
ZV_EXPORT int psC1U15toU8(const std::uint16_t* src, int srcStride, int width, int height, std::uint8_t* dst,
                          int dstStride);

using PsC1U8toU15Fn = decltype(&psC1U8toU15);
using PsC1U15toU8Fn = decltype(&psC1U15toU8);
