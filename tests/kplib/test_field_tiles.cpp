// Nine-field deinterlacing through the tile front ends: the field model,
// static scenes (weave), a moving edge without combing, tile coverage and
// refusals; the single-plane kernel's line-average and refusal paths.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kplib/src/field_model.h"
#include "kplib/src/field_tiles.h"
#include "kplib/src/sr_difuse9_y.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::Plane;
using U8 = std::uint8_t;

constexpr int kW = 160, kH = 120;

TEST(FieldModel, WindowsFollowTheFieldOrder)
{
    struct Case {
        bool even, tff;
        int frames[9], offsets[9];
    };
    // Fields t, t-1 .. t-4, t+1 .. t+4 as (frame, row offset).
    const Case cases[] = {
        {true, true, {2, 1, 1, 0, 0, 2, 3, 3, 4}, {0, 1, 0, 1, 0, 1, 0, 1, 0}},
        {true, false, {2, 2, 1, 1, 0, 3, 3, 4, 4}, {0, 1, 0, 1, 0, 1, 0, 1, 0}},
        {false, true, {2, 2, 1, 1, 0, 3, 3, 4, 4}, {1, 2, 1, 2, 1, 2, 1, 2, 1}},
        {false, false, {2, 1, 1, 0, 0, 2, 3, 3, 4}, {1, 2, 1, 2, 1, 2, 1, 2, 1}},
    };
    for (const Case& c : cases) {
        const kp::FieldWindow w = kp::fieldWindow(c.even, c.tff);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(w.field[i].frame, c.frames[i]) << c.even << c.tff << " field " << i;
            EXPECT_EQ(w.field[i].offset, c.offsets[i]) << c.even << c.tff << " field " << i;
        }
    }
}

TEST(FieldModel, ColourConversionsRoundDownAfterTheirOffsets)
{
    U8 y, cb, cr;
    kp::fieldcolour::toYCbCr(255, 255, 255, y, cb, cr);
    EXPECT_EQ(y, 235);
    EXPECT_EQ(cb, 128);
    EXPECT_EQ(cr, 128);
    kp::fieldcolour::toYCbCr(0, 0, 0, y, cb, cr);
    EXPECT_EQ(y, 16);
    // (1053 * 10 + 2064 * 20 + 401 * 30 + 2048) >> 12 = 16 (66,938 / 4096 = 16.3), + 16.
    EXPECT_EQ(kp::fieldcolour::luma(10, 20, 30), 32);
    U8 r, g, b;
    // 76284 * 219 / 65536 = 254.9: the shift rounds white down to 254.
    kp::fieldcolour::toRGB(235, 128, 128, r, g, b);
    EXPECT_EQ(r, 254);
    EXPECT_EQ(g, 254);
    EXPECT_EQ(b, 254);
    kp::fieldcolour::toRGB(16, 240, 16, r, g, b);  // outside the gamut: red clamped to 0
    EXPECT_EQ(b, 225);                             // 132186 * 112 / 65536 = 225.9
    EXPECT_EQ(r, 0);
}

// A scene with detail in every direction, smooth enough to interpolate.
double scene(double x, double y)
{
    return 128 + 50 * std::sin(0.21 * x + 0.13 * y) + 35 * std::cos(0.17 * x - 0.29 * y + 0.7) +
           20 * std::sin(0.41 * x + 0.37 * y);
}

// Four-byte RGBA frames (red at byte 0) of the scene at time t; the alpha
// byte carries a marker that must survive.
struct RgbaFrame {
    std::vector<U8> px = std::vector<U8>(std::size_t(kW) * kH * 4);
    U8* row(int y) { return px.data() + std::size_t(y) * kW * 4; }
    const U8* row(int y) const { return px.data() + std::size_t(y) * kW * 4; }
};

