#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zvutils/zvline.h"

namespace {

// A raster with two padding bytes per row (step > width) that must stay 0xEE.
struct Raster {
    int width, height, step;
    std::vector<unsigned char> bytes;
    Raster(int w, int h) : width(w), height(h), step(w + 2), bytes(static_cast<size_t>(step) * h, 0xEE)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y) = 0;
    }
    unsigned char* buf() { return bytes.data(); }
    unsigned char& at(int x, int y) { return bytes[static_cast<size_t>(y) * step + x]; }
    std::set<std::pair<int, int>> painted()
    {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y))
                    s.insert({x, y});
        return s;
    }
    std::vector<int> rowWidths()
    {
        std::vector<int> w;
        for (int y = 0; y < height; ++y) {
            int n = 0;
            for (int x = 0; x < width; ++x)
                n += at(x, y) != 0;
            if (n)
                w.push_back(n);
        }
        return w;
    }
    bool paddingIntact()
    {
        for (int y = 0; y < height; ++y)
            for (int x = width; x < step; ++x)
                if (at(x, y) != 0xEE)
                    return false;
        return true;
    }
};

using Pixels = std::set<std::pair<int, int>>;

} // namespace

TEST(ThickLine, DiscRowWidthsFollowTheRoundingConstant)
{
    struct Case { int r; std::vector<int> widths; };
    const Case cases[] = {
        {1, {1, 3, 1}},
        {2, {1, 5, 5, 5, 1}},
        {3, {1, 5, 7, 7, 7, 5, 1}},
        {4, {1, 7, 7, 9, 9, 9, 7, 7, 1}},
        {5, {1, 7, 9, 11, 11, 11, 11, 11, 9, 7, 1}},
    };
    for (const Case& c : cases) {
        Raster img(15, 15);
        EXPECT_EQ(drawDisc(img.buf(), img.step, 15, 15, 7, 7, c.r, 127), 1);
        EXPECT_EQ(img.rowWidths(), c.widths) << "r " << c.r;
        EXPECT_EQ(img.at(7, 7), 127);
        // The same disc as a zero-length line.
        Raster line(15, 15);
        EXPECT_EQ(drawThickLine(line.buf(), line.step, 15, 15, 7, 7, 7, 7, c.r, 127), 1);
        EXPECT_EQ(line.bytes, img.bytes) << "r " << c.r;
    }
}

