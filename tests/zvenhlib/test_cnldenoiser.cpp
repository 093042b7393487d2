#include "zvenhlib/cnldenoiser.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include "nltestkit.h"

namespace {

using nltest::Img;

struct Noisy {
    Img clean, noisy;
    Noisy(int w, int h, float sigma, int variant = 0, unsigned seed = 100) : clean(w, h), noisy(w, h)
    {
        nltest::fillScene(clean, variant);
        nltest::copy(clean, noisy);
        nltest::addNoise(noisy, sigma, seed);
    }
};

TEST(NLDenoiser, DenoisesOnePlaneAtEachScale)
{
    for (const int scale : {1, 2, 3}) {
        Noisy s(66, 50, 0.05f);
        CNLDenoiser dn;
        ASSERT_EQ(dn.setup(scale, scale == 3 ? 36 : 32, false), 0);
        NoiseEstimate noise{0.05f, 0.0f};
        ASSERT_EQ(dn.process(&s.noisy, &noise, 1.2f, 3.0f, 1.5f), 0) << scale;
        EXPECT_EQ(noise.sigma, 0.05f);  // a given sigma is used, not replaced
        EXPECT_LT(nltest::rmse(s.noisy, s.clean), 0.05 * (scale == 1 ? 0.6 : scale == 2 ? 0.8 : 0.9)) << scale;
        EXPECT_TRUE(nltest::allFinite(s.noisy));
    }
}

TEST(NLDenoiser, MissingSigmaIsEstimatedFirst)
{
    Noisy a(64, 48, 0.04f), b(64, 48, 0.04f);
    CNLDenoiser dn;
    ASSERT_EQ(dn.setup(2, 32, false), 0);
    NoiseEstimate noise{0.0f, -1.0f};
    ASSERT_EQ(dn.process(&a.noisy, &noise, 1.2f, 3.0f, 1.5f), 0);
    EXPECT_GT(noise.sigma, 0.0f);
    EXPECT_GE(noise.grain, 0.0f);
    // The same sigma given explicitly filters identically.
    NoiseEstimate given = noise;
    ASSERT_EQ(dn.process(&b.noisy, &given, 1.2f, 3.0f, 1.5f), 0);
    EXPECT_EQ(nltest::pixels(a.noisy), nltest::pixels(b.noisy));
    EXPECT_EQ(a.noisy.width, 64);
}

TEST(NLDenoiser, RefusesImagesAndSettingsItCannotServe)
{
    // The last two can still have their noise estimated.
    struct Case { int scale, window, w, h, estimateResult; };
    const Case cases[] = {
        {1, 32, 31, 40, 0},  // narrower than the window
        {2, 32, 40, 31, 0},  // lower than the window
        {4, 64, 80, 80, 1},  // 16 phases: more than the joint denoiser takes
        {2, 20, 40, 40, 1},  // per-phase window 10 below block 8 + step 3
    };
    for (const Case& c : cases) {
        Img img(c.w, c.h);
        nltest::fillRandom(img, 3);
        const std::vector<float> before = nltest::pixels(img);
        CNLDenoiser dn;
        ASSERT_EQ(dn.setup(c.scale, c.window, false), 0);
        NoiseEstimate noise{0.0f, 0.0f};
        EXPECT_EQ(dn.process(&img, &noise, 1.2f, 3.0f, 1.5f), 4) << c.scale << " " << c.window;
        EXPECT_EQ(noise.sigma, 0.0f);
        EXPECT_EQ(dn.estimateNoise(&img, &noise), c.estimateResult);
        EXPECT_EQ(noise.sigma > 0.0f, c.estimateResult == 1);
        EXPECT_EQ(nltest::pixels(img), before);
    }
    CNLDenoiser dn;
    EXPECT_EQ(dn.setup(5, 32, false), 4);
    // Per-phase windows whose FFT buffer an int cannot count are refused
    // before anything is planned; at scale 2 the phase window is half.
    for (const auto& [scale, window] : {std::pair{1, INT_MAX}, std::pair{1, 46341}, std::pair{2, INT_MAX},
                                        std::pair{4, INT_MAX}, std::pair{2, 92682}}) {
        EXPECT_EQ(dn.setup(scale, window, false), 4) << scale << " " << window;
        CNLDenoiserCn cn;
        EXPECT_EQ(cn.setup(scale, window, true), 4) << scale << " " << window;
    }
    Img img(40, 40);
    NoiseEstimate noise{0.02f, 0.0f};
    EXPECT_EQ(dn.process(&img, &noise, 1.2f, 3.0f, 1.5f), 4);
    // Images claiming sizes at the int range's end (headers over a small
    // buffer): their phase sizes are rounded up without overflow. Scale 3
    // refuses them by its per-phase window of 10 (below block 8 + step 3);
    // where the phases would be made, a phase row past what an int counts
    // in bytes is the allocation failure 102, before anything is read.
    Img small(40, 40);
    nltest::fillRandom(small, 5);
    const std::vector<float> smallBefore = nltest::pixels(small);
    for (const auto& [w, h] : {std::pair{INT_MAX, 40}, std::pair{40, INT_MAX}, std::pair{INT_MAX - 1, INT_MAX - 1}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        GIMG<float> claimed(40, 40, small.data, small.step);
        claimed.roiWidth = w, claimed.roiHeight = h;
        CNLDenoiser three;
        ASSERT_EQ(three.setup(3, 32, false), 0);
        NoiseEstimate none{0.02f, 0.0f};
        EXPECT_EQ(three.process(&claimed, &none, 1.2f, 3.0f, 1.5f), 4);
        if (w == INT_MAX) {
            EXPECT_EQ(nltest::thrownCode([&] { three.estimateNoise(&claimed, &none); }), 102);
            CNLDenoiserCn colour;
            ASSERT_EQ(colour.setup(2, 32, false), 0);
            GIMG<float>* rgb[3] = {&claimed, &claimed, &claimed};
            EXPECT_EQ(nltest::thrownCode([&] { colour.process(rgb, &none, 1.2f, 3.0f, 1.5f); }), 102);
        }
    }
    EXPECT_EQ(nltest::pixels(small), smallBefore);
    // An image exactly the window's size is accepted.
    Noisy exact(32, 32, 0.03f);
    ASSERT_EQ(dn.setup(1, 32, false), 0);
    EXPECT_EQ(dn.process(&exact.noisy, &noise, 1.2f, 3.0f, 1.5f), 0);
}

// Mean of the s x s phases: the image binned by s (sizes that are multiples
// of s).
std::unique_ptr<Img> binned(const Img& img, int s)
{
    auto result = nltest::makeImage(img.width / s, img.height / s);
    Img& out = *result;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            float sum = 0;
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < s; ++i) sum += img.row(y * s + j)[x * s + i];
            out.row(y)[x] = sum / float(s * s);
        }
    return result;
}

