/*
 * Multiplies, accumulates, scales and measures complex vectors in independent vectorised loops
 * that share no state. Each count is in complex values, so a complex array holds twice as many
 * floats, and a count of zero touches nothing. The __restrict pointers require that the arrays of
 * one call do not overlap.
 */
#include "platform/zvp_complex.h"

#include <cmath>

namespace zvp {

void mulComplex_32fc_I(const float* __restrict src, float* __restrict srcDst, std::size_t count)
{
#pragma omp simd
    for (std::size_t k = 0; k < count; ++k) {
        // Both parts are copied first because the real store would otherwise corrupt the imaginary
        // result: (1 + 2i)(3 + 4i) gives -5 + 10i.
        const float ar = srcDst[2 * k], ai = srcDst[2 * k + 1];
        const float br = src[2 * k], bi = src[2 * k + 1];
        srcDst[2 * k] = ar * br - ai * bi;
        srcDst[2 * k + 1] = ar * bi + ai * br;
    }
}

void mulComplex_32fc(const float* __restrict a, const float* __restrict b, float* __restrict dst, std::size_t count)
{
#pragma omp simd
    for (std::size_t k = 0; k < count; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        dst[2 * k] = ar * br - ai * bi;
        dst[2 * k + 1] = ar * bi + ai * br;
    }
}

void addProductComplex_32fc(const float* __restrict a, const float* __restrict b, float* __restrict acc,
                            std::size_t count)
{
#pragma omp simd
    for (std::size_t k = 0; k < count; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        acc[2 * k] += ar * br - ai * bi;
        acc[2 * k + 1] += ar * bi + ai * br;
    }
}

void magnitude_32fc(const float* __restrict v, float* __restrict mag, std::size_t count)
{
#pragma omp simd
    for (std::size_t k = 0; k < count; ++k) mag[k] = std::sqrt(v[2 * k] * v[2 * k] + v[2 * k + 1] * v[2 * k + 1]);
}

void mulComplexByReal_32fc_I(const float* __restrict gain, float* __restrict v, std::size_t count)
{
#pragma omp simd
    // One gain scales both parts, so a negative gain also flips the phase by half a turn.
    for (std::size_t k = 0; k < count; ++k) {
        v[2 * k] *= gain[k];
        v[2 * k + 1] *= gain[k];
    }
}

}  // namespace zvp
