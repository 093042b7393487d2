#pragma once
// Element-wise operations on interleaved complex float vectors (re, im pairs).
#include <cstddef>

namespace zvp {

// srcDst[k] = srcDst[k] * src[k] as complex numbers, k < count.
void mulComplex_32fc_I(const float* src, float* srcDst, std::size_t count);

// dst[k] = a[k] * b[k] as complex numbers, k < count.
void mulComplex_32fc(const float* a, const float* b, float* dst, std::size_t count);

// acc[k] += a[k] * b[k] as complex numbers, k < count.
void addProductComplex_32fc(const float* a, const float* b, float* acc, std::size_t count);

// mag[k] = |v[k]|, k < count.
void magnitude_32fc(const float* v, float* mag, std::size_t count);

// v[k] *= gain[k] (a real gain per complex value), k < count.
void mulComplexByReal_32fc_I(const float* gain, float* v, std::size_t count);

}  // namespace zvp
