// Row loops, powers of two and the debug text image format.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kplib/src/debug_text.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/row_loops.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Complex32f;
using kp::Plane;
using u8 = std::uint8_t;

// Checks the row-wise helpers on small planes and the text format used to dump and reload images.
// The row loop tests call routines with raw data, a step and a size, then compare each result with
// a rule written out per pixel. The text tests go through real files in the test temp directory: a
// string is written and parsed, or a plane is written and its text compared or read back into
// another plane.
std::string tempPath(const char* name) { return testing::TempDir() + "kplib_" + name; }

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the next call opens the file.
void spit(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(PowersOfTwo, SmallestCoveringPower)
{
    // Zero is treated like 1. Just past a power the result moves up, so 1025 gives exponent 11 and
    // 2048, and 1 << 30 is the largest power of two an int can hold.
    const int cases[][3] = {{1, 0, 1}, {0, 0, 1}, {2, 1, 2}, {5, 3, 8}, {1024, 10, 1024}, {1025, 11, 2048},
                            {1 << 30, 30, 1 << 30}};
    for (const auto& c : cases) {
        EXPECT_EQ(kp::ceilLog2(c[0]), c[1]) << c[0];
        EXPECT_EQ(kp::ceilPow2(c[0]), c[2]) << c[0];
    }
}

TEST(RowLoops, ComplexMovesAndLookup)
{
    Plane<float> real(5, 3);
    kptest::fillRandom(real, 31, -10, 10);
    Plane<Complex32f> cplx(5, 3), scaled(5, 3);
    const kp::Size size{5, 3};
    kp::realToComplex_32f(real.data, real.step, cplx.data, cplx.step, &size);
    // This must run before the in-place form below, which overwrites cplx with its product. In the
    // other order scaled would hold v cubed instead of v squared.
    kp::mulComplexByReal_32f(real.data, real.step, cplx.data, cplx.step, scaled.data, scaled.step, &size);
    kp::mulComplexByReal_32f_IR(real.data, real.step, cplx.data, cplx.step, &size);
    Plane<float> re(5, 3), im(5, 3);
    kp::complexRealPart_32f(cplx.data, cplx.step, re.data, re.step, &size);
    kp::complexImagPart_32f(scaled.data, scaled.step, im.data, im.step, &size);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const float v = real.at(x, y);
            EXPECT_EQ(re.at(x, y), v * v);
            EXPECT_EQ(scaled.at(x, y).re, v * v);
            EXPECT_EQ(im.at(x, y), 0.0f);
        }

    u8 table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<u8>(255 - i);
    Plane<u8> src(7, 2), dst(7, 2);
    kptest::fillRandom(src, 32, 0, 256);
    const kp::Size s2{7, 2};
    kp::mapLUT_8u_C1R(src.data, src.step, dst.data, dst.step, &s2, table);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(dst.at(x, y), 255 - src.at(x, y));
}

TEST(RowLoops, ScaleToHistogramTruncatesAndAccumulates)
{
    Plane<float> p(4, 1);
    const float v[4] = {1.7f, -3.0f, 200.0f, 0.4f};
    std::copy(v, v + 4, p.data);
    Plane<u8> bytes(4, 1);
    int hist[256] = {};
    hist[3] = 10;  // not cleared by the routine
    const kp::Size size{4, 1};
    // After doubling, the values are 3.4, -6, 400 and 0.8. The plane keeps the scaled floats,
    // while the bytes are truncated and limited to 3, 0, 255 and 0.
    kp::scaleToHistogram_32f8u(p.data, p.step, &size, hist, bytes.data, bytes.step, 2.0f);
    EXPECT_EQ(p.data[0], 3.4f);
    const u8 expect[4] = {3, 0, 255, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytes.data[i], expect[i]);
    // The 10 already there plus one new value. Bin 0 counts both the negative value and 0.8.
    EXPECT_EQ(hist[3], 11);
    EXPECT_EQ(hist[0], 2);
    EXPECT_EQ(hist[255], 1);
}