RgbaFrame render(double t, double vx, double vy, bool grey = false)
{
    RgbaFrame f;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double v = scene(x - vx * t, y - vy * t);
            U8* p = f.row(y) + 4 * x;
            p[0] = U8(std::lround(std::clamp(v, 0.0, 255.0)));
            p[1] = grey ? p[0] : U8(std::lround(std::clamp(0.8 * v + 20, 0.0, 255.0)));
            p[2] = grey ? p[0] : U8(std::lround(std::clamp(255 - v, 0.0, 255.0)));
            p[3] = 77;
        }
    return f;
}

// Interlaced frame t: even rows at time t, odd rows at t + 0.5.
RgbaFrame interlace(double t, double vx, double vy)
{
    RgbaFrame a = render(t, vx, vy), b = render(t + 0.5, vx, vy);
    for (int y = 1; y < kH; y += 2)
        std::copy(b.row(y), b.row(y) + kW * 4, a.row(y));
    return a;
}

// Deinterlaces frame 2 of the window into `out` over tiles of tw x th.
int deinterlace(const std::vector<RgbaFrame>& window, RgbaFrame& out, int tw, int th, int firstTileY = 0,
                float sigma = 6.0f, float balance = 0.62f)
{
    const U8* frames[5];
    int strides[5];
    for (int i = 0; i < 5; ++i) {
        frames[i] = window[i].px.data();
        strides[i] = kW * 4;
    }
    int rc = 1;
    std::vector<int> rows = {0};
    if (firstTileY > 0) rows.push_back(firstTileY);
    for (int y = firstTileY > 0 ? firstTileY + th : th; y < kH; y += th) rows.push_back(y);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int h = (r + 1 < rows.size() ? rows[r + 1] : kH) - rows[r];
        for (int x = 0; x < kW; x += tw)
            rc &= kp::deinterlaceTileARGB(frames, strides, 5, out.px.data(), kW * 4, kW, kH, x, rows[r], tw, h, 1, 1,
                                          2, 0, sigma, 0.05f, balance, 0);
    }
    return rc;
}

double psnrRgb(const RgbaFrame& a, const RgbaFrame& b, bool oddRowsOnly)
{
    double se = 0;
    long n = 0;
    for (int y = 8; y < kH - 8; ++y) {
        if (oddRowsOnly && y % 2 == 0) continue;
        for (int x = 8; x < kW - 8; ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const double d = double(a.row(y)[4 * x + c]) - b.row(y)[4 * x + c];
                se += d * d;
            }
    }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

TEST(DeinterlaceTileARGB, StaticSceneComesBackAsTheProgressiveFrame)
{
    // Every field of a still scene is the frame's own rows, so the missing
    // lines are found exactly in the neighbouring fields. A grey scene keeps
    // chroma at 128, so each output pixel is its own luma converted back.
    // The frame's last row is a missing line with no current row below it
    // (the border repeats the one above), so there the spatial candidate
    // competes with the exact one.
    const RgbaFrame still = render(0, 0, 0, true);
    const std::vector<RgbaFrame> window(5, still);
    RgbaFrame out;
    EXPECT_EQ(deinterlace(window, out, 96, 64), 1);
    for (int y = 0; y + 1 < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const U8* p = still.row(y) + 4 * x;
            U8 rgb[3];
            kp::fieldcolour::toRGB(kp::fieldcolour::luma(p[0], p[1], p[2]), 128, 128, rgb[0], rgb[1], rgb[2]);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(out.row(y)[4 * x + c], rgb[c]) << x << "," << y;
        }
}

TEST(DeinterlaceTileARGB, MovingSceneHasNoCombing)
{
    // The scene moves (1.1, 0.65) px between fields; weaving combs it.
    const double vx = 2.2, vy = 1.3;
    std::vector<RgbaFrame> window;
    for (int i = 0; i < 5; ++i) window.push_back(interlace(i, vx, vy));
    const RgbaFrame truth = render(2, vx, vy);
    RgbaFrame out;
    deinterlace(window, out, 96, 64);
    const double weave = psnrRgb(window[2], truth, true), made = psnrRgb(out, truth, true);
    EXPECT_GT(made, weave + 8.0) << "weave " << weave << " dB, deinterlaced " << made << " dB";
    EXPECT_GT(made, 36.0);
}

TEST(DeinterlaceTileARGB, TilesWriteEveryRowOnceAndLeaveTheFourthByte)
{
    std::vector<RgbaFrame> window;
    for (int i = 0; i < 5; ++i) window.push_back(interlace(i, 1.0, 0.5));
    // Tiles starting at an odd row, and a last tile ending on the frame's last row.
    for (const int firstTileY : {0, 37}) {
        RgbaFrame out;
        for (std::size_t i = 0; i < out.px.size(); ++i) out.px[i] = (i % 4 == 3) ? 201 : 0;
        RgbaFrame ref;
        deinterlace(window, ref, 64, 40, firstTileY);
        // Write the same frame again on top of a different fill: any row
        // missed keeps the fill and shows up as a difference.
        for (std::size_t i = 0; i < out.px.size(); ++i) out.px[i] = (i % 4 == 3) ? 201 : 255;
        deinterlace(window, out, 64, 40, firstTileY);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                ASSERT_EQ(out.row(y)[4 * x + 3], 201) << "fourth byte touched at " << x << "," << y;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(out.row(y)[4 * x + c], ref.row(y)[4 * x + c]) << "row " << y << " not written";
            }
        const RgbaFrame truth = render(2, 1.0, 0.5);
        EXPECT_GT(psnrRgb(out, truth, true), 36.0) << "tiles from row " << firstTileY;
    }
}

