/*
 * Runs in-place integer and float image arithmetic on small buffers and compares it with results
 * worked out by hand. The integer tests pin down one rule: the exact result is divided by 2^scale,
 * rounded half to even and clamped to 0..255. A larger image then repeats that rule for the path
 * that splits rows, and the float test chains its calls, each working on the values the previous
 * one left.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/zvp_arith.h"
#include "platform/zvp_threshold.h"

using namespace zvp;

namespace {

// A strided 8-bit image: rows of `step` bytes, pixels beyond width set to a
// marker so writes outside the region are seen.
struct Buf8 {
    int width, height, step;
    std::vector<std::uint8_t> bytes;
    // step is declared before bytes and therefore initialised first, which the size step * h
    // depends on. The three extra bytes per row keep 0xEE, because the fill below stops at the
    // width.
    Buf8(int w, int h, std::uint8_t fill) : width(w), height(h), step(w + 3), bytes(step * h, 0xEE)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y) = fill;
    }
    std::uint8_t& at(int x, int y) { return bytes[y * step + x]; }
    Size size() const { return {width, height}; }
    bool paddingIntact() const
    {
        for (int y = 0; y < height; ++y)
            for (int x = width; x < step; ++x)
                if (bytes[y * step + x] != 0xEE)
                    return false;
        return true;
    }
};

} // namespace

TEST(Arith8u, ScaledOperationsRoundHalfEvenAndSaturate)
{
    // a is the image pixel and also the destination; b is the constant or the second image. For
    // subC the result is a - b, so 4 - 5 clamps to 0.
    struct Case { const char* op; int a; int b; int scale; int expected; };
    // First entry traced: 200 * 34 = 6800, divided by 2^5 is 212.5, and the tie goes to the even
    // 212.
    const Case cases[] = {
        {"mulC", 200, 34, 5, 212},   // 212.5 -> 212
        {"mulC", 201, 34, 5, 214},   // 213.5625
        {"mulC", 255, 34, 5, 255},   // saturates
        {"mulC", 3, 1, 1, 2},        // 1.5 -> 2
        {"subC", 4, 5, 0, 0},        // negative saturates to 0
        {"subC", 127, 5, 0, 122},
        {"subC", 7, 2, 1, 2},        // 2.5 -> 2
        {"add", 200, 100, 0, 255},
        {"add", 3, 2, 1, 2},         // 2.5 -> 2
        {"add", 4, 3, 1, 4},         // 3.5 -> 4
        {"mul", 255, 255, 8, 254},   // 254.0039
        {"mul", 128, 255, 8, 128},   // 127.5 -> 128
        {"mul", 255, 1, 1, 128},     // 127.5 -> 128
        {"mul", 254, 255, 0, 255},
        // Scales past a 32-bit shift: from 31 on every value rounds to 0, a
        // negative scale multiplies by 2^-scale and saturates.
        {"mul", 255, 255, 30, 0},
        {"mul", 255, 255, 31, 0},
        {"mulC", 255, 255, INT_MAX, 0},
        {"add", 255, 255, 32, 0},
        {"mulC", 3, 1, -1, 6},
        {"mul", 5, 3, -4, 240},
        {"mul", 5, 4, -4, 255},
        {"add", 1, 0, -31, 255},
        {"add", 0, 0, INT_MIN, 0},
        {"subC", 4, 5, INT_MIN, 0},
        {"subC", 9, 5, -6, 255},
    };
    for (const Case c : cases) {
        Buf8 img(5, 3, static_cast<std::uint8_t>(c.a));
        Buf8 other(5, 3, static_cast<std::uint8_t>(c.b));
        const std::string op = c.op;
        if (op == "mulC")
            mulC_8u_IRSfs(static_cast<std::uint8_t>(c.b), &img.at(0, 0), img.step, img.size(), c.scale);
        else if (op == "subC")
            subC_8u_IRSfs(static_cast<std::uint8_t>(c.b), &img.at(0, 0), img.step, img.size(), c.scale);
        else if (op == "add")
            add_8u_IRSfs(&other.at(0, 0), other.step, &img.at(0, 0), img.step, img.size(), c.scale);
        else
            mul_8u_IRSfs(&other.at(0, 0), other.step, &img.at(0, 0), img.step, img.size(), c.scale);
        EXPECT_EQ(img.at(0, 0), c.expected) << op << " " << c.a << "," << c.b << " sf " << c.scale;
        // The last pixel of the last row is checked as well, so a loop that stops short or steps
        // wrongly is seen.
        EXPECT_EQ(img.at(4, 2), c.expected) << op;
        EXPECT_TRUE(img.paddingIntact()) << op;
    }
}

TEST(Arith8u, FourChannelScalingLeavesTheFourthChannel)
{
    std::uint8_t px[8] = {200, 100, 50, 77, 1, 3, 255, 9};
    const std::uint8_t c[3] = {34, 16, 64};
    // Two pixels in one row of 8 bytes. Each colour has its own factor: 200 * 34 / 32 = 212.5
    // gives 212, 100 * 16 / 32 = 50 and 50 * 64 / 32 = 100. In the second pixel 255 * 64 / 32 =
    // 510 clamps to 255.
    mulC_8u_AC4IRSfs(c, px, 8, {2, 1}, 5);
    const std::uint8_t expected[8] = {212, 50, 100, 77, 1, 2, 255, 9};  // 1.0625->1, 1.5->2
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(px[i], expected[i]) << i;
}

TEST(ArithLarge, ParallelRowsMatchThePerPixelRule)
{
    // Large enough for the parallel path; every pixel must get the same rule.
    const int w = 613, h = 257;
    Buf8 img(w, h, 0), factor(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            img.at(x, y) = static_cast<std::uint8_t>((x * 7 + y) & 255);
            factor.at(x, y) = static_cast<std::uint8_t>((x + y * 3) & 255);
        }
    // The product replaces the image, so its factors have to be kept for the check.
    Buf8 before = img;
    mul_8u_IRSfs(&factor.at(0, 0), factor.step, &img.at(0, 0), img.step, img.size(), 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int prod = before.at(x, y) * factor.at(x, y);
            int q = prod >> 8, r = prod & 255;
            // Half to even in integers: r is the remainder out of 256. A product of 384 gives q =
            // 1 and r = 128, a tie on an odd q, so it becomes 2; a product of 128 gives q = 0 and
            // stays 0.
            q += (r > 128) || (r == 128 && (q & 1));
            ASSERT_EQ(img.at(x, y), std::min(q, 255)) << x << "," << y;
        }
    EXPECT_TRUE(img.paddingIntact());
    double expectedSum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            expectedSum += img.at(x, y);
    // Compared without a tolerance: the sum is at most 613 * 257 * 255 = 40172955, which a double
    // holds exactly in whatever order the rows are added.
    EXPECT_EQ(sum8u(&img.at(0, 0), img.step, img.size()), expectedSum);
}

TEST(ArithFloat, ElementwiseOperationsAndThresholds)
{
    std::vector<float> a = {1, -2, 3, 4.5f}, b = {2, 4, -1, 0.5f};
    // Steps are in bytes: four floats make 16.
    mul_32f_IR(b.data(), 16, a.data(), 16, {4, 1});
    EXPECT_EQ(a, (std::vector<float>{2, -8, -3, 2.25f}));
    // Undoes the multiplication exactly, because these products and quotients have no rounding in
    // binary.
    div_32f_IR(b.data(), 16, a.data(), 16, {4, 1});  // a / b
    EXPECT_EQ(a, (std::vector<float>{1, -2, 3, 4.5f}));
    // The array a is a factor and the accumulator at once: each element becomes a * b + a, for
    // instance 4.5 * 0.5 + 4.5 = 6.75.
    addProduct_32f_IR(a.data(), 16, b.data(), 16, a.data(), 16, {4, 1});
    EXPECT_EQ(a, (std::vector<float>{3, -10, 0, 6.75f}));
    // GT pulls values above the limit down to it and LT lifts values below it, so the pair clamps
    // to -1..2.5: 3 and 6.75 become 2.5, and -10 becomes -1.
    thresholdGT_32f_IR(a.data(), 16, {4, 1}, 2.5f);
    thresholdLT_32f_IR(a.data(), 16, {4, 1}, -1.0f);
    EXPECT_EQ(a, (std::vector<float>{2.5f, -1, 0, 2.5f}));
    absDiff_32f(a.data(), 16, b.data(), 16, a.data(), 16, {4, 1});
    EXPECT_EQ(a, (std::vector<float>{0.5f, 5, 1, 2}));

    std::uint8_t m1[3] = {10, 200, 255}, m2[3] = {3, 255, 255};
    std::vector<float> acc = {0.5f, 0, 1};
    // The products must not be cut to 8 bits: 200 * 255 = 51000, and 255 * 255 + 1 = 65026.
    addProduct_8u32f_IR(m1, 3, m2, 3, acc.data(), 12, {3, 1});
    EXPECT_EQ(acc, (std::vector<float>{30.5f, 51000, 65026}));

    std::uint8_t t[4] = {0, 100, 200, 255};
    thresholdLT_8u_IR(t, 4, {4, 1}, 50);
    thresholdGT_8u_IR(t, 4, {4, 1}, 210);
    EXPECT_EQ(std::vector<int>(t, t + 4), (std::vector<int>{50, 100, 200, 210}));

    // Each channel has its own limit. Values from 32768 up would turn negative in a signed 16-bit
    // comparison, so 40000 and 65535 show that it is unsigned; a value equal to its limit stays.
    std::uint16_t rgb[6] = {40000, 10, 32769, 32768, 0, 65535};
    const std::uint16_t lim[3] = {32768, 5, 32768};
    thresholdGT_16u_C3IR(rgb, 12, {2, 1}, lim);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 6), (std::vector<int>{32768, 5, 32768, 32768, 0, 32768}));
}
