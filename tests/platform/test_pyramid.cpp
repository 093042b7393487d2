// Pyramid steps: normalised kernels keep a constant image, and sides without
// int positions for their doubled or mirrored samples are left alone.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/zvp_pyramid.h"

namespace {

TEST(Pyramid, ConstantImagesStayConstant)
{
    const std::vector<float> src(5 * 3, 2.5f);
    std::vector<float> half(3 * 2, -1.0f), twice(10 * 6, -1.0f);
    zvp::pyrReduce5x5_32f(src.data(), 5 * 4, {5, 3}, half.data(), 3 * 4);
    zvp::pyrExpand5x5_32f(src.data(), 5 * 4, {5, 3}, twice.data(), 10 * 4);
    EXPECT_EQ(half, std::vector<float>(3 * 2, 2.5f));
    EXPECT_EQ(twice, std::vector<float>(10 * 6, 2.5f));
}

// Neither step reads the source or writes for these sides (INT_MAX + 1
// overflowed the reduced width, 2 * W the expanded one).
TEST(Pyramid, SidesBelowOneOrPastHalfTheIntRangeAreLeftAlone)
{
    const zvp::Size sides[] = {{0, 3},       {3, 0},           {-1, 3},          {3, INT_MIN},
                               {INT_MAX, 1}, {1, INT_MAX},     {INT_MAX / 2 + 1, 1}, {1, INT_MAX / 2 + 1}};
    for (const zvp::Size s : sides) {
        std::vector<float> dst(4, -1.0f);
        zvp::pyrReduce5x5_32f(nullptr, 4, s, dst.data(), 4);
        zvp::pyrExpand5x5_32f(nullptr, 4, s, dst.data(), 4);
        EXPECT_EQ(dst, std::vector<float>(4, -1.0f)) << s.width << "x" << s.height;
    }
}

}  // namespace
