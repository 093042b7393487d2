// Cross and square medians against a brute-force median of the same window.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "platform/zvp_median.h"

namespace {

// Filters random planes and compares the result, sample by sample, with a median found by sorting
// the window around the same source position. Destinations are prefilled with a marker value, and
// positions whose window would cross the plane's edge must still hold it, so a stray write shows
// up as well as a wrong median. The signed, 8-bit and large-window tests share the plane generator
// and the sorting reference below; the unsigned cross and the one-dimensional tests collect their
// own windows. The last two tests cover arguments for which nothing may be written.
constexpr short kUntouched = -12345;

// Seeding the generator from the argument makes the plane repeatable, so a failing position can be
// examined again.
std::vector<short> randomPlane(int w, int h, unsigned seed, int spread)
{
    std::mt19937 rng(seed);
    // Both ends are inclusive: a spread of 0 gives a plane of zeros and 1 gives the values -1, 0
    // and 1. Above 32767 the draws would no longer fit a short.
    std::uniform_int_distribution<int> dist(-spread, spread);
    std::vector<short> p(static_cast<std::size_t>(w) * h);
    for (short& v : p)
        v = static_cast<short>(dist(rng));
    return p;
}

// Gathers the window and sorts it whole. Coordinates are not clamped, so the caller must ask only
// for positions whose window lies inside the plane.
short bruteMedian(const std::vector<short>& p, int w, int x, int y, int radius, bool cross)
{
    std::vector<short> v;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (!cross || dx == 0 || dy == 0)
                v.push_back(p[static_cast<std::size_t>(y + dy) * w + x + dx]);
    std::sort(v.begin(), v.end());
    // The sample count is odd for both shapes, so the middle is a single element: radius 2 gives 9
    // samples for a cross (index 4) and 25 for a square (index 12).
    return v[v.size() / 2];
}

TEST(Median16s, InsetMatchesBruteForceAndBorderStaysUntouched)
{
    const struct {
        bool cross;
        int radius;
    } kinds[] = {{true, 1}, {true, 2}, {false, 1}, {false, 3}, {false, 4}, {false, 5},
                 // Windows no image holds, whose doubled radius leaves the int range.
                 {false, INT_MAX / 2 + 1}, {false, INT_MAX}};
    // Wide value spread and a narrow one (many ties); a size that runs rows
    // in parallel; sizes with an inset of one row or none at all.
    const struct {
        // With radius 5 the 11x11 plane has one inset sample, (5,5). The 4x9 plane has two inset
        // columns at radius 1 and none from radius 2 on.
        int w, h, spread;
    } shapes[] = {{23, 17, 30000}, {23, 17, 3}, {300, 130, 500}, {11, 11, 100}, {4, 9, 100}};
    unsigned seed = 3;
    for (const auto& k : kinds)
        for (const auto& s : shapes) {
            // Advancing the seed gives each pairing of window and shape a plane of its own.
            const std::vector<short> src = randomPlane(s.w, s.h, seed++, s.spread);
            std::vector<short> dst(src.size(), kUntouched);
            const zvp::Size size{s.w, s.h};
            // Steps are in bytes, hence two per sample.
            if (k.cross)
                zvp::medianCross16s(src.data(), s.w * 2, dst.data(), s.w * 2, size, k.radius);
            else
                zvp::medianSquare16s(src.data(), s.w * 2, dst.data(), s.w * 2, size, k.radius);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) {
                    // Subtracting the radius from the size, rather than adding it to x, keeps this
                    // within int even for a radius of INT_MAX. For such a radius the first test
                    // already fails, so the reference is not run.
                    const bool inset = x >= k.radius && x < s.w - k.radius && y >= k.radius && y < s.h - k.radius;
                    const short expected = inset ? bruteMedian(src, s.w, x, y, k.radius, k.cross) : kUntouched;
                    ASSERT_EQ(dst[static_cast<std::size_t>(y) * s.w + x], expected)
                        << (k.cross ? "cross" : "square") << " r" << k.radius << " " << s.w << "x" << s.h << " at ("
                        << x << "," << y << ")";
                }
        }
}

