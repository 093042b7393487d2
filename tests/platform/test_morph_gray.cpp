// Non-flat grey morphology against the windowed definition, and the small
// integer operations of zvp_arith_int.h against their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/zvp_arith_int.h"
#include "platform/zvp_morph_gray.h"

namespace {

// Recomputes morphology with a weighted window and several integer image operations by direct
// formulas, and compares them sample by sample. In the morphology, weights are added to the
// samples under the window, the largest or smallest sum is taken, and the result is limited to a
// byte. The tests go from ordinary weights to the ends of the int range and then to windows that
// must be refused. The last test takes the arithmetic functions in turn, with rounding and
// saturation as the main concerns.
TEST(MorphGray, NonFlatDilationAndErosionFollowTheWindow)
{
    std::mt19937 rng(6);
    const int w = 37, h = 21;
    std::vector<std::uint8_t> src(w * h);
    for (auto& v : src)
        v = static_cast<std::uint8_t>(rng());
    for (int n : {1, 3, 5})
        for (bool maximum : {true, false}) {
            std::vector<int> k(n * n);
            for (int& v : k)
                v = static_cast<int>(rng() % 301) - 150;  // beyond 8 bits both ways
            // The vertical anchor is off centre for n above 1, so swapped or assumed-central
            // anchors would show. For n = 5 it is column 2, row 1: the window covers rows y - 1 to
            // y + 3.
            const int ax = n / 2, ay = (n - 1) / 3;
            std::vector<std::uint8_t> dst(w * h, 0);
            ASSERT_TRUE(zvp::morphGrayNonFlat8u(src.data(), w, dst.data(), w, zvp::Size{w, h}, k.data(), n, ax, ay,
                                                maximum));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Starts beyond any possible sum, which lies between -150 and 255 + 150 = 405.
                    int best = maximum ? -100000 : 100000;
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i < n; ++i) {
                            // Positions outside the image take the nearest edge sample. The limit
                            // to 0..255 is applied after the extreme is chosen, not to the single
                            // sums.
                            const int v = src[std::clamp(y + j - ay, 0, h - 1) * w + std::clamp(x + i - ax, 0, w - 1)] +
                                          k[j * n + i];
                            best = maximum ? std::max(best, v) : std::min(best, v);
                        }
                    ASSERT_EQ(dst[y * w + x], std::clamp(best, 0, 255)) << "n " << n << " at " << x << "," << y;
                }
        }
}

// Weights up to the ends of the int range: sums in 64 bits as the reference.
TEST(MorphGray, WeightsBeyondEightBitsActLikeTheirSaturatedValue)
{
    const int w = 9, h = 7;
    std::vector<std::uint8_t> src(w * h);
    // 37 is odd, so the 63 samples all differ.
    for (int i = 0; i < w * h; ++i)
        src[i] = static_cast<std::uint8_t>(i * 37 % 256);
    const int big[] = {INT_MAX, INT_MIN, 1025, -1025, 256, -256, 255, -255, 0};
    for (bool maximum : {true, false})
        for (int centre : {0, INT_MIN, INT_MAX}) {
            std::vector<int> k(big, big + 9);
            // Replaces the 256 in the middle of the 3x3 kernel.
            k[4] = centre;
            std::vector<std::uint8_t> dst(w * h, 7);
            ASSERT_TRUE(zvp::morphGrayNonFlat8u(src.data(), w, dst.data(), w, zvp::Size{w, h}, k.data(), 3, 1, 1,
                                                maximum));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    std::int64_t best = maximum ? INT64_MIN : INT64_MAX;
                    for (int j = 0; j < 3; ++j)
                        for (int i = 0; i < 3; ++i) {
                            // Widening comes before the addition: 255 + INT_MAX is 2147483902,
                            // which an int cannot hold. As the kernel contains both INT_MAX and
                            // INT_MIN, the limited maximum is 255 and the limited minimum 0
                            // throughout.
                            const std::int64_t v =
                                src[std::clamp(y + j - 1, 0, h - 1) * w + std::clamp(x + i - 1, 0, w - 1)] +
                                std::int64_t{k[j * 3 + i]};
                            best = maximum ? std::max(best, v) : std::min(best, v);
                        }
                    ASSERT_EQ(dst[y * w + x], std::clamp<std::int64_t>(best, 0, 255))
                        << "centre " << centre << " at " << x << "," << y;
                }
        }
}

