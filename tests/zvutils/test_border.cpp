// Border replication, strip copies, extension and the sequence filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zvutils/zvborder.h"
#include "zvutils/zvseqfilter.h"

namespace {

// Distinct value of channel c of pixel (x, y), small enough for 8-bit images.
int seedValue(int x, int y, int c)
{
    // The result lies in 1 to 250 and is never 0, so the strip tests can use 0 as the mark of a
    // pixel that was not copied. Pixel (2, 1), channel 0 gives 1 + 18 * 3 = 55.
    return 1 + ((y * 16 + x) * 3 + c) % 250;
}

// Writes through roiRow, so only the current region is filled and the seed coordinates count from
// the region's origin, not the image's. The C channels of a pixel lie side by side in the row.
template <class T, int C>
void fillSeed(IMG<T, C>& img)
{
    for (int y = 0; y < img.roiHeight; ++y)
        for (int x = 0; x < img.roiWidth; ++x)
            for (int c = 0; c < C; ++c)
                img.roiRow(y)[x * C + c] = static_cast<T>(seedValue(x, y, c));
}

// The member order is that of the container forms, so a braced list such as {1, 2, 3, 0} reads
// left 1, top 2, right 3, bottom 0.
struct Widths {
    int left, top, right, bottom;
};

// Replication result: pixel (x, y) holds the seed of the nearest inner pixel.
template <class T, int C>
void expectReplicated(IMG<T, C>& img, Widths w)
{
    const int W = img.roiWidth, H = img.roiHeight;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Clamping into the inner columns gives the nearest inner pixel. With W = 9, left 1
            // and right 3 the inner columns are 1 to 5, so x = 0 reads column 1 and x = 8 reads
            // column 5. Left plus right must stay below W, since std::clamp needs its lower bound
            // not to exceed the upper one.
            const int sx = std::clamp(x, w.left, W - w.right - 1);
            // Rows are clamped independently of columns, which makes a corner pixel expect the
            // inner corner and not merely an edge neighbour.
            const int sy = std::clamp(y, w.top, H - w.bottom - 1);
            for (int c = 0; c < C; ++c)
                ASSERT_EQ(img.roiRow(y)[x * C + c], static_cast<T>(seedValue(sx, sy, c)))
                    << "x=" << x << " y=" << y << " c=" << c;
        }
}

