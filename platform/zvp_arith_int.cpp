/*
 * Adds integer image operations that widen each element to int, compute there and narrow the
 * result on the way back. The scaled ones narrow through the functor from withScale, while the
 * gradient sum and the 16-to-8-bit conversion clamp by hand and the blend stays in range by its
 * weights. The elementwise functions go through forEachRow; the two extremes scan serially, since
 * their running value is carried from row to row.
 */
#include "platform/zvp_arith_int.h"

#include <algorithm>
#include <cstdlib>

#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"
#include "platform/zvp_scale_any.h"

namespace zvp {

// srcDst is the minuend and src is subtracted from it. The difference spans -255 to 255, and
// negative values such as 10 - 30 = -20 store 0.
void sub_8u_IRSfs(const std::uint8_t* src, int srcStep, std::uint8_t* srcDst, int step, Size size, int scale)
{
    withScale<std::uint8_t>(scale, [&](auto scaled) {
        forEachRow(size, [&](int y) {
            const std::uint8_t* s = rowAt(src, srcStep, y);
            std::uint8_t* p = rowAt(srcDst, step, y);
#pragma omp simd
            for (int x = 0; x < size.width; ++x)
                p[x] = scaled(p[x] - s[x]);
        });
    });
}

// The sum is an int, so 200 + 100 = 300 does not wrap: scale 0 stores 255 by saturation and scale
// 1 stores 150.
void addC_8u_IRSfs(std::uint8_t c, std::uint8_t* srcDst, int step, Size size, int scale)
{
    withScale<std::uint8_t>(scale, [&](auto scaled) {
        forEachRow(size, [&](int y) {
            std::uint8_t* p = rowAt(srcDst, step, y);
#pragma omp simd
            for (int x = 0; x < size.width; ++x)
                p[x] = scaled(p[x] + c);
        });
    });
}

std::uint8_t min8u(const std::uint8_t* src, int step, Size size)
{
    // Starting at the largest byte value lets the first pixel replace it, and it is also what an
    // empty region returns. The explicit int in std::min is needed because m and the pixel differ
    // in type.
    int m = 255;
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* s = rowAt(src, step, y);
        for (int x = 0; x < size.width; ++x)
            m = std::min<int>(m, s[x]);
    }
    return static_cast<std::uint8_t>(m);
}

std::uint8_t max8u(const std::uint8_t* src, int step, Size size)
{
    // Starts at the smallest byte value for the same reason that min8u starts at the largest.
    int m = 0;
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* s = rowAt(src, step, y);
        for (int x = 0; x < size.width; ++x)
            m = std::max<int>(m, s[x]);
    }
    return static_cast<std::uint8_t>(m);
}

void compareGreater8u(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                      std::uint8_t* dst, int dstStep, Size size)
{
    forEachRow(size, [&](int y) {
        const std::uint8_t* a = rowAt(src1, src1Step, y);
        const std::uint8_t* b = rowAt(src2, src2Step, y);
        std::uint8_t* d = rowAt(dst, dstStep, y);
#pragma omp simd
        // Both bytes promote to int, so the order is unsigned: 200 > 100 gives 255. Equal pixels
        // give 0.
        for (int x = 0; x < size.width; ++x)
            d[x] = a[x] > b[x] ? 255 : 0;
    });
}

void blendConstAlpha8u(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                       std::uint8_t alpha, std::uint8_t* dst, int dstStep, Size size)
{
    // The weights add up to 255, so two equal pixels blend to themselves and the weighted sum
    // never exceeds 65025. Adding 127 before dividing rounds to nearest: with alpha 1 and src2 0,
    // a src1 of 128 gives 255 / 255 = 1, while 127 gives 254 / 255 = 0.
    const int a = alpha, b = 255 - alpha;
    forEachRow(size, [&](int y) {
        const std::uint8_t* s1 = rowAt(src1, src1Step, y);
        const std::uint8_t* s2 = rowAt(src2, src2Step, y);
        std::uint8_t* d = rowAt(dst, dstStep, y);
        // 255 is odd, so no quotient is ever exactly half-way.
#pragma omp simd
        for (int x = 0; x < size.width; ++x)
            d[x] = static_cast<std::uint8_t>((a * s1[x] + b * s2[x] + 127) / 255);
    });
}

void absSum16s(const std::int16_t* x, int xStep, const std::int16_t* y, int yStep, std::int16_t* dst, int dstStep,
               Size size)
{
    forEachRow(size, [&](int r) {
        const std::int16_t* a = rowAt(x, xStep, r);
        const std::int16_t* b = rowAt(y, yStep, r);
        std::int16_t* d = rowAt(dst, dstStep, r);
#pragma omp simd
        for (int i = 0; i < size.width; ++i) {
            // Widening comes first because the magnitude of -32768 does not fit in 16 bits. The
            // sum lies between 0 and 65536, so only the upper bound needs a clamp: -20000 and
            // 15000 give 35000, stored as 32767.
            const int v = std::abs(static_cast<int>(a[i])) + std::abs(static_cast<int>(b[i]));
            d[i] = static_cast<std::int16_t>(v > 32767 ? 32767 : v);
        }
    });
}

void mulC_16s_IRSfs(std::int16_t c, std::int16_t* srcDst, int step, Size size, int scale)
{
    withScale<std::int16_t>(scale, [&](auto scaled) {
        forEachRow(size, [&](int y) {
            std::int16_t* p = rowAt(srcDst, step, y);
#pragma omp simd
            // The largest product, -32768 squared, is 2^30 and fits in 32 bits. At scale 0, 300 *
            // 200 = 60000 saturates to 32767.
            for (int x = 0; x < size.width; ++x)
                p[x] = scaled(static_cast<std::int32_t>(p[x]) * c);
        });
    });
}

void convert_16s8u(const std::int16_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size)
{
    forEachRow(size, [&](int y) {
        const std::int16_t* s = rowAt(src, srcStep, y);
        std::uint8_t* d = rowAt(dst, dstStep, y);
#pragma omp simd
        // Clamping precedes the cast, which alone would keep just the low byte and turn 300 into
        // 44 instead of 255.
        for (int x = 0; x < size.width; ++x)
            d[x] = static_cast<std::uint8_t>(s[x] < 0 ? 0 : (s[x] > 255 ? 255 : s[x]));
    });
}

}  // namespace zvp
