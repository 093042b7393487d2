// In-place Gaussian blur: kernel lengths per axis, which passes run, the
// unfiltered edge strips, and images smaller than their kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/zvp_alloc.h"
#include "zvutils/zvgaussblur.h"
#include "zvutils/zvgausskernel.h"

namespace {

using Plane = std::vector<float>;

Plane randomPlane(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(0.0f, 100.0f);
    Plane p(static_cast<std::size_t>(w) * h);
    for (float& v : p)
        v = dist(rng);
    return p;
}

// One pass along columns (vertical) or rows with a kernel of `length` taps:
// a pixel whose whole window lies inside the image is filtered, any other
// pixel keeps its value. Sums in tap order, like the filter.
Plane referencePass(const Plane& in, int w, int h, float sigma, int length, bool vertical)
{
    if (length == 0)
        return in;
    std::vector<float> k(length);
    computeGaussFilter(k.data(), length, sigma);
    const int half = length / 2;
    Plane out = in;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int pos = vertical ? y : x;
            const int n = vertical ? h : w;
            if (pos < half || pos >= n - half)
                continue;
            float acc = 0.0f;
            for (int i = 0; i < length; ++i) {
                const int yy = vertical ? y + i - half : y;
                const int xx = vertical ? x : x + i - half;
                acc = i == 0 ? k[0] * in[static_cast<std::size_t>(yy) * w + xx]
                             : acc + k[i] * in[static_cast<std::size_t>(yy) * w + xx];
            }
            out[static_cast<std::size_t>(y) * w + x] = acc;
        }
    return out;
}

int blur(Plane& p, int w, int h, float sigmaX, float sigmaY)
{
    GIMG<float> image(w, h, p.data(), w * static_cast<int>(sizeof(float)));
    return guassFilter(&image, sigmaX, sigmaY);
}

TEST(GaussBlur, KernelLengthsPerAxisMatchTheTable)
{
    // sigma, vertical length, horizontal length
    const struct {
        float sigma;
        int vertical, horizontal;
    } table[] = {
        {0.5f, 5, 5},  {1.0f, 7, 5},   {1.25f, 7, 5},  {1.5f, 9, 7},   {2.0f, 11, 9},
        {2.5f, 13, 11}, {3.0f, 15, 13}, {3.5f, 17, 15}, {4.0f, 17, 17}, {9.0f, 17, 17},
    };
    const int w = 45, h = 40;
    unsigned seed = 1;
    for (const auto& row : table) {
        const Plane src = randomPlane(w, h, seed++);
        const Plane expected = referencePass(referencePass(src, w, h, row.sigma, row.vertical, true), w, h,
                                             row.sigma, row.horizontal, false);
        Plane p = src;
        EXPECT_EQ(blur(p, w, h, row.sigma, row.sigma), std::max(row.vertical, row.horizontal) / 2) << row.sigma;
        EXPECT_EQ(p, expected) << "sigma " << row.sigma;
    }
}

// The lengths are defined for every sigma: anything past 17 / 4 gives the
// longest kernels, anything below 5 / 4 (negative, zero, not a number) the
// shortest.
TEST(GaussBlur, KernelLengthsHoldForEverySigma)
{
    const float inf = std::numeric_limits<float>::infinity(), big = std::numeric_limits<float>::max();
    for (float sigma : {1.5e9f, 1e10f, big, inf}) {
        EXPECT_EQ(gaussColumnLength(sigma), 17) << sigma;
        EXPECT_EQ(gaussRowLength(sigma), 17) << sigma;
    }
    for (float sigma : {-1.5e9f, -1e10f, -big, -inf, std::nanf(""), 0.0f, 1e-38f}) {
        EXPECT_EQ(gaussColumnLength(sigma), 5) << sigma;
        EXPECT_EQ(gaussRowLength(sigma), 5) << sigma;
    }
}

