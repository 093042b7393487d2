#include "kpdll/src/hostrange15.h"

#include <cstddef>
#include <type_traits>

#include "platform/zvp_round.h"

namespace {

template <class T>
T* rowOf(T* base, int stride, int y)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * stride);
}

}  // namespace

ZV_EXPORT int psC1U8toU15(const std::uint8_t* src, int srcStride, int width, int height, std::uint16_t* dst,
                          int dstStride)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = rowOf(src, srcStride, y);
        std::uint16_t* d = rowOf(dst, dstStride, y);
#pragma omp simd
        for (int x = 0; x < width; ++x)
            d[x] = static_cast<std::uint16_t>((s[x] + 1) << 7);  // at most 256 << 7 = 32768
    }
    return 1;
}

ZV_EXPORT int psC1U15toU8(const std::uint16_t* src, int srcStride, int width, int height, std::uint8_t* dst,
                          int dstStride)
{
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* s = rowOf(src, srcStride, y);
        std::uint8_t* d = rowOf(dst, dstStride, y);
#pragma omp simd
        for (int x = 0; x < width; ++x) {
            const std::int32_t above = s[x] > 128 ? s[x] - 128 : 0;
            d[x] = zvp::scaledResult32<std::uint8_t>(above, 7);
        }
    }
    return 1;
}
