// Plans and buffers of the FFT layer: the sizes the plan entries refuse on
// their own, and a plan that works on the padded in-place layout.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/zvp_fft.h"

namespace {

// The padded row holds n / 2 + 1 complex values: 2 more floats than the even
// part of n, formed in 64 bits so the two largest ints give 2^31.
TEST(FftPaddedRow, EvenPartPlusTwoAtEveryInt)
{
    const struct {
        int n;
        std::int64_t floats;
    } rows[] = {{1, 2},  {2, 4},  {7, 8},         {8, 10},
                {0, 2},  {-1, 0}, {INT_MIN, std::int64_t{INT_MIN} + 2},
                {INT_MAX - 2, INT_MAX - 1}, {INT_MAX - 1, std::int64_t{1} << 31}, {INT_MAX, std::int64_t{1} << 31}};
    for (const auto& r : rows) EXPECT_EQ(zvp::fftPaddedRow(r.n), r.floats) << r.n;
}

struct Dims {
    int rank;
    int dims[3];
};

// Sizes without a layout: a dimension below 1, a padded row past the int
// range, a buffer past the address range. Every real entry returns null
// before it allocates or plans; the caller's planning buffer is not touched.
TEST(FftPlans, RealPlansRefuseSizesWithoutALayout)
{
    const Dims refused[] = {
        {2, {0, 4}},       {2, {4, 0}},       {2, {-1, 4}},     {2, {4, INT_MIN}},
        {3, {2, 2, -1}},   {2, {1, INT_MAX}}, {2, {1, INT_MAX - 1}},
        {3, {INT_MAX, INT_MAX, INT_MAX - 3}},  // padded row fits, 2^93 floats do not
        {0, {4, 4}},       {4, {4, 4}},
    };
    const std::size_t floats = 64;
    float* buffer = zvp::fftMalloc(floats);
    ASSERT_NE(buffer, nullptr);
    for (std::size_t i = 0; i < floats; ++i) buffer[i] = 7.0f;
    for (const Dims& d : refused) {
        SCOPED_TRACE(testing::Message() << d.rank << ": " << d.dims[0] << " x " << d.dims[1] << " x " << d.dims[2]);
        EXPECT_EQ(zvp::planRealForward(d.rank, d.dims), nullptr);
        EXPECT_EQ(zvp::planRealInverse(d.rank, d.dims), nullptr);
        EXPECT_EQ(zvp::planRealForward(d.rank, d.dims, buffer), nullptr);
        EXPECT_EQ(zvp::planRealInverse(d.rank, d.dims, buffer), nullptr);
    }
    for (std::size_t i = 0; i < floats; ++i) ASSERT_EQ(buffer[i], 7.0f) << i;
    zvp::fftFree(buffer);
}

TEST(FftPlans, ComplexPlansRefuseDimensionsBelowOneAndTooManyPoints)
{
    const Dims refused[] = {
        {1, {0}},          {1, {-1}},          {1, {INT_MIN}},
        {2, {INT_MIN, -1}},  // the old product of the two wrapped to 2^31 points
        {3, {INT_MAX, INT_MAX, INT_MAX}},
    };
    for (const Dims& d : refused) {
        SCOPED_TRACE(testing::Message() << d.rank << ": " << d.dims[0] << " x " << d.dims[1] << " x " << d.dims[2]);
        EXPECT_EQ(zvp::planComplex(d.rank, d.dims, true), nullptr);
        EXPECT_EQ(zvp::planComplex(d.rank, d.dims, false), nullptr);
    }
}

// A count whose bytes leave the address range gets no buffer (its byte size
// wrapped to 0 before).
TEST(FftPlans, BufferPastTheAddressRangeIsRefused)
{
    const std::size_t past = std::numeric_limits<std::size_t>::max() / sizeof(float) + 1;
    float* p = zvp::fftMalloc(past);
    EXPECT_EQ(p, nullptr);
    zvp::fftFree(p);
}

// A 3 x 5 real plan on its padded layout (rows of 6 floats): forward then
// inverse gives the input times the point count, and the complex plan agrees
// with the real one on the first half spectrum.
TEST(FftPlans, RealAndComplexPlansTransformThePaddedLayout)
{
    const int dims[2] = {3, 5};
    const int row = static_cast<int>(zvp::fftPaddedRow(dims[1]));
    ASSERT_EQ(row, 6);
    fftwf_plan forward = zvp::planRealForward(2, dims);
    fftwf_plan inverse = zvp::planRealInverse(2, dims);
    fftwf_plan complexForward = zvp::planComplex(2, dims, true);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(inverse, nullptr);
    ASSERT_NE(complexForward, nullptr);

    float* data = zvp::fftMalloc(static_cast<std::size_t>(dims[0]) * row);
    float* in = zvp::fftMalloc(2 * 15);
    float* out = zvp::fftMalloc(2 * 15);
    ASSERT_TRUE(data && in && out);
    for (int y = 0; y < dims[0]; ++y)
        for (int x = 0; x < row; ++x) {
            const float v = x < dims[1] ? static_cast<float>(y * 7 + x * x - 3) : 0.0f;
            data[y * row + x] = v;
            if (x < dims[1]) {
                in[2 * (y * 5 + x)] = v;
                in[2 * (y * 5 + x) + 1] = 0.0f;
            }
        }
    fftwf_execute_dft_r2c(forward, data, reinterpret_cast<fftwf_complex*>(data));
    fftwf_execute_dft(complexForward, reinterpret_cast<fftwf_complex*>(in), reinterpret_cast<fftwf_complex*>(out));
    for (int y = 0; y < dims[0]; ++y)
        for (int k = 0; k <= dims[1] / 2; ++k) {
            EXPECT_NEAR(data[y * row + 2 * k], out[2 * (y * 5 + k)], 1e-3) << y << "," << k;
            EXPECT_NEAR(data[y * row + 2 * k + 1], out[2 * (y * 5 + k) + 1], 1e-3) << y << "," << k;
        }
    fftwf_execute_dft_c2r(inverse, reinterpret_cast<fftwf_complex*>(data), data);
    for (int y = 0; y < dims[0]; ++y)
        for (int x = 0; x < dims[1]; ++x)
            EXPECT_NEAR(data[y * row + x], 15.0f * static_cast<float>(y * 7 + x * x - 3), 1e-3) << y << "," << x;

    zvp::fftFree(data);
    zvp::fftFree(in);
    zvp::fftFree(out);
    zvp::destroyPlan(forward);
    zvp::destroyPlan(inverse);
    zvp::destroyPlan(complexForward);
}

}  // namespace
