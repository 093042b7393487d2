#include "zvenhlib/cnoiseestbymedf.h"

#include <gtest/gtest.h>

#include "nltestkit.h"

namespace {

using nltest::Img;

TEST(NoiseEstimate, FindsKnownNoiseOnFlatAndTexturedImages)
{
    for (const float sigma : {0.02f, 0.05f}) {
        for (const bool textured : {false, true}) {
            Img img(300, 240);
            if (textured) {
                nltest::fillScene(img);
            } else {
                for (int y = 0; y < img.height; ++y) std::fill_n(img.row(y), img.width, 0.5f);
            }
            nltest::addNoise(img, sigma, 17);
            const std::vector<float> before = nltest::pixels(img);
            CNoiseEstbyMedf est;
            NoiseEstimate out{};
            ASSERT_EQ(est.estimate(&img, &out), 1);
            // The estimator's fixed calibration reads white Gaussian noise
            // about a tenth low; consumers scale it up themselves.
            EXPECT_NEAR(out.sigma, sigma, 0.15 * sigma) << "sigma " << sigma << (textured ? " textured" : " flat");
            // White noise is fine-grained.
            EXPECT_LE(out.grain, 0.6f) << sigma;
            EXPECT_EQ(nltest::pixels(img), before);
            EXPECT_EQ(est.window, 5);
        }
    }
}

TEST(NoiseEstimate, CoarseNoiseHasLargerGrain)
{
    Img fine(240, 240), coarse(240, 240);
    for (int y = 0; y < 240; ++y) {
        std::fill_n(fine.row(y), 240, 0.5f);
        std::fill_n(coarse.row(y), 240, 0.5f);
    }
    nltest::addNoise(fine, 0.04f, 3);
    // Noise blobs of 2 x 2 pixels.
    Img blobs(120, 120);
    for (int y = 0; y < 120; ++y) std::fill_n(blobs.row(y), 120, 0.0f);
    nltest::addNoise(blobs, 0.04f, 4);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) coarse.row(y)[x] += blobs.row(y / 2)[x / 2];
    CNoiseEstbyMedf est;
    NoiseEstimate f{}, c{};
    est.estimate(&fine, &f);
    est.estimate(&coarse, &c);
    EXPECT_GT(c.grain, f.grain + 0.2f);
}

TEST(NoiseEstimate, EdgeCasesOfTheEstimator)
{
    Img zeros(32, 32);
    for (int y = 0; y < 32; ++y) std::fill_n(zeros.row(y), 32, 0.0f);
    CNoiseEstbyMedf est;
    NoiseEstimate out{};
    est.estimate(&zeros, &out);
    EXPECT_FLOAT_EQ(out.sigma, 0.77f / 32767.0f);
    EXPECT_EQ(out.grain, 0.0f);
    est.window = 4;
    EXPECT_EQ(est.estNoise(&zeros), -1.0f);

    // One estimator over images of two sizes agrees with fresh ones.
    Img a(64, 48), b(50, 70);
    nltest::fillScene(a);
    nltest::addNoise(a, 0.03f, 1);
    nltest::fillScene(b, 1);
    nltest::addNoise(b, 0.06f, 2);
    CNoiseEstbyMedf shared, freshA, freshB;
    NoiseEstimate sa{}, sb{}, fa{}, fb{};
    shared.estimate(&a, &sa);
    shared.estimate(&b, &sb);
    freshA.estimate(&a, &fa);
    freshB.estimate(&b, &fb);
    EXPECT_EQ(sa.sigma, fa.sigma);
    EXPECT_EQ(sb.sigma, fb.sigma);
    EXPECT_EQ(sb.grain, fb.grain);

    struct Case { float ratio, grain; };
    const Case cases[] = {{0.9f, 0.0f}, {0.88206f, 0.5f}, {0.8211f, 0.5f}, {0.42193f, 1.0f},
                          {0.25626f, 1.5f}, {0.1f, 1.5f}, {(0.82103f + 0.72558f) / 2, 0.55f}};
    for (const Case& c : cases) EXPECT_NEAR(CNoiseEstbyMedf::grainForRatio(c.ratio), c.grain, 1e-5) << c.ratio;
}

}  // namespace
