#include "platform/zvp_correlate9.h"

#include <cstddef>

#include "platform/zvp_rows.h"

namespace zvp {

void correlate9x9_32f(const float* src, int srcStep, float* dst, int dstStep, Size size, const float* kernel)
{
    const int w = size.width;
    forEachRow(size, [&](int y) {
        float* __restrict d = rowAt(dst, dstStep, y);
        for (int x = 0; x < w; ++x)
            d[x] = 0.0f;
        for (int r = 0; r < 9; ++r) {
            // In 64 bits: the rows below the last of an image INT_MAX rows
            // high lie past the int range.
            const float* s = rowAt(src, srcStep, std::ptrdiff_t{y} + r - 4) - 4;
            const float* k = kernel + 9 * r;
            // One kernel row: nine shifted multiply-adds along the output row.
            const float k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7],
                        k8 = k[8];
            // Taps from the pointer: x + 8 passes INT_MAX on rows within 8 of
            // INT_MAX pixels.
#pragma omp simd
            for (int x = 0; x < w; ++x) {
                const float* t = s + x;
                d[x] += ((((((((k0 * t[0] + k1 * t[1]) + k2 * t[2]) + k3 * t[3]) + k4 * t[4]) + k5 * t[5]) +
                           k6 * t[6]) + k7 * t[7]) + k8 * t[8]);
            }
        }
    });
}

}  // namespace zvp
