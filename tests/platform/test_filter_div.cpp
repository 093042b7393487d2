// Integer-kernel passes with a divisor, against direct sums of the same taps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "platform/zvp_filter_div.h"

namespace {

// sum / divisor (divisor > 0), to nearest with halves to even, saturated to T:
// in integers, independent of the filters' double quotient.
template <class T>
T dividedReference(std::int64_t sum, int divisor)
{
    std::int64_t q = sum / divisor, r = sum % divisor;
    if (r < 0) {
        q -= 1;
        r += divisor;
    }
    if (2 * r > divisor || (2 * r == divisor && (q & 1)))
        q += 1;
    const std::int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return static_cast<T>(q < lo ? lo : (q > hi ? hi : q));
}

// A w x h region inside a buffer with a margin of m samples on every side.
template <class T>
struct Framed {
    int w, h, m;
    std::vector<T> buffer;
    int stride() const { return w + 2 * m; }
    int step() const { return stride() * static_cast<int>(sizeof(T)); }
    T at(int x, int y) const { return buffer[static_cast<std::size_t>((y + m) * stride() + x + m)]; }
    const T* origin() const { return buffer.data() + m * stride() + m; }
};

template <class T>
Framed<T> randomFramed(int w, int h, int m, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    Framed<T> f{w, h, m, std::vector<T>(static_cast<std::size_t>(w + 2 * m) * (h + 2 * m))};
    for (T& v : f.buffer)
        v = static_cast<T>(dist(rng));
    return f;
}

template <class T>
void checkPasses(unsigned seed)
{
    const int w = 11, h = 7, m = 4;
    const Framed<T> src = randomFramed<T>(w, h, m, seed);
    const std::vector<int> kernel = {3, -1, 4, 1, -5};
    const int kw = 5, kh = 3;
    const std::vector<int> kernel2 = {1, 2, -1, 0, 3, 2, -2, 1, 1, 4, 1, -1, 2, 0, 1};
    const int dstStep = w * static_cast<int>(sizeof(T));
    for (int divisor : {1, 2, 7}) {
        for (int anchor : {0, 2, 4}) {
            std::vector<T> row(static_cast<std::size_t>(w) * h), column(row.size());
            zvp::filterRowDiv<T>(src.origin(), src.step(), row.data(), dstStep, {w, h}, kernel.data(), 5,
                                 anchor, divisor);
            zvp::filterColumnDiv<T>(src.origin(), src.step(), column.data(), dstStep, {w, h}, kernel.data(), 5,
                                    anchor, divisor);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    std::int64_t rowSum = 0, columnSum = 0;
                    for (int i = 0; i < 5; ++i) {
                        rowSum += kernel[i] * std::int64_t{src.at(x + i - anchor, y)};
                        columnSum += kernel[i] * std::int64_t{src.at(x, y + i - anchor)};
                    }
                    ASSERT_EQ(row[y * w + x], dividedReference<T>(rowSum, divisor))
                        << "row pass at " << x << "," << y << " anchor " << anchor << " divisor " << divisor;
                    ASSERT_EQ(column[y * w + x], dividedReference<T>(columnSum, divisor))
                        << "column pass at " << x << "," << y << " anchor " << anchor << " divisor " << divisor;
                }
        }
        std::vector<T> out(static_cast<std::size_t>(w) * h);
        zvp::filter2DDiv<T>(src.origin(), src.step(), out.data(), dstStep, {w, h}, kernel2.data(), kw, kh,
                            divisor);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::int64_t sum = 0;
                for (int j = 0; j < kh; ++j)
                    for (int i = 0; i < kw; ++i)
                        sum += kernel2[j * kw + i] * std::int64_t{src.at(x + i - kw / 2, y + j - kh / 2)};
                ASSERT_EQ(out[y * w + x], dividedReference<T>(sum, divisor))
                    << "2-D at " << x << "," << y << " divisor " << divisor;
            }
    }
}

TEST(FilterDiv, PassesMatchDirectSumsRoundedHalfToEven)
{
    checkPasses<std::uint8_t>(5);
    checkPasses<short>(6);
}

// The column pass forms its first row, y - anchor, in 64 bits: an anchor of
// INT_MIN overflowed it. A source of row step 0 holds every row in one, so
// any anchor stays inside it and each output divides the kernel's sum over
// that row.
TEST(FilterDiv, ColumnAnchorsAtTheIntEnds)
{
    const short line[3] = {9, -4, 250};
    const int kernel[3] = {2, 1, 2};
    for (int anchor : {INT_MIN, -1, 0, INT_MAX}) {
        std::vector<short> dst(3 * 4, 7);
        zvp::filterColumnDiv<short>(line, 0, dst.data(), 3 * static_cast<int>(sizeof(short)), {3, 4}, kernel, 3,
                                    anchor, 3);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(dst[y * 3 + x], dividedReference<short>(5 * std::int64_t{line[x]}, 3))
                    << "anchor " << anchor << " at " << x << "," << y;
    }
}

}  // namespace