TEST(DeinterlaceTileARGB, MissingFramesAreRefused)
{
    const RgbaFrame still = render(0, 0, 0);
    const U8* frames[5] = {still.px.data(), still.px.data(), nullptr, still.px.data(), still.px.data()};
    const int strides[5] = {kW * 4, kW * 4, kW * 4, kW * 4, kW * 4};
    RgbaFrame out;
    EXPECT_EQ(kp::deinterlaceTileARGB(frames, strides, 5, out.px.data(), kW * 4, kW, kH, 0, 0, kW, kH, 1, 1, 2, 0, 6,
                                      0.05f, 0.62f, 0),
              0);
    for (U8 v : out.px) ASSERT_EQ(v, 0);
    // R, G, B must be bytes of the pixel: another redByte is refused.
    const U8* all[5] = {still.px.data(), still.px.data(), still.px.data(), still.px.data(), still.px.data()};
    for (int redByte : {-1, 2, 3, INT_MIN, INT_MAX}) {
        EXPECT_EQ(kp::deinterlaceTileARGB(all, strides, 5, out.px.data(), kW * 4, kW, kH, 0, 0, 32, 16, 1, 1, 2, 0, 6,
                                          0.05f, 0.62f, redByte),
                  0)
            << redByte;
        for (U8 v : out.px) ASSERT_EQ(v, 0);
    }

    Plane<U8> p(kW, kH), o(kW, kH);
    const Plane<U8>* planes[5] = {&p, &p, &p, &p, nullptr};
    EXPECT_EQ(kp::deinterlaceTile_8u(planes, 5, o, 0, 0, kW, kH, 1, 1, 2, 6, 0.05f, 0.62f), 0);
    EXPECT_EQ(kp::deinterlaceTile_8u(planes, 4, o, 0, 0, kW, kH, 1, 1, 2, 6, 0.05f, 0.62f), 0);
}

