// Unsharp masking against a direct 7x7 Gaussian with replicated edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "zvenhlib/cunsharpen.h"

namespace {

// blur + amount (image - blur), the blur a direct double-precision sum.
std::vector<double> reference(const std::vector<float>& img, int w, int h, double amount, double sigma)
{
    // The chained assignment stores each tap and adds it to sum in one go. The taps stay
    // unnormalised here; dividing by sum * sum below makes the 49 products of row and column taps
    // add up to 1.
    double k[7], sum = 0;
    for (int j = -3; j <= 3; ++j)
        sum += k[j + 3] = std::exp(-j * j / (2 * sigma * sigma));
    std::vector<double> out(img.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Clamping each coordinate repeats the border pixel: at x = 0 the taps i = -3 to 0 all
            // read column 0, at x = w - 1 the taps 0 to 3 all read the last column.
            double b = 0;
            for (int j = -3; j <= 3; ++j)
                for (int i = -3; i <= 3; ++i)
                    b += k[j + 3] * k[i + 3] / (sum * sum) *
                         img[std::clamp(y + j, 0, h - 1) * w + std::clamp(x + i, 0, w - 1)];
            out[y * w + x] = b + amount * (img[y * w + x] - b);
        }
    return out;
}

std::vector<float> run(std::vector<float> img, int w, int h, float amount, float sigma)
{
    // A region inside a larger buffer, so that the step differs from the width.
    GIMG<float> g(w + 5, h + 2);
    g.shiftRoi(3, 1);
    g.roiWidth = w;
    g.roiHeight = h;
    for (int y = 0; y < h; ++y)
        std::copy(img.begin() + y * w, img.begin() + (y + 1) * w, g.roiRow(y));
    CUnsharpen u;
    u.amount = amount;
    u.sigma = sigma;
    EXPECT_EQ(u.proc(&g), 0);
    for (int y = 0; y < h; ++y)
        std::copy(g.roiRow(y), g.roiRow(y) + w, img.begin() + y * w);
    return img;
}

TEST(Unsharpen, MatchesADirectGaussianWithReplicatedEdges)
{
    const int w = 23, h = 14;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> dist(0, 1);
    std::vector<float> img(w * h);
    for (float& v : img)
        v = dist(rng);
    // Amount 0 leaves the pure blur. Sigma 0.41 sits just above the 0.4 at which the filter does
    // nothing, and 6.0 is so wide that the outermost tap is still 0.88 of the middle one, so the
    // result leans on the normalisation.
    const struct {
        float amount, sigma;
    } cases[] = {{0.0f, 0.85f}, {2.0f, 0.85f}, {1.5f, 0.41f}, {3.0f, 2.5f}, {0.5f, 6.0f}};
    for (const auto& c : cases) {
        const std::vector<float> got = run(img, w, h, c.amount, c.sigma);
        const std::vector<double> want = reference(img, w, h, c.amount, c.sigma);
        // The tolerance grows with the amount, because a rounding error in image - blur is
        // multiplied by it.
        for (int i = 0; i < w * h; ++i)
            ASSERT_NEAR(got[i], want[i], 2e-6 * (1 + std::fabs(c.amount))) << "amount " << c.amount << " sigma "
                                                                          << c.sigma << " at " << i;
    }
}

TEST(Unsharpen, NeutralSettingsAndFlatImages)
{
    std::vector<float> img(12 * 9);
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = 0.01f * static_cast<float>(i % 17);
    // Exact equality here: at amount 1 the formula returns the image only up to rounding, so the
    // pixels have to come back untouched.
    EXPECT_EQ(run(img, 12, 9, 1.0009f, 2.0f), img) << "amount within 0.001 of 1";
    EXPECT_EQ(run(img, 12, 9, 3.0f, 0.4f), img) << "sigma 0.4 or below";
    // A flat image equals its own blur, so even amount 4 multiplies a difference of 0.
    const std::vector<float> flat(12 * 9, 0.37f);
    for (float v : run(flat, 12, 9, 4.0f, 1.3f))
        ASSERT_NEAR(v, 0.37f, 1e-6f);
}

// Regions of no pixels are left alone; a region within 6 of INT_MAX has no
// padded work image and throws 102 before any pixel is read. The image is a
// view over a small buffer stating the region's size.
TEST(Unsharpen, RegionSizesAtTheEndsOfTheIntRange)
{
    const struct {
        int w, h;
        bool throws;
    } cases[] = {
        {0, 5, false},       {5, 0, false},     {-1, 5, false},   {INT_MIN, 5, false},
        {5, INT_MIN, false}, {INT_MAX, 1, true}, {1, INT_MAX, true}, {INT_MAX - 5, 1, true},
    };
    std::vector<float> buffer(64, 0.25f);
    // One differing pixel, so that a blur that did run would show up in the buffer; on flat values
    // it could go unnoticed.
    buffer[10] = 0.75f;
    const std::vector<float> before = buffer;
    for (const auto& c : cases) {
        GIMG<float> view(c.w, c.h, buffer.data(), 16);
        CUnsharpen u;
        u.amount = 2.0f;
        u.sigma = 1.0f;
        if (c.throws) {
            try {
                u.proc(&view);
                ADD_FAILURE() << c.w << " x " << c.h << " did not throw";
            } catch (int code) {
                EXPECT_EQ(code, 102) << c.w << " x " << c.h;
            }
        } else {
            EXPECT_EQ(u.proc(&view), 0) << c.w << " x " << c.h;
        }
        EXPECT_EQ(buffer, before) << c.w << " x " << c.h;
    }
}

}  // namespace