TEST(Median16u, CrossMatchesBruteForceAcrossTheWholeUnsignedRange)
{
    // Values above 32767 must order as unsigned.
    const int w = 31, h = 19;
    std::mt19937 rng(8);
    // Read as signed, 40000 would become -25536 and sort below 0, which would move the median.
    std::uniform_int_distribution<int> dist(0, 65535);
    std::vector<unsigned short> src(std::size_t(w) * h);
    for (unsigned short& v : src)
        v = static_cast<unsigned short>(dist(rng));
    for (int radius = 1; radius <= 2; ++radius) {
        std::vector<unsigned short> dst(src.size(), 7);
        zvp::medianCross16u(src.data(), w * 2, dst.data(), w * 2, zvp::Size{w, h}, radius);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned short expected = 7;
                if (x >= radius && x < w - radius && y >= radius && y < h - radius) {
                    std::vector<unsigned short> v;
                    for (int d = -radius; d <= radius; ++d) {
                        v.push_back(src[std::size_t(y + d) * w + x]);
                        // The centre belongs to both arms and enters once, through the column.
                        // Radius 2 thus gives 5 + 4 = 9 samples; counting it twice would make the
                        // number even and shift the middle.
                        if (d != 0)
                            v.push_back(src[std::size_t(y) * w + x + d]);
                    }
                    std::sort(v.begin(), v.end());
                    expected = v[v.size() / 2];
                }
                ASSERT_EQ(dst[std::size_t(y) * w + x], expected) << "r" << radius << " at " << x << "," << y;
            }
    }
}

TEST(Median8u, SquareAndCrossMatchBruteForce)
{
    const struct {
        bool cross;
        int radius;
    } kinds[] = {{true, 1}, {false, 1}, {false, 2}, {false, 3}};
    for (const auto& k : kinds)
        for (int spread : {127, 2}) {
            const int w = 37, h = 29;
            // The seed depends on the spread alone, so the four windows are tried on the same two
            // planes.
            std::vector<short> wide = randomPlane(w, h, 40u + unsigned(spread), spread);
            std::vector<std::uint8_t> src(wide.size()), dst(wide.size(), 7);
            // Moves the signed values into the byte range: spread 127 becomes 1 to 255, spread 2
            // becomes 126 to 130.
            for (std::size_t i = 0; i < wide.size(); ++i)
                src[i] = static_cast<std::uint8_t>(wide[i] + 128);
            if (k.cross)
                zvp::medianCross8u(src.data(), w, dst.data(), w, zvp::Size{w, h}, k.radius);
            else
                zvp::medianSquare8u(src.data(), w, dst.data(), w, zvp::Size{w, h}, k.radius);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool inset = x >= k.radius && x < w - k.radius && y >= k.radius && y < h - k.radius;
                    // Adding a constant keeps the order, so the median of the bytes is the median
                    // of the signed plane plus 128, and the signed reference can be reused.
                    const int expected = inset ? bruteMedian(wide, w, x, y, k.radius, k.cross) + 128 : 7;
                    ASSERT_EQ(dst[static_cast<std::size_t>(y) * w + x], expected) << x << "," << y;
                }
        }
}

TEST(Median1D, ColumnAndRowOverARegion)
{
    const int w = 19, h = 15;
    const std::vector<short> src = randomPlane(w, h, 91, 1000);
    for (int length : {3, 5})
        for (bool vertical : {true, false}) {
            std::vector<short> dst(src.size(), kUntouched);
            const int m = length / 2;
            // The region starts at (m, m) so the window stays inside the plane.
            const zvp::Size region{w - 2 * m, h - 2 * m};
            // The pointers address the region's first sample, while the filter reads up to m
            // samples before and after it. For length 5, m is 2 and the start is offset 2 * 19 + 2
            // = 40.
            const short* s0 = src.data() + m * w + m;
            short* d0 = dst.data() + m * w + m;
            if (vertical)
                zvp::medianColumn16s(s0, w * 2, d0, w * 2, region, length);
            else
                zvp::medianRow16s(s0, w * 2, d0, w * 2, region, length);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    short expected = kUntouched;
                    // The region is inset on all four sides for both directions, although a column
                    // needs no margin left or right. Samples outside it must keep the marker even
                    // where a window would fit.
                    if (x >= m && x < w - m && y >= m && y < h - m) {
                        std::vector<short> v;
                        for (int i = -m; i <= m; ++i)
                            v.push_back(vertical ? src[(y + i) * w + x] : src[y * w + x + i]);
                        std::sort(v.begin(), v.end());
                        // The window holds 2m + 1 samples, so index m is its middle.
                        expected = v[m];
                    }
                    ASSERT_EQ(dst[y * w + x], expected) << length << (vertical ? " column " : " row ") << x << ","
                                                        << y;
                }
        }
}