// Tiles at the ends of the int range. Rows 0 bytes apart stand for a frame
// of INT_MAX rows: a still grey row, whose tile near the bottom (its planes
// reaching past the int range) comes back as that row, written into one
// output row. A tile of INT_MAX columns has planes no int can size: it
// fails as an allocation, before anything is read or written.
TEST(DeinterlaceTileARGB, TilesAtTheEndsOfTheIntRange)
{
    const RgbaFrame still = render(0, 0, 0, true);
    const U8* row = still.row(40);
    const U8* frames[5] = {row, row, row, row, row};
    const int strides[5] = {};
    std::vector<U8> out(std::size_t(kW) * 4, 0);
    EXPECT_EQ(kp::deinterlaceTileARGB(frames, strides, 5, out.data(), 0, kW, INT_MAX, 0, INT_MAX - 40, kW, 20, 1, 1,
                                      2, 0, 6, 0.05f, 0.62f, 0),
              1);
    for (int x = 0; x < kW; ++x) {
        const U8* p = row + 4 * x;
        U8 rgb[3];
        kp::fieldcolour::toRGB(kp::fieldcolour::luma(p[0], p[1], p[2]), 128, 128, rgb[0], rgb[1], rgb[2]);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[4 * x + c], rgb[c]) << x;
        ASSERT_EQ(out[4 * x + 3], 0) << x;
    }

    std::vector<U8> untouched(64, 9);
    EXPECT_THROW(kp::deinterlaceTileARGB(frames, strides, 5, untouched.data(), 0, INT_MAX, 8, 0, 0, INT_MAX, 8, 1, 1,
                                         2, 0, 6, 0.05f, 0.62f, 0),
                 kp::MemoryException);
    for (U8 v : untouched) ASSERT_EQ(v, 9);
}

template <class T>
void checkPlaneFrontEndOnStill()
{
    // A still scene through the plane front end: exactly the progressive plane.
    Plane<T> frame(kW, kH), out(kW, kH);
    const double scale = std::is_same_v<T, U8> ? 1.0 : 128.0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) frame.at(x, y) = T(std::lround(scene(x, y) * scale));
    const Plane<T>* frames[5] = {&frame, &frame, &frame, &frame, &frame};
    for (int ty = 0; ty < kH; ty += 64)
        for (int tx = 0; tx < kW; tx += 96) {
            if constexpr (std::is_same_v<T, U8>)
                EXPECT_EQ(kp::deinterlaceTile_8u(frames, 5, out, tx, ty, 96, 64, 1, 1, 2, 6.0f, 0.05f, 0.62f), 1);
            else
                EXPECT_EQ(kp::deinterlaceTile_16s(frames, 5, out, tx, ty, 96, 64, 1, 1, 2, 6.0f * 128, 0.05f, 0.62f),
                          1);
        }
    // 8-bit: exact but for the last row (a missing line at the frame's edge).
    // 16-bit: the line average keeps its small float weight against the
    // exact candidates, within an eighth of an 8-bit step.
    const int tolerance = std::is_same_v<T, U8> ? 0 : 16;
    for (int y = 0; y + 1 < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_LE(std::abs(int(out.at(x, y)) - int(frame.at(x, y))), tolerance) << x << "," << y;
}

TEST(DeinterlaceTile, StillPlanesWeaveExactly)
{
    checkPlaneFrontEndOnStill<U8>();
    checkPlaneFrontEndOnStill<short>();
}

// Tile positions and sizes at the ends of the int range: a tile reaching
// left of or above the frame is clipped like one reaching past its other
// edges (the part inside is written as that tile alone), one wholly
// outside writes nothing, and no sum of position and size wraps.
TEST(DeinterlaceTile, TilesAreClippedOnEverySide)
{
    const int w = 48, h = 40;
    std::vector<Plane<U8>> f(5);
    for (int i = 0; i < 5; ++i) {
        f[i].alloc(w, h);
        kptest::fillRandom(f[i], 40 + i, 0, 256);
    }
    const Plane<U8>* frames[5] = {&f[0], &f[1], &f[2], &f[3], &f[4]};
    auto tile = [&](int x, int y, int tw, int th) {
        Plane<U8> out(w, h);
        kptest::fillRandom(out, 7, 0, 256);
        EXPECT_EQ(kp::deinterlaceTile_8u(frames, 5, out, x, y, tw, th, 1, 1, 2, 6.0f, 0.05f, 0.62f), 1);
        return out;
    };
    struct Case {
        int x, y, tw, th;  // the tile
        int cx, cy, ctw, cth;  // the tile inside the frame it amounts to
    };
    const Case cases[] = {
        {-8, -6, 40, 30, 0, 0, 32, 24},          {-20, 10, 30, 12, 0, 10, 10, 12},
        {0, 0, INT_MAX, INT_MAX, 0, 0, w, h},    {INT_MIN, 0, INT_MAX, 8, 0, 0, 0, 8},
        {16, INT_MIN, 8, INT_MAX, 16, 0, 8, 0},  {INT_MAX - 4, 0, 100, 8, w, 0, 8, 8},
        {10, INT_MAX - 1, 8, 100, 10, h, 8, 8},  {INT_MIN, INT_MIN, 5, 5, w, h, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.tw << "x" << c.th);
        EXPECT_TRUE(kptest::samePlanes(tile(c.x, c.y, c.tw, c.th), tile(c.cx, c.cy, c.ctw, c.cth)));
    }
}

