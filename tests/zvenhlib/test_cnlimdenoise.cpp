#include "zvenhlib/cnlimdenoise.h"

#include <gtest/gtest.h>

#include <climits>

#include "nltestkit.h"

namespace {

using nltest::Img;

TEST(NLImDenoise, FiltersChannelsWithTheirOwnThresholds)
{
    Img clean(72, 64), noisy(72, 64), out0(72, 64), out1(72, 64);
    nltest::fillScene(clean);
    nltest::copy(clean, noisy);
    nltest::addNoise(noisy, 0.06f, 5);
    CNLImDenoise dn(4, 2, 10, 32);
    dn.stepX = dn.stepY = 4;
    dn.sigma[0] = 0.06f;
    dn.sigma[1] = 0.0f;  // no noise: this channel's groups pass unchanged
    GIMG<float>* src[2] = {&noisy, &noisy};
    GIMG<float>* dst[2] = {&out0, &out1};
    ASSERT_EQ(dn.run(&noisy, 2, src, dst), 0);
    EXPECT_LT(nltest::rmse(out0, clean), 0.6 * nltest::rmse(noisy, clean));
    EXPECT_LT(nltest::rmse(out1, noisy), 1e-5);
    EXPECT_TRUE(nltest::allFinite(out1));
}

TEST(NLImDenoise, GroupLimitIsClampedAndFlatImagesStayFlat)
{
    EXPECT_EQ(CNLImDenoise(1, 2, 8, 32).maxGroup(), 4);
    EXPECT_EQ(CNLImDenoise(3, 2, 8, 32).maxGroup(), 8);
    EXPECT_EQ(CNLImDenoise(9, 2, 8, 32).maxGroup(), 16);
    Img flat(40, 36), out(40, 36);
    for (int y = 0; y < 36; ++y) std::fill_n(flat.row(y), 40, 0.7f);
    CNLImDenoise dn(2, 2, 8, 24);
    GIMG<float>* src[1] = {&flat};
    GIMG<float>* dst[1] = {&out};
    ASSERT_EQ(dn.run(&flat, 1, src, dst), 0);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_NEAR(out.row(y)[x], 0.7f, 1e-5) << x << "," << y;
}

TEST(NLImDenoise, RefusalsLeaveTheDestinationsAlone)
{
    Img a(40, 40), other(39, 40), small(40, 20), out(40, 40);
    nltest::fillRandom(a, 1);
    nltest::fillRandom(out, 2);
    const std::vector<float> before = nltest::pixels(out);
    CNLImDenoise dn;
    GIMG<float>* five[5] = {&a, &a, &a, &a, &a};
    GIMG<float>* src[1] = {&a};
    GIMG<float>* dst[1] = {&out};
    GIMG<float>* odd[1] = {&other};
    GIMG<float>* tiny[1] = {&small};
    EXPECT_EQ(dn.run(&a, 5, five, five), 4);
    EXPECT_EQ(dn.run(&a, 1, odd, dst), 2);
    EXPECT_EQ(dn.run(&other, 1, src, dst), 2);
    EXPECT_EQ(dn.run(&small, 1, tiny, tiny), 4);
    EXPECT_EQ(nltest::pixels(out), before);
}

// Blocks whose largest group holds more floats than an int counts are
// refused like a block of no size (106), before anything is allocated.
TEST(NLImDenoise, BlocksBeyondTheIntRangeAreRefused)
{
    struct Case { int log2Group, block; } cases[] = {
        {4, 0}, {4, -1}, {4, INT_MIN}, {4, INT_MAX}, {4, 46341}, {4, 11585}, {3, 16384}, {2, 23170},
    };
    for (const Case& c : cases) {
        try {
            CNLImDenoise dn(c.log2Group, 2, c.block, 32);
            FAIL() << "constructed with block " << c.block;
        } catch (int code) {
            EXPECT_EQ(code, 106) << c.block;
        }
    }
}

// Exclusion half-sizes of any int: a square past the map suppresses all of
// it, an inverted one nothing, exactly as the largest and smallest that
// reach the map.
TEST(NLImDenoise, ExclusionsOfAnySizeMatchTheirCutSquares)
{
    Img clean(48, 40), noisy(48, 40);
    nltest::fillScene(clean);
    nltest::copy(clean, noisy);
    nltest::addNoise(noisy, 0.05f, 8);
    auto run = [&](int ex, int ey) {
        CNLImDenoise dn(3, 2, 8, 24);
        dn.excludeX = ex, dn.excludeY = ey;
        dn.sigma[0] = 0.05f;
        Img out(48, 40);
        GIMG<float>* src[1] = {&noisy};
        GIMG<float>* dst[1] = {&out};
        EXPECT_EQ(dn.run(&noisy, 1, src, dst), 0) << ex << "," << ey;
        EXPECT_TRUE(nltest::allFinite(out));
        return nltest::pixels(out);
    };
    const std::vector<float> whole = run(24, 24), none = run(-1, -1);
    EXPECT_NE(whole, none);
    EXPECT_EQ(run(INT_MAX, INT_MAX), whole);
    EXPECT_EQ(run(INT_MIN, INT_MIN), none);
    EXPECT_EQ(run(-1, INT_MIN), none);
    EXPECT_EQ(run(INT_MAX, INT_MIN), none);  // no rows: an empty square
}

// The block fields are public, but the window, plans and group buffer were
// made for the constructed block: another block is refused.
TEST(NLImDenoise, ChangedBlockFieldsAreRefused)
{
    Img a(40, 40), out(40, 40);
    nltest::fillRandom(a, 3);
    nltest::fillRandom(out, 4);
    const std::vector<float> before = nltest::pixels(out);
    GIMG<float>* src[1] = {&a};
    GIMG<float>* dst[1] = {&out};
    struct Case { int w, h; } cases[] = {{12, 8}, {8, 12}, {9, 9}, {7, 8}, {0, 8}, {-1, -1}, {INT_MAX, 8}, {8, INT_MIN}};
    for (const Case& c : cases) {
        CNLImDenoise dn(3, 2, 8, 32);
        dn.blockW = c.w, dn.blockH = c.h;
        EXPECT_EQ(dn.run(&a, 1, src, dst), 4) << c.w << " x " << c.h;
    }
    EXPECT_EQ(nltest::pixels(out), before);
}

}  // namespace
