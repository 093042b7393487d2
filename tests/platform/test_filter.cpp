// Separable filtering: border rules, anchors, in-place use and integer rounding,
// checked against a direct evaluation of the same sums.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "platform/zvp_filter.h"

namespace {

using zvp::BorderKind;

struct Raster {
    int width, height;
    std::vector<float> pixels;
    float at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    int step() const { return width * static_cast<int>(sizeof(float)); }
};

Raster randomRaster(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    Raster r{width, height, std::vector<float>(static_cast<std::size_t>(width) * height)};
    for (float& v : r.pixels)
        v = dist(rng);
    return r;
}

std::vector<float> randomKernel(int length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> k(length);
    for (float& v : k)
        v = dist(rng);
    return k;
}

// Sample (x, y) of the image under a border rule, written out case by case.
float sampleRow(const std::vector<float>& row, int i, BorderKind kind, float value)
{
    const int n = static_cast<int>(row.size());
    if (i >= 0 && i < n)
        return row[i];
    switch (kind) {
    case BorderKind::Constant: return value;
    case BorderKind::Replicate: return row[i < 0 ? 0 : n - 1];
    case BorderKind::Mirror:
        while (i < 0 || i >= n)
            i = i < 0 ? -i - 1 : 2 * n - i - 1;
        return row[i];
    case BorderKind::Wrap: return row[((i % n) + n) % n];
    }
    return 0.0f;
}

// Row pass then column pass, each sum in tap order from the first tap.
Raster referenceSeparable(const Raster& src, const std::vector<float>& col, const std::vector<float>& row,
                          BorderKind kind, float value)
{
    const int ra = (static_cast<int>(row.size()) - 1) / 2;
    const int ca = (static_cast<int>(col.size()) - 1) / 2;
    Raster mid{src.width, src.height, std::vector<float>(src.pixels.size())};
    for (int y = 0; y < src.height; ++y) {
        std::vector<float> line(src.pixels.begin() + static_cast<std::ptrdiff_t>(y) * src.width,
                                src.pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * src.width);
        for (int x = 0; x < src.width; ++x) {
            float acc = row[0] * sampleRow(line, x - ra, kind, value);
            for (std::size_t i = 1; i < row.size(); ++i)
                acc += row[i] * sampleRow(line, x + static_cast<int>(i) - ra, kind, value);
            mid.pixels[static_cast<std::size_t>(y) * src.width + x] = acc;
        }
    }
    Raster out{src.width, src.height, std::vector<float>(src.pixels.size())};
    for (int x = 0; x < src.width; ++x) {
        std::vector<float> column(src.height);
        for (int y = 0; y < src.height; ++y)
            column[y] = mid.at(x, y);
        for (int y = 0; y < src.height; ++y) {
            float acc = col[0] * sampleRow(column, y - ca, kind, value);
            for (std::size_t i = 1; i < col.size(); ++i)
                acc += col[i] * sampleRow(column, y + static_cast<int>(i) - ca, kind, value);
            out.pixels[static_cast<std::size_t>(y) * src.width + x] = acc;
        }
    }
    return out;
}

TEST(BorderIndex, MapsOutsidePositionsByKind)
{
    // Line of 3 samples; positions -4 .. 6.
    const struct {
        BorderKind kind;
        std::vector<int> expected;
    } cases[] = {
        {BorderKind::Replicate, {0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2}},
        {BorderKind::Mirror, {2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0}},
        {BorderKind::Wrap, {2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0}},
    };
    for (const auto& c : cases)
        for (int i = -4; i <= 6; ++i)
            EXPECT_EQ(zvp::borderIndex(i, 3, c.kind), c.expected[i + 4]) << "kind " << int(c.kind) << " i " << i;
    EXPECT_EQ(zvp::borderIndex(-3, 1, BorderKind::Mirror), 0);
    EXPECT_EQ(zvp::borderIndex(5, 1, BorderKind::Wrap), 0);

    // The farthest positions still fold into the line (the mirror period is
    // formed in 64 bits); a line of no samples has no index for any kind
    // (mirror and wrap divided by it).
    const struct {
        int i, n;
        BorderKind kind;
        int expected;
    } rows[] = {
        {INT_MIN, 3, BorderKind::Mirror, 1},  {INT_MAX, 3, BorderKind::Mirror, 1},
        {INT_MIN, 3, BorderKind::Wrap, 1},    {INT_MAX, 3, BorderKind::Wrap, 1},
        {INT_MAX, INT_MAX, BorderKind::Mirror, INT_MAX - 1},
        {5, 0, BorderKind::Mirror, -1},       {5, 0, BorderKind::Wrap, -1},     {-2, 0, BorderKind::Replicate, -1},
        {0, 0, BorderKind::Constant, -1},     {INT_MIN, -1, BorderKind::Wrap, -1},
        {3, -1, BorderKind::Mirror, -1},      {3, INT_MIN, BorderKind::Mirror, -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(zvp::borderIndex(r.i, r.n, r.kind), r.expected) << r.i << " of " << r.n << " kind " << int(r.kind);
}

// (length - 1) / 2 for every int length, INT_MIN included.
TEST(KernelAnchor, HalfOfTheTapsBeforeTheCentre)
{
    const struct {
        int length, anchor;
    } rows[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {0, 0}, {-1, -1}, {INT_MAX, INT_MAX / 2}, {INT_MIN, INT_MIN / 2}};
    for (const auto& r : rows) EXPECT_EQ(zvp::kernelAnchor(r.length), r.anchor) << r.length;
}

// The column pass forms its rows, y + i - anchor, in 64 bits: an anchor of
// INT_MIN overflowed them. A source of row step 0 holds every row in one, so
// any anchor stays inside it and each output is the kernel's sum, in tap
// order, over that row.
TEST(FilterColumn32f, AnchorsAtTheIntEnds)
{
    const float line[3] = {1.5f, -2.0f, 4.0f};
    const float kernel[3] = {0.25f, -0.75f, 2.0f};
    for (int anchor : {INT_MIN, -1, 0, INT_MAX}) {
        std::vector<float> dst(3 * 4, 7.0f);
        zvp::filterColumn32f(line, 0, dst.data(), 3 * static_cast<int>(sizeof(float)), zvp::Size{3, 4}, kernel, 3,
                             anchor);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x) {
                float expected = kernel[0] * line[x];
                expected += kernel[1] * line[x];
                expected += kernel[2] * line[x];
                EXPECT_EQ(dst[y * 3 + x], expected) << "anchor " << anchor << " at " << x << "," << y;
            }
    }
}

TEST(FilterSeparable32f, MatchesDirectSumsForEveryBorderAndKernelShape)
{
    const BorderKind kinds[] = {BorderKind::Constant, BorderKind::Replicate, BorderKind::Mirror, BorderKind::Wrap};
    // (width, height, column length, row length): odd and even kernels, and
    // images narrower or lower than their kernels.
    const std::tuple<int, int, int, int> shapes[] = {
        {13, 9, 5, 5}, {13, 9, 4, 6}, {7, 11, 1, 3}, {2, 3, 7, 9}, {1, 1, 3, 2}, {40, 5, 17, 11}, {300, 220, 7, 5},
    };
    unsigned seed = 1;
    for (const auto& [w, h, cl, rl] : shapes) {
        const Raster src = randomRaster(w, h, seed++);
        const std::vector<float> col = randomKernel(cl, seed++);
        const std::vector<float> row = randomKernel(rl, seed++);
        for (BorderKind kind : kinds) {
            const Raster expected = referenceSeparable(src, col, row, kind, 2.5f);
            Raster dst{w, h, std::vector<float>(src.pixels.size(), -99.0f)};
            ASSERT_EQ(zvp::filterSeparable32f(src.pixels.data(), src.step(), dst.pixels.data(), dst.step(),
                                              zvp::Size{w, h}, col.data(), cl, row.data(), rl, kind, 2.5f),
                      zvp::kFilterOk);
            EXPECT_EQ(dst.pixels, expected.pixels) << w << "x" << h << " kernels " << cl << "/" << rl
                                                   << " border " << int(kind);

            Raster inPlace = src;
            ASSERT_EQ(zvp::filterSeparable32f(inPlace.pixels.data(), inPlace.step(), inPlace.pixels.data(),
                                              inPlace.step(), zvp::Size{w, h}, col.data(), cl, row.data(), rl, kind,
                                              2.5f),
                      zvp::kFilterOk);
            EXPECT_EQ(inPlace.pixels, expected.pixels) << "in place, border " << int(kind);
        }
    }
}

// Empty or negative images and kernels are bad sizes; a kernel that extends
// the rows or columns past the int range leaves no work buffer (the padded
// row's length wrapped before). Neither filter reads the kernel or writes.
TEST(FilterSeparable, RejectsBadArgumentsWithoutWriting)
{
    const float src[4] = {1, 2, 3, 4};
    const short src16[4] = {1, 2, 3, 4};
    const float k[1] = {1};
    const int k16[1] = {1};
    const struct {
        zvp::Size size;
        int colLength, rowLength;
        int status;
    } rows[] = {
        {{0, 2}, 1, 1, zvp::kFilterBadSize},       {{2, 0}, 1, 1, zvp::kFilterBadSize},
        {{-1, 2}, 1, 1, zvp::kFilterBadSize},      {{2, INT_MIN}, 1, 1, zvp::kFilterBadSize},
        {{2, 2}, 0, 1, zvp::kFilterBadSize},       {{2, 2}, 1, -1, zvp::kFilterBadSize},
        {{2, 2}, INT_MIN, 1, zvp::kFilterBadSize},
        {{2, 2}, 1, INT_MAX, zvp::kFilterNoMemory}, {{2, 2}, INT_MAX, 1, zvp::kFilterNoMemory},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size.width << "x" << r.size.height << " kernels " << r.colLength << "/"
                                        << r.rowLength);
        float dst[4] = {7, 7, 7, 7};
        short dst16[4] = {7, 7, 7, 7};
        EXPECT_EQ(zvp::filterSeparable32f(src, 8, dst, 8, r.size, k, r.colLength, k, r.rowLength, BorderKind::Wrap, 0),
                  r.status);
        EXPECT_EQ(zvp::filterSeparable16s(src16, 4, dst16, 4, r.size, k16, r.colLength, k16, r.rowLength,
                                          BorderKind::Wrap, 0, 1),
                  r.status);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(dst[i], 7.0f);
            EXPECT_EQ(dst16[i], 7);
        }
    }
    float dst[4] = {7, 7, 7, 7};
    EXPECT_EQ(zvp::filterSeparable32f(src, 8, dst, 8, zvp::Size{2, 2}, nullptr, 1, k, 1, BorderKind::Wrap, 0),
              zvp::kFilterNullPointer);
    for (float v : dst)
        EXPECT_EQ(v, 7.0f);
}