TEST(ReplicateBorder, SmallExampleFillsCornersFromInnerCorners)
{
    GIMG<unsigned char> img(4, 4);
    // The values go to the middle 2 x 2 pixels. None of them is 0, so a border pixel that stays at
    // its initial 0 fails the comparison.
    const unsigned char inner[] = {1, 2, 3, 4};
    for (int y = 0; y < 4; ++y)
        std::fill(img.row(y), img.row(y) + 4, 0);
    img.row(1)[1] = inner[0];
    img.row(1)[2] = inner[1];
    img.row(2)[1] = inner[2];
    img.row(2)[2] = inner[3];
    replicateBorder_8u(&img, 1, 1, 1, 1);
    const unsigned char expected[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(img.row(y)[x], expected[y][x]) << x << "," << y;
}

// A 9 x 7 image of Img, seeded, replicated by `replicate` and checked.
template <class Img, class Replicate>
void replicated(const Widths& w, Replicate replicate)
{
    // The size must agree with the literal {9, 7} that the raw calls pass. Seeding covers the
    // border as well, so a border pixel that is not overwritten keeps its own seed, which differs
    // from that of its nearest inner pixel.
    Img img(9, 7);
    fillSeed(img);
    replicate(img);
    expectReplicated(img, w);
}

// Every form, with widths that differ on each side: a routine that mixed up
// its argument order (container: left, top, right, bottom; raw: top, bottom,
// left, right) replicates the wrong sides.
TEST(ReplicateBorder, EveryFormHonoursItsArgumentOrder)
{
    // Each case has zero width on some side and still leaves inner pixels to copy from; the first
    // leaves 9 - 1 - 3 = 5 columns and 7 - 2 - 0 = 5 rows. Its four widths all differ, so swapping
    // two of them changes the expected picture.
    const Widths cases[] = {{1, 2, 3, 0}, {0, 0, 1, 1}, {2, 0, 0, 3}, {3, 1, 0, 2}};
    for (const Widths w : cases) {
        SCOPED_TRACE("left " + std::to_string(w.left) + " top " + std::to_string(w.top) + " right " +
                     std::to_string(w.right) + " bottom " + std::to_string(w.bottom));
        replicated<GIMG<unsigned char>>(w, [&](auto& i) { replicateBorder_8u(&i, w.left, w.top, w.right, w.bottom); });
        replicated<GIMG<short>>(w, [&](auto& i) { replicateBorder_16s(&i, w.left, w.top, w.right, w.bottom); });
        replicated<GIMG<unsigned short>>(
            w, [&](auto& i) { replicateBorder_16u(&i, w.left, w.top, w.right, w.bottom); });
        replicated<GIMG<float>>(w, [&](auto& i) { replicateBorder_32f(&i, w.left, w.top, w.right, w.bottom); });
        replicated<IMG3<float>>(w, [&](auto& i) { replicateBorder_32f_C3(&i, w.left, w.top, w.right, w.bottom); });
        // The raw forms get the region pointer, row step and size instead of the image, and take
        // top and bottom before left and right. The check still receives w in container order.
        replicated<GIMG<unsigned char>>(
            w, [&](auto& i) { replicateBorderRaw_8u(i.roi, i.step, {9, 7}, w.top, w.bottom, w.left, w.right); });
        replicated<IMG3<unsigned char>>(
            w, [&](auto& i) { replicateBorderRaw_8u_C3(i.roi, i.step, {9, 7}, w.top, w.bottom, w.left, w.right); });
        replicated<GIMG<float>>(
            w, [&](auto& i) { replicateBorderRaw_32f(i.roi, i.step, {9, 7}, w.top, w.bottom, w.left, w.right); });
    }
}

TEST(ReplicateBorder, WorksInsideAShiftedRegionOnly)
{
    // The background of 200 cannot be confused with a replicated value: the inner pixels used
    // below are columns 1 to 5 of rows 1 and 2 of the region, whose seeds run from 52 to 112.
    GIMG<unsigned char> img(10, 8);
    for (int y = 0; y < 8; ++y)
        std::fill(img.row(y), img.row(y) + 10, 200);
    img.shiftRoi(2, 3);   // 8 x 5 region at (2, 3)
    fillSeed(img);
    replicateBorder_8u(&img, 1, 1, 2, 2);
    expectReplicated(img, {1, 1, 2, 2});
    img.resetRoi();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            // The region reaches the right and bottom edges of the image, so the pixels outside it
            // are just the two left columns and the three top rows.
            if (x < 2 || y < 3) {
                ASSERT_EQ(img.row(y)[x], 200) << x << "," << y;
            }
        }
}

// ------------------------------------------------------------------ strips ---


template <class T>
void expectStrips(const GIMG<T>& src, const GIMG<T>& dst, int top, int bottom, int left, int right)
{
    // Size and coordinates are those of the destination region, and the source is read at the same
    // position relative to its own region.
    const int W = dst.roiWidth, H = dst.roiHeight;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // A pixel in a corner belongs to two strips but is still copied from the same source
            // position, so overlapping strips need no special case. Pixels in no strip must hold
            // the 0 that zero() put there before the copy.
            const bool inStrip = y < top || y >= H - bottom || x < left || x >= W - right;
            ASSERT_EQ(dst.roiRow(y)[x], inStrip ? src.roiRow(y)[x] : T(0)) << "x=" << x << " y=" << y;
        }
}

// Must run before the copy under test, because expectStrips takes 0 as proof that a pixel was left
// alone.
template <class T>
void zero(GIMG<T>& img)
{
    for (int y = 0; y < img.roiHeight; ++y)
        std::fill(img.roiRow(y), img.roiRow(y) + img.roiWidth, T(0));
}

