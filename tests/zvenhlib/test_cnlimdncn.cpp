/*
 * Exercises CNLImDnCn on synthetic scenes with known noise: how well it denoises, which threshold
 * it derives, which inputs it refuses. Each case constructs a denoiser for a block and window,
 * hands it strengths through setParams, then calls run with match images, a noisy image, an
 * optional guide and parallel source and destination arrays. A run returning 0 has written the
 * destinations, and these are judged by RMSE against the clean scene or by exact pixels. Refusal
 * cases instead expect a nonzero code and compare the destination with a snapshot taken
 * beforehand.
 */
#include "zvenhlib/cnlimdncn.h"

#include <gtest/gtest.h>

#include <climits>

#include "nltestkit.h"

namespace {

using nltest::Img;

// The seed is fixed by default, so scenes built with the same sigma hold the same noise and
// results can be compared between them. The contents of out mean nothing until a run has written
// it.
struct Scene {
    Img clean{72, 64}, noisy{72, 64}, out{72, 64};
    explicit Scene(float sigma, unsigned seed = 11)
    {
        nltest::fillScene(clean);
        nltest::copy(clean, noisy);
        nltest::addNoise(noisy, sigma, seed);
    }
};

TEST(NLImDnCn, DenoisesWithRampAndWithWienerGuide)
{
    Scene s(0.06f);
    CNLImDnCn dn(8, 1, 8, 24);
    dn.setParams(2, 0.11f, 1.2f, 3.0f, 0.06f, 1.5f, 0.03f, 1.5f, 0.0f);
    GIMG<float>* match[1] = {&s.noisy};
    GIMG<float>* src[1] = {&s.noisy};
    GIMG<float>* dst[1] = {&s.out};
    ASSERT_EQ(dn.run(1, match, &s.noisy, nullptr, 1, src, dst), 0);
    const double before = nltest::rmse(s.noisy, s.clean), ramp = nltest::rmse(s.out, s.clean);
    EXPECT_LT(ramp, 0.6 * before);

    // A second, guided pass over the noisy image with the first result as
    // pilot gets closer still.
    Img pilot(72, 64), second(72, 64);
    // The pilot is a separate copy that serves as both match image and guide, while the filtered
    // source stays the noisy image.
    nltest::copy(s.out, pilot);
    GIMG<float>* guided[1] = {&second};
    GIMG<float>* pm[1] = {&pilot};
    ASSERT_EQ(dn.run(1, pm, &s.noisy, &pilot, 1, src, guided), 0);
    EXPECT_LT(nltest::rmse(second, s.clean), before * 0.6);
    EXPECT_TRUE(nltest::allFinite(second));
}

TEST(NLImDnCn, ZeroThresholdPassesGroupsThrough)
{
    // sigma 0 makes every threshold 0: each group passes unchanged, so the
    // output is the input, with or without a guide, and never NaN.
    Scene s(0.05f);
    CNLImDnCn dn(12, 1, 8, 24);
    GIMG<float>* match[1] = {&s.noisy};
    GIMG<float>* src[1] = {&s.noisy};
    GIMG<float>* dst[1] = {&s.out};
    // The cast gives the null entry the list's pointer type; a bare nullptr has a type of its own,
    // and the list's element type could not be deduced.
    for (GIMG<float>* guide : {static_cast<GIMG<float>*>(nullptr), &s.clean}) {
        dn.setParams(1, 0.125f, 1.5f, 3.0f, 0.0f, 1.5f, 0.03f, 1.5f, 0.0f);
        ASSERT_EQ(dn.run(1, match, &s.noisy, guide, 1, src, dst), 0);
        EXPECT_LT(nltest::rmse(s.out, s.noisy), 1e-5);
    }
    // A flat image: every match is perfect and the local noise tiny.
    Img flat(40, 40), out(40, 40);
    for (int y = 0; y < 40; ++y) std::fill_n(flat.row(y), 40, 0.4f);
    GIMG<float>* fm[1] = {&flat};
    GIMG<float>* fo[1] = {&out};
    dn.setParams(1, 0.125f, 1.5f, 3.0f, 0.05f, 1.5f, 0.03f, 1.5f, 0.0f);
    ASSERT_EQ(dn.run(1, fm, &flat, nullptr, 1, fm, fo), 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_NEAR(out.row(y)[x], 0.4f, 1e-5) << x << "," << y;
}

TEST(NLImDnCn, MatchThresholdFollowsTheRunsGuideAndRunsRepeatExactly)
{
    Scene s(0.05f);
    CNLImDnCn dn(8, 1, 8, 24);
    GIMG<float>* match[1] = {&s.noisy};
    GIMG<float>* src[1] = {&s.noisy};
    GIMG<float>* dst[1] = {&s.out};
    dn.setParams(1, 0.125f, 1.2f, 3.0f, 0.05f, 1.5f, 0.03f, 1.5f, 0.0f);
    ASSERT_EQ(dn.run(1, match, &s.noisy, nullptr, 1, src, dst), 0);
    const float plain = dn.matchThreshold();
    // 64 is the 8 x 8 block's pixel count. Here 1.44 is 1.2 squared, so the sum is 0.0081 + 0.0009
    // = 0.009 per pixel, or 0.576 per block.
    EXPECT_FLOAT_EQ(plain, (1.44f * 1.5f * 1.5f * 0.05f * 0.05f + 0.03f * 0.03f) * 64);
    // Copied now because the guided run below writes to the same destination.
    const std::vector<float> first = nltest::pixels(s.out);
    ASSERT_EQ(dn.run(1, match, &s.noisy, &s.clean, 1, src, dst), 0);
    // With a guide the first term halves and the second drops to a quarter: 0.00405 + 0.000225 per
    // pixel, or 0.2736 per block.
    EXPECT_FLOAT_EQ(dn.matchThreshold(), (0.72f * 1.5f * 1.5f * 0.05f * 0.05f + 0.25f * 0.03f * 0.03f) * 64);
    // The same parameters and inputs give the same bits, whatever ran before.
    dn.setParams(1, 0.125f, 1.2f, 3.0f, 0.05f, 1.5f, 0.03f, 1.5f, 0.0f);
    ASSERT_EQ(dn.run(1, match, &s.noisy, nullptr, 1, src, dst), 0);
    EXPECT_EQ(nltest::pixels(s.out), first);
}

TEST(NLImDnCn, TwelveChannelsShareGainsAndDetailBoostIsOptional)
{
    Scene s(0.05f);
    std::vector<std::unique_ptr<Img>> outs;
    GIMG<float>* src[12];
    GIMG<float>* dst[12];
    for (int i = 0; i < 12; ++i) {
        outs.push_back(std::make_unique<Img>(72, 64));
        src[i] = &s.noisy;
        dst[i] = outs.back().get();
    }
    CNLImDnCn dn(12, 1, 8, 24);
    GIMG<float>* match[1] = {&s.noisy};
    dn.setParams(1, 0.11f, 1.2f, 3.0f, 0.05f, 1.5f, 0.03f, 1.5f, 0.8f);
    EXPECT_TRUE(dn.hasDetailBoost());
    ASSERT_EQ(dn.run(1, match, &s.noisy, nullptr, 12, src, dst), 0);
    // All channels read the same source, so gains shared between them must give identical bits; a
    // gain computed per channel slot would show up here.
    for (int i = 1; i < 12; ++i) EXPECT_EQ(nltest::pixels(*outs[i]), nltest::pixels(*outs[0]));
    EXPECT_LT(nltest::rmse(*outs[0], s.clean), nltest::rmse(s.noisy, s.clean));
    // Calling setParams again re-decides the boost: a last argument of 0.09 switches off what 0.8
    // had switched on.
    dn.setParams(1, 0.11f, 1.2f, 3.0f, 0.05f, 1.5f, 0.03f, 1.5f, 0.09f);
    EXPECT_FALSE(dn.hasDetailBoost());
}

TEST(NLImDnCn, RefusalsLeaveTheDestinationsAlone)
{
    // Each odd size misses by one: other is a row short of a, and small is a column narrower than
    // the 24-pixel window.
    Img a(40, 40), other(40, 39), small(23, 40), out(40, 40);
    nltest::fillRandom(a, 1);
    nltest::fillRandom(out, 2);
    const std::vector<float> before = nltest::pixels(out);
    GIMG<float>* m1[1] = {&a};
    GIMG<float>* m4[4] = {&a, &a, &a, &a};
    GIMG<float>* src13[13];
    GIMG<float>* dst13[13];
    for (int i = 0; i < 13; ++i) src13[i] = dst13[i] = &a;
    GIMG<float>* src[1] = {&a};
    GIMG<float>* dst[1] = {&out};
    GIMG<float>* odd[1] = {&other};
    GIMG<float>* tiny[1] = {&small};

    CNLImDnCn dn(8, 1, 8, 24);
    dn.setParams(1, 0.1f, 1.2f, 3.0f, 0.05f, 1.5f, 0.03f, 1.5f, 0.0f);
    EXPECT_EQ(dn.run(1, m1, &a, nullptr, 13, src13, dst13), 4);
    EXPECT_EQ(dn.run(0, m1, &a, nullptr, 1, src, dst), 4);
    EXPECT_EQ(dn.run(4, m4, &a, nullptr, 1, src, dst), 4);
    EXPECT_EQ(dn.run(1, m1, &other, nullptr, 1, src, dst), 2);
    EXPECT_EQ(dn.run(1, m1, &a, &other, 1, src, dst), 2);
    EXPECT_EQ(dn.run(1, m1, &a, nullptr, 1, odd, dst), 2);
    // The small image is passed in every role, so the sizes agree and only the window can cause
    // the refusal.
    EXPECT_EQ(dn.run(1, tiny, &small, nullptr, 1, tiny, tiny), 4);
    // These group sizes are accepted by the constructor and refused only by run.
    for (int group : {1, 18}) {
        CNLImDnCn bad(group, 1, 8, 24);
        EXPECT_EQ(bad.run(1, m1, &a, nullptr, 1, src, dst), 4) << group;
    }
    EXPECT_EQ(nltest::pixels(out), before);
}

// Blocks of which 17 slices hold more floats than an int counts are refused
// like a block of no size (106); exclusions of any int act as their cut
// squares; block fields changed after construction are refused, and the
// detail boost is built for the constructed block.
TEST(NLImDnCn, BlockAndExclusionSettingsOfAnySize)
{
    // 11240 is the smallest block over the limit: 17 * 11240 * 11240 = 2147739200 exceeds INT_MAX,
    // while 11239 gives 2147357057. For 46341 the square alone is already too large for an int.
    for (const int block : {0, -1, INT_MIN, INT_MAX, 46341, 11240}) {
        try {
            CNLImDnCn dn(8, 1, block, 24);
            FAIL() << "constructed with block " << block;
        } catch (int code) {
            EXPECT_EQ(code, 106) << block;
        }
    }

    Scene s(0.05f);
    GIMG<float>* m1[1] = {&s.noisy};
    GIMG<float>* src[1] = {&s.noisy};
    auto run = [&](int exclude, int changedBlock) {
        CNLImDnCn dn(8, 1, 8, 24);
        if (changedBlock) dn.blockW = dn.blockH = changedBlock;
        dn.setParams(exclude, 0.1f, 1.2f, 3.0f, 0.05f, 1.5f, 0.03f, 1.5f, 0.8f);
        // The fields must name the constructed block again before run, which otherwise returns 4;
        // only setParams sees the changed values.
        dn.blockW = dn.blockH = 8;
        Img out(72, 64);
        GIMG<float>* dst[1] = {&out};
        // An ASSERT would not compile here, since it returns without a value and this lambda
        // returns pixels.
        EXPECT_EQ(dn.run(1, m1, &s.noisy, nullptr, 1, src, dst), 0) << exclude;
        EXPECT_TRUE(nltest::allFinite(out));
        return nltest::pixels(out);
    };
    const std::vector<float> whole = run(24, 0), none = run(-1, 0);
    // Without this difference the equalities below would hold even if exclusion had no effect.
    EXPECT_NE(whole, none);
    EXPECT_EQ(run(INT_MAX, 0), whole);
    EXPECT_EQ(run(INT_MIN, 0), none);
    EXPECT_EQ(run(1, 12), run(1, 0));  // boost made while the fields said 12

    Img out(72, 64);
    nltest::fillRandom(out, 9);
    const std::vector<float> before = nltest::pixels(out);
    GIMG<float>* dst[1] = {&out};
    // The first two pairs change one field each, so width and height are both shown to be checked
    // on their own.
    for (const auto& [w, h] : {std::pair{12, 8}, std::pair{8, 4}, std::pair{INT_MAX, 8}, std::pair{-1, INT_MIN}}) {
        CNLImDnCn dn(8, 1, 8, 24);
        dn.blockW = w, dn.blockH = h;
        EXPECT_EQ(dn.run(1, m1, &s.noisy, nullptr, 1, src, dst), 4) << w << " x " << h;
    }
    EXPECT_EQ(nltest::pixels(out), before);
}

}  // namespace