// Windows of more samples than a 16-bit count holds: on a flat or two-valued
// image one histogram bin takes most of a window of 66,049 samples and more.
TEST(MedianSquare, WindowsPastSixteenBitCountsMatchBruteForce)
{
    // Sizes are barely larger than the windows, since the reference sorts a whole window per inset
    // sample: radius 128 on 259x258 leaves 3 x 2 positions, each with 257 * 257 = 66049 samples.
    const struct {
        bool eightBit;
        int radius, w, h, spread;
    } rows[] = {
        {false, 128, 259, 258, 0}, {false, 130, 263, 262, 1},
        {true, 128, 258, 258, 0},  {true, 129, 261, 260, 1},
    };
    for (const auto& r : rows) {
        const std::vector<short> wide = randomPlane(r.w, r.h, 77, r.spread);
        std::vector<short> got(wide.size(), kUntouched);
        if (r.eightBit) {
            std::vector<std::uint8_t> src(wide.size()), dst(wide.size(), 7);
            for (std::size_t i = 0; i < wide.size(); ++i)
                src[i] = static_cast<std::uint8_t>(wide[i] + 128);
            zvp::medianSquare8u(src.data(), r.w, dst.data(), r.w, zvp::Size{r.w, r.h}, r.radius);
            // Turns the byte filler back into the marker so that both depths share the check
            // below. The sources lie between 127 and 129, so no median can be mistaken for the
            // filler 7.
            for (std::size_t i = 0; i < dst.size(); ++i)
                got[i] = dst[i] == 7 ? kUntouched : static_cast<short>(dst[i] - 128);
        } else {
            zvp::medianSquare16s(wide.data(), r.w * 2, got.data(), r.w * 2, zvp::Size{r.w, r.h}, r.radius);
        }
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                const bool inset = x >= r.radius && x < r.w - r.radius && y >= r.radius && y < r.h - r.radius;
                const short expected = inset ? bruteMedian(wide, r.w, x, y, r.radius, false) : kUntouched;
                ASSERT_EQ(got[static_cast<std::size_t>(y) * r.w + x], expected)
                    << (r.eightBit ? "8u" : "16s") << " r" << r.radius << " at (" << x << "," << y << ")";
            }
    }
}

// A radius past the largest leaves dst alone even where the image holds its
// window. The rows of this 65,537-square image all alias one row (step 0).
TEST(MedianSquare, RadiusPastTheLargestWritesNothing)
{
    // The side is exactly one window of the refused radius, which leaves a single inset sample.
    // The size alone would therefore allow a write, and only the radius limit prevents it.
    const int side = 2 * (zvp::kMaxSquareMedianRadius + 1) + 1;
    const zvp::Size size{side, side};
    const std::vector<short> src16(static_cast<std::size_t>(side), 3);
    std::vector<short> dst16(src16.size(), kUntouched);
    // A step of 0 lets one row of storage stand for the whole image. A median of this flat source
    // would be 3, which differs from the marker.
    zvp::medianSquare16s(src16.data(), 0, dst16.data(), 0, size, zvp::kMaxSquareMedianRadius + 1);
    EXPECT_EQ(std::count(dst16.begin(), dst16.end(), kUntouched), side);
    const std::vector<std::uint8_t> src8(static_cast<std::size_t>(side), 3);
    std::vector<std::uint8_t> dst8(src8.size(), 7);
    zvp::medianSquare8u(src8.data(), 0, dst8.data(), 0, size, zvp::kMaxSquareMedianRadius + 1);
    EXPECT_EQ(std::count(dst8.begin(), dst8.end(), 7), side);
}

// Sizes without an inset, at the ends of the int range, leave dst alone.
TEST(Median, SizesWithoutAnInsetWriteNothing)
{
    // Subtracting a doubled radius from INT_MIN would overflow an int, and a huge extent paired
    // with 0 still has no samples.
    const zvp::Size sizes[] = {{INT_MIN, 5}, {5, INT_MIN}, {-1, -1}, {0, 9}, {9, 0}, {INT_MAX, 0}, {0, INT_MAX}};
    const std::vector<short> src16(64, 3);
    const std::vector<std::uint8_t> src8(64, 3);
    for (const zvp::Size size : sizes)
        for (const int radius : {1, 2}) {
            std::vector<short> dst16(64, kUntouched);
            std::vector<unsigned short> dst16u(64, 7);
            std::vector<std::uint8_t> dst8(64, 7);
            // Reading short objects through the corresponding unsigned type is allowed by the
            // aliasing rules, and the value 3 is the same in both.
            const auto* src16u = reinterpret_cast<const unsigned short*>(src16.data());
            zvp::medianCross16s(src16.data(), 16, dst16.data(), 16, size, radius);
            zvp::medianSquare16s(src16.data(), 16, dst16.data(), 16, size, radius);
            zvp::medianCross16u(src16u, 16, dst16u.data(), 16, size, radius);
            zvp::medianCross8u(src8.data(), 8, dst8.data(), 8, size, radius);
            zvp::medianSquare8u(src8.data(), 8, dst8.data(), 8, size, radius);
            EXPECT_EQ(std::count(dst16.begin(), dst16.end(), kUntouched), 64) << size.width << "x" << size.height;
            EXPECT_EQ(std::count(dst16u.begin(), dst16u.end(), 7), 64) << size.width << "x" << size.height;
            EXPECT_EQ(std::count(dst8.begin(), dst8.end(), 7), 64) << size.width << "x" << size.height;
        }
}

}  // namespace
