// Blackman window applied in place.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/zvp_window.h"

namespace {

TEST(WindowBlackman, MultipliesByTheWindowWithZeroEnds)
{
    // An alpha of -0.16 gives the classic Blackman window, and 0 drops the second cosine and
    // leaves the Hann window.
    for (float alpha : {-0.16f, -0.05f, 0.0f}) {
        const int n = 8;
        std::vector<float> v(n, 2.0f);
        ASSERT_TRUE(zvp::windowBlackman32fI(v.data(), n, alpha));
        EXPECT_NEAR(v[0], 0.0f, 1e-7f);
        EXPECT_NEAR(v[n - 1], 0.0f, 1e-7f);
        for (int k = 0; k < n; ++k) {
            const double x = 2 * std::numbers::pi * k / (n - 1);
            // At k = 0 both cosines are 1, so the terms cancel to 0 for any alpha.
            const double w = (alpha + 1.0) / 2 - 0.5 * std::cos(x) - alpha / 2.0 * std::cos(2 * x);
            EXPECT_NEAR(v[k], 2.0 * w, 1e-6) << "alpha " << alpha << " k " << k;
            EXPECT_NEAR(v[k], v[n - 1 - k], 1e-6) << "symmetric";
        }
    }
}

// With two samples both would be window ends and become 0; the call must return false and leave
// the signal as it was.
TEST(WindowBlackman, RefusesTooShortSignals)
{
    std::vector<float> v = {3.0f, 4.0f};
    EXPECT_FALSE(zvp::windowBlackman32fI(v.data(), 2, -0.16f));
    EXPECT_EQ(v, (std::vector<float>{3.0f, 4.0f}));
}

}  // namespace