TEST(RowLoops, TapersScaleTheStripsAroundTheRectangle)
{
    constexpr int W = 40, H = 30;
    Plane<float> p(W, H);
    kp::setPlane_32f(1.0f, p);
    const kp::Size size{W, H};
    const kp::Rect whole{0, 0, W, H};
    // A rectangle covering the plane leaves no strip on any side, so nothing may change.
    kp::taperBorder_32f(p.data, p.step, &size, &whole, 16);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(p.at(x, y), 1.0f);

    const kp::Rect inner{18, 3, 4, 5};  // 18 columns left, 22 rows below
    kp::taperBorder_32f(p.data, p.step, &size, &inner, 16);
    // k is the distance from the rectangle's edge, 0 for the pixel next to it. Beyond the 16 table
    // entries the factor is 0, which the 18 columns on the left and the rows below both reach.
    auto f = [](int k) { return k < 16 ? kp::kTaperTable[k] : 0.0f; };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float e = 1.0f;
            // Row and column factors multiply, so a corner pixel is scaled twice. The rectangle
            // covers rows 3 to 7 and columns 18 to 21.
            if (y < 3)
                e *= f(2 - y);
            if (y >= 8)
                e *= f(y - 8);
            if (x < 18)
                e *= f(17 - x);
            if (x >= 22)
                e *= f(x - 22);
            ASSERT_EQ(p.at(x, y), e) << x << "," << y;
        }
    // Row 4 lies inside the rectangle, so only the column factor acts: column 17 is at distance 0
    // and column 2 at distance 15, the last table entry.
    EXPECT_EQ(p.at(17, 4), 0.9961f);
    EXPECT_EQ(p.at(2, 4), 0.0f);

    Plane<Complex32f> c(6, 1);
    for (int x = 0; x < 6; ++x)
        c.at(x, 0) = Complex32f{2.0f, -4.0f};
    const kp::Size cs{6, 1};
    const kp::Rect cin{2, 0, 1, 1};
    kp::taperBorderLinear_32fc(c.data, c.step, &cs, &cin, 0.25f);
    // Only column 2 is inside. Each step away lowers the factor by 0.25, so column 3 gets 0.75 and
    // column 5 gets 0.25.
    const float expect[6] = {2 * 0.5f, 2 * 0.75f, 2.0f, 2 * 0.75f, 2 * 0.5f, 2 * 0.25f};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(c.at(x, 0).re, expect[x]) << x;
        EXPECT_EQ(c.at(x, 0).im, -2 * expect[x]) << x;
    }
}

// Rectangles at the ends of the int range against the strip rule with
// 64-bit distances: an edge past the plane on the far side leaves no strip
// there, one past it on its own side would put the strip outside the plane
// and nothing is tapered (the strip bounds wrapped, or the strips were
// written outside the rows).
TEST(RowLoops, TaperRectanglesAtTheEndsOfTheIntRange)
{
    constexpr int W = 8, H = 6;
    const kp::Size size{W, H};
    auto f = [](std::int64_t k) { return k < 16 ? kp::kTaperTable[k] : 0.0f; };
    // In the first row the right edge is 2 + INT_MAX, far beyond the plane, so the other three
    // sides still taper. In the third the right edge is INT_MIN + INT_MAX = -1, left of the plane,
    // so nothing does.
    const struct {
        kp::Rect r;
        bool tapers;
    } rows[] = {{{2, 1, INT_MAX, 2}, true},  {{-3, 2, 4, INT_MAX}, true},   {{INT_MIN, 1, INT_MAX, 3}, false},
                {{0, 0, INT_MAX, INT_MAX}, true}, {{INT_MAX, 0, 1, 6}, false}, {{INT_MIN, 0, 1, 6}, false},
                {{0, INT_MAX, 8, 1}, false},  {{0, 3, 8, INT_MIN}, false},  {{9, 0, 1, 6}, false}};
    for (const auto& row : rows) {
        const kp::Rect& r = row.r;
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
        Plane<float> p(W, H);
        kp::setPlane_32f(1.0f, p);
        kp::taperBorder_32f(p.data, p.step, &size, &r, 16);
        Plane<Complex32f> c(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) c.at(x, y) = Complex32f{1.0f, 1.0f};
        kp::taperBorderLinear_32fc(c.data, c.step, &size, &r, 0.25f);
        // The edges are summed in 64 bits because position plus size does not fit an int for
        // several of these rectangles.
        const std::int64_t top = r.y, bottom = std::int64_t{r.y} + r.height;
        const std::int64_t left = r.x, right = std::int64_t{r.x} + r.width;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float e = 1.0f;
                if (row.tapers) {
                    if (y < top) e *= f(top - 1 - y);
                    if (y >= bottom) e *= f(y - bottom);
                    if (x < left) e *= f(left - 1 - x);
                    if (x >= right) e *= f(x - right);
                }
                ASSERT_EQ(p.at(x, y), e) << x << "," << y;
                // The complex plane uses the linear taper, which the table rule above does not
                // describe, so it is compared only where nothing should change.
                if (!row.tapers) {
                    ASSERT_EQ(c.at(x, y).re, 1.0f) << x << "," << y;
                }
            }
    }
}

TEST(DebugText, WritesTheDocumentedFormat)
{
    Plane<float> p(2, 1);
    p.data[0] = 1.5f;
    p.data[1] = -2.0f;
    const std::string path = tempPath("f.txt");
    ASSERT_EQ(kp::writeTxt_32f(path.c_str(), p), 1);
    // The header is width then height, and each value is followed by a space, the last one in a
    // row included.
    EXPECT_EQ(slurp(path), "2 1\n1.500000e+00 -2.000000e+00 \n");

    kp::ImageC3<u8> c3(2, 1);
    const u8 v[6] = {1, 2, 3, 4, 5, 255};
    std::copy(v, v + 6, c3.data);
    ASSERT_EQ(kp::writeTxt_8u(path.c_str(), c3), 1);
    // The header counts pixels and not values: width 2 stands before six numbers.
    EXPECT_EQ(slurp(path), "2 1\n1 2 3 4 5 255 \n");
    ASSERT_EQ(kp::writeTxtValues_8u(path.c_str(), v, 3), 1);
    EXPECT_EQ(slurp(path), "1 2 3 \n");

    Plane<Complex32f> cp(1, 1);
    cp.data[0] = Complex32f{0.25f, 3.0f};
    ASSERT_EQ(kp::writeTxt_32fc(path.c_str(), cp), 1);
    EXPECT_EQ(slurp(path), "1 1\n2.500000e-01 3.000000e+00 \n");

    EXPECT_EQ(kp::writeTxt_32f("/nonexistent-dir/x.txt", p), 0);
}

