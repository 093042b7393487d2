// Float YUV planes to 8-bit RGB: adjustments, region, pixel-aspect stretch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "kplib/src/plane_render.h"
#include "platform/zvp_resize_cubic.h"
#include "support/rounding_reference.h"

namespace {

using kp::ImageC3;
using kp::PlaneRenderSettings;
using Plane32f = kp::Plane<float>;
using u8 = std::uint8_t;

// Samples on a quarter grid from below 0 to above 255: every adjustment in
// the tests below is exact in single precision, so the 8-bit planes have one
// right answer (halves included) and only the RGB step needs the tie rule.
Plane32f quarterPlane(int w, int h, std::uint32_t seed)
{
    Plane32f p(w, h);
    std::mt19937 rng(seed);
    // Whole numbers from -40 to 1100 divided by 4 give samples from -10 to 275, so both clamps of
    // the 8-bit step are reached. A sample such as 10.5 is an exact half.
    std::uniform_int_distribution<int> quarters(-40, 1100);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = quarters(rng) / 4.0f;
    return p;
}

// One picture before conversion. quarterPlanes gives the three planes the same size, so a single
// (x, y) addresses the same pixel in each of them.
struct Yuv {
    Plane32f y, u, v;
};
Yuv quarterPlanes(int w, int h, std::uint32_t seed)
{
    // Neighbouring seeds give each plane its own contents, so a renderer that swapped two planes
    // would fail the comparison.
    return Yuv{quarterPlane(w, h, seed), quarterPlane(w, h, seed + 1), quarterPlane(w, h, seed + 2)};
}

// Clamps first and then rounds, with halves going to the even neighbour in the default rounding
// mode: 2.5 gives 2, 3.5 gives 4 and 275 gives 255.
int round8(double v) { return static_cast<int>(std::nearbyint(std::fmin(std::fmax(v, 0.0), 255.0))); }

// out against the formulas in double for the region at (rx, ry).
void expectRendered(const ImageC3<u8>& out, const Yuv& in, const PlaneRenderSettings& s, int rx, int ry)
{
    // A failed ASSERT returns from this helper only, so the calling test carries on after it. The
    // double results rest on planes already rounded to 8 bits, the same two-step path that is
    // expected of the renderer.
    for (int j = 0; j < out.height; ++j)
        for (int i = 0; i < out.width; ++i) {
            const double y = in.y.at(rx + i, ry + j), u = in.u.at(rx + i, ry + j), v = in.v.at(rx + i, ry + j);
            const double y8 = round8(y * s.lumaGain + s.lumaOffset);
            // Only U carries the balance. With a gain of 0.75 and a balance of 1.5 the constant is
            // (1 - 1.125) * 128 = -16, so U = 128 becomes 80 and, once centred, -48.
            const double u8v = round8(u * s.chromaGain + (1.0 - double(s.chromaGain) * s.uBalance) * 128.0) - 128.0;
            // V keeps its neutral point at any gain: 0.75 * 128 + 0.25 * 128 is 128 again, which
            // is 0 once centred.
            const double v8v = round8(v * s.chromaGain + (1.0 - double(s.chromaGain)) * 128.0) - 128.0;
            const u8* px = out.row(j) + 3 * i;
            ASSERT_TRUE(kptest::roundsFrom(px[0], y8 + 1.140 * v8v)) << "R at " << i << "," << j;
            ASSERT_TRUE(kptest::roundsFrom(px[1], y8 - 0.394 * u8v - 0.581 * v8v)) << "G at " << i << "," << j;
            ASSERT_TRUE(kptest::roundsFrom(px[2], y8 + 2.032 * u8v)) << "B at " << i << "," << j;
        }
}

TEST(RenderYUVPlanes, ResetSettingsConvertTheWholePlanes)
{
    PlaneRenderSettings s;
    // The gain, the aspect and the region are moved off their reset values first, so those checks
    // can't pass on the constructor's values alone.
    s.lumaGain = 3;
    s.aspect = 2;
    s.region = {1, 1, 2, 2};
    s.reset();
    EXPECT_EQ(s.lumaOffset, 0.0f);
    EXPECT_EQ(s.lumaGain, 1.0f);
    EXPECT_EQ(s.chromaGain, 1.0f);
    EXPECT_EQ(s.uBalance, 1.0f);
    EXPECT_EQ(s.aspect, 1.0f);
    // A region of width 0 stands for the whole planes, as the 19 x 9 output below confirms.
    EXPECT_EQ(s.region.width, 0);

    const Yuv in = quarterPlanes(19, 9, 1);
    ImageC3<u8> out(3, 3);  // a stale size: replaced by the planes' size
    kp::renderYUVPlanes(s, in.y, in.u, in.v, out);
    ASSERT_EQ(out.width, 19);
    ASSERT_EQ(out.height, 9);
    expectRendered(out, in, s, 0, 0);
}

TEST(RenderYUVPlanes, LumaAndChromaAdjustments)
{
    struct Case {
        float lumaOffset, lumaGain, chromaGain, uBalance;
    };
    // Each row isolates a different part of the formulas. In the third, U = 200 gives 272 and is
    // cut to 255, while U = 32 gives -64 and is cut to 0, so the chroma clamp is tested as well.
    const Case cases[] = {
        {-6.5f, 1.25f, 0.75f, 1.5f},  // every term in play
        {0.0f, 1.0f, 0.0f, 3.0f},     // no chroma: grey whatever the balance
        {0.0f, 1.0f, 2.0f, 1.0f},     // U' = 2U - 128
        {40.0f, 0.5f, 1.0f, 0.5f},    // the balance alone shifts U by 64
    };
    const Yuv in = quarterPlanes(21, 6, 7);
    for (const Case& c : cases) {
        PlaneRenderSettings s;
        s.lumaOffset = c.lumaOffset;
        s.lumaGain = c.lumaGain;
        s.chromaGain = c.chromaGain;
        s.uBalance = c.uBalance;
        ImageC3<u8> out;
        kp::renderYUVPlanes(s, in.y, in.u, in.v, out);
        // The trace has to be in scope before the helper runs, because the helper's own messages
        // name only the channel and the pixel.
        SCOPED_TRACE(::testing::Message() << "gains " << c.lumaGain << " " << c.chromaGain << " balance " << c.uBalance);
        expectRendered(out, in, s, 0, 0);
        // With a chroma gain of 0 both chroma planes become 128, so every colour term is 0 and R,
        // G and B all equal the 8-bit luma. This check doesn't depend on the double formulas.
        if (c.chromaGain == 0.0f)
            for (int j = 0; j < out.height; ++j)
                for (int i = 0; i < out.width; ++i) {
                    const u8* px = out.row(j) + 3 * i;
                    ASSERT_TRUE(px[0] == px[1] && px[1] == px[2]) << "colour at " << i << "," << j;
                }
    }
}

TEST(RenderYUVPlanes, RegionIsReadAtTheSamePlaceInEachPlane)
{
    const Yuv in = quarterPlanes(17, 11, 3);
    PlaneRenderSettings s;
    // The rectangle is x, y, width, height. It ends before column 13 and row 7, inside the 17 x 11
    // planes, and its two origin values differ so that swapping them would show.
    s.region = {3, 2, 10, 5};
    ImageC3<u8> out(10, 5);
    const u8* buffer = out.data;
    kp::renderYUVPlanes(s, in.y, in.u, in.v, out);
    EXPECT_EQ(out.data, buffer);  // already the right size: reused
    ASSERT_EQ(out.width, 10);
    ASSERT_EQ(out.height, 5);
    expectRendered(out, in, s, 3, 2);
}

// The stretch: the unstretched picture resized channel by channel with the
// single-channel cubic resize at the factors of the aspect.
TEST(RenderYUVPlanes, PixelAspectStretchesToSquarePixels)
{
    const Yuv in = quarterPlanes(720, 480, 11);
    // Untouched settings give the picture that the stretched cases are built from. The test
    // therefore checks the stretch alone and takes the colour conversion from the renderer.
    PlaneRenderSettings flat;
    ImageC3<u8> picture;
    kp::renderYUVPlanes(flat, in.y, in.u, in.v, picture);

    struct Case {
        float aspect;
        int width, height;
        double xFactor, yFactor;
        bool resized;
    };
    // An aspect below 1 makes the picture taller and one above 1 makes it wider, so neither
    // shrinks it: 480 / 0.9 = 533.3 gives 533 rows, and 720 * 1.2 gives 864 columns. At 1.00005
    // the width would grow by only 0.036 pixel, and the picture must come back unresized.
    const Case cases[] = {{1.00005f, 720, 480, 1.0, 1.0, false},
                          {0.9f, 720, 533, 1.0, 1.0f / 0.9f, true},
                          {1.2f, 864, 480, 1.2f, 1.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "aspect " << c.aspect);
        PlaneRenderSettings s;
        s.aspect = c.aspect;
        ImageC3<u8> out;
        kp::renderYUVPlanes(s, in.y, in.u, in.v, out);
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        for (int ch = 0; ch < 3; ++ch) {
            std::vector<u8> plane(720 * 480), expected(static_cast<std::size_t>(c.width) * c.height);
            // Takes one channel out of the interleaved picture into tightly packed rows, which is
            // why the resize below is given the plain widths as row steps.
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 720; ++x) plane[y * 720 + x] = picture.row(y)[3 * x + ch];
            if (c.resized)
                ASSERT_TRUE(zvp::resizeCubic_8u(plane.data(), 720, {720, 480}, expected.data(), c.width,
                                                {c.width, c.height}, c.xFactor, c.yFactor));
            else
                expected = plane;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    ASSERT_EQ(out.row(y)[3 * x + ch], expected[static_cast<std::size_t>(y) * c.width + x])
                        << "channel " << ch << " at " << x << "," << y;
        }
    }
}

