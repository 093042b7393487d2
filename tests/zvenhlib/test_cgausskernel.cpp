// The Gaussian kernel object: set-up limits, kernel values, and filtering
// against a direct mirrored-border convolution.
#include "zvenhlib/cgausskernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/zvp_alloc.h"

namespace {

using Plane = GIMG<float>;

void fillRandom(Plane& p, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.row(y)[x] = d(rng);
}

// -1 reads 0, -2 reads 1; n reads n - 1, n + 1 reads n - 2; further out the
// mirror repeats.
int mirror(int i, int n)
{
    // One period is the n pixels followed by their mirror image. With n = 5, i = -1 becomes 9 and
    // then 10 - 1 - 9 = 0, i = 5 gives 4, and i = 12 becomes 2. The % operator keeps the sign of
    // i, so a negative remainder is moved up by one period first.
    const int period = 2 * n;
    int m = i % period;
    if (m < 0)
        m += period;
    return m < n ? m : period - 1 - m;
}

// Rows then columns, tap t reading offset t - (taps - 1) / 2, in double.
std::vector<double> directFilter(const Plane& src, const std::vector<double>& k)
{
    // For an odd count the window is centred: 7 taps read offsets -3 to 3. An even count reaches
    // one pixel further forward: 6 taps give a = 2 and offsets -2 to 3.
    const int w = src.width, h = src.height, n = int(k.size()), a = (n - 1) / 2;
    std::vector<double> rows(std::size_t(w) * h), out(rows.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int t = 0; t < n; ++t)
                s += k[std::size_t(t)] * src.row(y)[mirror(x + t - a, w)];
            rows[std::size_t(y) * w + x] = s;
        }
    // The column pass reads neighbouring rows above and below, so it can start only once the row
    // pass has filled the whole of rows.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int t = 0; t < n; ++t)
                s += k[std::size_t(t)] * rows[std::size_t(mirror(y + t - a, h)) * w + x];
            out[std::size_t(y) * w + x] = s;
        }
    return out;
}

// The peak sits at index n / 2 and the taps are divided by their sum. With 8 taps the peak is at
// index 4, leaving four taps before it and three after, so an even kernel is not symmetric.
std::vector<double> gaussTaps(int n, double sigma)
{
    std::vector<double> k(static_cast<std::size_t>(n));
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += k[std::size_t(i)] = std::exp(-0.5 * (i - n / 2) * (i - n / 2) / (sigma * sigma));
    for (double& v : k)
        v /= sum;
    return k;
}

TEST(GaussKernelSetup, TapLimitsAndSigmaDomain)
{
    CGaussKernel g;
    EXPECT_EQ(g.setup(3, 1.0f), 0);
    EXPECT_EQ(g.setup(512, 40.0f), 0);
    // Held to show that a refused setup keeps the 512-tap kernel, down to the same buffer.
    const float* kept = g.kernel();
    const struct {
        int taps;
        float sigma;
    } refused[] = {{2, 1.0f}, {513, 1.0f}, {0, 1.0f}, {-5, 1.0f}, {7, 0.0f}, {7, -1.0f}, {7, std::nanf("")},
                   {7, INFINITY}};
    for (const auto& r : refused) {
        EXPECT_EQ(g.setup(r.taps, r.sigma), 4) << r.taps << " " << r.sigma;
        EXPECT_EQ(g.taps(), 512);
        EXPECT_EQ(g.kernel(), kept);
    }
}

