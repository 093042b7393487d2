#include "zvutils/DCT.h"

#include <xmmintrin.h>

#include <cstddef>

namespace {

// 2 cos(k pi / 16), k = 1..7 (unnormalised forward weights).
constexpr float kU1 = 1.9615705f, kU2 = 1.847759f, kU3 = 1.6629392f, kU4 = 1.4142135f, kU5 = 1.1111405f,
                kU6 = 0.76536685f, kU7 = 0.39018065f;
// sqrt(2) cos(k pi / 16), k = 1..7 (orthonormal and inverse weights).
constexpr float kS1 = 1.3870399f, kS2 = 1.306563f, kS3 = 1.1758755f, kS5 = 0.78569496f, kS6 = 0.5411961f,
                kS7 = 0.27589938f;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kInvSqrt8 = 0.35355338f;

// Four lanes of floats: the butterflies below run on float (one vector)
// or on Lanes4 (four vectors side by side) with the same operations in the
// same order, so both give the same bits per lane.
struct Lanes4 {
    __m128 v;
};
inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes4 operator*(Lanes4 a, Lanes4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Lanes4 operator*(float a, Lanes4 b) { return {_mm_mul_ps(_mm_set1_ps(a), b.v)}; }
inline Lanes4 operator*(Lanes4 a, float b) { return {_mm_mul_ps(a.v, _mm_set1_ps(b))}; }
inline Lanes4& operator*=(Lanes4& a, float b) { return a = a * b; }

inline float loadLane(const float* p, float) { return *p; }
inline Lanes4 loadLane(const float* p, Lanes4) { return {_mm_loadu_ps(p)}; }
inline void storeLane(float* p, float v) { *p = v; }
inline void storeLane(float* p, Lanes4 v) { _mm_storeu_ps(p, v.v); }

// Unnormalised forward butterfly.
template <class V>
inline void forwardUnnorm(const V x[8], V X[8])
{
    const V s07 = x[0] + x[7], s34 = x[3] + x[4], s16 = x[1] + x[6], s25 = x[2] + x[5];
    const V d0 = x[0] - x[7], d6 = x[6] - x[1], d2 = x[2] - x[5], d4 = x[4] - x[3];
    X[0] = 2.0f * (s07 + s34 + s16 + s25);
    X[2] = kU2 * (s07 - s34) + kU6 * (s16 - s25);
    X[4] = kU4 * (s07 + s34 - s16 - s25);
    X[6] = kU6 * (s07 - s34) - kU2 * (s16 - s25);
    X[1] = kU1 * d0 - kU3 * d6 + kU5 * d2 - kU7 * d4;
    X[3] = kU3 * d0 + kU7 * d6 - kU1 * d2 + kU5 * d4;
    X[5] = kU5 * d0 + kU1 * d6 + kU7 * d2 - kU3 * d4;
    X[7] = kU7 * d0 + kU5 * d6 + kU3 * d2 + kU1 * d4;
}

// Orthonormal DCT-II: the same sums and differences with weights
// sqrt(2) cos(k pi / 16), every output times 1 / sqrt(8).
template <class V>
inline void forwardOrtho(const V x[8], V X[8])
{
    const V s07 = x[0] + x[7], s34 = x[3] + x[4], s16 = x[1] + x[6], s25 = x[2] + x[5];
    const V d0 = x[0] - x[7], d6 = x[6] - x[1], d2 = x[2] - x[5], d4 = x[4] - x[3];
    X[0] = (s07 + s34 + s16 + s25) * kInvSqrt8;
    X[4] = (s07 + s34 - s16 - s25) * kInvSqrt8;
    X[2] = (kS2 * (s07 - s34) + kS6 * (s16 - s25)) * kInvSqrt8;
    X[6] = (kS6 * (s07 - s34) - kS2 * (s16 - s25)) * kInvSqrt8;
    X[1] = (kS1 * d0 - kS3 * d6 + kS5 * d2 - kS7 * d4) * kInvSqrt8;
    X[3] = (kS3 * d0 + kS7 * d6 - kS1 * d2 + kS5 * d4) * kInvSqrt8;
    X[5] = (kS5 * d0 + kS1 * d6 + kS7 * d2 - kS3 * d4) * kInvSqrt8;
    X[7] = (kS7 * d0 + kS5 * d6 + kS3 * d2 + kS1 * d4) * kInvSqrt8;
}

// Inverse butterfly: X[0] weight 1, X[k] weight sqrt(2) cos(k (2n+1) pi / 16).
template <class V>
inline void inverseButterfly(const V X[8], V x[8])
{
    const V e0 = X[0] + X[4], e1 = X[0] - X[4];
    const V g0 = kS2 * X[2] + kS6 * X[6], g1 = kS6 * X[2] - kS2 * X[6];
    const V E0 = e0 + g0, E1 = e1 + g1, E2 = e1 - g1, E3 = e0 - g0;
    const V O0 = kS1 * X[1] + kS3 * X[3] + kS5 * X[5] + kS7 * X[7];
    const V O1 = kS3 * X[1] - kS7 * X[3] - kS1 * X[5] - kS5 * X[7];
    const V O2 = kS5 * X[1] - kS1 * X[3] + kS7 * X[5] + kS3 * X[7];
    const V O3 = kS7 * X[1] - kS5 * X[3] + kS3 * X[5] - kS1 * X[7];
    x[0] = E0 + O0;
    x[7] = E0 - O0;
    x[1] = E1 + O1;
    x[6] = E1 - O1;
    x[2] = E2 + O2;
    x[5] = E2 - O2;
    x[3] = E3 + O3;
    x[4] = E3 - O3;
}

// Unnormalised DCT-III: X[1..7] times sqrt(2), then the butterfly.
template <class V>
inline void inverseUnnorm(const V X[8], V x[8])
{
    V Y[8];
    Y[0] = X[0];
    for (int k = 1; k < 8; ++k)
        Y[k] = X[k] * kSqrt2;
    inverseButterfly(Y, x);
}

// Orthonormal DCT-III: the butterfly, every output times 1 / sqrt(8).
template <class V>
inline void inverseOrtho(const V X[8], V x[8])
{
    inverseButterfly(X, x);
    for (int n = 0; n < 8; ++n)
        x[n] *= kInvSqrt8;
}

// The kernels as types, for the loops below.
struct ForwardUnnorm {
    template <class V>
    static void run(const V* x, V* X) { forwardUnnorm(x, X); }
};
struct ForwardOrtho {
    template <class V>
    static void run(const V* x, V* X) { forwardOrtho(x, X); }
};
struct InverseUnnorm {
    template <class V>
    static void run(const V* x, V* X) { inverseUnnorm(x, X); }
};
struct InverseOrtho {
    template <class V>
    static void run(const V* x, V* X) { inverseOrtho(x, X); }
};

// Strides are taken as std::ptrdiff_t throughout: seven strides of a plane
// whose rows are longer than INT_MAX / 7 floats leave the int range.
using Stride = std::ptrdiff_t;

// One kernel on the vectors of V's lanes: lane l reads src[l + n * stride]
// and writes dst[l + k * stride]; all reads come first, so dst may equal src.
template <class Kernel, class V>
inline void runLanes(float* dst, const float* src, Stride stride)
{
    V x[8], X[8];
    for (int n = 0; n < 8; ++n)
        x[n] = loadLane(src + n * stride, V{});
    Kernel::run(x, X);
    for (int k = 0; k < 8; ++k)
        storeLane(dst + k * stride, X[k]);
}

// Applies an 8-point kernel to `lanes` vectors side by side: vector l reads
// src[l + n * elemStride] and writes dst[l + k * elemStride]. Lanes are
// contiguous, four at a time in SSE registers; dst may equal src.
template <class Kernel>
inline void transformLanes(float* dst, const float* src, Stride elemStride, int lanes)
{
    int l = 0;
    for (; l + 4 <= lanes; l += 4)
        runLanes<Kernel, Lanes4>(dst + l, src + l, elemStride);
    for (; l < lanes; ++l)
        runLanes<Kernel, float>(dst + l, src + l, elemStride);
}

// dst (at dstStride) = src^T (at srcStride), as four 4x4 transposes.
inline void transpose8x8(float* dst, Stride dstStride, const float* src, Stride srcStride)
{
    for (int br = 0; br < 8; br += 4)
        for (int bc = 0; bc < 8; bc += 4) {
            __m128 r0 = _mm_loadu_ps(src + br * srcStride + bc);
            __m128 r1 = _mm_loadu_ps(src + (br + 1) * srcStride + bc);
            __m128 r2 = _mm_loadu_ps(src + (br + 2) * srcStride + bc);
            __m128 r3 = _mm_loadu_ps(src + (br + 3) * srcStride + bc);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(dst + bc * dstStride + br, r0);
            _mm_storeu_ps(dst + (bc + 1) * dstStride + br, r1);
            _mm_storeu_ps(dst + (bc + 2) * dstStride + br, r2);
            _mm_storeu_ps(dst + (bc + 3) * dstStride + br, r3);
        }
}

// Row pass of one 8x8 block: the rows become columns of a scratch block,
// the column kernel runs on them, and they are transposed back.
template <class Kernel>
inline void rowPass(float* dst, Stride dstStride, const float* src, Stride srcStride)
{
    float t[64];
    transpose8x8(t, 8, src, srcStride);
    transformLanes<Kernel>(t, t, 8, 8);
    transpose8x8(dst, dstStride, t, 8);
}

// 2-D transform of one contiguous block in place: rows, then columns.
template <class Kernel>
inline void block2D(float* block)
{
    rowPass<Kernel>(block, 8, block, 8);
    transformLanes<Kernel>(block, block, 8, 8);
}

inline bool allZero(const float* block)
{
    int nonzero = 0;
#pragma omp simd reduction(| : nonzero)
    for (int i = 0; i < 64; ++i)
        nonzero |= block[i] != 0.0f;
    return nonzero == 0;
}

inline void orthoDCT4(float& x0, float& x1, float& x2, float& x3)
{
    const float a = x0, b = x1, c = x2, d = x3;
    x0 = 0.5f * (a + b + c + d);
    x1 = 0.6532815f * (a - d) + 0.27059805f * (b - c);
    x2 = 0.5f * (a + d - b - c);
    x3 = 0.27059805f * (a - d) - 0.6532815f * (b - c);
}

} // namespace

void DCT8(float* dst, const float* src)
{
    float x[8], X[8];
    for (int n = 0; n < 8; ++n)
        x[n] = src[n];
    forwardUnnorm(x, X);
    for (int k = 0; k < 8; ++k)
        dst[k] = X[k];
}

void DCT8Strided(float* dst, const float* src, unsigned dstStride, unsigned srcStride)
{
    float x[8], X[8];
    // Offsets in std::size_t: seven strides of an unsigned stride past
    // UINT_MAX / 7 would wrap in unsigned arithmetic.
    for (std::size_t n = 0; n < 8; ++n)
        x[n] = src[n * srcStride];
    forwardUnnorm(x, X);
    for (std::size_t k = 0; k < 8; ++k)
        dst[k * dstStride] = X[k];
}

void DCT8x8Plane(float* dst, const float* src, int stride, int rows, int cols)
{
    if (rows < 8 || cols < 8)
        return;
    const long long s = stride;
    for (int band = 0; band < rows / 8; ++band) {
        // The block's end is tested against the plane's, not formed past it.
        for (int j = 0; j <= cols - 8; j += 8) {
            float* d = dst + band * 8 * s + j;
            rowPass<ForwardUnnorm>(d, stride, src + band * 8 * s + j, stride);
            transformLanes<ForwardUnnorm>(d, d, stride, 8);
        }
    }
}

void DCT8x8Cols(float* dst, const float* src)
{
    transformLanes<ForwardUnnorm>(dst, src, 8, 8);
}

void IDCT8x8(float* dst, const float* src)
{
    rowPass<InverseUnnorm>(dst, 8, src, 8);
    transformLanes<InverseUnnorm>(dst, dst, 8, 8);
}

void IDCT8x8x8(float* group)
{
    for (int b = 0; b < 8; ++b)
        block2D<InverseUnnorm>(group + 64 * b);
    transformLanes<InverseUnnorm>(group, group, 64, 64);
}

void nDCT4Strided(float* v, int stride)
{
    const Stride s = stride;
    orthoDCT4(v[0], v[s], v[2 * s], v[3 * s]);
}

void nDCT4x4Cols(float* dst, const float* src)
{
    for (int c = 0; c < 4; ++c) {
        float x0 = src[c], x1 = src[4 + c], x2 = src[8 + c], x3 = src[12 + c];
        orthoDCT4(x0, x1, x2, x3);
        dst[c] = x0;
        dst[4 + c] = x1;
        dst[8 + c] = x2;
        dst[12 + c] = x3;
    }
}

void nDCT4x4(float* block)
{
    for (int r = 0; r < 4; ++r)
        nDCT4Strided(block + 4 * r, 1);
    for (int c = 0; c < 4; ++c)
        nDCT4Strided(block + c, 4);
}

void nDCT8x8x8(float* group)
{
    for (int b = 0; b < 8; ++b)
        block2D<ForwardOrtho>(group + 64 * b);
    transformLanes<ForwardOrtho>(group, group, 64, 64);
}

void nIDCT8x8x8(float* group)
{
    // After thresholding most group-axis frequencies are empty; the inverse
    // of an all-zero block is all zero, so those blocks are skipped.
    for (int b = 0; b < 8; ++b)
        if (!allZero(group + 64 * b))
            block2D<InverseOrtho>(group + 64 * b);
    transformLanes<InverseOrtho>(group, group, 64, 64);
}