TEST(BorderStrips, CopyOnlyTheNamedStrips)
{
    struct Case {
        const char* name;
        // Same order as the arguments of copyBorderStrips_32f, unlike Widths, which starts with
        // left and top.
        int top, bottom, left, right;
    };
    // copyBorderStrips_32f takes four separate widths (top, bottom, left, right).
    for (const Case c : {Case{"left only", 0, 0, 3, 0}, Case{"four different", 1, 2, 3, 0},
                         Case{"negative skipped", -1, 1, 0, 2}}) {
        SCOPED_TRACE(c.name);
        GIMG<float> src(8, 6), dst(8, 6);
        fillSeed(src);
        zero(dst);
        copyBorderStrips_32f(&src, &dst, c.top, c.bottom, c.left, c.right);
        // A negative width counts as no strip. The case -1, 1, 0, 2 therefore expects only the
        // last row and the two rightmost columns to be copied.
        expectStrips(src, dst, std::max(c.top, 0), std::max(c.bottom, 0), c.left, c.right);
    }
    // The (x, y) forms: x columns left and right, y rows top and bottom.
    for (auto [x, y] : {std::pair{0, 2}, std::pair{3, 1}, std::pair{1, 0}}) {
        // The pairs cover rows only, both directions, and columns only. For x 3, y 1 the untouched
        // middle of the 8 x 6 image is columns 3 and 4 of rows 1 to 4.
        SCOPED_TRACE("x " + std::to_string(x) + " y " + std::to_string(y));
        {
            GIMG<unsigned char> src(8, 6), dst(8, 6);
            fillSeed(src);
            zero(dst);
            copyBorderStrips_8u(&src, &dst, x, y);
            // expectStrips wants top, bottom, left, right, so the row count y comes first, twice,
            // and then the column count x.
            expectStrips(src, dst, y, y, x, x);
        }
        {
            GIMG<short> src(8, 6), dst(8, 6);
            fillSeed(src);
            zero(dst);
            copyBorderStrips_16s(&src, &dst, x, y);
            expectStrips(src, dst, y, y, x, x);
        }
        {
            GIMG<unsigned short> src(8, 6), dst(8, 6);
            fillSeed(src);
            zero(dst);
            copyBorderStrips_16u(&src, &dst, x, y);
            expectStrips(src, dst, y, y, x, x);
        }
        {
            GIMG<short> src(8, 6), dst(8, 6);
            fillSeed(src);
            zero(dst);
            // The raw form knows no region of its own: pointers, steps and the size {8, 6} must
            // all describe the same area.
            copyBorderStripsRaw_16s(src.roi, src.step, dst.roi, dst.step, {8, 6}, x, y);
            expectStrips(src, dst, y, y, x, x);
        }
    }
}

TEST(BorderStrips, ShiftedRegionNeverWritesPastItsBuffer)
{
    // The destination region is the bottom-right 6 x 5 of an 8 x 8 image: a
    // copy sized from the whole image would run three rows past the buffer.
    GIMG<unsigned char> src(8, 8);
    fillSeed(src);
    auto dst = std::make_unique<GIMG<unsigned char>>(8, 8);
    for (int y = 0; y < 8; ++y)
        std::fill(dst->row(y), dst->row(y) + 8, 0);
    dst->shiftRoi(2, 3);
    copyBorderStrips_8u(&src, dst.get(), 1, 1);
    // The pixel comparisons below stay inside the image and could not notice a write beyond the
    // buffer, hence the separate guard check.
    EXPECT_TRUE(dst->guardIntact());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inStrip = y == 0 || y == 4 || x == 0 || x == 5;
            // The source is not shifted, so region pixel (x, y) of the destination must match
            // pixel (x, y) counted from the source's top left, not the one at (x + 2, y + 3).
            ASSERT_EQ(dst->roiRow(y)[x], inStrip ? src.row(y)[x] : 0) << x << "," << y;
        }
    dst->resetRoi();
    // These rows lie above the region, which starts at row 3, and must keep their initial zeros.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(dst->row(y)[x], 0);

    setBorderStrips_8u(dst.get(), 9, 2, 2);   // whole image again: 8 x 8
    // The shift counts from the origin restored by resetRoi above; without that reset it would add
    // to the earlier shift by (2, 3).
    dst->shiftRoi(5, 5);                       // 3 x 3 region
    setBorderStrips_8u(dst.get(), 7, 4, 4);    // wider than the region: all of it, nothing more
    EXPECT_TRUE(dst->guardIntact());
    dst->resetRoi();
    // Pixel (0, 0) still has the 9 of the first frame. Pixel (4, 4) lies inside that two-pixel
    // frame and just outside the region starting at (5, 5), so neither call may write it.
    EXPECT_EQ(dst->row(0)[0], 9);
    EXPECT_EQ(dst->row(4)[4], 0);
    for (int y = 5; y < 8; ++y)
        for (int x = 5; x < 8; ++x)
            ASSERT_EQ(dst->row(y)[x], 7) << x << "," << y;
    EXPECT_NO_THROW(dst.reset());
}

