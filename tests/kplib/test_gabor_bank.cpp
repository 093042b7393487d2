// Log-Gabor filter bank: the filters against their formula, the whole
// tile pipeline against the bank's frequency response, shrinkage and
// statistics.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kplib/src/frame_errors.h"
#include "kplib/src/gabor_bank.h"
#include "platform/zvp_alloc.h"

namespace {

using kp::GaborBank;
using kp::Plane;

constexpr int kN = GaborBank::kTileSize;

// The filter value at unshifted grid element (k, i), straight from the formula.
double logGabor(int k, int i, int scale, int orientation, int orientations)
{
    const double pi = std::acos(-1.0);
    const double x = 2.0 * k / kN - 1.0, y = 2.0 * i / kN - 1.0;
    if (k == kN / 2 && i == kN / 2)
        return 0.0;
    const double rho = std::hypot(x, y), theta = std::atan2(-y, x);
    const double alpha = orientation * pi / orientations;
    double d = std::remainder(theta - alpha, 2 * pi);  // wrapped to [-pi, pi]
    const double sigmaTheta = pi / orientations / 1.6;
    const double spread = std::exp(-d * d / (2 * sigmaTheta * sigmaTheta));
    const double lambda = 2.0 * std::pow(2.75, scale);
    const double lr = std::log(rho * lambda / 2.0), lb = std::log(0.55);
    return std::exp(-lr * lr / (2 * lb * lb)) * 0.8630713826833621 * spread;
}

TEST(GaborBank, OrientationCountOutsideFourToTwelveIsRefused)
{
    EXPECT_THROW(GaborBank(3), std::invalid_argument);
    EXPECT_THROW(GaborBank(13), std::invalid_argument);
    EXPECT_EQ(GaborBank(4).orientationCount, 4);
    EXPECT_EQ(GaborBank(12).orientationCount, 12);
}

TEST(GaborBank, FiltersFollowTheLogGaborFormula)
{
    for (int orientations : {4, 7}) {
        GaborBank bank(orientations);
        for (int s = 0; s < 4; ++s)
            for (int o = 0; o < orientations; ++o) {
                const Plane<float>& f = bank.filter(s, o);
                for (int i = 0; i < kN; i += 3)
                    for (int k = 0; k < kN; k += 5) {
                        const double want = logGabor(k, i, s, o, orientations);
                        // Element (k, i) is stored shifted so that the zero frequency is at (0, 0).
                        const float got = f.at((k + kN / 2) % kN, (i + kN / 2) % kN);
                        ASSERT_NEAR(got, want, 1e-6 + 1e-6 * want) << s << " " << o << " " << k << " " << i;
                    }
            }
        for (int i = 0; i < kN; i += 7)
            for (int k = 0; k < kN; k += 3) {
                double sum23 = 0, sum3 = 0;
                for (int o = 0; o < orientations; ++o) {
                    sum23 += bank.filter(2, o).at(k, i) + bank.filter(3, o).at(k, i);
                    sum3 += bank.filter(3, o).at(k, i);
                }
                ASSERT_NEAR(bank.coarseSum23().at(k, i), sum23, 1e-5);
                ASSERT_NEAR(bank.coarseSum3().at(k, i), sum3, 1e-5);
            }
    }
}

Plane<std::uint8_t> grating(int w, int h, int cyclesPerTile)
{
    Plane<std::uint8_t> p(w, h);
    const double f = 2 * std::acos(-1.0) * cyclesPerTile / kN;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = static_cast<std::uint8_t>(std::lround(128 + 50 * std::cos(f * x + 0.3)));
    return p;
}

TEST(GaborBank, DefaultBankPassesAGratingWithItsSummedResponse)
{
    // Percentiles 0 make every weight 1, so away from the image edges the
    // output is the low-pass part plus the high-pass part times the bank's
    // response at the grating's frequency: half the summed filters at +f and
    // at -f for a cosine.
    const int w = 260, h = 200, margin = 48, cycles = 10;
    GaborBank bank(6);
    double gain = 0;
    for (int s = 0; s < 4; ++s)
        for (int o = 0; o < 6; ++o)
            gain += 0.5 * (bank.filter(s, o).at(cycles, 0) + bank.filter(s, o).at(kN - cycles, 0));
    ASSERT_EQ(bank.process(grating(w, h, cycles)), 1);
    ASSERT_EQ(bank.output.width, w);
    ASSERT_EQ(bank.output.height, h);
    double worst = 0, swing = 0;
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x) {
            const int b = GaborBank::kBorder;
            const double high = bank.highPass.at(x + b, y + b);
            const double want = bank.lowPass.at(x + b, y + b) + gain * high;
            worst = std::max(worst, std::fabs(bank.output.at(x, y) - want));
            swing = std::max(swing, std::fabs(high));
        }
    EXPECT_GT(swing, 30.0);
    EXPECT_LT(worst, 0.02 * swing) << "gain " << gain;
}

