/*
 * Tests the 8-bit mask blend, smoothing and border functions first on small images with
 * hand-computed results, then the blend and the smoothing on random images against slow reference
 * versions. The functions under test work in place: the blend writes its result over the second
 * image, the other two over their only one. Expected values are therefore taken before the call,
 * by a snapshot or by running the reference on the untouched input. The random generators have
 * fixed seeds, so a failure repeats with the same pixels.
 */
#include "zvmasklib/maskblend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <random>
#include <vector>

namespace {

// Copies only the region of interest, which is the whole image unless a test moves it. The copy
// stays valid as a snapshot after the image is overwritten, and as ints the pixels print as
// numbers when a comparison fails.
std::vector<std::vector<int>> rowsOf(const GIMG<unsigned char>& img)
{
    std::vector<std::vector<int>> out;
    for (int y = 0; y < img.roiHeight; ++y) out.emplace_back(img.roiRow(y), img.roiRow(y) + img.roiWidth);
    return out;
}

// Goes by the full width and height, not the region, so pixels outside a region get a known value
// too.
void fill(GIMG<unsigned char>& img, int v)
{
    for (int y = 0; y < img.height; ++y) std::fill_n(img.row(y), img.width, static_cast<unsigned char>(v));
}

TEST(FeatherBlend, ZeroFrameCopiesTheFirstImage)
{
    std::mt19937 rng(3);
    GIMG<unsigned char> first(13, 7), second(13, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) first.row(y)[x] = rng() & 255, second.row(y)[x] = rng() & 255;
    // With frame 0 no ramp is built and the first image has weight 255 everywhere, so the result
    // must be exact, with no rounding loss.
    EXPECT_EQ(featherBlend_8u(first.roi, first.step, second.roi, second.step, 13, 7, 0), 1);
    EXPECT_EQ(rowsOf(second), rowsOf(first));
}

TEST(FeatherBlend, RampsFadeRowsThenColumns)
{
    // first 255 over second 0 shows the ramp itself.
    GIMG<unsigned char> first(10, 10), second(10, 10);
    fill(first, 255);
    fill(second, 0);
    featherBlend_8u(first.roi, first.step, second.roi, second.step, 10, 10, 2);
    // Rows fade by 255 * 1 / 3 = 85 and 255 * 2 / 3 = 170, columns by factors 85 and 170 out of
    // 256. Each product is cut, not rounded: 85 * 85 >> 8 = 28, 170 * 170 >> 8 = 112, and 255 * 85
    // >> 8 = 84 rather than 85.
    const std::vector<int> r85 = {28, 56, 85, 85, 85, 85, 85, 85, 56, 28};
    const std::vector<int> r170 = {56, 112, 170, 170, 170, 170, 170, 170, 112, 56};
    const std::vector<int> r255 = {84, 169, 255, 255, 255, 255, 255, 255, 169, 84};
    EXPECT_EQ(rowsOf(second), (std::vector<std::vector<int>>{r85, r170, r255, r255, r255, r255, r255, r255, r170, r85}));

    // The weights blend both images: (200 * 85 + 100 * 170) / 255 = 133.3, (200 * 28 + 100 * 227) / 255 = 110.98.
    fill(first, 200);
    // The previous blend left its result in second, so it has to be filled again.
    fill(second, 100);
    featherBlend_8u(first.roi, first.step, second.roi, second.step, 10, 10, 2);
    EXPECT_EQ(second.row(0)[4], 133);
    EXPECT_EQ(second.row(0)[0], 111);
    EXPECT_EQ(second.row(5)[5], 200);
}

TEST(FeatherBlend, WideFrameIsLimitedToHalfTheImage)
{
    GIMG<unsigned char> first(10, 6), second(10, 6);
    fill(first, 255);
    fill(second, 0);
    featherBlend_8u(first.roi, first.step, second.roi, second.step, 10, 6, 100);
    // rows: n = 2 -> 85, 170, 255, 255, 170, 85; columns: m = 4, factors 51, 102, 153, 204
    EXPECT_EQ(rowsOf(second)[2], (std::vector<int>{50, 101, 152, 203, 255, 255, 203, 152, 101, 50}));
    // The column factors act on the row's own 85: 85 * 51 >> 8 = 16 up to 85 * 204 >> 8 = 67. The
    // two middle columns are outside both ramps and keep 85.
    EXPECT_EQ(rowsOf(second)[0], (std::vector<int>{16, 33, 50, 67, 85, 85, 67, 50, 33, 16}));
}

// A vertical line of 255 at column 5 survives both medians; the 5x5 Gaussian
// (column weights 30, 128, 255, 128, 30 of 571) spreads it to 13, 57, 114.
// An isolated bright pixel is removed by the median.
TEST(SmoothMask, MedianThenGaussianInsideTheKeptFrame)
{
    // The frame is the median's reach (1 in mode 0, 2 in mode 1) plus the 2 pixels the Gaussian
    // reads on each side.
    struct Case { int mode, frame; };
    for (const Case c : {Case{0, 3}, Case{1, 4}}) {
        GIMG<unsigned char> img(11, 11);
        fill(img, 0);
        for (int y = 0; y < 11; ++y) img.row(y)[5] = 255;
        // On the line, the cross median sees 3 of 5 pixels at 255, or 5 of 9 in mode 1, so the
        // line stays. This pixel has only itself, or itself and the line in mode 1, which is 2 of
        // 9, so it goes.
        img.row(5)[7] = 255;
        const auto before = rowsOf(img);

        EXPECT_EQ(smoothMask_8u(img.roi, img.step, 11, 11, c.mode), 1);
        // 255 * 30 / 571 = 13.4, 255 * 128 / 571 = 57.2 and 255 * 255 / 571 = 113.9. One row
        // serves all the smoothed rows because the line is vertical.
        const std::vector<int> spread = {0, 0, 0, 13, 57, 114, 57, 13, 0, 0, 0};
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                const bool frame = x < c.frame || y < c.frame || x >= 11 - c.frame || y >= 11 - c.frame;
                EXPECT_EQ(img.row(y)[x], frame ? before[y][x] : spread[x])
                    << "mode " << c.mode << " at " << x << "," << y;
            }
    }
}

