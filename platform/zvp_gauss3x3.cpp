#include "platform/zvp_gauss3x3.h"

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
            out[x] = (ha + 2.0f * hb + hc) * 0.0625f;
        }
    }
}

}  // namespace zvp
