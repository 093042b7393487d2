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

void medianCross5(Out<short> e, Out<short> scratch, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    copyBlock(In<short>{e.p, e.step}, scratch, w, h);
    zvp::medianCross16s(scratch.p, scratch.step, e.p, e.step, zvp::Size{w, h}, 1);
}

namespace {

// Means of 8-bit samples: n * n * 255 fits 16 bits, and the nearest integer
// of s / N (N = n * n odd, so never halfway) is (2 s + N) / (2 N), which
// vectorises as a 16-bit multiply-high.
template <int N>
inline std::uint8_t meanOf(std::uint16_t s)
{
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(2 * s + N) / static_cast<std::uint16_t>(2 * N));
}

template <int R>
void boxMean8u(In<std::uint8_t> src, Out<std::uint8_t> dst, int w, int h)
{
    constexpr int n = 2 * R + 1;
    std::vector<std::uint16_t> colSum(static_cast<std::size_t>(w));
    std::uint16_t* cs = colSum.data();
    // Column sums of rows y - R .. y + R, slid down one row at a time (the
    // 16-bit arithmetic wraps exactly, and every full sum fits).
    for (int x = 0; x < w; ++x)
        cs[x] = 0;
    for (int j = 2 - R; j <= 2 + R; ++j) {
        const std::uint8_t* rj = src.row(j);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            cs[x] = static_cast<std::uint16_t>(cs[x] + rj[x]);
    }
    for (int y = 2; y < h - 2; ++y) {
        if (y > 2) {
            const std::uint8_t* in = src.row(y + R);
            const std::uint8_t* outRow = src.row(y - R - 1);
#pragma omp simd
            for (int x = 0; x < w; ++x)
                cs[x] = static_cast<std::uint16_t>(cs[x] + in[x] - outRow[x]);
        }
        std::uint8_t* rd = dst.row(y);
#pragma omp simd
        for (int x = 2; x < w - 2; ++x) {
            std::uint16_t s = 0;
            for (int i = -R; i <= R; ++i)
                s = static_cast<std::uint16_t>(s + cs[x + i]);
            rd[x] = meanOf<n * n>(s);
        }
    }
}

}  // namespace

template <class T>
void boxMeanInset2(In<T> src, Out<T> dst, int w, int h, int n)
{
    const int r = n / 2;
    if (w <= 4 || h <= 4)
        return;
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        if (n == 3)
            return boxMean8u<1>(src, dst, w, h);
        if (n == 5)
            return boxMean8u<2>(src, dst, w, h);
    }
    const float inv = 1.0f / float(n * n);
    std::vector<int> colSum(static_cast<std::size_t>(w));
    for (int y = 2; y < h - 2; ++y) {
        // Column sums of the n rows around y over every column the row pass reads.
        int* cs = colSum.data();
        const T* r0 = src.row(y - r);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            cs[x] = r0[x];
        for (int j = 1; j < n; ++j) {
            const T* rj = src.row(y - r + j);
#pragma omp simd
            for (int x = 0; x < w; ++x)
                cs[x] += rj[x];
        }
        T* rd = dst.row(y);
        // A mean of n * n integers never lies halfway between two (n * n is
        // odd), and the float quotient stays well inside 1 / (2 n n) of it.
#pragma omp simd
        for (int x = 2; x < w - 2; ++x) {
            int s = 0;
            for (int i = -r; i <= r; ++i)
                s += cs[x + i];
            rd[x] = clampSample<T>(int(zvp::nearestEvenSmall(float(s) * inv)));
        }
    }
}

template void boxMeanInset2<std::uint8_t>(In<std::uint8_t>, Out<std::uint8_t>, int, int, int);
template void boxMeanInset2<short>(In<short>, Out<short>, int, int, int);

void gaussIfWide(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& work, float sigma)
{
    if (static_cast<double>(sigma) > 0.8)
        guass9Filter(plane, work, sigma, sigma);
}

}  // namespace kp::blk