TEST(GaborBank, ImagesSmallerThanATile)
{
    // One tile column and row; every output pixel comes from a tile's kept part.
    GaborBank bank(4);
    const Plane<std::uint8_t> input = grating(50, 40, 10);
    ASSERT_EQ(bank.process(input), 1);
    ASSERT_EQ(bank.output.width, 50);
    ASSERT_EQ(bank.lowPass.width, 50 + 2 * GaborBank::kBorder);
    double lo = 1e9, hi = -1e9;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            lo = std::min(lo, double(bank.output.at(x, y)));
            hi = std::max(hi, double(bank.output.at(x, y)));
        }
    EXPECT_GT(lo, 40.0);
    EXPECT_LT(hi, 220.0);
    EXPECT_GT(hi - lo, 40.0);  // the grating survives
}

// Inputs of no pixels whose other side lies at an end of the int range:
// a bordered side past the int range (w + 32 wrapped) is a plane that
// cannot be had; process refuses every input of no pixels first.
TEST(GaborBank, InputsOfNoPixelsAtTheEndsOfTheIntRange)
{
    GaborBank bank(4);
    const struct {
        int w, h;
        bool throws;
    } rows[] = {{INT_MAX, 0, true}, {0, INT_MAX, true}, {INT_MAX - 31, 0, true}, {INT_MIN, 0, true}, {0, 0, false},
                {-1, 0, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h);
        const Plane<std::uint8_t> input(r.w, r.h);
        EXPECT_EQ(bank.process(input), 0);
        if (r.throws) {
            EXPECT_THROW(bank.analyse(input), kp::MemoryException);
        } else {
            EXPECT_EQ(bank.analyse(input), 1);
            EXPECT_EQ(bank.lowPass.width, r.w + 2 * GaborBank::kBorder);
        }
    }
}

TEST(GaborBank, WeightsAndPassThroughScales)
{
    const Plane<std::uint8_t> input = grating(160, 120, 23);
    GaborBank plain(4), halved(4), coarse(4);
    plain.process(input);
    for (int s = 0; s < 4; ++s)
        halved.lowerBound[s] = halved.upperBound[s] = 0.5f;
    halved.process(input);
    coarse.endScale = 2;  // scales 2 and 3 pass unweighted through their summed filter
    coarse.process(input);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const float low = plain.lowPass.at(x + 16, y + 16);
            const float detail = plain.output.at(x, y) - low;
            ASSERT_NEAR(halved.output.at(x, y) - low, 0.5f * detail, 1e-3f);
            ASSERT_NEAR(coarse.output.at(x, y), plain.output.at(x, y), 1e-3f);
        }
}

TEST(GaborBank, ThresholdsArePercentilesOfTheHistograms)
{
    GaborBank bank(4);
    std::vector<int> h0(256, 0), h1(256, 0), h2(256, 0), h3(256, 0);
    h0[10] = 100;
    h1[3] = 50;
    h1[200] = 50;
    h3[255] = 7;  // h2 stays empty
    kp::GaborBankStats stats{};
    bank.saveStatistics(stats);
    int* hist[4] = {h0.data(), h1.data(), h2.data(), h3.data()};
    for (int s = 0; s < 4; ++s)
        stats.histograms[s] = hist[s];
    EXPECT_EQ(bank.loadStatistics(stats), 1);
    EXPECT_EQ(bank.computeThresholds(), 0);  // no tile counted yet
    stats.statTileCount = 1;
    bank.loadStatistics(stats);
    const struct {
        float p[4];
        float want[4];
    } cases[] = {
        {{0.5f, 0.6f, 0.9f, 1.0f}, {10 / 16.0f, 200 / 24.0f, 0.0f, 255 / 256.0f}},
        {{0.0f, 0.5f, 1.0f, 0.0f}, {0.0f, 3 / 24.0f, 0.0f, 0.0f}},
        {{1.0f, 1.0f, 0.3f, 1.5f}, {10 / 16.0f, 200 / 24.0f, 0.0f, 256 / 256.0f}},
    };
    for (const auto& c : cases) {
        bank.setPercentiles(c.p);
        EXPECT_EQ(bank.computeThresholds(), 1);
        for (int s = 0; s < 4; ++s)
            EXPECT_FLOAT_EQ(bank.thresholds[s], c.want[s]) << s;
    }
}