TEST(GaussKernelSetup, KernelIsNormalisedAndSymmetric)
{
    const struct {
        int taps;
        float sigma;
    } cases[] = {{3, 0.5f}, {7, 4.0f}, {5, 1.0f}, {31, 5.5f}, {129, 64.0f}, {8, 2.0f}};
    CGaussKernel g;
    for (const auto& c : cases) {
        ASSERT_EQ(g.setup(c.taps, c.sigma), 0);
        ASSERT_EQ(g.taps(), c.taps);
        const std::vector<double> ref = gaussTaps(c.taps, c.sigma);
        double sum = 0;
        for (int i = 0; i < c.taps; ++i) {
            sum += g.kernel()[i];
            EXPECT_NEAR(g.kernel()[i], ref[std::size_t(i)], 1e-6) << c.taps << " tap " << i;
            // Mirrored taps must match exactly, not just within a tolerance. Even counts are left
            // out because their peak lies off the middle.
            if (c.taps % 2 == 1) {
                EXPECT_EQ(g.kernel()[i], g.kernel()[c.taps - 1 - i]);
            }
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
}

TEST(GaussKernelFilter, MatchesDirectMirroredConvolution)
{
    // Setting up again replaces the kernel; images smaller than half the
    // kernel mirror again beyond their far edge.
    const struct {
        int taps;
        float sigma;
        int w, h;
    } cases[] = {{7, 4.0f, 23, 17}, {5, 1.0f, 23, 17}, {3, 0.8f, 3, 3}, {15, 3.0f, 40, 9}, {21, 6.0f, 6, 5},
                 {6, 1.5f, 12, 11}};
    // One object serves all the cases, so the tap count both shrinks and grows between set-ups and
    // nothing may linger from the previous kernel.
    CGaussKernel g;
    unsigned seed = 1;
    for (const auto& c : cases) {
        ASSERT_EQ(g.setup(c.taps, c.sigma), 0);
        Plane src(c.w, c.h), dst(c.w, c.h);
        fillRandom(src, seed++);
        EXPECT_EQ(g.filter(&src, &dst), 0);
        // The reference uses the object's own taps, so a mismatch here points at the filtering or
        // its borders and not at the kernel values. In the 21-tap case on a width of 6, the first
        // pixel reads back to x = -10, which mirrors to 2.
        std::vector<double> k(g.kernel(), g.kernel() + g.taps());
        const std::vector<double> ref = directFilter(src, k);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_NEAR(dst.row(y)[x], ref[std::size_t(y) * c.w + x], 2e-6)
                    << c.taps << " taps, " << c.w << "x" << c.h << " at " << x << "," << y;

        // In place gives the same bytes.
        EXPECT_EQ(g.filter(&src, &src), 0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(src.row(y)[x], dst.row(y)[x]);
    }
}

TEST(GaussKernelFilter, ConstantImageStaysConstantUpToItsBorders)
{
    CGaussKernel g;
    // 31 taps reach 15 pixels to each side, so on a height of 20 every row takes in mirrored
    // pixels. The constant survives only if the weights sum to 1 and no border sample is dropped
    // or read as zero.
    ASSERT_EQ(g.setup(31, 8.0f), 0);
    Plane p(40, 20);
    for (int y = 0; y < p.height; ++y)
        std::fill_n(p.row(y), p.width, 0.625f);
    g.filter(&p, &p);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_NEAR(p.row(y)[x], 0.625f, 1e-6f);
}

TEST(GaussKernelFilter, RefusesAWrongDestinationOrAMissingKernel)
{
    Plane src(20, 10), small(19, 10), dst(20, 10);
    fillRandom(src, 3);
    // -1 lies outside the 0 to 1 range of the source, so any pixel written by the refused call
    // would show.
    for (int y = 0; y < 10; ++y)
        std::fill_n(small.row(y), small.width, -1.0f);
    CGaussKernel g;
    // The sizes match here, so the missing kernel is the only reason for the 2; after setup, the
    // width of 19 against 20 is.
    EXPECT_EQ(g.filter(&src, &dst), 2);
    ASSERT_EQ(g.setup(5, 1.0f), 0);
    EXPECT_EQ(g.filter(&src, &small), 2);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < small.width; ++x)
            ASSERT_EQ(small.row(y)[x], -1.0f);
}

TEST(GaussKernelSetup, AllocationFailureThrows20AndLeavesNoKernel)
{
    CGaussKernel g;
    // A working kernel comes first, so that the check for a null kernel below shows the failed
    // setup dropped it, unlike refused arguments, which keep the old one.
    ASSERT_EQ(g.setup(5, 1.0f), 0);
    {
        zvp::ScopedAllocFailure fail(zvp::AllocKind::Signal);
        EXPECT_THROW(
            {
                try {
                    // The inner handler checks the value and rethrows, because EXPECT_THROW itself
                    // checks only the type.
                    g.setup(9, 2.0f);
                } catch (int code) {
                    EXPECT_EQ(code, 20);
                    throw;
                }
            },
            int);
    }
    EXPECT_EQ(g.kernel(), nullptr);
    Plane p(10, 10);
    fillRandom(p, 4);
    EXPECT_EQ(g.filter(&p, &p), 2);
    // The forced failure ended with the block above, so the same object can be set up again and
    // filters normally.
    EXPECT_EQ(g.setup(9, 2.0f), 0);
    EXPECT_EQ(g.filter(&p, &p), 0);
}

}  // namespace
