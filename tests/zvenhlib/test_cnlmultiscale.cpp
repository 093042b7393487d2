#include "zvenhlib/cnlmultiscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "nltestkit.h"

namespace {

using nltest::Img;

// Smooth colour content (the band noise measurement reads sharp edges as
// noise) with independent noise per channel.
struct Colour {
    IMG3<float> clean, noisy;
    Colour(int w, int h, float sigma) : clean(w, h), noisy(w, h)
    {
        Img n(w, h);
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    n.row(y)[x] = clean.row(y)[3 * x + c] =
                        0.4f + 0.1f * c + 0.2f * std::sin(0.05f * x + c) * std::cos(0.04f * y);
            nltest::addNoise(n, sigma, 40 + c);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) noisy.row(y)[3 * x + c] = n.row(y)[x];
        }
    }
};

std::vector<float> all(const IMG3<float>& img)
{
    std::vector<float> v;
    for (int y = 0; y < img.height; ++y) v.insert(v.end(), img.row(y), img.row(y) + 3 * img.width);
    return v;
}

double rmse3(const IMG3<float>& a, const IMG3<float>& b)
{
    double s = 0;
    const std::vector<float> x = all(a), y = all(b);
    for (std::size_t i = 0; i < x.size(); ++i) s += (x[i] - y[i]) * double(x[i] - y[i]);
    return std::sqrt(s / x.size());
}

TEST(NLMultiScale, DenoisesBandsWithMeasuredNoise)
{
    Colour img(160, 144, 0.05f);
    const double before = rmse3(img.noisy, img.clean);
    CNLMultiScale ms;
    ASSERT_EQ(ms.process(&img.noisy, true), 0);
    EXPECT_GT(ms.levelSigma[0][0], 0.005f);
    EXPECT_LT(rmse3(img.noisy, img.clean), 0.3 * before);
}

TEST(NLMultiScale, DecomposeMeasuresWhatProcessMeasuresAndKeepsTheImage)
{
    Colour quiet(160, 144, 0.02f), loud(160, 144, 0.06f);
    const std::vector<float> before = all(quiet.noisy);
    CNLMultiScale a, b, measured;
    EXPECT_EQ(a.decompose(&quiet.noisy), 0);
    EXPECT_EQ(all(quiet.noisy), before);
    ASSERT_EQ(b.decompose(&loud.noisy), 0);
    ASSERT_EQ(measured.process(&quiet.noisy, true), 0);
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j <= a.levels; ++j) {
            EXPECT_EQ(a.levelSigma[c][j], measured.levelSigma[c][j]) << c << " " << j;
            EXPECT_NE(a.levelSigma[c][j], 0.002f) << c << " " << j << " still the default";
        }
    // Three times the noise reads as about three times the finest band's.
    for (int c = 0; c < 3; ++c) {
        const double ratio = b.levelSigma[c][0] / a.levelSigma[c][0];
        EXPECT_GT(ratio, 2.4) << c;
        EXPECT_LT(ratio, 3.6) << c;
    }
    // Too small to measure every level: still 0, and the levels that were
    // measured keep their new values.
    Colour small(60, 60, 0.05f);
    CNLMultiScale s;
    EXPECT_EQ(s.decompose(&small.noisy), 0);
    EXPECT_NE(s.levelSigma[0][0], 0.002f);
    EXPECT_EQ(s.levelSigma[2][3], 0.002f);
}

TEST(NLMultiScale, StrengthSwitchAndFlatImages)
{
    Colour img(64, 64, 0.05f);
    const std::vector<float> before = all(img.noisy);
    CNLMultiScale ms;
    ms.strength[0] = ms.strength[1] = ms.strength[2] = 0.05f;
    EXPECT_EQ(ms.process(&img.noisy, true), 0);
    EXPECT_EQ(all(img.noisy), before);
    ms.strength[1] = 0.2f;
    ms.levelSigma[0][0] = ms.levelSigma[1][0] = ms.levelSigma[2][0] = 0.05f;
    EXPECT_EQ(ms.process(&img.noisy, false), 0);
    EXPECT_NE(all(img.noisy), before);

    IMG3<float> flat(70, 50);
    for (int y = 0; y < 50; ++y) std::fill_n(flat.row(y), 210, 0.35f);
    CNLMultiScale flatMs;
    ASSERT_EQ(flatMs.process(&flat, false), 0);
    for (float v : all(flat)) ASSERT_NEAR(v, 0.35f, 1e-5);
}