TEST(NLDenoiserFrontEnds, EstimateNoiseOnTheBinnedImageAtEveryScale)
{
    // Including the scales whose phases the joint filtering refuses.
    for (const int scale : {1, 2, 3, 4}) {
        Noisy r(96, 72, 0.06f, 0, 1), g(96, 72, 0.06f, 1, 2), b(96, 72, 0.06f, 2, 3);
        NoiseEstimate one{}, three{}, expectOne{}, expectThree{};
        CNLDenoiser dn;
        ASSERT_EQ(dn.setup(scale, 32, false), 0);
        ASSERT_EQ(dn.estimateNoise(&g.noisy, &one), 1) << scale;
        CNLDenoiserCn dnc;
        ASSERT_EQ(dnc.setup(scale, 32, false), 0);
        GIMG<float>* rgb[3] = {&r.noisy, &g.noisy, &b.noisy};
        ASSERT_EQ(dnc.estimateNoise(rgb, &three), 1) << scale;

        const auto gb = binned(g.noisy, scale), rb = binned(r.noisy, scale), bb = binned(b.noisy, scale);
        Img luma(gb->width, gb->height);
        for (int y = 0; y < luma.height; ++y)
            for (int x = 0; x < luma.width; ++x)
                luma.row(y)[x] = 0.299f * rb->row(y)[x] + 0.587f * gb->row(y)[x] + 0.114f * bb->row(y)[x];
        estimateImageNoise(gb.get(), &expectOne);
        estimateImageNoise(&luma, &expectThree);
        // Binning sums in another order than the test: the 16-bit work values
        // may differ by one unit, a bin width at most.
        EXPECT_NEAR(one.sigma, expectOne.sigma, 0.05f * expectOne.sigma) << scale;
        EXPECT_NEAR(three.sigma, expectThree.sigma, 0.05f * expectThree.sigma) << scale;
        // Averaging s^2 pixels divides the noise by s (at coarser scales the
        // scene's edges dominate the small binned image).
        if (scale <= 2) {
            EXPECT_NEAR(one.sigma, 0.06f / scale, 0.3f * 0.06f / scale) << scale;
        }
    }
}

