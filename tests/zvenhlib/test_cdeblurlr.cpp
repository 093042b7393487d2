/*
 * Checks an iterative deconvolution with a Gaussian kernel against a plain version of the same
 * iteration. Setup picks kernel size and iteration count from sigma, and apply then uses the
 * kernel once and gives it up, so each further apply needs a new Setup. The tests therefore copy
 * the kernel out before apply and feed it to the reference. Around the filtered interior apply
 * puts back a border of source pixels whose width also depends on sigma.
 */
#include "zvenhlib/cdeblurlr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Img = GIMG<float>;

// The same seed, size and range give the same pixels again, which the tests use to restore an
// image.
void randomize(Img& img, unsigned seed, float lo = 0.0f, float hi = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.row(y)[x] = d(rng);
}

// Takes width pixels from each row, so the vector has no row padding and can be compared directly.
std::vector<float> pixels(const Img& img)
{
    std::vector<float> v;
    for (int y = 0; y < img.height; ++y) v.insert(v.end(), img.row(y), img.row(y) + img.width);
    return v;
}

// The stated iteration, written plainly: pad by replicating the source's
// edges, iterate over the padded area with convolutions that clamp their
// reads to it, keep the inner part with the threshold applied.
std::vector<float> referenceRL(const Img& src, const float* kernel, int n, int iterations, float thr)
{
    const int W = src.width, H = src.height, r = n / 2, pw = W + 2 * r, ph = H + 2 * r;
    auto clampi = [](int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); };
    std::vector<float> g(pw * ph), f, c(pw * ph), u(pw * ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) g[y * pw + x] = src.row(clampi(y - r, 0, H - 1))[clampi(x - r, 0, W - 1)];
    // The padded image serves as both the observed data g and the first estimate f.
    f = g;
    // in and out must be different vectors, since later pixels still read the unchanged input. The
    // kernel is applied without mirroring, which makes no difference for a symmetric one.
    auto conv = [&](const std::vector<float>& in, std::vector<float>& out) {
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                float s = 0.0f;
                for (int j = 0; j < n; ++j)
                    for (int k = 0; k < n; ++k)
                        s += kernel[j * n + k] * in[clampi(y + j - r, 0, ph - 1) * pw + clampi(x + k - r, 0, pw - 1)];
                out[y * pw + x] = s;
            }
    };
    const float tiny = 1.1754943e-15f;
    for (int it = 0; it < iterations; ++it) {
        conv(f, c);
        // c turns from the blurred estimate into the ratio of observed to blurred. Where the blur
        // is at or below the threshold the ratio becomes 0, which avoids a division by nearly
        // nothing.
        for (int i = 0; i < pw * ph; ++i) c[i] = std::fabs(c[i]) > thr ? g[i] / c[i] : 0.0f;
        conv(c, u);
        // A pixel that has become 0 stays 0 in later rounds, as the estimate is only ever
        // multiplied.
        for (int i = 0; i < pw * ph; ++i)
            f[i] = (std::fabs(f[i]) > tiny && std::fabs(u[i]) > tiny) ? f[i] * u[i] : 0.0f;
    }
    std::vector<float> out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Source pixel (x, y) lies at (x + r, y + r) in the padded area.
            const float v = f[(y + r) * pw + x + r];
            out.push_back(std::fabs(v) > thr ? v : 0.0f);
        }
    return out;
}

TEST(DeblurLR, SigmaBandsChooseKernelIterationsAndBorder)
{
    struct Case { float sigma; int size, iterations, border; };
    // The sigmas sit on both sides of the limits. Kernel and border switch at different ones: 0.6
    // already takes the 5 x 5 kernel but keeps border 4, and 1.401 takes the 9 x 9 kernel while
    // its border stays 6 until 1.5.
    const Case cases[] = {
        {0.0101f, 3, 5, 4}, {0.599f, 3, 5, 4}, {0.6f, 5, 10, 4}, {0.65f, 5, 10, 5},
        {0.9f, 5, 10, 5},  // 0.9f lies just below the double 0.9
        {0.9001f, 7, 15, 5},
        {1.0f, 7, 15, 6},   {1.4f, 7, 15, 6}, {1.401f, 9, 20, 6},  {1.5f, 9, 20, 8}, {3.0f, 9, 20, 8},
    };
    for (const Case& c : cases) {
        CDeblurLR d;
        // An iteration count of 0 leaves the choice to the sigma band, and a negative threshold
        // keeps the one already held.
        ASSERT_EQ(d.Setup(c.sigma, 0, -1.0f), 0) << c.sigma;
        EXPECT_EQ(d.kernelSize(), c.size) << c.sigma;
        EXPECT_EQ(d.iterations(), c.iterations) << c.sigma;
        EXPECT_EQ(CDeblurLR::borderWidth(c.sigma), c.border) << c.sigma;
        // Separable Gaussian, normalised, evaluated independently in double.
        const int n = c.size, ctr = n / 2;
        double sum = 0;
        std::vector<double> want(n * n);
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                sum += want[j * n + k] = std::exp(-((j - ctr) * (j - ctr) + (k - ctr) * (k - ctr)) /
                                                  (2.0 * c.sigma * c.sigma));
        for (int i = 0; i < n * n; ++i) EXPECT_NEAR(d.kernel()[i], want[i] / sum, 2e-7) << c.sigma << " tap " << i;
    }
}

