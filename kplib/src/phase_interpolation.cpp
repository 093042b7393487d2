#include "kplib/src/phase_interpolation.h"

#include <algorithm>
#include <cstdint>

#include "kplib/src/plane_utils.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

// clang-format off
const int kTable00[7 * 7] = {
    0,   0,   1,   2,   1,   0, 0,
    0,   2,  -6, -23,  -6,   2, 0,
    1,  -6, -18, 122, -18,  -6, 1,
    2, -23, 122, 724, 122, -23, 2,
    1,  -6, -18, 122, -18,  -6, 1,
    0,   2,  -6, -23,  -6,   2, 0,
    0,   0,   1,   2,   1,   0, 0,
};
const int kTable01[7 * 6] = {  // 7 columns, 6 rows
    0,   1,   4,   5,   4,   1, 0,
    0,   1, -32, -43, -32,   1, 0,
    2, -18,  67, 500,  67, -18, 2,
    2, -18,  67, 500,  67, -18, 2,
    0,   1, -32, -43, -32,   1, 0,
    0,   1,   4,   5,   4,   1, 0,
};
const int kTable10[6 * 7] = {  // 6 columns, 7 rows: the transpose of kTable01
    0,   0,   2,   2,   0, 0,
    1,   1, -18, -18,   1, 1,
    4, -32,  67,  67, -32, 4,
    5, -43, 500, 500, -43, 5,
    4, -32,  67,  67, -32, 4,
    1,   1, -18, -18,   1, 1,
    0,   0,   2,   2,   0, 0,
};
const int kTable11[6 * 6] = {
    0,   2,   5,   5,   2, 0,
    2, -12, -42, -42, -12, 2,
    5, -42, 339, 339, -42, 5,
    5, -42, 339, 339, -42, 5,
    2, -12, -42, -42, -12, 2,
    0,   2,   5,   5,   2, 0,
};
// clang-format on

// The table of one phase: kw x kh weights, row-major, top row first, and
// their divisor.
struct PhaseTable {
    int kw;
    int kh;
    int divisor;
    const int* weights;
};

// Indexed by px + 2 * py.
const PhaseTable kTables[4] = {
    {7, 7, 1024, kTable00},
    {6, 7, 1024, kTable10},
    {7, 6, 1024, kTable01},
    {6, 6, 1028, kTable11},
};

bool validPhase(int px, int py) { return (px == 0 || px == 1) && (py == 0 || py == 1); }

// Integer sums are exact in any order. 8-bit samples fold (mirrored rows,
// then mirrored columns, at most four samples) into 16-bit integers, whose
// widening products with the 16-bit weights vectorise on any x86-64; their
// sums stay below 2^24. 16-bit samples fold into 32-bit integers.
template <class T>
struct Accumulator {
    using type = std::int32_t;
    using folded = std::int32_t;
};
template <>
struct Accumulator<std::uint8_t> {
    using type = std::int32_t;
    using folded = std::int16_t;
};

inline int clampTo(int v, int lo, int hi)
{
    v = v < lo ? lo : v;
    return v > hi ? hi : v;
}

// Writes sum / divisor for n sums. 8-bit: the sums are exact in single
// precision and 1/1024 is too, so the product is the exact quotient; 1028 is
// applied as a single-precision reciprocal.
inline void storeQuotients(const std::int32_t* sum, int n, int divisor, std::uint8_t* out)
{
    const float r = 1.0f / static_cast<float>(divisor);
    // The quotients are finite and small: round in float, clamp as integers
    // (a float clamp keeps the loop from vectorising).
#pragma omp simd
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(
            clampTo(static_cast<int>(zvp::nearestEvenSmall(static_cast<float>(sum[i]) * r)), 0, 255));
}

// 16-bit: 1024 exactly by the scaled-integer rule, 1028 in double precision
// (whose quotient rounds like the exact one).
inline void storeQuotients(const std::int32_t* sum, int n, int divisor, short* out)
{
    if (divisor == 1024) {
#pragma omp simd
        for (int i = 0; i < n; ++i)
            out[i] = zvp::scaledResult32<short>(sum[i], 10);
    } else {
        const double d = divisor;
#pragma omp simd
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<short>(
                clampTo(static_cast<int>(zvp::nearestEvenSmall(static_cast<double>(sum[i]) / d)), -32768, 32767));
    }
}

