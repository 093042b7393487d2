#include "kplib/src/block_ops.h"

#include <type_traits>
#include <vector>

#include "kplib/src/gauss_filters.h"
#include "platform/zvp_median.h"

namespace kp::blk {

void medianCross5(Out<std::uint8_t> e, Out<std::uint8_t> scratch, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    copyBlock(In<std::uint8_t>{e.p, e.step}, scratch, w, h);
    zvp::medianCross8u(scratch.p, scratch.step, e.p, e.step, zvp::Size{w, h}, 1);  // writes the inset only
}

namespace {

// Box sums: 8-bit column sums of up to 5 rows (and row sums of those) fit 16
// bits; 16-bit ones need 32.
template <class T>
using BoxSum = std::conditional_t<std::is_same_v<T, std::uint8_t>, std::uint16_t, std::int32_t>;

// The rounded mean of a box sum of n * n samples (n * n odd, so never
// halfway). 8-bit: the nearest integer of s / N is (2 s + N) / (2 N), which
// vectorises as a 16-bit multiply-high. 16-bit: the float quotient stays
// well inside 1 / (2 N) of the exact mean.
template <class T, int N>
inline T meanOf(BoxSum<T> s)
{
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(2 * s + N) / static_cast<std::uint16_t>(2 * N));
    } else {
        constexpr float inv = 1.0f / float(N);
        return clampSample<T>(int(zvp::nearestEvenSmall(float(s) * inv)));
    }
}

// Sum of the 2 R + 1 column sums centred on c[0], written out so that the
// row loop around it vectorises.
template <int R, class S>
inline S windowSum(const S* c)
{
    if constexpr (R == 1)
        return static_cast<S>(c[-1] + c[0] + c[1]);
    else
        return static_cast<S>(c[-2] + c[-1] + c[0] + c[1] + c[2]);
}

template <class T, int R>
void boxMean(In<T> src, Out<T> dst, int w, int h)
{
    using S = BoxSum<T>;
    constexpr int n = 2 * R + 1;
    std::vector<S> colSum(static_cast<std::size_t>(w));
    S* cs = colSum.data();
    // Column sums of rows y - R .. y + R, slid down one row at a time (the
    // 16-bit arithmetic of the 8-bit sums wraps exactly, and every full sum
    // fits).
    for (int x = 0; x < w; ++x)
        cs[x] = 0;
    for (int j = 2 - R; j <= 2 + R; ++j) {
        const T* rj = src.row(j);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            cs[x] = static_cast<S>(cs[x] + rj[x]);
    }
    for (int y = 2; y < h - 2; ++y) {
        if (y > 2) {
            const T* in = src.row(y + R);
            const T* outRow = src.row(y - R - 1);
#pragma omp simd
            for (int x = 0; x < w; ++x)
                cs[x] = static_cast<S>(cs[x] + in[x] - outRow[x]);
        }
        T* rd = dst.row(y);
#pragma omp simd
        for (int x = 2; x < w - 2; ++x)
            rd[x] = meanOf<T, n * n>(windowSum<R>(cs + x));
    }
}

}  // namespace

template <class T>
void boxMeanInset2(In<T> src, Out<T> dst, int w, int h, int n)
{
    if (w <= 4 || h <= 4)
        return;
    if (n == 3)
        boxMean<T, 1>(src, dst, w, h);
    else if (n == 5)
        boxMean<T, 2>(src, dst, w, h);
}

template void boxMeanInset2<std::uint8_t>(In<std::uint8_t>, Out<std::uint8_t>, int, int, int);
template void boxMeanInset2<short>(In<short>, Out<short>, int, int, int);

void gaussIfWide(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& work, float sigma)
{
    if (static_cast<double>(sigma) > 0.8)
        guass9Filter(plane, work, sigma, sigma);
}

void gaussIfWide(Plane<short>& plane, Plane<short>& work, float sigma)
{
    if (static_cast<double>(sigma) > 0.8)
        guass9Filter(plane, work, sigma, sigma);
}

}  // namespace kp::blk