TEST(BorderStrips, SetWritesTheFrameOnly)
{
    GIMG<unsigned char> img(7, 6);
    zero(img);
    // After the value come the columns, then the rows: 2 on the left and right, 1 at the top and
    // bottom. On 7 x 6 this leaves columns 2 to 4 of rows 1 to 4 at zero.
    setBorderStrips_8u(&img, 255, 2, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool frame = y < 1 || y >= 5 || x < 2 || x >= 5;
            ASSERT_EQ(img.row(y)[x], frame ? 255 : 0) << x << "," << y;
        }
}

// --------------------------------------------------------------- extension ---

TEST(ExtendReplicate, CopiesTheFittingPartAndRepeatsItsLastRowAndColumn)
{
    struct Case {
        // The cases grow both sides, shrink both sides, mix the two in either direction, and keep
        // the size unchanged.
        int sw, sh, dw, dh;
    } cases[] = {{2, 2, 3, 3}, {3, 3, 2, 2}, {2, 3, 4, 2}, {4, 2, 3, 4}, {5, 4, 5, 4}};
    for (const Case c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        GIMG<float> src(c.sw, c.sh), dst(c.dw, c.dh);
        fillSeed(src);
        EXPECT_EQ(extendReplicate_32f(&src, &dst), 1);
        // Each axis is limited on its own. For 2x3 to 4x2, destination columns 2 and 3 repeat
        // source column 1, while source row 2 is not used at all.
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                ASSERT_EQ(dst.row(y)[x], seedValue(std::min(x, c.sw - 1), std::min(y, c.sh - 1), 0))
                    << x << "," << y;
    }
    // The example: 1 2 / 3 4 grows to 1 2 2 / 3 4 4 / 3 4 4.
    GIMG<float> src(2, 2), dst(3, 3);
    src.row(0)[0] = 1, src.row(0)[1] = 2, src.row(1)[0] = 3, src.row(1)[1] = 4;
    extendReplicate_32f(&src, &dst);
    const float expected[3][3] = {{1, 2, 2}, {3, 4, 4}, {3, 4, 4}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(dst.row(y)[x], expected[y][x]);
}

// --------------------------------------------------------- sequence filter ---

TEST(SequenceFilter, FiltersInnerImagesFromUnfilteredNeighbours)
{
    // The weights are symmetric and add up to 1, so a value that is constant or linear in the
    // image index passes through unchanged apart from rounding.
    const float weights[] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    // A quadratic sequence: filtering image i from an already filtered image
    // i-1 or i-2 would change the result (a linear ramp would hide that).
    for (int n : {4, 5, 7}) {
        // Only images with two neighbours on both sides are filtered: none of 4, image 2 of 5, and
        // images 2 to 4 of 7.
        SCOPED_TRACE(n);
        std::vector<std::unique_ptr<GIMG<float>>> owned;
        std::vector<GIMG<float>*> seq;
        // The x and y terms do not depend on k and survive the filter, while k * k becomes k * k +
        // 1.2. At the origin image 2 turns from 4 into 5.2; if image 3 then read 5.2 instead of 4,
        // it would come out as 10.44 instead of 10.2.
        auto value = [](int k, int x, int y) { return static_cast<float>(k * k + 0.25 * x - 0.5 * y); };
        for (int k = 0; k < n; ++k) {
            owned.push_back(std::make_unique<GIMG<float>>(5, 3));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    owned.back()->row(y)[x] = value(k, x, y);
            // The raw pointers stay valid while owned grows, because the vector moves the
            // unique_ptr objects and not the images they point to.
            seq.push_back(owned.back().get());
        }
        EXPECT_EQ(filterSequence5_32f(seq.data(), n, weights), 0);
        for (int k = 0; k < n; ++k)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) {
                    // The filter works in place, so the inputs are recomputed from the formula
                    // here; seq no longer holds them.
                    double expected = value(k, x, y);
                    if (n > 4 && k >= 2 && k <= n - 3) {
                        expected = 0.0;
                        for (int t = 0; t < 5; ++t)
                            expected += static_cast<double>(weights[t]) * value(k - 2 + t, x, y);
                    }
                    ASSERT_NEAR(seq[k]->row(y)[x], expected, 1e-5 * (1 + std::fabs(expected)))
                        << "image " << k << " x=" << x << " y=" << y;
                }
    }
}