TEST(DeblurLR, SetupRefusesTinySigmaAndKeepsOrReplacesParameters)
{
    CDeblurLR d;
    // A refused Setup takes over nothing: neither the 7 iterations nor the threshold of 0.5 shows
    // up in the values read below.
    EXPECT_EQ(d.Setup(0.01f, 7, 0.5f), 4);
    EXPECT_EQ(d.Setup(std::nanf(""), 7, 0.5f), 4);
    EXPECT_EQ(d.kernelSize(), 0);
    EXPECT_EQ(d.iterations(), 20);
    EXPECT_FLOAT_EQ(d.threshold(), 0.0001f);

    EXPECT_EQ(d.Setup(1.0f, 7, -1.0f), 0);
    EXPECT_EQ(d.iterations(), 7);
    EXPECT_FLOAT_EQ(d.threshold(), 0.0001f);
    // A count below 1 falls back to the band's 15, while a threshold of 0 is not negative and so
    // replaces the old one.
    EXPECT_EQ(d.Setup(1.0f, -3, 0.0f), 0);  // a held kernel is replaced
    EXPECT_EQ(d.iterations(), 15);
    EXPECT_EQ(d.threshold(), 0.0f);
}

TEST(DeblurLR, ApplyMatchesThePlainIterationAndRestoresTheBorder)
{
    // The three sigmas give kernels of 3, 7 and 9 and borders of 4, 6 and 8; the widest border
    // still leaves 21 x 13 interior pixels of 37 x 29.
    for (const float sigma : {0.5f, 1.2f, 1.6f}) {
        Img src(37, 29), dst(37, 29);
        randomize(src, 7, 0.05f, 1.0f);
        // A few values at or below the threshold exercise the zero rules.
        src.row(10)[12] = 0.0f;
        // Both small values lie inside the widest border, so they reach the comparison with the
        // iteration and are not just copied back.
        src.row(11)[20] = 0.00005f;
        CDeblurLR d;
        ASSERT_EQ(d.Setup(sigma, 6, -1.0f), 0);
        // Copied now because apply releases the kernel, as the size of 0 after it shows.
        const std::vector<float> kernel(d.kernel(), d.kernel() + d.kernelSize() * d.kernelSize());
        const int n = d.kernelSize();
        ASSERT_EQ(d.apply(&src, &dst), 0);
        EXPECT_EQ(d.kernelSize(), 0);

        const std::vector<float> want = referenceRL(src, kernel.data(), n, 6, 0.0001f);
        const int b = CDeblurLR::borderWidth(sigma);
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) {
                const bool border = x < b || y < b || x >= src.width - b || y >= src.height - b;
                const float expect = border ? src.row(y)[x] : want[y * src.width + x];
                // The comparison is exact, so the reference must add and multiply its floats in
                // the same order as the filter.
                ASSERT_EQ(dst.row(y)[x], expect) << "sigma " << sigma << " at " << x << "," << y;
            }
        // Deconvolution sharpens: the interior departs from the source.
        EXPECT_NE(pixels(dst), pixels(src));
    }
}

TEST(DeblurLR, IdentityKernelOnlyZeroesValuesAtOrBelowTheThreshold)
{
    Img src(16, 16), dst(16, 16);
    randomize(src, 3);
    // (8, 8) and (9, 9) lie inside the border of 4, and the negative value shows that the
    // threshold applies to the magnitude.
    src.row(8)[8] = 0.00009f;
    src.row(9)[9] = -0.00002f;
    CDeblurLR d;
    // At sigma 0.02 the nearest tap is exp(-1250), which underflows to 0, so the kernel is 1 at
    // its centre. Each blur then returns its input, and the ratio is 1 wherever the value exceeds
    // the threshold.
    ASSERT_EQ(d.Setup(0.02f, 0, -1.0f), 0);
    ASSERT_EQ(d.apply(&src, &dst), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float v = src.row(y)[x];
            EXPECT_EQ(dst.row(y)[x], std::fabs(v) > 0.0001f ? v : 0.0f) << x << "," << y;
        }
}

TEST(DeblurLR, ApplyWithoutKernelOrWithSmallDestinationIsRefused)
{
    Img src(20, 20), dst(20, 20), small(19, 20);
    randomize(src, 1);
    randomize(dst, 2);
    const std::vector<float> before = pixels(dst);
    CDeblurLR d;
    EXPECT_EQ(d.apply(&src, &dst), 4);  // never set up
    EXPECT_EQ(d.Setup(0.005f, 0, -1.0f), 4);
    EXPECT_EQ(d.apply(&src, &dst), 4);  // set-up refused
    ASSERT_EQ(d.Setup(1.0f, 0, -1.0f), 0);
    // A destination one column too narrow is refused with its own code and the kernel is kept, as
    // the next apply succeeds without a new Setup.
    EXPECT_EQ(d.apply(&src, &small), 2);
    ASSERT_EQ(d.apply(&src, &dst), 0);
    EXPECT_NE(pixels(dst), before);
    // Seed 2 brings dst back to the content held in before, so a write by the refused call would
    // show.
    randomize(dst, 2);
    EXPECT_EQ(d.apply(&src, &dst), 4);  // the kernel went with the first apply
    EXPECT_EQ(pixels(dst), before);
}

TEST(DeblurLR, ImageWithinTwiceTheBorderComesBackAsTheSource)
{
    // Both sides are at most 12, twice the border of 6, so the border covers the whole image and
    // no filtered pixel remains.
    Img src(9, 12), dst(9, 12);
    randomize(src, 5);
    CDeblurLR d;
    ASSERT_EQ(d.Setup(1.0f, 0, -1.0f), 0);  // border 6
    ASSERT_EQ(d.apply(&src, &dst), 0);
    EXPECT_EQ(pixels(dst), pixels(src));
}

}  // namespace
