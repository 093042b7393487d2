#include "zvenhlib/cnlimdenoise.h"

#include <gtest/gtest.h>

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

}  // namespace