TEST(SequenceFilter, ThreeChannelFormPreservesARampPerChannel)
{
    const float weights[] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    std::vector<std::unique_ptr<IMG3<float>>> owned;
    std::vector<IMG3<float>*> seq;
    for (int k = 0; k < 6; ++k) {
        owned.push_back(std::make_unique<IMG3<float>>(4, 2));
        // Twelve floats are four pixels of three channels with slopes 1, 2 and 3 over k. Channel 2
        // of image 2 is 0.2 * 3 + 0.4 * 6 + 0.2 * 9 + 0.1 * 12 = 6, its old value, whereas mixing
        // in another channel would change it.
        for (int y = 0; y < 2; ++y)
            for (int i = 0; i < 12; ++i)
                owned.back()->row(y)[i] = static_cast<float>(k * (1 + i % 3));
        seq.push_back(owned.back().get());
    }
    filterSequence5_32f_C3(seq.data(), 6, weights);
    for (int k = 0; k < 6; ++k)
        for (int y = 0; y < 2; ++y)
            for (int i = 0; i < 12; ++i)
                ASSERT_NEAR(seq[k]->row(y)[i], k * (1 + i % 3), 1e-5) << k << " " << i;
}

// Regions whose history images cannot be had throw 102 before anything is
// filtered: a row of more floats than an int counts (three channels past
// INT_MAX / 3 pixels, one past INT_MAX / 4 bytes). The regions are views of
// a few floats that a filter would overrun.
TEST(SequenceFilter, RegionsTooWideForTheHistoryThrow102)
{
    const float weights[] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    // The first width is 715827883: three channels make 2147483649 floats, two more than INT_MAX,
    // and one channel already needs more than INT_MAX bytes.
    for (const int width : {INT_MAX / 3 + 1, INT_MAX}) {
        SCOPED_TRACE(width);
        std::vector<float> pixels(16, 2.0f);
        std::vector<std::unique_ptr<IMG3<float>>> rgb;
        std::vector<std::unique_ptr<GIMG<float>>> grey;
        std::vector<IMG3<float>*> rgbSeq;
        std::vector<GIMG<float>*> greySeq;
        for (int k = 0; k < 5; ++k) {
            // All the images of both sequences share one buffer of 16 floats, which matches the
            // step of 64 bytes but not the claimed width. The throw must therefore come before any
            // pixel is read or written.
            rgb.push_back(std::make_unique<IMG3<float>>(width, 1, pixels.data(), 64));
            grey.push_back(std::make_unique<GIMG<float>>(width, 1, pixels.data(), 64));
            rgbSeq.push_back(rgb.back().get());
            greySeq.push_back(grey.back().get());
        }
        for (const bool threeChannels : {true, false}) {
            // The error is thrown as a plain int. If nothing is thrown, code stays 0 and the
            // comparison fails.
            int code = 0;
            try {
                threeChannels ? filterSequence5_32f_C3(rgbSeq.data(), 5, weights)
                              : filterSequence5_32f(greySeq.data(), 5, weights);
            } catch (int c) {
                code = c;
            }
            EXPECT_EQ(code, zvcode::kImageAlloc) << (threeChannels ? "three channels" : "one channel");
        }
        EXPECT_EQ(pixels, std::vector<float>(16, 2.0f));
    }
}

} // namespace
