// Richardson-Lucy deconvolution: the sizes a state refuses, and the
// identity kernel, which leaves every sample above the threshold as it was.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "platform/zvp_arith.h"
#include "platform/zvp_lucyrichardson.h"

namespace {

using State = std::unique_ptr<zvp::LucyRichardson32f>;

// Empty kernels and areas have no state; neither has an area whose padded
// rows (twice n / 2 on each side) leave the int range, refused before any
// buffer is asked for (a kernel of INT_MAX taps asked for 2^64 bytes before).
TEST(LucyRichardson, CreateRefusesEmptyAndUnindexableSizes)
{
    const std::vector<float> kernel(9, 1.0f / 9.0f);
    const struct {
        int n;
        zvp::Size maxSize;
    } rows[] = {
        {0, {4, 4}},       {-1, {4, 4}},        {INT_MIN, {4, 4}},      {3, {0, 4}},
        {3, {4, -1}},      {3, {INT_MIN, 4}},   {3, {INT_MAX - 3, 1}},  {3, {1, INT_MAX - 3}},
        {5, {INT_MAX - 7, 1}}, {INT_MAX, {1, 1}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(State(zvp::LucyRichardson32f::create(kernel.data(), r.n, 0.0f, r.maxSize)), nullptr)
            << r.n << " taps, " << r.maxSize.width << "x" << r.maxSize.height;
    EXPECT_NE(State(zvp::LucyRichardson32f::create(kernel.data(), 3, 0.0f, {4, 4})), nullptr);
}

TEST(LucyRichardson, IdentityKernelKeepsTheImageAndEmptyRunsWriteNothing)
{
    const float one = 1.0f;
    State state(zvp::LucyRichardson32f::create(&one, 1, 0.5f, {3, 2}));
    ASSERT_NE(state, nullptr);
    const std::vector<float> src = {1.0f, 2.0f, 0.25f, 4.0f, -3.0f, 6.0f};
    std::vector<float> dst(6, 9.0f);
    ASSERT_TRUE(state->run(src.data(), 12, dst.data(), 12, {3, 2}, 3));
    EXPECT_EQ(dst, (std::vector<float>{1.0f, 2.0f, 0.0f, 4.0f, -3.0f, 6.0f}));  // 0.25 is under the threshold

    for (const zvp::Size size : {zvp::Size{0, 2}, zvp::Size{3, -1}, zvp::Size{INT_MIN, 2}, zvp::Size{4, 2}}) {
        std::vector<float> untouched(6, 9.0f);
        EXPECT_FALSE(state->run(src.data(), 12, untouched.data(), 12, size, 3)) << size.width << "x" << size.height;
        EXPECT_EQ(untouched, std::vector<float>(6, 9.0f));
    }
}

}  // namespace