TEST(NLMultiScale, RefusesLevelsItCannotMeasureOrHold)
{
    Colour img(60, 60, 0.05f);
    const std::vector<float> before = all(img.noisy);
    CNLMultiScale ms;
    EXPECT_EQ(ms.process(&img.noisy, true), 7);  // base 64: level 2 leaves 13 columns
    ms.levels = 5;
    EXPECT_EQ(ms.process(&img.noisy, false), 4);
    EXPECT_EQ(all(img.noisy), before);

    // Images of no columns (views over the image's buffer claiming a width of
    // 0 or less) have nothing to measure and nothing to write.
    for (const int w : {0, -1, INT_MIN}) {
        IMG3<float> view(w, 60, img.noisy.data, img.noisy.step);
        CNLMultiScale none;
        EXPECT_EQ(none.process(&view, true), 7) << w;
        EXPECT_EQ(none.process(&view, false), 0) << w;
        EXPECT_EQ(all(img.noisy), before) << w;
    }

    // Measuring with a level count the pyramids do not hold (changed since
    // the decomposition, or with no decomposition yet) finds no level and
    // leaves levelSigma alone; a count within what was built is measured.
    Colour big(160, 144, 0.05f);
    for (int levels : {INT_MIN, -1, 0, 4, 5, INT_MAX}) {
        SCOPED_TRACE(testing::Message() << "levels " << levels);
        CNLMultiScale fresh, built;
        ASSERT_EQ(built.decompose(&big.noisy), 0);  // 3 levels
        fresh.levels = built.levels = levels;
        for (CNLMultiScale* m : {&fresh, &built}) {
            for (auto& row : m->levelSigma) std::fill_n(row, CNLMultiScale::kMaxLevels + 1, -1.0f);
            EXPECT_EQ(m->estimateLevelNoise(), 0);
            for (const auto& row : m->levelSigma)
                for (int j = 0; j <= CNLMultiScale::kMaxLevels; ++j) ASSERT_EQ(row[j], -1.0f);
        }
    }
    CNLMultiScale fewer;
    ASSERT_EQ(fewer.decompose(&big.noisy), 0);
    fewer.levels = 2;
    fewer.levelSigma[0][2] = -1.0f;
    EXPECT_EQ(fewer.estimateLevelNoise(), 1);
    EXPECT_NE(fewer.levelSigma[0][2], -1.0f);
}

// Block and window sizes of any int: a band whose window exceeds it, or
// whose block does not fit the window, is left as it is (as for a window one
// larger than the band), without transforms planned for it.
TEST(NLMultiScale, BandsWithoutAUsableWindowAreLeftAlone)
{
    Colour img(96, 80, 0.05f);
    auto run = [&](int level, int block, int fft) {
        CNLMultiScale ms;
        ms.levels = 2;
        ms.blockSize[level] = block;
        ms.fftSize[level] = fft;
        IMG3<float> work(96, 80);
        for (int y = 0; y < 80; ++y) std::copy_n(img.noisy.row(y), 3 * 96, work.row(y));
        EXPECT_EQ(ms.process(&work, false), 0) << level << ": " << block << " / " << fft;
        return all(work);
    };
    // Level 0 is 96 x 80, level 1 48 x 40.
    for (const int level : {0, 1}) {
        const int band = level == 0 ? 80 : 40;
        const std::vector<float> skipped = run(level, 8, band + 1);
        EXPECT_NE(skipped, run(level, 8, band));
        struct Case { int block, fft; } cases[] = {
            {8, INT_MAX}, {8, 46341}, {INT_MAX, 32}, {INT_MAX, INT_MAX}, {46341, 46341}, {32, 32}, {33, 32},
        };
        for (const Case& c : cases) EXPECT_EQ(run(level, c.block, c.fft), skipped) << c.block << " / " << c.fft;
    }
}

}  // namespace
