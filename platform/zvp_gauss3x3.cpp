/*
 * Smooths a region by forming a horizontal 1-2-1 sum on each of three neighbouring rows and
 * combining those sums 1-2-1 vertically, pixel by pixel, without an intermediate buffer. The float
 * and 16-bit versions share this shape and differ in scaling and threading.
 */
#include "platform/zvp_gauss3x3.h"

#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"

namespace zvp {

void filterGauss3x3_32f(const float* src, int srcStep, float* dst, int dstStep, Size size)
{
    if (size.width <= 0 || size.height <= 0)
        return;
    for (int y = 0; y < size.height; ++y) {
        const float* __restrict a = rowAt(src, srcStep, y - 1);
        const float* __restrict b = rowAt(src, srcStep, y);
        const float* __restrict c = rowAt(src, srcStep, y + 1);
        float* __restrict out = rowAt(dst, dstStep, y);
#pragma omp simd
        for (int x = 0; x < size.width; ++x) {
            const float ha = a[x - 1] + 2.0f * a[x] + a[x + 1];
            const float hb = b[x - 1] + 2.0f * b[x] + b[x + 1];
            const float hc = c[x - 1] + 2.0f * c[x] + c[x + 1];
            // The weights add up to 16, so a flat area keeps its value: samples of 8 give three
            // row sums of 32, a total of 128, and 8 again.
            out[x] = (ha + 2.0f * hb + hc) * 0.0625f;
        }
    }
}

void filterGauss3x3_16u(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, Size size)
{
    if (size.width <= 0 || size.height <= 0)
        return;
#pragma omp parallel for schedule(static) if (static_cast<long long>(size.width) * size.height >= (1 << 16))
    for (int y = 0; y < size.height; ++y) {
        const std::uint16_t* __restrict a = rowAt(src, srcStep, y - 1);
        const std::uint16_t* __restrict b = rowAt(src, srcStep, y);
        const std::uint16_t* __restrict c = rowAt(src, srcStep, y + 1);
        std::uint16_t* __restrict out = rowAt(dst, dstStep, y);
#pragma omp simd
        for (int x = 0; x < size.width; ++x) {
            const std::int32_t ha = a[x - 1] + 2 * a[x] + a[x + 1];
            const std::int32_t hb = b[x - 1] + 2 * b[x] + b[x + 1];
            const std::int32_t hc = c[x - 1] + 2 * c[x] + c[x + 1];
            // The total is at most 16 * 65535 = 1048560, so it fits 32 bits. A total of 40 is 2.5
            // and becomes 2.
            out[x] = static_cast<std::uint16_t>(scaleRound32(ha + 2 * hb + hc, 4));
        }
    }
}

}  // namespace zvp
