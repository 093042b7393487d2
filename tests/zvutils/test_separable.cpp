// Separable filter entry points: border type numbers, rejection of unknown
// types, and the 16-bit divisor.
#include <gtest/gtest.h>

#include <vector>

#include "zvutils/zvseparable.h"

namespace {

// A 5-tap box over the line 1, 2, 4 sums the two samples beyond each end:
// the first output is sample(-2) + sample(-1) + 1 + 2 + 4, the last
// 1 + 2 + 4 + sample(3) + sample(4).
const struct {
    int type;
    float first, last;
} kBorderCases[] = {
    {0, 10 + 10 + 7, 7 + 10 + 10},  // border value 10
    {1, 1 + 1 + 7, 7 + 4 + 4},      // edge repeated
    {2, 2 + 1 + 7, 7 + 4 + 2},      // mirrored with the edge repeated
    {3, 2 + 4 + 7, 7 + 1 + 2},      // wrapped
};

TEST(FilterSeparable, BorderTypesAlongRowsAndColumns)
{
    const float box[5] = {1, 1, 1, 1, 1};
    const float one[1] = {1};
    const float line[3] = {1, 2, 4};
    for (const auto& c : kBorderCases) {
        float rowOut[3] = {}, colOut[3] = {};
        ASSERT_EQ(filterSeparable_32f(line, 12, rowOut, 12, zvp::Size{3, 1}, one, 1, box, 5, c.type, 10.0f), 0);
        EXPECT_EQ(rowOut[0], c.first) << "row, type " << c.type;
        EXPECT_EQ(rowOut[2], c.last) << "row, type " << c.type;
        ASSERT_EQ(filterSeparable_32f(line, 4, colOut, 4, zvp::Size{1, 3}, box, 5, one, 1, c.type, 10.0f), 0);
        EXPECT_EQ(colOut[0], c.first) << "column, type " << c.type;
        EXPECT_EQ(colOut[2], c.last) << "column, type " << c.type;

        const short sline[3] = {1, 2, 4};
        const int ibox[5] = {1, 1, 1, 1, 1};
        const int ione[1] = {1};
        short sOut[3] = {};
        ASSERT_EQ(filterSeparable_16s(sline, 6, sOut, 6, zvp::Size{3, 1}, ione, 1, ibox, 5, c.type, 10, 1), 0);
        EXPECT_EQ(sOut[0], c.first) << "16-bit, type " << c.type;
        EXPECT_EQ(sOut[2], c.last) << "16-bit, type " << c.type;
    }
}

TEST(FilterSeparable, UnknownBorderTypeReturnsMinus121AndWritesNothing)
{
    const float k[3] = {0.25f, 0.5f, 0.25f};
    const int ik[3] = {1, 2, 1};
    std::vector<float> src(12, 1.0f);
    std::vector<short> ssrc(12, 1);
    for (int type : {4, -1, 100}) {
        std::vector<float> dst(12, -3.0f);
        EXPECT_EQ(filterSeparable_32f(src.data(), 16, dst.data(), 16, zvp::Size{4, 3}, k, 3, k, 3, type, 0.0f), -121);
        EXPECT_EQ(dst, std::vector<float>(12, -3.0f));
        std::vector<short> sdst(12, -3);
        EXPECT_EQ(filterSeparable_16s(ssrc.data(), 8, sdst.data(), 8, zvp::Size{4, 3}, ik, 3, ik, 3, type, 0, 4), -121);
        EXPECT_EQ(sdst, std::vector<short>(12, -3));
    }
}

TEST(FilterSeparable, SixteenBitPassesDivideByTheDivisor)
{
    // A 1-2-1 kernel in both directions sums to 16 over a flat image; a
    // divisor of 4 per pass gives the flat value back.
    const int k[3] = {1, 2, 1};
    std::vector<short> src(5 * 4, 1000), dst(5 * 4, 0);
    ASSERT_EQ(filterSeparable_16s(src.data(), 10, dst.data(), 10, zvp::Size{5, 4}, k, 3, k, 3, 1, 0, 4), 0);
    EXPECT_EQ(dst, src);
}

}  // namespace