// --- the kernel's own paths ---------------------------------------------------------

template <class T>
void checkLineAverageAndRefusal()
{
    const int w = 80, h = 70;
    std::vector<Plane<T>> f(9);
    for (int i = 0; i < 9; ++i) {
        f[i].alloc(w, h);
        kptest::fillRandom(f[i], 10 + i, 0, std::is_same_v<T, U8> ? 256 : 32768);
    }
    Plane<T> E, L(w, h);
    auto run = [&](float sigma, int slots) {
        if constexpr (std::is_same_v<T, U8>)
            return kp::sr_DIFuse9FieldY_8u(f[0], f[1], f[2], f[3], f[4], f[5], sigma, 0.05f, 0.62f, f[6], f[7], f[8],
                                           E, L, slots, 0);
        else
            return kp::sr_DIFuse9FieldY_16s(f[0], f[1], f[2], f[3], f[4], f[5], sigma, 0.05f, 0.62f, f[6], f[7],
                                            f[8], E, L, slots, 0);
    };
    kptest::fillRandom(L, 99, 0, 100);
    const Plane<T> before = kptest::copyOf(L);
    EXPECT_EQ(run(0.5f, 2), 1);
    EXPECT_TRUE(kptest::samePlanes(E, f[0]));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const T expected = y + 1 < h ? T(kptest::divideNearestEven(f[0].at(x, y) + f[0].at(x, y + 1), 2))
                                         : before.at(x, y);  // the last row is not written
            ASSERT_EQ(L.at(x, y), expected) << x << "," << y;
        }
    for (const int slots : {0, 7}) {
        EXPECT_EQ(run(6.0f, slots), 0);
        EXPECT_TRUE(kptest::samePlanes(L, f[0]));
        EXPECT_TRUE(kptest::samePlanes(E, f[0]));
    }
}

TEST(DIFuse9FieldY, NarrowSigmaGivesTheLineAverageAndBadSlotsACopy)
{
    checkLineAverageAndRefusal<U8>();
    checkLineAverageAndRefusal<short>();
}

// A sigma past the 64-bit range sets the spatial bias as the first sigma
// that reaches it does.
TEST(DIFuse9FieldY, SigmasPastTheIntegerRangeSaturate)
{
    const int w = 80, h = 70;
    std::vector<Plane<U8>> f(9);
    for (int i = 0; i < 9; ++i) {
        f[i].alloc(w, h);
        kptest::fillRandom(f[i], 30 + i, 0, 256);
    }
    // The kernel leaves L's edge rows to the caller: both start equal.
    Plane<U8> hugeE, hugeL(w, h), limitE, limitL(w, h);
    kptest::fillRandom(hugeL, 99, 0, 256);
    kptest::fillRandom(limitL, 99, 0, 256);
    ASSERT_EQ(kp::sr_DIFuse9FieldY_8u(f[0], f[1], f[2], f[3], f[4], f[5], 1e30f, 0.05f, 0.62f, f[6], f[7], f[8], hugeE,
                                      hugeL, 4, 0),
              1);
    ASSERT_EQ(kp::sr_DIFuse9FieldY_8u(f[0], f[1], f[2], f[3], f[4], f[5], 9.2233720e18f, 0.05f, 0.62f, f[6], f[7],
                                      f[8], limitE, limitL, 4, 0),
              1);
    EXPECT_TRUE(kptest::samePlanes(hugeE, limitE));
    EXPECT_TRUE(kptest::samePlanes(hugeL, limitL));
}

}  // namespace