TEST(SmoothMask, OtherModesAndTooSmallImagesChangeNothing)
{
    struct Case { int mode, size; };
    // Sizes 6 and 8 are exactly twice the frames of 3 and 4, the largest squares with no pixel
    // left to smooth. The call still returns 1, as it does for an unknown mode.
    for (const Case c : {Case{2, 11}, Case{-1, 11}, Case{0, 6}, Case{1, 8}}) {
        GIMG<unsigned char> img(c.size, c.size);
        std::mt19937 rng(c.size);
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x) img.row(y)[x] = rng() & 255;
        const auto before = rowsOf(img);
        EXPECT_EQ(smoothMask_8u(img.roi, img.step, c.size, c.size, c.mode), 1);
        EXPECT_EQ(rowsOf(img), before) << "mode " << c.mode << " size " << c.size;
    }
}

TEST(SetBorder, FillsStripsOfTheRegionOnly)
{
    // want holds the 4 rows of 6 region pixels, 1 where 255 is expected. Strips may overlap, a
    // negative width paints nothing, and a width past the region stops at its edge.
    struct Case { int left, right, top, bottom; std::vector<std::vector<int>> want; };
    const Case cases[] = {
        {2, 0, 0, 0, {{1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}}},
        {0, 1, 1, 2, {{1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}}},
        {-3, 0, 0, -1, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {100, 0, 0, 0, {{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}}},
    };
    for (const Case& c : cases) {
        // An 8 x 6 image whose region is the inner 6 x 4.
        GIMG<unsigned char> img(8, 6);
        fill(img, 0);
        // The shift moves the region's origin to (1, 1) and the decrements take a column and a row
        // off the far side. That leaves a one-pixel ring of image around the region, which must
        // stay 0.
        img.shiftRoi(1, 1);
        img.roiWidth -= 1;
        img.roiHeight -= 1;
        setBorder255_8u(&img, c.left, c.right, c.top, c.bottom);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 1 && x <= 6 && y >= 1 && y <= 4;
                // inside is tested first because ring pixels would index want out of bounds.
                const int want = inside && c.want[y - 1][x - 1] ? 255 : 0;
                EXPECT_EQ(img.row(y)[x], want) << "at " << x << "," << y;
            }
    }
}

}  // namespace

