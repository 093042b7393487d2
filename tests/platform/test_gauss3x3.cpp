// 3x3 Gaussian of a float region against a direct weighted sum.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/zvp_gauss3x3.h"

namespace {

TEST(Gauss3x3, RegionMatchesWeightedSumAndNothingElseIsWritten)
{
    // Regions inset by one into a padded raster, so the filter reads the ring
    // around them; a one-pixel region and a single row included.
    const struct {
        int w, h;
    } shapes[] = {{9, 6}, {1, 1}, {40, 1}, {3, 17}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (const auto& s : shapes) {
        const int stride = s.w + 5;  // the raster's row, wider than region + ring
        std::vector<float> src(std::size_t(stride) * (s.h + 2));
        for (float& v : src)
            v = d(rng);
        std::vector<float> dst(src.size(), 99.0f);
        const int step = stride * int(sizeof(float));
        zvp::filterGauss3x3_32f(src.data() + stride + 1, step, dst.data() + stride + 1, step, zvp::Size{s.w, s.h});
        for (int y = 0; y < s.h + 2; ++y)
            for (int x = 0; x < stride; ++x) {
                const bool inside = y >= 1 && y <= s.h && x >= 1 && x <= s.w;
                double expected = 99.0;
                if (inside) {
                    expected = 0;
                    for (int j = -1; j <= 1; ++j)
                        for (int i = -1; i <= 1; ++i)
                            expected += (2 - std::abs(i)) * (2 - std::abs(j)) *
                                        double(src[std::size_t(y + j) * stride + x + i]) / 16.0;
                }
                ASSERT_NEAR(dst[std::size_t(y) * stride + x], expected, 2e-6)
                    << s.w << "x" << s.h << " at " << x << "," << y;
            }
    }
}

// The 16-bit form: exact sum / 16, halves to the even neighbour, over the
// whole range (a sum of 16 x 65535 still fits).
TEST(Gauss3x3, SixteenBitRoundsTheExactSumHalvesToEven)
{
    const int w = 300, h = 230, stride = w + 4;  // large enough for the threaded path
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> d(0, 65535);
    std::vector<std::uint16_t> src(std::size_t(stride) * (h + 2));
    for (auto& v : src)
        v = static_cast<std::uint16_t>(d(rng));
    src[std::size_t(1) * stride + 1] = 65535;  // a corner of saturated samples
    std::vector<std::uint16_t> dst(src.size(), 7);
    const int step = stride * 2;
    zvp::filterGauss3x3_16u(src.data() + stride + 1, step, dst.data() + stride + 1, step, zvp::Size{w, h});
    for (int y = 0; y < h + 2; ++y)
        for (int x = 0; x < stride; ++x) {
            const bool inside = y >= 1 && y <= h && x >= 1 && x <= w;
            long expected = 7;
            if (inside) {
                long sum = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i)
                        sum += (2 - std::abs(i)) * (2 - std::abs(j)) * long(src[std::size_t(y + j) * stride + x + i]);
                expected = sum / 16;
                const long r = sum % 16;
                if (r > 8 || (r == 8 && expected % 2))
                    ++expected;
            }
            ASSERT_EQ(dst[std::size_t(y) * stride + x], expected) << x << "," << y;
        }
}

}  // namespace
