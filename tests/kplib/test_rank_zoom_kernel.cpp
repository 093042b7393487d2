// Settings of the ranked 2x zoom kernel that arrive as floats: balances and
// strengths far outside their ranges saturate instead of converting past int.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "kplib/src/rank_zoom_kernel.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

TEST(RankZoomKernel, PhaseBalanceWeightsSaturate)
{
    struct Case {
        float balance;
        int spatial, temporal;
    } cases[] = {{0.75f, 96, 64}, {0.25f, 64, 96}, {1e30f, INT_MAX, 64}, {-1e30f, 64, INT_MAX}, {INFINITY, INT_MAX, 64}};
    for (const Case& c : cases) {
        const kp::PhaseBalance b = kp::phaseBalance(c.balance);
        EXPECT_EQ(b.spatialWeight, c.spatial) << c.balance;
        EXPECT_EQ(b.temporalWeight, c.temporal) << c.balance;
    }
}

TEST(RankZoomKernel, StrengthNotANumberAllowsLikeZero)
{
    kp::Plane<std::uint8_t> texture(24, 20), fromNan(24, 20), fromZero(24, 20);
    kptest::fillRandom(texture, 3, 0, 256);
    kp::textureAllowance(texture, std::nanf(""), fromNan);
    kp::textureAllowance(texture, 0.0f, fromZero);
    EXPECT_TRUE(kptest::samePlanes(fromNan, fromZero));
}

}  // namespace