TEST(FilterSeparable16s, DividesEachPassRoundingHalvesToEvenAndSaturates)
{
    // One-tap kernels make each pass a plain division of the sample.
    const struct {
        short in;
        int tap;
        int divisor;
        short out;
    } cases[] = {
        {5, 1, 2, 1},        // 2.5 -> 2, then 1
        {7, 1, 2, 2},        // 3.5 -> 4, then 2
        {-5, 1, 2, -1},      // -2.5 -> -2, then -1
        {6, 1, 2, 2},        // 3, then 1.5 -> 2
        {20000, 3, 1, 32767},   // saturates in the row pass
        {-20000, 3, 1, -32768},
        {9, 1, -2, 2},       // -4.5 -> -4, then 2
    };
    for (const auto& c : cases) {
        const short src[1] = {c.in};
        short dst[1] = {0};
        const int k[1] = {c.tap};
        ASSERT_EQ(zvp::filterSeparable16s(src, 2, dst, 2, zvp::Size{1, 1}, k, 1, k, 1, BorderKind::Replicate, 0,
                                          c.divisor),
                  zvp::kFilterOk);
        EXPECT_EQ(dst[0], c.out) << c.in << " * " << c.tap << " / " << c.divisor;
    }
    const short src[1] = {1};
    short dst[1] = {3};
    const int k[1] = {1};
    EXPECT_EQ(zvp::filterSeparable16s(src, 2, dst, 2, zvp::Size{1, 1}, k, 1, k, 1, BorderKind::Wrap, 0, 0),
              zvp::kFilterBadDivisor);
    EXPECT_EQ(dst[0], 3);
}

