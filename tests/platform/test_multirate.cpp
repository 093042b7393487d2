// Decimating and interpolating FIRs and weighted row sums against the direct
// sums of their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/zvp_multirate.h"

namespace {

// A fixed seed makes every run use the same numbers, so a failure can be repeated. Values stay
// within 2 in magnitude, so a sum of 16 products stays within 64 and an absolute tolerance of 1e-5
// remains meaningful for float results.
std::vector<float> randomVector(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// Counts beyond 256 cross the primitives' internal blocks; odd tap counts
// leave one phase a tap shorter.
class MultirateTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(MultirateTest, DecimatingPairMatchesDirectSum)
{
    const auto [count, taps] = GetParam();
    // The oldest sample the sum needs is s[-(taps - 1)], at n = 0, so a lead of taps samples keeps
    // every negative index inside src.
    const int lead = taps;  // samples before index 0
    std::vector<float> src = randomVector(lead + 2 * count + 2, 1);
    const std::vector<float> a = randomVector(taps, 2), b = randomVector(taps, 3);
    std::vector<float> outA(count), outB(count), single(count);
    const float* s = src.data() + lead;
    zvp::firDown2Pair_32f(s, outA.data(), outB.data(), count, a.data(), b.data(), taps);
    zvp::firDown2_32f(s, single.data(), count, a.data(), taps);
    for (int n = 0; n < count; ++n) {
        double ea = 0, eb = 0;
        for (int k = 0; k < taps; ++k) {
            ea += double(a[k]) * s[2 * n - k];
            eb += double(b[k]) * s[2 * n - k];
        }
        ASSERT_NEAR(outA[n], ea, 1e-5) << n;
        ASSERT_NEAR(outB[n], eb, 1e-5) << n;
        // Exact equality is intended: the single filter must give bit for bit the first output of
        // the pair, not merely agree within the tolerance.
        ASSERT_EQ(single[n], outA[n]) << n;
    }
}

TEST_P(MultirateTest, InterpolatingFilterMatchesZeroInsertedConvolution)
{
    const auto [count, taps] = GetParam();
    const int lead = taps;
    // The input index advances half as fast as the output index, so count samples from s onward
    // serve 2 * count outputs.
    std::vector<float> src = randomVector(lead + count, 4);
    const std::vector<float> g = randomVector(taps, 5);
    const float* s = src.data() + lead;
    // The 1.5 already in acc must survive under the sums, which separates accumulating from
    // overwriting.
    std::vector<float> out(2 * count), acc(2 * count, 1.5f);
    zvp::firUp2_32f(s, out.data(), count, g.data(), taps, false);
    zvp::firUp2_32f(s, acc.data(), count, g.data(), taps, true);
    for (int X = 0; X < 2 * count; ++X) {
        double e = 0;
        // Only taps of the same parity as X meet a real sample; the others fall on inserted zeros.
        // With 7 taps, X = 3 uses k = 1, 3, 5 on s[1], s[0], s[-1], while X = 4 uses the four even
        // taps.
        for (int k = 0; k < taps; ++k)
            if ((X - k) % 2 == 0)
                e += double(g[k]) * s[(X - k) / 2];  // X - k may be negative: exact halves
        ASSERT_NEAR(out[X], e, 1e-5) << X;
        ASSERT_NEAR(acc[X], e + 1.5, 1e-5) << X;
    }
}

// Each tuple is (count, taps). With a single tap the odd outputs have no contributing tap, so they
// must come out as 0, or as 1.5 when accumulating.
INSTANTIATE_TEST_SUITE_P(Sizes, MultirateTest,
                         ::testing::Values(std::make_tuple(1, 10), std::make_tuple(37, 10),
                                           std::make_tuple(300, 10), std::make_tuple(300, 7),
                                           std::make_tuple(5, 1), std::make_tuple(600, 16)));

TEST(WeightedRowSum, SingleAndPairMatchDirectSum)
{
    // 53 is no multiple of 4, 8 or 16, so leftover columns are checked as well as full blocks.
    const int width = 53;
    for (int rowCount : {1, 2, 5, 10}) {
        std::vector<std::vector<float>> rows;
        std::vector<const float*> ptrs;
        for (int i = 0; i < rowCount; ++i)
            rows.push_back(randomVector(width, 10 + i));
        for (auto& r : rows)
            ptrs.push_back(r.data());
        // Seeds 30 and 31 lie outside the 10 to 19 used for the rows, so no weights repeat a row's
        // values.
        const std::vector<float> wa = randomVector(rowCount, 30), wb = randomVector(rowCount, 31);
        std::vector<float> sum(width), acc(width, -0.5f), pa(width), pb(width);
        zvp::weightedRowSum_32f(ptrs.data(), wa.data(), rowCount, sum.data(), width, false);
        zvp::weightedRowSum_32f(ptrs.data(), wa.data(), rowCount, acc.data(), width, true);
        zvp::weightedRowSumPair_32f(ptrs.data(), wa.data(), wb.data(), rowCount, pa.data(), pb.data(), width);
        for (int x = 0; x < width; ++x) {
            double ea = 0, eb = 0;
            for (int i = 0; i < rowCount; ++i) {
                ea += double(wa[i]) * rows[i][x];
                eb += double(wb[i]) * rows[i][x];
            }
            ASSERT_NEAR(sum[x], ea, 1e-5);
            ASSERT_NEAR(acc[x], ea - 0.5, 1e-5);
            ASSERT_NEAR(pa[x], ea, 1e-5);
            ASSERT_NEAR(pb[x], eb, 1e-5);
        }
    }
}

}  // namespace