TEST(RenderYUVPlanes, BadRegionOrAspectIsRefusedWithOutputUntouched)
{
    const Yuv in = quarterPlanes(12, 8, 5);
    // Half as wide as the 12 x 8 Y and V planes, so the whole-plane region doesn't fit into U.
    const Plane32f smallU = quarterPlane(6, 8, 9);
    struct Case {
        const char* what;
        kp::Rect region;
        float aspect;
        // Only the U plane changes between cases; Y and V stay valid, so a refusal comes from the
        // one argument that the case names.
        const Plane32f* u;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // In the first row 4 + 9 = 13 passes the width of 12, and in the second 1 + 8 = 9 passes the
    // height of 8. NaN needs a row of its own because every ordered comparison with it is false,
    // so a plain test for aspect <= 0 would let it through.
    const Case cases[] = {{"region past the right edge", {4, 0, 9, 8}, 1.0f, &in.u},
                          {"region past the bottom", {0, 1, 12, 8}, 1.0f, &in.u},
                          {"negative origin", {-1, 0, 4, 4}, 1.0f, &in.u},
                          {"negative width", {2, 0, -2, 4}, 1.0f, &in.u},
                          {"U plane smaller than the region", {0, 0, 0, 0}, 1.0f, &smallU},
                          {"zero aspect", {0, 0, 0, 0}, 0.0f, &in.u},
                          {"negative aspect", {0, 0, 0, 0}, -1.2f, &in.u},
                          {"infinite aspect", {0, 0, 0, 0}, inf, &in.u},
                          {"NaN aspect", {0, 0, 0, 0}, std::nanf(""), &in.u}};
    for (const Case& c : cases) {
        PlaneRenderSettings s;
        s.region = c.region;
        s.aspect = c.aspect;
        ImageC3<u8> out(2, 2);
        // Two pixels of three samples make six per row. The marker 77 shows whether anything was
        // written before the refusal.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x) out.row(y)[x] = 77;
        const u8* buffer = out.data;
        EXPECT_THROW(kp::renderYUVPlanes(s, in.y, *c.u, in.v, out), std::invalid_argument) << c.what;
        // An ASSERT, because the rows below are worth reading only if the output still holds its
        // own buffer.
        ASSERT_EQ(out.data, buffer) << c.what;
        EXPECT_EQ(out.width, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(out.row(y)[x], 77) << c.what;
    }
}

}  // namespace