constexpr int kChunk = 256;  // output pixels per row piece (stack buffers)

// The tables are symmetric top-to-bottom and left-to-right: mirrored rows
// are added first, then mirrored columns, so a 7 x 7 table costs 16
// products per pixel instead of 49. Integer sums are exact in any order.
template <class T, int KW, int KH>
void polyphasePlane(const T* src, int srcStep, T* dst, int dstStep, int w, int h, const int* table, int divisor)
{
    using A = typename Accumulator<T>::type;
    using F = typename Accumulator<T>::folded;
    constexpr int ox = KW == 7 ? 3 : 2;
    constexpr int oy = KH == 7 ? 3 : 2;
    constexpr int kRows = (KH + 1) / 2;
    constexpr int kCols = (KW + 1) / 2;
    if (w < 7 || h < 7)
        return;
    // Weights in the folded type: 16-bit by 16-bit products widen to 32
    // bits in vector code, where 32-bit products would not.
    F weight[kRows][kCols];
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            weight[r][c] = static_cast<F>(table[r * KW + c]);

#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 3; y <= h - 4; ++y) {
        F folded[kRows][kChunk + KW];
        A acc[kChunk];
        T* out = rowAt(dst, dstStep, y);
        for (int x0 = 3; x0 <= w - 4; x0 += kChunk) {
            const int n = std::min(kChunk, w - 3 - x0);
            const int span = n + KW - 1;
            for (int r = 0; r < kRows; ++r) {
                const T* a = rowAt(src, srcStep, y - oy + r) + (x0 - ox);
                const T* b = rowAt(src, srcStep, y - oy + KH - 1 - r) + (x0 - ox);
                F* f = folded[r];
                if (r == KH - 1 - r) {
#pragma omp simd
                    for (int i = 0; i < span; ++i)
                        f[i] = static_cast<F>(a[i]);
                } else {
#pragma omp simd
                    for (int i = 0; i < span; ++i)
                        f[i] = static_cast<F>(static_cast<F>(a[i]) + static_cast<F>(b[i]));
                }
            }
#pragma omp simd
            for (int i = 0; i < n; ++i) {
                A sum = 0;
#pragma GCC unroll 4
                for (int r = 0; r < kRows; ++r) {
#pragma GCC unroll 4
                    for (int c = 0; c < kCols; ++c) {
                        const int c2 = KW - 1 - c;
                        const F v = c == c2 ? folded[r][i + c] : static_cast<F>(folded[r][i + c] + folded[r][i + c2]);
                        sum += static_cast<A>(weight[r][c]) * static_cast<A>(v);
                    }
                }
                acc[i] = sum;
            }
            storeQuotients(acc, n, divisor, out + x0);
        }
    }
}

template <class T>
void polyphase(const T* src, int srcStep, T* dst, int dstStep, int w, int h, int px, int py)
{
    const PhaseTable& t = kTables[px + 2 * py];
    switch (px + 2 * py) {
    case 0: polyphasePlane<T, 7, 7>(src, srcStep, dst, dstStep, w, h, t.weights, t.divisor); break;
    case 1: polyphasePlane<T, 6, 7>(src, srcStep, dst, dstStep, w, h, t.weights, t.divisor); break;
    case 2: polyphasePlane<T, 7, 6>(src, srcStep, dst, dstStep, w, h, t.weights, t.divisor); break;
    default: polyphasePlane<T, 6, 6>(src, srcStep, dst, dstStep, w, h, t.weights, t.divisor); break;
    }
}

// Mean of two samples, halves to even.
template <class T>
inline T mean2(std::int32_t a, std::int32_t b)
{
    return static_cast<T>(zvp::scaleRound32(a + b, 1));
}