TEST(ThickLine, OnePixelLinesPickOnePixelPerMajorStep)
{
    struct Case { int x0, y0, x1, y1; Pixels expected; };
    const Case cases[] = {
        // Half-way coordinates go to the lower value (0.49999 is added, not 0.5).
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},  // 1.5 and 0.5 also go down
        // y-major.
        {1, 0, 3, 4, {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {3, 4}}},
        // Leftward with positions left of column 0 clipped away.
        {2, 0, -5, 3, {{2, 0}, {1, 0}, {0, 1}}},
        // Slope -0.7: the coordinates -0.7 and -1.4 truncate toward zero onto row 0.
        {0, 0, 10, -7, {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const Case& c : cases) {
        Raster img(6, 6);
        EXPECT_EQ(drawThickLine(img.buf(), img.step, 6, 6, c.x0, c.y0, c.x1, c.y1, 0, 255), 1);
        EXPECT_EQ(img.painted(), c.expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        EXPECT_TRUE(img.paddingIntact());
    }
}

TEST(ThickLine, NegativeRadiusDrawsNothing)
{
    Raster img(5, 5);
    EXPECT_EQ(drawThickLine(img.buf(), img.step, 5, 5, 0, 0, 4, 4, -1, 9), 1);
    EXPECT_EQ(drawDisc(img.buf(), img.step, 5, 5, 2, 2, -3, 9), 0);
    EXPECT_TRUE(img.painted().empty());
}

// A raster of no pixels (a width or height of 0, negative or INT_MIN) gets
// nothing, whatever the radius: not a span, a disc or the whole-raster fill
// of a brush that covers it.
TEST(ThickLine, EmptyRastersGetNothing)
{
    const int sizes[][2] = {{0, 5}, {5, 0}, {-1, 5}, {5, -1}, {INT_MIN, 5}, {5, INT_MIN}, {INT_MIN, INT_MIN}};
    for (const auto& sz : sizes)
        for (const int r : {0, 1, 3, 1000, INT_MAX}) {
            SCOPED_TRACE(testing::Message() << sz[0] << " x " << sz[1] << " r " << r);
            Raster img(5, 5);
            EXPECT_EQ(drawThickLine(img.buf(), img.step, sz[0], sz[1], 0, 0, 3, 1, r, 9), 1);
            EXPECT_EQ(drawThickLine(img.buf(), img.step, sz[0], sz[1], 2, 2, 2, 2, r, 9), 1);
            EXPECT_EQ(drawDisc(img.buf(), img.step, sz[0], sz[1], 2, 2, r, 9), r >= 1 ? 1 : 0);
            EXPECT_EQ(fillHSpan(img.buf(), img.step, sz[0], sz[1], 0, 4, 2, 9), 0);
            EXPECT_EQ(fillHSpan(img.buf(), img.step, sz[0], sz[1], INT_MIN, INT_MAX, 0, 9), 0);
            EXPECT_TRUE(img.painted().empty());
            EXPECT_TRUE(img.paddingIntact());
        }
}

TEST(ThickLine, DiscsAndSpansClipToTheRaster)
{
    Raster img(5, 5);
    // Centre left of the raster: only the columns that fall inside (the top
    // and bottom rows are the single pixel at column -1).
    EXPECT_EQ(drawDisc(img.buf(), img.step, 5, 5, -1, 2, 2, 1), 1);
    EXPECT_EQ(img.painted(), (Pixels{{0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}}));
    // Wholly outside: nothing written, still 1; a single pixel outside: 0.
    Raster other(5, 5);
    EXPECT_EQ(drawDisc(other.buf(), other.step, 5, 5, 100, -100, 3, 1), 1);
    EXPECT_EQ(drawDisc(other.buf(), other.step, 5, 5, 5, 0, 0, 1), 0);
    EXPECT_EQ(drawDisc(other.buf(), other.step, 5, 5, 4, 4, 0, 1), 1);
    EXPECT_EQ(other.painted(), (Pixels{{4, 4}}));

    struct Case { int xa, xb, y, result; Pixels expected; };
    const Case spans[] = {
        {3, 1, 2, 1, {{1, 2}, {2, 2}, {3, 2}}},
        {1, 3, 2, 1, {{1, 2}, {2, 2}, {3, 2}}},
        {-9, 1, 0, 1, {{0, 0}, {1, 0}}},
        {3, 70, 4, 1, {{3, 4}, {4, 4}}},
        {-9, -1, 0, 0, {}},
        {5, 8, 0, 0, {}},
        {0, 4, -1, 0, {}},
        {0, 4, 5, 0, {}},
    };
    for (const Case& c : spans) {
        Raster s(5, 5);
        EXPECT_EQ(fillHSpan(s.buf(), s.step, 5, 5, c.xa, c.xb, c.y, 7), c.result) << c.xa << ".." << c.xb;
        EXPECT_EQ(s.painted(), c.expected) << c.xa << ".." << c.xb << " row " << c.y;
        EXPECT_TRUE(s.paddingIntact());
    }
}

TEST(ThickLine, FarAwayEndPointsPaintOnlyWhatCrossesTheRaster)
{
    // The full stroke would be billions of stamps and its int difference
    // overflows; only the part across the raster may cost anything.
    Raster across(8, 8);
    drawThickLine(across.buf(), across.step, 8, 8, INT_MIN + 1, 5, INT_MAX, 5, 2, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(across.at(x, y), y >= 3 ? 1 : 0) << x << "," << y;

    Raster down(8, 8);
    drawThickLine(down.buf(), down.step, 8, 8, 3, -2000000000, 3, 2000000000, 0, 1);
    EXPECT_EQ(down.rowWidths(), std::vector<int>(8, 1));
    EXPECT_EQ(down.at(3, 0) + down.at(3, 7), 2);

    Raster huge(8, 8);
    drawThickLine(huge.buf(), huge.step, 8, 8, 4, 4, 4, 4, 1000000, 1);
    EXPECT_EQ(huge.rowWidths(), std::vector<int>(8, 8));
    EXPECT_TRUE(huge.paddingIntact());
}

namespace {

// Every stamp of the stroke painted pixel by pixel, with the line rule and the
// disc rule written out again: the reference for the clipped walk.
Pixels strokeByEveryStamp(int w, int h, int x0, int y0, int x1, int y1, int r)
{
    Pixels out;
    auto stamp = [&](long long cx, long long cy) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const long long i = y - cy, j = x - cx;
                if (i * i > (long long)r * r)
                    continue;
                const int half = (int)(std::sqrt((double)r * r - (double)i * i) + 0.49);
                if (j >= -half && j <= half)
                    out.insert({x, y});
            }
    };
    auto coordinate = [](float f) { return (long long)std::trunc((double)f + 0.49999); };
    stamp(x0, y0);
    const long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    const bool xMajor = std::llabs(dx) > std::llabs(dy);
    if (!xMajor && dy == 0)
        return out;
    const float slope = xMajor ? (float)dy / (float)dx : (float)dx / (float)dy;
    const float c = xMajor ? (float)y0 - (float)x0 * slope : (float)x0 - (float)y0 * slope;
    const long long from = xMajor ? x0 : y0, to = xMajor ? x1 : y1, s = to > from ? 1 : -1;
    for (long long p = from + s; p != to + s; p += s) {
        const long long q = coordinate((float)p * slope + c);
        xMajor ? stamp(p, q) : stamp(q, p);
    }
    return out;
}

} // namespace

TEST(ThickLine, LargeRadiiPaintWhatEveryStampWouldAndAbsurdOnesReturnAtOnce)
{
    // Strokes passing beside, across and far from a small raster with radii
    // from a few pixels to many times its size: the clipped walk must paint
    // exactly what stamping every position of the stroke paints.
    struct Case {
        int x0, y0, x1, y1, r;
    } cases[] = {
        {-40, -30, 60, 9, 25},  {-80, 40, 90, 45, 33},  {5, -90, 12, 120, 20},  {-200, -150, 210, 170, 160},
        {-70, 70, 80, -60, 90}, {30, 100, -20, -90, 41}, {-300, 60, 300, 61, 52}, {0, 0, 0, 0, 70},
    };
    const int w = 21, h = 13;
    for (const Case& c : cases) {
        Raster got(w, h);
        drawThickLine(got.buf(), got.step, w, h, c.x0, c.y0, c.x1, c.y1, c.r, 1);
        EXPECT_EQ(got.painted(), strokeByEveryStamp(w, h, c.x0, c.y0, c.x1, c.y1, c.r))
            << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1 << " r " << c.r;
        EXPECT_TRUE(got.paddingIntact());
    }

    // Half-widths near INT_MAX: the stroke covers the raster, or misses it
    // when it passes farther away than the radius reaches.
    Raster all(9, 7);
    drawThickLine(all.buf(), all.step, 9, 7, -5, 3, 2000000000, 3, INT_MAX, 1);
    EXPECT_EQ(all.rowWidths(), std::vector<int>(7, 9));
    EXPECT_TRUE(all.paddingIntact());
    Raster none(9, 7);
    drawThickLine(none.buf(), none.step, 9, 7, INT_MIN, INT_MIN, INT_MIN + 1000000, INT_MIN + 5, 1000000000, 1);
    EXPECT_TRUE(none.painted().empty());
}

namespace {

// The stroke as drawn one disc at a time, every position of the line stamped
// in full with its clipped spans, each overlap written again: the way strokes
// were painted before the row union, kept as the scalar reference for it.
void strokeStampByStamp(Raster& out, int x0, int y0, int x1, int y1, int r, unsigned char value)
{
    auto stamp = [&](long long cx, long long cy) {
        if (r == 0) {
            if (cx >= 0 && cx < out.width && cy >= 0 && cy < out.height)
                out.at((int)cx, (int)cy) = value;
            return;
        }
        for (int i = -r; i <= r; ++i) {
            const long long y = cy + i;
            if (y < 0 || y >= out.height)
                continue;
            const long long half = (long long)(std::sqrt((double)r * r - (double)i * i) + 0.49);
            const long long lo = std::max(cx - half, 0LL), hi = std::min(cx + half, (long long)out.width - 1);
            for (long long x = lo; x <= hi; ++x)
                out.at((int)x, (int)y) = value;
        }
    };
    stamp(x0, y0);
    const long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    const bool xMajor = std::llabs(dx) > std::llabs(dy);
    if (!xMajor && dy == 0)
        return;
    const float slope = xMajor ? (float)dy / (float)dx : (float)dx / (float)dy;
    const float c = xMajor ? (float)y0 - (float)x0 * slope : (float)x0 - (float)y0 * slope;
    const long long from = xMajor ? x0 : y0, to = xMajor ? x1 : y1, s = to > from ? 1 : -1;
    for (long long p = from + s; p != to + s; p += s) {
        const float f = (float)p * slope;
        const long long q = (long long)std::trunc((double)(f + c) + 0.49999);
        xMajor ? stamp(p, q) : stamp(q, p);
    }
}

} // namespace

TEST(ThickLine, StrokePaintsTheSamePixelsAsStampingEveryDisc)
{
    // Random strokes over a raster and around it: shallow and steep, both
    // directions, radii from a single pixel to wider than the raster, start
    // points left of and above it (where the rounding toward zero of the line
    // rule bends the first positions). A fixed generator keeps it repeatable.
    // First, the wide brush over a whole picture, scaled down: corner to
    // corner with a half-width of half the raster's width, which covers the
    // two corners it joins and misses the other two (51 from the line).
    unsigned state = 12345;
    auto next = [&](int lo, int hi) {
        state = state * 1103515245u + 12345u;
        return lo + (int)((state >> 8) % (unsigned)(hi - lo + 1));
    };
    const int w = 97, h = 61;
    struct Stroke {
        int x0, y0, x1, y1, r;
    };
    std::vector<Stroke> strokes = {{0, 0, w - 1, h - 1, 48}, {w - 1, h - 1, 0, 0, 48}};
    for (int k = 0; k < 400; ++k) {
        const int x0 = next(-60, 160), y0 = next(-60, 120), x1 = next(-60, 160), y1 = next(-60, 120);
        const int r = k % 5 == 0 ? next(0, 3) : next(0, 130);
        strokes.push_back({x0, y0, x1, y1, r});
    }
    for (std::size_t k = 0; k < strokes.size(); ++k) {
        const Stroke& t = strokes[k];
        Raster got(w, h), want(w, h);
        drawThickLine(got.buf(), got.step, w, h, t.x0, t.y0, t.x1, t.y1, t.r, 9);
        strokeStampByStamp(want, t.x0, t.y0, t.x1, t.y1, t.r, 9);
        ASSERT_EQ(got.bytes, want.bytes) << t.x0 << "," << t.y0 << " -> " << t.x1 << "," << t.y1 << " r " << t.r;
        if (k < 2) {
            EXPECT_EQ(got.at(0, 0), 9);
            EXPECT_EQ(got.at(w - 1, h - 1), 9);
            EXPECT_EQ(got.at(0, h - 1), 0);
            EXPECT_EQ(got.at(w - 1, 0), 0);
        }
    }
}
