#include "kpdll/src/hostrange15.h"

#include <cstddef>
#include <cstring>

#include "platform/zvp_round.h"

namespace {

// The host's 16-bit planes may have odd row strides or start at odd
// addresses, so their values are moved with memcpy, never through a
// std::uint16_t lvalue (a misaligned one is undefined behaviour).
inline const unsigned char* bytesOf(const void* base, int stride, int y)
{
    return static_cast<const unsigned char*>(base) + static_cast<std::ptrdiff_t>(y) * stride;
}

inline unsigned char* bytesOf(void* base, int stride, int y)
{
    return static_cast<unsigned char*>(base) + static_cast<std::ptrdiff_t>(y) * stride;
}

}  // namespace

ZV_EXPORT int psC1U8toU15(const std::uint8_t* src, int srcStride, int width, int height, std::uint16_t* dst,
                          int dstStride)
{
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = bytesOf(src, srcStride, y);
        unsigned char* d = bytesOf(dst, dstStride, y);
        for (int x = 0; x < width; ++x) {
            const std::uint16_t v = static_cast<std::uint16_t>((s[x] + 1) << 7);  // at most 256 << 7 = 32768
            std::memcpy(d + 2 * static_cast<std::ptrdiff_t>(x), &v, sizeof v);
        }
    }
    return 1;
}

ZV_EXPORT int psC1U15toU8(const std::uint16_t* src, int srcStride, int width, int height, std::uint8_t* dst,
                          int dstStride)
{
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = bytesOf(src, srcStride, y);
        unsigned char* d = bytesOf(dst, dstStride, y);
        for (int x = 0; x < width; ++x) {
            std::uint16_t v;
            std::memcpy(&v, s + 2 * static_cast<std::ptrdiff_t>(x), sizeof v);
            const std::int32_t above = v > 128 ? v - 128 : 0;
            d[x] = zvp::scaledResult32<std::uint8_t>(above, 7);
        }
    }
    return 1;
}
