// Gaussian kernel builders: tap placement, truncation and allocation failure.
#include <gtest/gtest.h>

#include <cmath>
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
    };
    for (const auto& c : cases) {
        std::vector<short> taps(c.n);
        EXPECT_EQ(computeGaussFilter(taps.data(), c.n, c.scale, c.sigma), c.sum);
        EXPECT_EQ(taps, c.taps);
    }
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
