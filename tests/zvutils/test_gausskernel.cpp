// Gaussian kernel builders: tap placement, truncation and allocation failure.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "platform/zvp_alloc.h"
#include "zvutils/zvgausskernel.h"
#include "zvutils/zvimg.h"

namespace {

TEST(GaussKernelFloat, TapsCentreOnTapNOver2AndSumToOne)
{
    for (int n : {1, 4, 5, 17}) {
        std::vector<float> k(n);
        computeGaussFilter(k.data(), n, 1.0f);
        EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-6) << n;
        for (int i = 0; i < n; ++i) {
            const double x = i - n / 2;
            EXPECT_NEAR(k[i] / k[n / 2], std::exp(-0.5 * x * x), 1e-6) << "n " << n << " tap " << i;
        }
    }
    // Even n: offsets -2, -1, 0, 1, so the kernel leans left.
    std::vector<float> k(4);
    computeGaussFilter(k.data(), 4, 1.0f);
    EXPECT_LT(k[0], k[3]);
    EXPECT_EQ(k[1], k[3]);
}

TEST(GaussKernel16s, TruncatedScaledTapsAndTheirSum)
{
    const struct {
        int n, scale;
        float sigma;
        std::vector<short> taps;
        int sum;
    } cases[] = {
        {5, 256, 1.0f, {34, 155, 256, 155, 34}, 634},
        {3, 100, 0.5f, {13, 100, 13}, 126},
        {4, 1000, 2.0f, {606, 882, 1000, 882}, 3370},
        // Outside the callers' limits: a 0/0 centre (sigma 0, or a square
        // that underflows, or not a number) gives 0, and scales beyond the
        // 16-bit range saturate every tap.
        {3, 256, 0.0f, {0, 0, 0}, 0},
        {3, 256, 1e-38f, {0, 0, 0}, 0},
        {3, 256, std::nanf(""), {0, 0, 0}, 0},
        {3, 256, std::numeric_limits<float>::infinity(), {256, 256, 256}, 768},
        {3, INT_MAX, 1.0f, {32767, 32767, 32767}, 98301},
        {3, INT_MIN, 1.0f, {-32768, -32768, -32768}, -98304},
    };
    for (const auto& c : cases) {
        std::vector<short> taps(c.n);
        EXPECT_EQ(computeGaussFilter(taps.data(), c.n, c.scale, c.sigma), c.sum) << c.scale << " " << c.sigma;
        EXPECT_EQ(taps, c.taps) << c.scale << " " << c.sigma;
    }
    // So many saturated taps that their sum leaves the int range.
    std::vector<short> wide(70000);
    EXPECT_EQ(computeGaussFilter(wide.data(), 70000, 40000, 1e10f), INT_MAX);
    EXPECT_EQ(wide.front(), 32767);
    EXPECT_EQ(wide.back(), 32767);
}

TEST(GaussKernel2D, StructuringFunctionAndByteKernel)
{
    int* k = makeGaussKernel2D_32s(3, 255, 1.0f);
    EXPECT_EQ(std::vector<int>(k, k + 9), (std::vector<int>{-161, -100, -161, -100, 0, -100, -161, -100, -161}));
    zvp::signalFree(k);

    k = makeGaussKernel2D_32s(3, -255, 1.0f);
    EXPECT_EQ(std::vector<int>(k, k + 9), (std::vector<int>{161, 100, 161, 100, 0, 100, 161, 100, 161}));
    zvp::signalFree(k);

    // Even n: the centre lies between pixels, all four at distance^2 0.5.
    k = makeGaussKernel2D_32s(2, 255, 1.0f);
    EXPECT_EQ(std::vector<int>(k, k + 4), (std::vector<int>{-56, -56, -56, -56}));
    zvp::signalFree(k);

    unsigned char* b = makeGaussKernel2D_8u(3, 1.0f);
    EXPECT_EQ(std::vector<int>(b, b + 9), (std::vector<int>{93, 154, 93, 154, 255, 154, 93, 154, 93}));
    zvp::signalFree(b);

    // s divides the squared distance directly: s = 4 at distance 2 is e^-0.5.
    b = makeGaussKernel2D_8u(5, 4.0f);
    EXPECT_EQ(b[2 * 5 + 0], 154);
    zvp::signalFree(b);
}

// At s = 0 the centre is 0/0 and, for a negative s near 0, the exponentials
// grow without bound: the centre keeps its limit for every s and the other
// values saturate (at +-|scale| for the structuring function, 0..255 for the
// bytes). Values within those bounds, as for s = -5, are computed as always.
TEST(GaussKernel2D, VariancesAtOrBelowZeroSaturateAndKeepTheCentre)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int scale;
        float s;
        int edge, corner;  // of the 3 x 3 structuring function
    };
    const Case cases[] = {
        {255, 0.0f, -255, -255},    {-255, 0.0f, 255, 255},    {255, -0.0f, 255, 255},
        {-255, -0.0f, -255, -255},  {255, -1e-6f, 255, 255},   {255, -0.05f, 255, 255},
        {-255, -0.3f, -255, -255},  {255, -5.0f, 26, 56},      {-255, -5.0f, -26, -56},
        {255, 1e-30f, -255, -255},  {255, -1e-30f, 255, 255},  {255, inf, 0, 0},
        {255, -inf, 0, 0},          {255, nan, 0, 0},          {2000000000, -0.0f, 2000000000, 2000000000},
        {INT_MIN, 0.0f, INT_MAX, INT_MAX},
    };
    for (const Case& c : cases) {
        int* k = makeGaussKernel2D_32s(3, c.scale, c.s);
        const int e = c.edge, q = c.corner;
        EXPECT_EQ(std::vector<int>(k, k + 9), (std::vector<int>{q, e, q, e, 0, e, q, e, q}))
            << "scale " << c.scale << " s " << c.s;
        zvp::signalFree(k);
    }
    // Even n has no centre value: all four stand at distance^2 0.5.
    int* k = makeGaussKernel2D_32s(2, 255, -0.0f);
    EXPECT_EQ(std::vector<int>(k, k + 4), (std::vector<int>(4, 255)));
    zvp::signalFree(k);

    struct ByteCase {
        float s;
        int edge, corner;
    };
    const ByteCase byteCases[] = {{0.0f, 0, 0},    {-0.0f, 255, 255}, {-0.05f, 255, 255},
                                  {-5.0f, 255, 255}, {1e-30f, 0, 0},   {nan, 0, 0}};
    for (const ByteCase& c : byteCases) {
        unsigned char* b = makeGaussKernel2D_8u(3, c.s);
        const int e = c.edge, q = c.corner;
        EXPECT_EQ(std::vector<int>(b, b + 9), (std::vector<int>{q, e, q, e, 255, e, q, e, q})) << "s " << c.s;
        zvp::signalFree(b);
    }
}

TEST(GaussKernel2D, AllocationFailureThrows108)
{
    zvp::ScopedAllocFailure fail(zvp::AllocKind::Signal);
    EXPECT_THROW(
        try { makeGaussKernel2D_32s(5, 255, 1.0f); } catch (int code) {
            EXPECT_EQ(code, zvcode::kKernelAlloc);
            throw;
        },
        int);
    EXPECT_THROW(
        try { makeGaussKernel2D_8u(5, 1.0f); } catch (int code) {
            EXPECT_EQ(code, zvcode::kKernelAlloc);
            throw;
        },
        int);
}

}  // namespace