TEST(GaborBank, StatisticsCountSampledTilesAndTravel)
{
    // 700 x 300: five tile columns (every second one sampled) and two rows.
    Plane<std::uint8_t> input(700, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 700; ++x)
            input.at(x, y) = static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 17) % 256);
    GaborBank bank(5);
    bank.prefilterMode = 1;
    EXPECT_EQ(bank.analyse(input), 1);
    EXPECT_EQ(bank.statTileCount, 6);
    for (int s = 0; s < 4; ++s) {
        long long total = 0;
        for (int v : bank.histograms[s])
            total += v;
        EXPECT_EQ(total, 6LL * 5 * kN * kN) << s;
    }
    const float p[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    bank.setPercentiles(p);
    bank.computeThresholds();
    for (int s = 0; s < 4; ++s)
        EXPECT_GT(bank.thresholds[s], 0.0f) << s;

    std::vector<int> saved(4 * 256);
    kp::GaborBankStats stats{};
    for (int s = 0; s < 4; ++s)
        stats.histograms[s] = &saved[256 * s];
    bank.saveStatistics(stats);
    GaborBank other(5);
    other.loadStatistics(stats);
    EXPECT_EQ(other.prefilterMode, 1);
    EXPECT_EQ(other.statTileCount, 6);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(other.thresholds[s], bank.thresholds[s]);
        EXPECT_EQ(other.percentile[s], p[s]);
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(other.histograms[s][k], bank.histograms[s][k]);
    }

    // collectStatistics starts over on the prepared image: run twice, it
    // gives analyse's counts, not their double.
    bank.collectStatistics();
    EXPECT_EQ(bank.collectStatistics(), 1);
    EXPECT_EQ(bank.statTileCount, 6);
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(bank.histograms[s][k], saved[256 * s + k]) << s << " bin " << k;

    // A tile buffer that cannot be had inside the parallel pass reaches the
    // caller as MemoryException; no partial count is kept, and the bank
    // counts normally again once memory is back.
    {
        zvp::ScopedAllocFailure noImages(zvp::AllocKind::Image);
        EXPECT_THROW(bank.collectStatistics(), kp::MemoryException);
    }
    EXPECT_EQ(bank.statTileCount, 0);
    for (int s = 0; s < 4; ++s)
        for (int v : bank.histograms[s])
            ASSERT_EQ(v, 0) << s;
    EXPECT_EQ(bank.collectStatistics(), 1);
    EXPECT_EQ(bank.statTileCount, 6);
    EXPECT_EQ(bank.histograms[2][0], saved[2 * 256]);

    // An image smaller than a tile is one sampled window.
    Plane<std::uint8_t> small(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            small.at(x, y) = static_cast<std::uint8_t>(x * 5 + y);
    EXPECT_EQ(bank.analyse(small), 1);
    EXPECT_EQ(bank.statTileCount, 1);
    long long total = 0;
    for (int v : bank.histograms[0])
        total += v;
    EXPECT_EQ(total, 5LL * 40 * 30);
}

TEST(GaborBank, PrefiltersAndMedianLowPassRemoveAnImpulse)
{
    // A flat image with one hot pixel: the median prefilters take it out
    // before anything else sees it, and a median low-pass of a flat image
    // leaves no high-pass part at all.
    const struct {
        int prefilter, lowPass;
        bool flat;
    } cases[] = {{2, 6, true}, {1, 6, true}, {0, 2, false}, {2, 1, true}, {1, 3, true}};
    for (const auto& c : cases) {
        Plane<std::uint8_t> input(90, 70);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x)
                input.at(x, y) = 100;
        input.at(40, 30) = 250;
        GaborBank bank(4);
        bank.prefilterMode = c.prefilter;
        bank.lowPassMode = c.lowPass;
        bank.process(input);
        float lo = 1e9f, hi = -1e9f;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x) {
                lo = std::min(lo, bank.output.at(x, y));
                hi = std::max(hi, bank.output.at(x, y));
            }
        if (c.flat) {
            EXPECT_NEAR(lo, 100.0f, 0.05f) << c.prefilter << " " << c.lowPass;
            EXPECT_NEAR(hi, 100.0f, 0.05f) << c.prefilter << " " << c.lowPass;
        } else {
            EXPECT_GT(hi, 110.0f) << c.prefilter << " " << c.lowPass;
        }
    }
}

}  // namespace
