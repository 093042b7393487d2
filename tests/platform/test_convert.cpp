/*
 * Checks conversions between float and 8- or 16-bit integers, plus fills and plain and masked
 * copies, against small tables worked out by hand. Steps are byte distances between rows, while
 * sizes count pixels, so buffers wider than their region show whether rows are addressed
 * correctly. Sentinel values such as 9 and 0xEE reveal writes outside the region. The last test
 * compares a long row with the scalar cvt functions, then pins a few results so that both cannot
 * drift together.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/zvp_convert.h"
#include "platform/zvp_round.h"

using namespace zvp;

TEST(Convert, FloatToIntegerRoundsOrTruncatesAndSaturates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two rows of 4 floats with a padded step, so the row addressing is exercised.
    const int srcStep = 6 * sizeof(float);
    // The 99s fill the two padding columns. Row two starts at element 6, so a routine that ignored
    // the 24-byte step would convert 99 instead of 254.6.
    const std::vector<float> src = {0.5f, 1.5f, 2.5f, -2.5f, 99, 99,
                                    254.6f, 300.0f, nan, -0.7f, 99, 99};
    struct Case { RoundMode mode; std::vector<int> to8u; std::vector<int> to16s; };
    // Expected values list row one then row two. Near sends ties to even, so 2.5 gives 2 and -2.5
    // gives -2, which 8u clamps to 0; NaN gives 0 in both types.
    const Case cases[] = {
        {RoundMode::Near, {0, 2, 2, 0, 255, 255, 0, 0}, {0, 2, 2, -2, 255, 300, 0, -1}},
        {RoundMode::Zero, {0, 1, 2, 0, 254, 255, 0, 0}, {0, 1, 2, -2, 254, 300, 0, 0}},
    };
    for (const Case& c : cases) {
        std::uint8_t d8[2][5];
        std::int16_t d16[2][5];
        for (auto& r : d8) r[4] = 0xEE;
        convert_32f8u(src.data(), srcStep, &d8[0][0], 5, {4, 2}, c.mode);
        convert_32f16s(src.data(), srcStep, &d16[0][0], 10, {4, 2}, c.mode);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(d8[i / 4][i % 4], c.to8u[i]) << "8u element " << i;
            EXPECT_EQ(d16[i / 4][i % 4], c.to16s[i]) << "16s element " << i;
        }
        EXPECT_EQ(d8[0][4], 0xEE);  // padding untouched
    }
    std::uint16_t u[3];
    const float wide[3] = {-5.0f, 65535.5f, 32768.5f};
    // One pixel of 3 channels converts three elements. 65535.5 would round to 65536 and saturates
    // instead; 32768.5 is a tie that goes to the even 32768.
    convert_32f16u(wide, 12, u, 6, {1, 1}, RoundMode::Near, 3);
    EXPECT_EQ(std::vector<int>(u, u + 3), (std::vector<int>{0, 65535, 32768}));
}

TEST(Convert, WideningIsExactAndCopiesRespectStepsAndMasks)
{
    const std::int16_t s[4] = {-32768, -1, 0, 32767};
    float f[4];
    convert_16s32f(s, 8, f, 16, {4, 1});
    // Exact comparison is valid because a float's 24-bit significand holds every 16-bit integer.
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{-32768, -1, 0, 32767}));
    const std::uint8_t rgb[6] = {1, 2, 3, 250, 251, 255};
    float frgb[6];
    convert_8u32f(rgb, 6, frgb, 24, {2, 1}, 3);
    EXPECT_EQ(std::vector<float>(frgb, frgb + 6), (std::vector<float>{1, 2, 3, 250, 251, 255}));

    std::uint8_t dst[2][3] = {{9, 9, 9}, {9, 9, 9}};
    const std::uint8_t src[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const std::uint8_t mask[2][3] = {{0, 255, 0}, {1, 0, 0}};
    // Any nonzero mask byte selects its pixel: 1 copies the 4 just as 255 copies the 2.
    copyMasked_8u(&src[0][0], 3, &dst[0][0], 3, {3, 2}, &mask[0][0], 3);
    EXPECT_EQ(std::vector<int>(&dst[0][0], &dst[0][0] + 6), (std::vector<int>{9, 2, 9, 4, 9, 9}));

    set<std::uint8_t>(7, &dst[0][0], 3, {2, 2});
    EXPECT_EQ(std::vector<int>(&dst[0][0], &dst[0][0] + 6), (std::vector<int>{7, 7, 9, 7, 7, 9}));
    // Starting at column 1 takes 2, 3 and 5, 6; the third destination column lies outside the
    // width of 2 and keeps its 9.
    copy(&src[0][1], 3, &dst[0][0], 3, {2, 2});
    EXPECT_EQ(std::vector<int>(&dst[0][0], &dst[0][0] + 6), (std::vector<int>{2, 3, 9, 5, 6, 9}));
}

// Regions of no pixels or channels, and rows of more elements than an int
// counts, are left alone: a width of INT_MAX times 3 channels overflowed the
// element count, and copy took a negative channel count as a huge row.
TEST(Convert, EmptyAndUncountableRegionsAreLeftAlone)
{
    const struct {
        Size size;
        int channels;
    } rows[] = {{{0, 1}, 1},  {{1, 0}, 1},         {{-1, 1}, 1},      {{1, INT_MIN}, 1}, {{1, 1}, 0},
                {{1, 1}, -1}, {{1, 1}, INT_MIN},   {{INT_MAX, 1}, 3}, {{INT_MAX / 2 + 1, 1}, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size.width << "x" << r.size.height << " channels " << r.channels);
        const std::uint8_t bytes[4] = {1, 2, 3, 4};
        const float floats[4] = {1, 2, 3, 4};
        float wide[4] = {9, 9, 9, 9};
        std::uint8_t narrow[4] = {9, 9, 9, 9};
        convert_8u32f(bytes, 4, wide, 16, r.size, r.channels);
        convert_32f8u(floats, 16, narrow, 4, r.size, RoundMode::Near, r.channels);
        convert_32f8u(floats, 16, narrow, 4, r.size, RoundMode::Zero, r.channels);
        EXPECT_EQ(std::vector<float>(wide, wide + 4), std::vector<float>(4, 9.0f));
        EXPECT_EQ(std::vector<int>(narrow, narrow + 4), std::vector<int>(4, 9));
        // The two widths skipped here are valid for copy and would run far past these 4-byte
        // arrays: INT_MAX / 2 + 1 pixels of 2 channels are 2^31 bytes.
        if (r.size.width < INT_MAX / 2) {  // copy moves whole rows of any length
            copy(bytes, 4, narrow, 4, r.size, r.channels);
            EXPECT_EQ(std::vector<int>(narrow, narrow + 4), std::vector<int>(4, 9));
        }
    }
}

TEST(Convert, WholeRowsAgreeWithTheScalarRule)
{
    // Long rows take the vector path; every element must match the scalar
    // conversion, including ties, NaN, infinities and out-of-range values.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The pinned checks at the end index into this list, so new values belong after the existing
    // ones.
    std::vector<float> src = {0.5f, 1.5f, 2.5f, 3.5f, -0.5f, -1.5f, 254.5f, 255.5f, nan, inf, -inf,
                              65535.5f, 65534.5f, -32768.5f, 32767.5f, 1e9f, -1e9f, 127.49999f, 0.0f, -0.0f};
    // The ramp runs from -600 to 65716.75, crossing the limits of all three types, and every
    // fourth value is a tie.
    for (int i = 0; i < 200; ++i)
        src.push_back(-600.0f + i * 333.25f);
    const int n = static_cast<int>(src.size());
    std::vector<std::uint8_t> d8(n);
    std::vector<std::int16_t> d16s(n);
    std::vector<std::uint16_t> d16u(n);
    // A step of 0 is enough because a single row never advances to another.
    convert_32f8u(src.data(), 0, d8.data(), 0, {n, 1});
    convert_32f16s(src.data(), 0, d16s.data(), 0, {n, 1});
    convert_32f16u(src.data(), 0, d16u.data(), 0, {n, 1});
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(d8[i], cvt32f8u(src[i])) << i << ": " << src[i];
        ASSERT_EQ(d16s[i], cvt32f16s(src[i])) << i << ": " << src[i];
        ASSERT_EQ(d16u[i], cvt32f16u(src[i])) << i << ": " << src[i];
    }
    // Pinned values from the vector part of the row.
    EXPECT_EQ(d8[2], 2);
    // With 2.5 giving 2, this 4 from 3.5 proves ties to even: truncation would give 3.
    EXPECT_EQ(d8[3], 4);
    EXPECT_EQ(d8[6], 254);
    EXPECT_EQ(d8[8], 0);
    EXPECT_EQ(d16s[8], 0);
    EXPECT_EQ(d16s[13], -32768);
    EXPECT_EQ(d16u[11], 65535);
    EXPECT_EQ(d16u[12], 65534);
}
