// Local histogram equalisation: the mappings it must reproduce exactly, the
// ends of the range, the equalising effect and its limits, temporal reuse of
// the previous mapping, and refused settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "zvenhlib/BilateralLocalHistEq.h"

namespace {

// Values are drawn row by row from a generator seeded here, so equal arguments give equal images.
// The temporal test relies on this for pairs of images that differ only where it edits them.
std::unique_ptr<GIMG<float>> randomImage(int w, int h, float lo, float hi, unsigned seed)
{
    auto p = std::make_unique<GIMG<float>>(w, h);
    GIMG<float>& g = *p;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.row(y)[x] = d(rng);
    return p;
}

// Copies row by row through row(), so that padding between rows cannot get in. Pixel (x, y) ends
// up at index y * width + x.
std::vector<float> pixels(const GIMG<float>& g)
{
    std::vector<float> v;
    for (int y = 0; y < g.height; ++y)
        v.insert(v.end(), g.row(y), g.row(y) + g.width);
    return v;
}

TEST(LocalHistEq, FlatHistogramsGiveTheLinearMapping)
{
    const int w = 70, h = 45;
    const struct {
        float outLow, outScale, step;
    } cases[] = {{0.0f, 1.0f, 0.01f}, {0.05f, 0.95f, 0.01f}, {0.2f, 0.5f, 0.02f}, {0.0f, 1.0f, 0.0625f}};
    for (const auto& c : cases) {
        auto imgOwner = randomImage(w, h, 0.0f, 1.0f, 3);
        GIMG<float>& img = *imgOwner;
        const std::vector<float> in = pixels(img);
        CBilateralLocalHistEq eq;
        // The last two arguments of setup shape the transfer weight, and a strength of 0 keeps
        // that at 1. In filter() the arguments after the image are the equalisation strength, the
        // temporal weight and the clip limit; strength 0 flattens the histograms, whatever the
        // image holds.
        ASSERT_EQ(eq.setup(w, h, 16, 0, 0.0f, 1.0f, c.step, c.outLow, c.outScale, 0.0f, 0.5f), 0);
        ASSERT_EQ(eq.filter(&img, 0.0f, 0.0f, 1.0f), 0);
        const std::vector<float> out = pixels(img);
        // With outLow 0.2 and outScale 0.5 an input of 0.5 becomes 0.2 + 0.8 * 0.5 * 0.5 = 0.4,
        // and an input of 1 becomes 0.6. The scale applies to the room above outLow, not to the
        // whole output range.
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], c.outLow + (1 - c.outLow) * c.outScale * in[i], 2e-5)
                << "outLow " << c.outLow << " outScale " << c.outScale << " step " << c.step << " pixel " << i;
    }
}

TEST(LocalHistEq, ValuesBeyondTheRangeReadTheEndsOfTheMapping)
{
    const int w = 40, h = 30;
    auto imgOwner = randomImage(w, h, 0.0f, 1.0f, 4);
        GIMG<float>& img = *imgOwner;
    img.row(5)[5] = -0.3f;
    img.row(9)[33] = 1.4f;   // far above the range: no bin of the next cell
    img.row(20)[16] = 1.0f;  // the top of the range
    CBilateralLocalHistEq eq;
    ASSERT_EQ(eq.setup(w, h, 8, 0, 0.0f, 1.0f, 0.01f, 0.1f, 0.8f, 0.0f, 0.5f), 0);
    ASSERT_EQ(eq.filter(&img, 0.0f, 0.0f, 1.0f), 0);
    // The mapping ends at 0.1 + 0.9 * 0.8 = 0.82, and the inputs 1.0 and 1.4 must both land there.
    // The input -0.3 reads the lower end, which is outLow.
    const float top = 0.1f + 0.9f * 0.8f;
    EXPECT_NEAR(img.row(5)[5], 0.1f, 1e-5f);
    EXPECT_NEAR(img.row(9)[33], top, 1e-5f);
    EXPECT_NEAR(img.row(20)[16], top, 1e-5f);
}