namespace {

// The blend from its definition: row ramp, then the column ramp scaled by
// 256 (j + 1) / (m + 1) >> 8, then (first * ramp + second * (255 - ramp))
// times 1/255 in single precision, rounded to nearest with halves to even.
std::vector<std::vector<int>> referenceBlend(const GIMG<unsigned char>& first, const GIMG<unsigned char>& second,
                                             int w, int h, int f)
{
    std::vector<std::vector<int>> ramp(h, std::vector<int>(w, 255));
    // Doubling in long long keeps INT_MAX from wrapping to a negative number. A negative frame
    // passes through as a negative n, and the loop below then does nothing.
    const int n = 2 * static_cast<long long>(f) < h - 2 ? f : (h - 2) / 2;
    for (int i = 0; i < n; ++i)
        for (int x = 0; x < w; ++x) ramp[i][x] = ramp[h - 1 - i][x] = int(255 * (i + 1LL) / (n + 1));
    // For 16777220 columns m is 8388609, and 256 * 8388609 = 2147483904 no longer fits an int,
    // hence the 1LL below.
    const int m = 2 * static_cast<long long>(f) < w - 2 ? f : (w - 2) / 2;
    // Runs after the row ramp because it scales those values. The right side is set from the left
    // one, which works because each row is still uniform at this point.
    for (int y = 0; y < h; ++y)
        for (int j = 0; j < m; ++j)
            ramp[y][j] = ramp[y][w - 1 - j] = (ramp[y][j] * int(256 * (j + 1LL) / (m + 1))) >> 8;
    std::vector<std::vector<int>> out(h, std::vector<int>(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The weights add up to 255, so the sum is at most 255 * 255 = 65025, which a float
            // holds exactly.
            const float sum = float(first.row(y)[x] * ramp[y][x] + second.row(y)[x] * (255 - ramp[y][x]));
            out[y][x] = int(std::nearbyint(sum * 0.003921569f));
        }
    return out;
}

TEST(FeatherBlend, RandomImagesAndFramesMatchTheDefinition)
{
    std::mt19937 rng(11);
    struct Case { int w, h, f; };
    // In the 3 x 3 case 2 * 1 is not below 3 - 2, and (3 - 2) / 2 is 0, so there is no ramp and
    // the first image is copied.
    for (const Case c : {Case{10, 10, 2}, Case{17, 9, 3}, Case{6, 23, 1}, Case{31, 12, 40}, Case{3, 3, 1},
                         Case{40, 33, 7},
                         // Frames of any int: none, or half the image once doubled past the int range.
                         Case{10, 6, 0}, Case{10, 6, -1}, Case{10, 6, INT_MIN}, Case{10, 6, INT_MAX},
                         Case{9, 7, INT_MAX / 2 + 1}, Case{1, 1, INT_MAX}, Case{2, 5, INT_MAX},
                         // Column ramps past 2^23 columns: 256 (j + 1) passes INT_MAX.
                         Case{16777220, 1, INT_MAX}}) {
        GIMG<unsigned char> first(c.w, c.h), second(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) first.row(y)[x] = rng() & 255, second.row(y)[x] = rng() & 255;
        const auto want = referenceBlend(first, second, c.w, c.h, c.f);
        EXPECT_EQ(featherBlend_8u(first.roi, first.step, second.roi, second.step, c.w, c.h, c.f), 1);
        EXPECT_EQ(rowsOf(second), want) << c.w << " x " << c.h << " frame " << c.f;
    }
}

}  // namespace

namespace {

// Cross median (centre and `reach` pixels up, down, left, right), then the
// 5x5 Gaussian with weights 2 7 12 7 2 / 7 31 52 31 7 / 12 52 127 52 12 (sum
// 571) rounded to nearest, written `reach + 2` pixels in from every edge.
std::vector<std::vector<int>> referenceSmooth(const std::vector<std::vector<int>>& in, int reach)
{
    const int h = int(in.size()), w = int(in[0].size());
    // Both start as copies, so pixels the loops skip keep their input value. The median reads in
    // and writes med, so no result feeds into a later median.
    std::vector<std::vector<int>> med = in, out = in;
    for (int y = reach; y < h - reach; ++y)
        for (int x = reach; x < w - reach; ++x) {
            std::vector<int> v{in[y][x]};
            for (int d = 1; d <= reach; ++d) {
                v.push_back(in[y - d][x]), v.push_back(in[y + d][x]);
                v.push_back(in[y][x - d]), v.push_back(in[y][x + d]);
            }
            // v has 4 * reach + 1 entries, 5 or 9, so the middle one is a true median.
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            med[y][x] = v[v.size() / 2];
        }
    const int k[5] = {2, 7, 12, 7, 2}, mid[5] = {7, 31, 52, 31, 7}, centre[5] = {12, 52, 127, 52, 12};
    const int* rows[5] = {k, mid, centre, mid, k};
    // At this inset the Gaussian reads only pixels the median has already processed.
    const int inset = reach + 2;
    for (int y = inset; y < h - inset; ++y)
        for (int x = inset; x < w - inset; ++x) {
            int sum = 0;
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) sum += rows[i][j] * med[y + i - 2][x + j - 2];
            // 571 is odd, so the quotient can't end in exactly one half and the rule for halves
            // doesn't matter.
            out[y][x] = int(std::lround(sum / 571.0));
        }
    return out;
}

TEST(SmoothMask, RandomMasksMatchMedianThenGaussian)
{
    std::mt19937 rng(5);
    // The 9 x 9 mask is the tight case: mode 1 smooths only its centre pixel, mode 0 the inner 3 x
    // 3.
    for (int mode : {0, 1})
        for (auto [w, h] : {std::pair{9, 9}, std::pair{16, 11}, std::pair{23, 30}}) {
            GIMG<unsigned char> img(w, h);
            // Few levels, so medians and plateaus both occur.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) img.row(y)[x] = static_cast<unsigned char>((rng() % 4) * 85);
            const auto want = referenceSmooth(rowsOf(img), mode == 0 ? 1 : 2);
            EXPECT_EQ(smoothMask_8u(img.roi, img.step, w, h, mode), 1);
            EXPECT_EQ(rowsOf(img), want) << "mode " << mode << " " << w << " x " << h;
        }
}

}  // namespace