TEST(GaussBlur, OnlyPassesWithSigmaAboveFourTenthsRun)
{
    const struct {
        float sigmaX, sigmaY;
        int result, horizontal, vertical;  // lengths, 0 for a pass that does not run
    } cases[] = {
        {0.3f, 0.3f, 0, 0, 0},
        {0.3f, 1.0f, 3, 0, 7},
        {1.0f, 0.3f, 2, 5, 0},
        {1.0f, 1.0f, 3, 5, 7},
        {0.4f, 0.0f, 2, 5, 0},   // a float 0.4 lies above 0.4 and passes
        {2.0f, 0.5f, 4, 9, 5},
        {-1.0f, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
    };
    const int w = 30, h = 26;
    const Plane src = randomPlane(w, h, 9);
    for (const auto& c : cases) {
        const Plane expected = referencePass(referencePass(src, w, h, c.sigmaY, c.vertical, true), w, h, c.sigmaX,
                                             c.horizontal, false);
        Plane p = src;
        EXPECT_EQ(blur(p, w, h, c.sigmaX, c.sigmaY), c.result) << c.sigmaX << "/" << c.sigmaY;
        EXPECT_EQ(p, expected) << c.sigmaX << "/" << c.sigmaY;
    }
}

TEST(GaussBlur, CallersWorkImageGivesTheSameResult)
{
    const int w = 37, h = 29;
    const Plane src = randomPlane(w, h, 12);
    for (const float sigmaY : {2.0f, 0.3f}) {
        Plane expected = src;
        const int half = blur(expected, w, h, 1.5f, sigmaY);
        Plane p = src;
        GIMG<float> image(w, h, p.data(), w * static_cast<int>(sizeof(float)));
        GIMG<float> work(w + 3, h + 1);  // larger is fine
        EXPECT_EQ(guassFilter(&image, 1.5f, sigmaY, &work), half);
        EXPECT_EQ(p, expected) << sigmaY;
    }
    Plane p = src;
    GIMG<float> image(w, h, p.data(), w * static_cast<int>(sizeof(float)));
    GIMG<float> small(w, h - 1);
    EXPECT_EQ(guassFilter(&image, 1.5f, 2.0f, &small), -1);
    EXPECT_EQ(p, src);
}

// Images of no pixels with the caller's work image: both passes run over
// nothing, so the result is their half-lengths, as for any image, and no
// value of the buffer or the work image changes.
TEST(GaussBlur, ImagesOfNoPixelsWriteNothing)
{
    const struct {
        int w, h;
    } sizes[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -1}, {INT_MIN, 4}, {4, INT_MIN}};
    const int half = std::max(gaussRowLength(1.5f), gaussColumnLength(2.0f)) / 2;
    for (const auto& s : sizes) {
        Plane buffer(64, 7.0f);
        GIMG<float> image(s.w, s.h, buffer.data(), 8 * static_cast<int>(sizeof(float)));
        Plane workPixels(64, 3.0f);
        GIMG<float> work(8, 8, workPixels.data(), 8 * static_cast<int>(sizeof(float)));
        EXPECT_EQ(guassFilter(&image, 1.5f, 2.0f, &work), half) << s.w << " x " << s.h;
        EXPECT_EQ(buffer, Plane(64, 7.0f)) << s.w << " x " << s.h;
        EXPECT_EQ(workPixels, Plane(64, 3.0f)) << s.w << " x " << s.h;
    }
}

TEST(GaussBlur, ImagesSmallerThanTheKernelStayInsideTheirPixels)
{
    // Each image sits in a larger canvas of NaN: a read outside the image would
    // put NaN into the result, a write would change the canvas.
    const struct {
        int w, h;
        float sigmaX, sigmaY;
    } cases[] = {
        {3, 4, 2.0f, 2.0f},    // smaller than both half-lengths
        {20, 6, 2.0f, 2.0f},   // too low for the column kernel only
        {6, 20, 2.0f, 2.0f},   // too narrow for the row kernel only
        {1, 1, 4.0f, 4.0f},
        {11, 11, 2.0f, 2.0f},  // exactly one filtered row
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : cases) {
        const int margin = 20, cw = c.w + 2 * margin, ch = c.h + 2 * margin;
        Plane canvas(static_cast<std::size_t>(cw) * ch, nan);
        const Plane src = randomPlane(c.w, c.h, 4);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                canvas[static_cast<std::size_t>(y + margin) * cw + x + margin] = src[static_cast<std::size_t>(y) * c.w + x];
        GIMG<float> image(c.w, c.h, canvas.data() + margin * cw + margin, cw * static_cast<int>(sizeof(float)));
        guassFilter(&image, c.sigmaX, c.sigmaY);

        const Plane expected = referencePass(referencePass(src, c.w, c.h, c.sigmaY, gaussColumnLength(c.sigmaY), true),
                                             c.w, c.h, c.sigmaX, gaussRowLength(c.sigmaX), false);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const float v = canvas[static_cast<std::size_t>(y) * cw + x];
                const bool inside = x >= margin && x < margin + c.w && y >= margin && y < margin + c.h;
                if (inside)
                    ASSERT_EQ(v, expected[static_cast<std::size_t>(y - margin) * c.w + x - margin])
                        << c.w << "x" << c.h << " at " << x - margin << "," << y - margin;
                else
                    ASSERT_TRUE(std::isnan(v)) << c.w << "x" << c.h << " canvas written at " << x << "," << y;
            }
    }
}

TEST(GaussBlur, WorkImageAllocationFailureThrows102AndLeavesTheImage)
{
    const int w = 20, h = 20;
    const Plane src = randomPlane(w, h, 3);
    Plane p = src;
    zvp::ScopedAllocFailure image(zvp::AllocKind::Image);
    zvp::ScopedAllocFailure system(zvp::AllocKind::System);
    int code = 0;
    try {
        blur(p, w, h, 1.0f, 1.0f);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, zvcode::kImageAlloc);
    EXPECT_EQ(p, src);
}

}  // namespace