TEST(LocalHistEq, EqualisationSpreadsANarrowRangeAndClippingLimitsIt)
{
    const int w = 96, h = 64;
    // Returns the output's span from smallest to largest value for one clip limit. The seed is
    // fixed, so two calls differ in the limit alone. The checks inside are EXPECT because a
    // failing ASSERT returns without a value, which a lambda returning float cannot do.
    auto spread = [&](float clip) {
        auto imgOwner = randomImage(w, h, 0.4f, 0.5f, 5);
        GIMG<float>& img = *imgOwner;
        const std::vector<float> in = pixels(img);
        CBilateralLocalHistEq eq;
        EXPECT_EQ(eq.setup(w, h, 32, 0, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f), 0);
        EXPECT_EQ(eq.filter(&img, 1.0f, 0.0f, clip), 0);
        const std::vector<float> out = pixels(img);
        // Within one cell the mapping keeps the order of the values.
        for (int i = 0; i + 1 < 16; ++i)
            for (int j = 0; j < 16; ++j)
                if (in[i] + 0.005f < in[j]) {
                    EXPECT_LT(out[i], out[j]);
                }
        return *std::max_element(out.begin(), out.end()) - *std::min_element(out.begin(), out.end());
    };
    // The input spans at most 0.1, so the bounds ask for a stretch of more than six times without
    // clipping, and for a clearly smaller one with it that still exceeds the input's span.
    const float full = spread(1.0f), clipped = spread(0.05f);
    EXPECT_GT(full, 0.6f) << "0.1 of input range equalised";
    EXPECT_LT(clipped, 0.6f * full);
    EXPECT_GT(clipped, 0.1f);
}

TEST(LocalHistEq, TemporalWeightOneReusesThePreviousMapping)
{
    const int w = 48, h = 32;
    CBilateralLocalHistEq a, b;
    for (CBilateralLocalHistEq* eq : {&a, &b}) {
        // The fourth argument, 1 here, makes the object keep its mapping for the next call. Both
        // objects see the same first image, so they enter the second call with equal mappings.
        ASSERT_EQ(eq->setup(w, h, 8, 1, 0.0f, 1.0f, 0.02f, 0.0f, 1.0f, 0.3f, 0.5f), 0);
        auto firstOwner = randomImage(w, h, 0.2f, 0.6f, 6);
        GIMG<float>& first = *firstOwner;
        ASSERT_EQ(eq->filter(&first, 1.0f, 0.0f, 1.0f), 0);
    }
    // Second calls on images that differ in one corner only: with weight 1 the
    // output at every pixel depends on the first call's mapping and the
    // pixel's own value, so the rest of the images agree.
    auto secondOwner = randomImage(w, h, 0.0f, 1.0f, 7), otherOwner = randomImage(w, h, 0.0f, 1.0f, 7);
    GIMG<float>& second = *secondOwner;
    GIMG<float>& other = *otherOwner;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            other.row(y)[x] = 0.9f;
    ASSERT_EQ(a.filter(&second, 1.0f, 2.5f, 1.0f), 0);  // above 1 acts as 1
    ASSERT_EQ(b.filter(&other, 1.0f, 1.0f, 1.0f), 0);
    // The edited corner is 10 pixels wide and the step is 8, so it reaches into a second cell.
    // Without full reuse its changed histogram would also alter pixels outside the corner.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x >= 10 || y >= 10) {
                ASSERT_EQ(second.row(y)[x], other.row(y)[x]) << x << "," << y;
            }
    // A new setup starts a new sequence: no blending on its first call.
    auto freshOwner = randomImage(w, h, 0.0f, 1.0f, 8), againOwner = randomImage(w, h, 0.0f, 1.0f, 8);
    GIMG<float>& fresh = *freshOwner;
    GIMG<float>& again = *againOwner;
    ASSERT_EQ(a.setup(w, h, 8, 1, 0.0f, 1.0f, 0.02f, 0.0f, 1.0f, 0.3f, 0.5f), 0);
    CBilateralLocalHistEq c;
    ASSERT_EQ(c.setup(w, h, 8, 1, 0.0f, 1.0f, 0.02f, 0.0f, 1.0f, 0.3f, 0.5f), 0);
    // Weight 1 would make a reuse the old mapping if setup had kept it, and the result would then
    // differ from that of c, which has never filtered before.
    a.filter(&fresh, 1.0f, 1.0f, 1.0f);
    c.filter(&again, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(pixels(fresh), pixels(again));
}

