// The integer pixel rules of the matching helpers against their scalar
// references: every pair of 8-bit samples (and every weight byte), and a
// grid of 16-bit pairs that covers both ends of the range.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kplib/src/block_ops.h"
#include "tests/kplib/support/pixel_rules.h"

namespace {

using kp::blk::absDiff;
using kp::blk::addSat;
using kp::blk::avg2;
using kp::blk::weigh64;
using u8 = std::uint8_t;

TEST(PixelRules, EveryEightBitPairAndWeightMatchesTheReference)
{
    long mismatches = 0;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            mismatches += avg2<u8>(u8(a), u8(b)) != kptest::avg(a, b);
            mismatches += addSat<u8>(u8(a), u8(b)) != kptest::sat<u8>(a + b);
            mismatches += absDiff<u8>(u8(a), u8(b)) != kptest::absd<u8>(a, b);
            mismatches += weigh64<u8>(u8(a), b) != kptest::weigh<u8>(a, b);  // b as the weight byte
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(PixelRules, SixteenBitPairsMatchTheReference)
{
    std::vector<int> v;
    for (int x = -32768; x <= 32767; x += 257)
        v.push_back(x);
    for (int x : {-32768, -32767, -1, 0, 1, 2, 3, 32766, 32767})
        v.push_back(x);
    long mismatches = 0;
    for (int a : v)
        for (int b : v) {
            mismatches += avg2<short>(short(a), short(b)) != kptest::avg(a, b);
            mismatches += addSat<short>(short(a), short(b)) != kptest::sat<short>(a + b);
            mismatches += absDiff<short>(short(a), short(b)) != kptest::absd<short>(a, b);
        }
    for (int a : v)
        for (int w : {0, 1, 32, 63, 64, 65, 96, 127, 200, 255, 1000})
            mismatches += weigh64<short>(short(a), w) != kptest::weigh<short>(a, w);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