template <class T>
void linearPlane(const T* src, int srcStep, T* dst, int dstStep, int w, int h, int px, int py)
{
    const int cols = w - 1, rows = h - 1;
    if (cols <= 0 || rows <= 0)
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < rows; ++y) {
        const T* s0 = rowAt(src, srcStep, y);
        const T* s1 = rowAt(src, srcStep, y + 1);
        T* d = rowAt(dst, dstStep, y);
        if (py == 0) {
#pragma omp simd
            for (int x = 0; x < cols; ++x)
                d[x] = mean2<T>(s0[x], s0[x + 1]);
        } else if (px == 0) {
#pragma omp simd
            for (int x = 0; x < cols; ++x)
                d[x] = mean2<T>(s0[x], s1[x]);
        } else {
            // Mean of the upper pair's mean and the lower pair's mean.
#pragma omp simd
            for (int x = 0; x < cols; ++x)
                d[x] = mean2<T>(mean2<T>(s0[x], s0[x + 1]), mean2<T>(s1[x], s1[x + 1]));
        }
    }
}

template <class T>
bool fits(const Plane<T>& src, const Plane<T>& dst)
{
    return dst.width >= src.width && dst.height >= src.height;
}
template <class T>
bool fits(const PlaneSet3<T>& src, const PlaneSet3<T>& dst)
{
    return dst.width >= src.width && dst.height >= src.height;
}

template <class T, class Fn>
void eachPlane(const Plane<T>& src, Plane<T>& dst, Fn fn)
{
    fn(src.data, src.step, dst.data, dst.step);
}
template <class T, class Fn>
void eachPlane(const PlaneSet3<T>& src, PlaneSet3<T>& dst, Fn fn)
{
    for (int k = 0; k < 3; ++k)
        fn(src.plane[k], src.step, dst.plane[k], dst.step);
}

void copyRecord(const Plane<std::uint8_t>& s, Plane<std::uint8_t>& d) { copyPlane_8u(s, d); }
void copyRecord(const Plane<short>& s, Plane<short>& d) { copyPlane_16s(s, d); }
void copyRecord(const PlaneSet3<std::uint8_t>& s, PlaneSet3<std::uint8_t>& d) { copyPlaneSet3_8u(s, d); }
void copyRecord(const PlaneSet3<short>& s, PlaneSet3<short>& d) { copyPlaneSet3_16s(s, d); }

template <class T, class Record>
int polyphaseRecord(const Record& src, Record& dst, int px, int py)
{
    if (!validPhase(px, py) || !fits(src, dst))
        return 0;
    eachPlane(src, dst, [&](const T* s, int ss, T* d, int ds) {
        polyphase<T>(s, ss, d, ds, src.width, src.height, px, py);
    });
    return 1;
}

template <class T, class Record>
int linearRecord(const Record& src, Record& dst, int px, int py)
{
    if (!validPhase(px, py))
        return 0;
    if (px == 0 && py == 0) {
        copyRecord(src, dst);
        return 1;
    }
    if (!fits(src, dst))
        return 0;
    eachPlane(src, dst, [&](const T* s, int ss, T* d, int ds) {
        linearPlane<T>(s, ss, d, ds, src.width, src.height, px, py);
    });
    return 1;
}

}  // namespace

int interpolatePhase2X_8u_P3(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst, int px, int py)
{
    return polyphaseRecord<std::uint8_t>(src, dst, px, py);
}
int interpolatePhase2X_16s_P3(const PlaneSet3<short>& src, PlaneSet3<short>& dst, int px, int py)
{
    return polyphaseRecord<short>(src, dst, px, py);
}
int interpolatePhase2X_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int px, int py)
{
    return polyphaseRecord<std::uint8_t>(src, dst, px, py);
}
int interpolatePhase2X_16s_C1(const Plane<short>& src, Plane<short>& dst, int px, int py)
{
    return polyphaseRecord<short>(src, dst, px, py);
}

int interpolatePhaseLinear2X_8u_P3(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst, int px, int py)
{
    return linearRecord<std::uint8_t>(src, dst, px, py);
}
int interpolatePhaseLinear2X_16s_P3(const PlaneSet3<short>& src, PlaneSet3<short>& dst, int px, int py)
{
    return linearRecord<short>(src, dst, px, py);
}
int interpolatePhaseLinear2X_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int px, int py)
{
    return linearRecord<std::uint8_t>(src, dst, px, py);
}
int interpolatePhaseLinear2X_16s_C1(const Plane<short>& src, Plane<short>& dst, int px, int py)
{
    return linearRecord<short>(src, dst, px, py);
}

}  // namespace kp