TEST(FilterSeparable16s, ExtendsBordersLikeTheFloatFilter)
{
    // Integer sums of small integers are exact in float too, so the float
    // reference must agree sample for sample with divisor 1.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-50, 50);
    const int w = 9, h = 6;
    std::vector<short> src(w * h);
    Raster fsrc{w, h, std::vector<float>(w * h)};
    for (int i = 0; i < w * h; ++i)
        fsrc.pixels[i] = src[i] = static_cast<short>(dist(rng));
    const std::vector<int> col = {1, -2, 3, 1};
    const std::vector<int> row = {2, 1, -1, 1, 3};
    const std::vector<float> fcol(col.begin(), col.end()), frow(row.begin(), row.end());
    for (BorderKind kind : {BorderKind::Constant, BorderKind::Replicate, BorderKind::Mirror, BorderKind::Wrap}) {
        std::vector<short> dst(w * h);
        ASSERT_EQ(zvp::filterSeparable16s(src.data(), w * 2, dst.data(), w * 2, zvp::Size{w, h}, col.data(), 4,
                                          row.data(), 5, kind, 11, 1),
                  zvp::kFilterOk);
        const Raster expected = referenceSeparable(fsrc, fcol, frow, kind, 11.0f);
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(dst[i], static_cast<short>(expected.pixels[i])) << "border " << int(kind) << " at " << i;
    }
}

}  // namespace