TEST(NLDenoiserCn, DenoisesColourPlanesJointly)
{
    for (const int scale : {1, 2}) {
        for (const int matchImages : {2, 3}) {
            // Channels of one scene, as in a photograph, with their own noise.
            Noisy r(64, 48, 0.05f, 0, 1), g(64, 48, 0.05f, 0, 2), b(64, 48, 0.05f, 0, 3);
            GIMG<float>* rgb[3] = {&r.noisy, &g.noisy, &b.noisy};
            CNLDenoiserCn dn;
            dn.matchImages = matchImages;
            ASSERT_EQ(dn.setup(scale, 32, false), 0);
            NoiseEstimate noise{0.05f, 0.0f};
            ASSERT_EQ(dn.process(rgb, &noise, 1.5f, 3.0f, 1.5f), 0);
            for (Noisy* n : {&r, &g, &b})
                EXPECT_LT(nltest::rmse(n->noisy, n->clean), 0.05 * 0.8) << scale << " " << matchImages;
        }
    }
}

TEST(NLDenoiserCn, RefusesThreeByThreePhasesAndUnequalPlanes)
{
    Img r(60, 60), g(60, 60), b(60, 60), odd(60, 59);
    nltest::fillRandom(r, 1);
    nltest::fillRandom(g, 2);
    nltest::fillRandom(b, 3);
    const std::vector<float> before = nltest::pixels(r);
    CNLDenoiserCn dn;
    ASSERT_EQ(dn.setup(3, 48, false), 0);
    GIMG<float>* rgb[3] = {&r, &g, &b};
    NoiseEstimate noise{0.02f, 0.0f};
    EXPECT_EQ(dn.process(rgb, &noise, 1.2f, 3.0f, 1.5f), 4);
    NoiseEstimate estimated{0, 0};
    EXPECT_EQ(dn.estimateNoise(rgb, &estimated), 1);
    ASSERT_EQ(dn.setup(1, 32, false), 0);
    GIMG<float>* mixed[3] = {&r, &g, &odd};
    EXPECT_EQ(dn.process(mixed, &noise, 1.2f, 3.0f, 1.5f), 4);
    EXPECT_EQ(nltest::pixels(r), before);
    NoiseEstimate est{0, 0};
    EXPECT_EQ(dn.estimateNoise(rgb, &est), 1);
    EXPECT_GT(est.sigma, 0.0f);
    EXPECT_EQ(dn.estimateNoise(mixed, &est), 0);
}

// scale is public: changed after the set-up to a value outside 1..4, both
// front ends refuse with the planes untouched (0 divided by zero, large ones
// overflowed the phase count).
TEST(NLDenoiserFrontEnds, ScalesChangedBeyondTheirRangeAreRefused)
{
    Img r(64, 64), g(64, 64), b(64, 64);
    nltest::fillRandom(r, 4);
    nltest::fillRandom(g, 5);
    nltest::fillRandom(b, 6);
    const std::vector<float> before = nltest::pixels(r);
    GIMG<float>* rgb[3] = {&r, &g, &b};
    for (const int scale : {0, -1, INT_MIN, INT_MAX, 5, 46341}) {
        CNLDenoiser one;
        ASSERT_EQ(one.setup(2, 32, false), 0);
        one.scale = scale;
        NoiseEstimate noise{0.02f, 0.0f};
        EXPECT_EQ(one.process(&r, &noise, 1.2f, 3.0f, 1.5f), 4) << scale;
        EXPECT_EQ(one.estimateNoise(&r, &noise), 0) << scale;
        CNLDenoiserCn three;
        ASSERT_EQ(three.setup(2, 32, false), 0);
        three.scale = scale;
        EXPECT_EQ(three.process(rgb, &noise, 1.2f, 3.0f, 1.5f), 4) << scale;
        EXPECT_EQ(three.estimateNoise(rgb, &noise), 0) << scale;
        EXPECT_EQ(nltest::pixels(r), before);
    }
}

}  // namespace