TEST(DebugText, ReadsBackResizingAndKeepingLowBytes)
{
    const std::string path = tempPath("r.txt");
    // Values are taken in sequence whatever the line breaks. 300 keeps its low byte, 300 - 256 =
    // 44.
    spit(path, "3 2\n1 2 300\n4 5\n6\n");
    Plane<u8> p(4, 4);
    ASSERT_EQ(kp::readTxt_8u(path.c_str(), p), 1);
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 2);
    const u8 expect[6] = {1, 2, 44, 4, 5, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.at(i % 3, i / 3), expect[i]);

    // Round trip of a float plane with a padded step.
    Plane<float> f(9, 4), g;
    kptest::fillRandom(f, 33, -1e4, 1e4);
    ASSERT_EQ(kp::writeTxt_32f(path.c_str(), f), 1);
    ASSERT_EQ(kp::readTxt_32f(path.c_str(), g), 1);
    // Six digits after the point leave a relative error of at most about 5e-7, so the tolerance
    // scales with the value.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_NEAR(g.at(x, y), f.at(x, y), 1e-6 * std::abs(f.at(x, y)) + 1e-6);

    // Round trip of a byte plane: the exact text, then every value back,
    // full range and padded step included.
    Plane<u8> bytes(2, 2);
    bytes.at(0, 0) = 0;
    bytes.at(1, 0) = 255;
    bytes.at(0, 1) = 7;
    bytes.at(1, 1) = 128;
    ASSERT_EQ(kp::writeTxt_8u(path.c_str(), bytes), 1);
    EXPECT_EQ(slurp(path), "2 2\n0 255 \n7 128 \n");
    Plane<u8> wide(37, 5), back(1, 1);
    kptest::fillRandom(wide, 34, 0, 256);
    ASSERT_EQ(kp::writeTxt_8u(path.c_str(), wide), 1);
    ASSERT_EQ(kp::readTxt_8u(path.c_str(), back), 1);
    ASSERT_EQ(back.width, 37);
    ASSERT_EQ(back.height, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(back.at(x, y), wide.at(x, y)) << x << "," << y;
    EXPECT_EQ(kp::writeTxt_8u("/nonexistent-dir/x.txt", wide), 0);

    // Short file: the missing values are 0; bad header or file: 0, untouched.
    spit(path, "2 2\n7 8 9");
    kp::ImageC3<u8> c3;
    ASSERT_EQ(kp::readTxt_8u(path.c_str(), c3), 1);
    EXPECT_EQ(c3.row(0)[2], 9);
    EXPECT_EQ(c3.row(1)[5], 0);
    spit(path, "abc\n");
    Plane<u8> keep(2, 2);
    // The header is parsed before the plane is resized, so a failed read leaves the old size in
    // place.
    EXPECT_EQ(kp::readTxt_8u(path.c_str(), keep), 0);
    EXPECT_EQ(keep.width, 2);
    EXPECT_EQ(kp::readTxt_32f("/nonexistent-dir/x.txt", g), 0);
    EXPECT_EQ(g.width, 9);
    std::remove(path.c_str());
}

// Headers at the ends of the int range: a record of no rows may be INT_MAX
// wide, whose three values a pixel are no int (they wrapped), and one of no
// columns INT_MAX tall; both read no values. Negative sizes are refused.
TEST(DebugText, HeadersAtTheEndsOfTheIntRange)
{
    const std::string path = tempPath("extreme.txt");
    const struct {
        // The rows that return 0 expect 3 by 2, the size both records start with, which shows that
        // a refused header does not resize them.
        const char* header;
        int result, width, height;
    } rows[] = {{"2147483647 0\n", 1, INT_MAX, 0}, {"0 2147483647\n", 1, 0, INT_MAX}, {"-2147483648 0\n", 0, 3, 2},
                {"-1 1\n", 0, 3, 2},              {"0 0\n", 1, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.header);
        spit(path, r.header);
        kp::ImageC3<u8> image(3, 2);
        Plane<u8> plane(3, 2);
        EXPECT_EQ(kp::readTxt_8u(path.c_str(), image), r.result);
        EXPECT_EQ(kp::readTxt_8u(path.c_str(), plane), r.result);
        EXPECT_EQ(image.width, r.width);
        EXPECT_EQ(image.height, r.height);
        EXPECT_EQ(plane.width, r.width);
        EXPECT_EQ(plane.height, r.height);
    }
    std::remove(path.c_str());
}

}  // namespace