// Arguments the filter cannot use are refused with dst untouched: windows
// outside the kernel, and windows whose padded copy of the image an int
// cannot index (the kernel is not read then).
TEST(MorphGray, UnusableWindowsAreRefused)
{
    const std::uint8_t src[4] = {1, 2, 3, 4};
    std::uint8_t dst[4] = {9, 9, 9, 9};
    const int kernel[9] = {};
    const struct {
        // An anchor must lie in 0..n-1, so 3 is just outside for n = 3. The last three rows have
        // anchors inside their windows and are refused for size alone.
        int n, ax, ay;
    } cases[] = {{0, 0, 0}, {-1, 0, 0}, {INT_MIN, 0, 0}, {3, 3, 0}, {3, 0, -1}, {3, INT_MIN, 0},
                 {INT_MAX, 0, 0}, {INT_MAX - 2, 1, 1}, {INT_MAX, INT_MAX - 1, INT_MAX - 1}};
    for (const auto& c : cases)
        for (bool maximum : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.n << " " << c.ax << " " << c.ay);
            EXPECT_FALSE(zvp::morphGrayNonFlat8u(src, 4, dst, 4, zvp::Size{4, 1}, kernel, c.n, c.ax, c.ay, maximum));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(dst[i], 9);
        }
}

TEST(ArithInt, BlendSumsAndScaledProducts)
{
    const zvp::Size one{256, 1};
    std::vector<std::uint8_t> a(256), b(256), d(256);
    for (int i = 0; i < 256; ++i) {
        a[i] = static_cast<std::uint8_t>(i);
        // 7 is odd, so b takes each byte value once, starting at 255.
        b[i] = static_cast<std::uint8_t>(255 - (i * 7) % 256);
    }
    for (int alpha : {0, 1, 127, 200, 255}) {
        zvp::blendConstAlpha8u(a.data(), 256, b.data(), 256, static_cast<std::uint8_t>(alpha), d.data(), 256, one);
        // A tie cannot occur because 255 is odd, so the rounding rule for halves does not matter.
        // For alpha 127 and i = 1: (127 * 1 + 128 * 248) / 255 = 124.98, giving 125.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(d[i], std::lround((alpha * a[i] + (255 - alpha) * b[i]) / 255.0)) << alpha << " " << i;
    }
    const std::int16_t x[5] = {-32768, 30000, -7, 100, 0}, y[5] = {5, 10000, 7, -100, 0};
    std::int16_t s[5];
    zvp::absSum16s(x, 10, y, 10, s, 10, zvp::Size{5, 1});
    // The magnitudes are added before saturation: 32768 + 5 and 30000 + 10000 both stop at 32767,
    // and -7 with 7 gives 14.
    const std::int16_t wantSum[5] = {32767, 32767, 14, 200, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s[i], wantSum[i]);
    // 16-bit products scaled by 2^-3: halves go to the even neighbour.
    std::int16_t p[6] = {3, 4, 12, -12, 1000, 30000};
    // Saturation has to follow the scaling: 5 * 30000 = 150000 exceeds 16 bits, yet 150000 / 8 =
    // 18750 fits.
    zvp::mulC_16s_IRSfs(5, p, 12, zvp::Size{6, 1}, 3);
    const std::int16_t wantProd[6] = {2, 2, 8, -8, 625, 18750};  // 15/8, 20/8 = 2.5, 60/8 = 7.5, ...
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p[i], wantProd[i]) << i;
    // Scales past a 32-bit shift: (-32768)^2 / 2^31 is a half and rounds to
    // the even 0 like every smaller product; negative scales multiply and
    // saturate.
    const struct {
        int scale;
        std::int16_t want[4];
    } past[] = {{31, {0, 0, 0, 0}}, {INT_MAX, {0, 0, 0, 0}}, {-1, {-32768, 6, -6, 32767}},
                {INT_MIN, {-32768, 32767, -32768, 32767}}};
    for (const auto& c : past) {
        std::int16_t q[4] = {-32768, 3, -3, 30000};
        // Only scale 31 uses the constant -32768, whose square 2^30 gives the exact half. The
        // other rows multiply by 1 to show the scale alone: -1 doubles, so 30000 becomes 60000 and
        // stops at 32767.
        zvp::mulC_16s_IRSfs(c.scale == 31 ? -32768 : 1, q, 8, zvp::Size{4, 1}, c.scale);
        if (c.scale == 31)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(q[i], 0) << i;
        else
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(q[i], c.want[i]) << c.scale << " " << i;
    }
    std::vector<std::uint8_t> m(256, 9);
    // The first image is subtracted from the second, in place, and negative differences become 0.
    zvp::sub_8u_IRSfs(b.data(), 256, m.data(), 256, one, 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(m[i], std::max(0, 9 - b[i]));
    // The pointer starts at the sample holding 3, so the smaller values before it must not be
    // seen.
    EXPECT_EQ(zvp::min8u(a.data() + 3, 256, zvp::Size{10, 1}), 3);
    EXPECT_EQ(zvp::max8u(b.data(), 256, one), 255);
}

}  // namespace
