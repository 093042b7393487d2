#pragma once
// Type conversions, copies and fills over strided images.
//
// Pointers address the region's first pixel, steps are bytes, sizes pixels;
// `channels` interleaved elements make one pixel. Float-to-integer
// conversions saturate to the destination type and map NaN to 0; RoundMode
// Near rounds halves to the even neighbour, Zero truncates toward zero.
// Regions of no pixels or channels are left alone, and so are the converted
// rows of more than INT_MAX elements, which no int step holds.
#include <cstdint>
#include <cstring>

#include "platform/zvp_arith.h"

namespace zvp {

enum class RoundMode { Near, Zero };

void convert_8u32f(const std::uint8_t* src, int srcStep, float* dst, int dstStep, Size size, int channels = 1);
void convert_16s32f(const std::int16_t* src, int srcStep, float* dst, int dstStep, Size size, int channels = 1);
void convert_16u32f(const std::uint16_t* src, int srcStep, float* dst, int dstStep, Size size, int channels = 1);

void convert_32f8u(const float* src, int srcStep, std::uint8_t* dst, int dstStep, Size size,
                   RoundMode mode = RoundMode::Near, int channels = 1);
void convert_32f16s(const float* src, int srcStep, std::int16_t* dst, int dstStep, Size size,
                    RoundMode mode = RoundMode::Near, int channels = 1);
void convert_32f16u(const float* src, int srcStep, std::uint16_t* dst, int dstStep, Size size,
                    RoundMode mode = RoundMode::Near, int channels = 1);

// Row-by-row copy of width * channels elements of T.
template <class T>
void copy(const T* src, int srcStep, T* dst, int dstStep, Size size, int channels = 1)
{
    if (size.width <= 0 || size.height <= 0 || channels <= 0)
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * channels * sizeof(T);
    for (int y = 0; y < size.height; ++y)
        std::memmove(reinterpret_cast<char*>(dst) + static_cast<std::ptrdiff_t>(y) * dstStep,
                     reinterpret_cast<const char*>(src) + static_cast<std::ptrdiff_t>(y) * srcStep, rowBytes);
}

// Copies the pixels whose mask byte is nonzero; the others keep their values.
void copyMasked_8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size,
                   const std::uint8_t* mask, int maskStep);

// Every element of the region = value.
template <class T>
void set(T value, T* dst, int dstStep, Size size, int channels = 1)
{
    if (size.width <= 0 || size.height <= 0)
        return;
    const std::int64_t n = static_cast<std::int64_t>(size.width) * channels;
    for (int y = 0; y < size.height; ++y) {
        T* p = reinterpret_cast<T*>(reinterpret_cast<char*>(dst) + static_cast<std::ptrdiff_t>(y) * dstStep);
        for (std::int64_t x = 0; x < n; ++x)
            p[x] = value;
    }
}

} // namespace zvp