TEST(LocalHistEq, TransferWeightAndRefusals)
{
    CBilateralLocalHistEq eq;
    ASSERT_EQ(eq.setup(20, 20, 4, 0, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.5f, 0.4f), 0);
    EXPECT_EQ(eq.rangeBins(), 104);
    // The bell is centred at 0.4 of all 104 bins, which is 41.6, and its width differs by side:
    // 0.3 * 41.6 = 12.48 below and 0.3 * 62.4 = 18.72 above. Bin 42 gets about 1.5, bin 30 about
    // 1.21, and bin 0 almost exactly 1.
    const double R = 104, mid = 0.4 * R;
    for (int bin : {0, 30, 42, 90}) {
        const double d = bin - mid;
        const double t = d > 0 ? d / (0.3 * (0.6 * R) + 1e-6) : d / (0.3 * mid + 1e-6);
        EXPECT_NEAR(eq.transferWeight(bin), 1 + 0.5 * std::exp(-t * t), 1e-5) << bin;
    }
    // A negative strength turns the bell over: the weight is 1 at the centre and rises towards 1.5
    // away from it, so bin 0 now gets nearly the full 1.5.
    ASSERT_EQ(eq.setup(20, 20, 4, 0, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, -0.5f, 0.4f), 0);
    EXPECT_NEAR(eq.transferWeight(0), 1 + 0.5 * (1 - std::exp(-std::pow(41.6 / (0.3 * 41.6), 2))), 1e-5);

    GIMG<float> img(20, 20), small(19, 20);
    CBilateralLocalHistEq fresh;
    EXPECT_EQ(fresh.filter(&img, 1.0f, 0.0f, 1.0f), 2) << "no setup yet";
    EXPECT_EQ(fresh.setup(20, 20, 1, 0, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f), 5);
    // This class does have a limit on range bins: the same range and step are accepted by the
    // multi-plane grid.
    EXPECT_EQ(fresh.setup(20, 20, 4, 0, 0.0f, 1.0f, 0.003f, 0.0f, 1.0f, 0.0f, 0.5f), 5) << "338 bins";
    EXPECT_EQ(fresh.setup(20, 20, 4, 0, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f), 5);
    EXPECT_EQ(fresh.setup(20, 20, 4, 0, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, 0.0f, 0.5f), 5) << "outLow 1";
    for (const auto& [w, h] : {std::pair{0, 20}, std::pair{20, 0}, std::pair{-1, 20}, std::pair{20, INT_MIN},
                               std::pair{INT_MIN, INT_MIN}})
        EXPECT_EQ(fresh.setup(w, h, 4, 0, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f), 5) << w << "x" << h;
    ASSERT_EQ(fresh.setup(20, 20, 4, 0, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f), 0);
    EXPECT_EQ(fresh.filter(&small, 1.0f, 0.0f, 1.0f), 2);

    // An empty range keeps one data bin here (the flattening divides by the
    // data bins), unlike the plain grid: the result stays finite.
    CBilateralLocalHistEq flat;
    ASSERT_EQ(flat.setup(20, 20, 4, 0, 0.3f, 0.3f, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f), 0);
    EXPECT_EQ(flat.rangeBins(), 5);
    for (int y = 0; y < 20; ++y) std::fill_n(img.row(y), 20, 0.3f);
    ASSERT_EQ(flat.filter(&img, 0.5f, 0.0f, 0.5f), 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_TRUE(std::isfinite(img.row(y)[x])) << x << "," << y;
}

TEST(LocalHistEq, ReleaseFreesTheGridsAndReportsADamagedGuardAfterwards)
{
    const int w = 30, h = 20;
    CBilateralLocalHistEq eq;
    ASSERT_EQ(eq.setup(w, h, 4, 1, 0.0f, 1.0f, 0.05f, 0.0f, 1.0f, 0.0f, 0.5f), 0);
    // Taken before release() to show that the counts outlive the grids. filter() can therefore not
    // tell from them whether there is anything to work with.
    const int cellsX = eq.cellsX(), cellsY = eq.cellsY(), bins = eq.rangeBins();
    eq.release();
    EXPECT_EQ(eq.mappingGrid(), nullptr);
    EXPECT_EQ(eq.cellsX(), cellsX);
    EXPECT_EQ(eq.cellsY(), cellsY);
    EXPECT_EQ(eq.rangeBins(), bins);
    auto imgOwner = randomImage(w, h, 0.0f, 1.0f, 9);
    const std::vector<float> before = pixels(*imgOwner);
    EXPECT_EQ(eq.filter(imgOwner.get(), 1.0f, 0.0f, 1.0f), 2) << "nothing to filter with";
    EXPECT_EQ(pixels(*imgOwner), before);
    eq.release();  // a second release finds nothing to free

    // The same setup allocates again, and a guard word written over is
    // reported once everything is freed.
    ASSERT_EQ(eq.setup(w, h, 4, 1, 0.0f, 1.0f, 0.05f, 0.0f, 1.0f, 0.0f, 0.5f), 0);
    ASSERT_EQ(eq.filter(imgOwner.get(), 1.0f, 0.0f, 1.0f), 0);
    float* grid = const_cast<float*>(eq.mappingGrid());
    // The first float past the mapping grid is its guard word. The cast comes first so that the
    // product is formed in size_t rather than int.
    grid[static_cast<std::size_t>(cellsX) * cellsY * bins] = 1.0f;
    try {
        eq.release();
        ADD_FAILURE() << "a damaged guard word must throw";
    } catch (int code) {
        EXPECT_EQ(code, 104);
    }
    EXPECT_EQ(eq.mappingGrid(), nullptr);
}

}  // namespace
