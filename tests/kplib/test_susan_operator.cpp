// The SUSAN operator: USAN responses, classic smoothing, edge detection and
// thinning, corners and the operator entry, on small hand-computed scenes and
// against scalar references of the response and the smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kplib/src/susan_corners.h"
#include "kplib/src/susan_edges.h"
#include "kplib/src/susan_response.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes randomImage(int W, int H, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes img(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img[y * W + x] = static_cast<std::uint8_t>((x < W / 2 ? 60 : 150) + rng() % 40);
    return img;
}

// A bright square [lo, hi] x [lo, hi] on a dark ground.
Bytes squareImage(int size, int lo, int hi)
{
    Bytes img(static_cast<std::size_t>(size) * size, 50);
    for (int y = lo; y <= hi; ++y)
        for (int x = lo; x <= hi; ++x) img[y * size + x] = 200;
    return img;
}

TEST(SusanResponse, MatchesDirectSumsAndFlatImagesGiveNone)
{
    const int W = 23, H = 19;
    const Bytes img = randomImage(W, H, 2);
    const kp::SusanBrightnessTable table = kp::make_brightness_table(20, 6);
    std::vector<int> r37(W * H, -1), r3(W * H, -1);
    kp::usan_response_37(img.data(), r37.data(), table, 2650, W, H);
    kp::usan_response_3x3(img.data(), r3.data(), table, 12345, W, H);  // the limit argument is not used
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int e37 = 0, e3 = 0;
            if (x >= 3 && y >= 3 && x < W - 3 && y < H - 3) {
                int n = 0;
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx)
                        if (dx * dx + dy * dy <= 11)  // the 37-pixel disc
                            n += table(img[y * W + x] - img[(y + dy) * W + x + dx]);
                e37 = n <= 2650 ? 2650 - n : 0;
            }
            if (x >= 1 && y >= 1 && x < W - 1 && y < H - 1) {
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) n += table(img[y * W + x] - img[(y + dy) * W + x + dx]);
                e3 = n <= 730 ? 730 - n : 0;
            }
            ASSERT_EQ(r37[y * W + x], e37) << x << "," << y;
            ASSERT_EQ(r3[y * W + x], e3) << x << "," << y;
        }

    const Bytes flat(W * H, 77);
    kp::usan_response_37(flat.data(), r37.data(), table, 3699, W, H);
    kp::usan_response_3x3(flat.data(), r3.data(), table, 0, W, H);
    EXPECT_EQ(std::count(r37.begin(), r37.end(), 0), W * H);
    EXPECT_EQ(std::count(r3.begin(), r3.end(), 0), W * H);
    Bytes stretched(W * H, 9);
    kp::int_to_uchar(r37.data(), stretched.data(), W * H);
    EXPECT_EQ(stretched, Bytes(W * H, 0));
    const int ramp[4] = {-10, 0, 10, 30};
    std::uint8_t out[4];
    kp::int_to_uchar(ramp, out, 4);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 63, 127, 255}));
}

TEST(SusanClassicSmoothing, MatchesMirroredReference)
{
    const int W = 17, H = 15;
    const kp::SusanBrightnessTable table = kp::make_brightness_table(25, 2);
    const Bytes orig = randomImage(W, H, 4);
    const auto mirror = [](int i, int n) { return i < 0 ? -1 - i : (i >= n ? 2 * n - 1 - i : i); };
    for (const float dt : {1.0f, 2.0f}) {
        const int m = static_cast<int>(1.5 * dt) + 1;
        Bytes img = orig;
        ASSERT_EQ(kp::susan_classic_smoothing(0, img.data(), W, H, table, dt), 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int c = orig[y * W + x];
                long long A = 0, T = 0;
                std::vector<int> ring;
                for (int dy = -m; dy <= m; ++dy)
                    for (int dx = -m; dx <= m; ++dx) {
                        const int v = orig[mirror(y + dy, H) * W + mirror(x + dx, W)];
                        if (std::abs(dx) <= 1 && std::abs(dy) <= 1 && (dx || dy)) ring.push_back(v);
                        if (dx == 0 && dy == 0) continue;
                        const double s = 100.0 * std::exp(double(float(dx * dx + dy * dy) / (-dt * dt)));
                        const long long w = static_cast<long long>(s) * table(c - v);
                        A += w;
                        T += w * v;
                    }
                std::sort(ring.begin(), ring.end());
                const int expected = A == 0 ? (ring[3] + ring[4]) / 2 : static_cast<int>(T / A);
                ASSERT_EQ(img[y * W + x], expected) << x << "," << y << " dt " << dt;
            }
    }
    // 3x3: a pixel none of whose neighbours is similar takes their median.
    Bytes dot(W * H, 40);
    dot[7 * W + 8] = 250;
    dot[6 * W + 8] = 60;
    ASSERT_EQ(kp::susan_classic_smoothing(1, dot.data(), W, H, table, 0.0f), 1);
    EXPECT_EQ(dot[7 * W + 8], 40);
}

TEST(SusanClassicSmoothing, RefusesLargeDistancesAndSmallImages)
{
    const kp::SusanBrightnessTable table = kp::make_brightness_table(20, 2);
    Bytes big = randomImage(48, 48, 5);
    const Bytes orig = big;
    EXPECT_EQ(kp::susan_classic_smoothing(0, big.data(), 48, 48, table, 15.01f), 0);
    EXPECT_EQ(kp::susan_classic_smoothing(1, big.data(), 48, 48, table, 15.01f), 0);
    EXPECT_EQ(big, orig);
    EXPECT_EQ(kp::susan_classic_smoothing(0, big.data(), 48, 48, table, 15.0f), 1);  // m = 23
    Bytes narrow = randomImage(14, 30, 6);                                            // dt 4: m = 7
    const Bytes narrowOrig = narrow;
    EXPECT_EQ(kp::susan_classic_smoothing(0, narrow.data(), 14, 30, table, 4.0f), 0);
    EXPECT_EQ(narrow, narrowOrig);
    // Images whose mirrored copy (W + 2m by H + 2m) would pass the int range
    // are refused before anything is read or made.
    const int kMax = std::numeric_limits<int>::max();
    const struct { int W, H, threeByThree; } huge[] = {
        {kMax, kMax, 0}, {kMax - 13, 30, 0}, {30, kMax - 13, 0}, {kMax, 30, 1}, {30, kMax - 1, 1}};
    for (const auto& h : huge) {
        EXPECT_EQ(kp::susan_classic_smoothing(h.threeByThree, narrow.data(), h.W, h.H, table, 4.0f), 0)
            << h.W << " x " << h.H;
        EXPECT_EQ(narrow, narrowOrig);
    }
    EXPECT_EQ(kp::susan_classic_smoothing(0, narrow.data(), 15, 28, table, 4.0f), 1);
}

// Distance thresholds no caller means: above 15 refused; at or below -2/3
// the mask size trunc(1.5 dt) + 1 is below 1 and refused; a threshold of 0,
// one whose square underflows, or one that is not a number leaves a mask of
// no weight, so every pixel keeps its value. The operator entry (mode 0)
// returns 1 either way, with the image as it was.
TEST(SusanClassicSmoothing, HostileDistanceThresholdsLeaveTheImage)
{
    const kp::SusanBrightnessTable table = kp::make_brightness_table(20, 2);
    const Bytes orig = randomImage(24, 22, 7);
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float dt;
        int result;
    } cases[] = {{1.5e9f, 0}, {-1.5e9f, 0}, {1e10f, 0}, {-1e10f, 0}, {FLT_MAX, 0}, {-FLT_MAX, 0},
                 {std::nanf(""), 1}, {inf, 0}, {-inf, 0}, {0.0f, 1}, {1e-38f, 1}, {-0.67f, 0}};
    for (const auto& c : cases) {
        Bytes img = orig;
        EXPECT_EQ(kp::susan_classic_smoothing(0, img.data(), 24, 22, table, c.dt), c.result) << c.dt;
        EXPECT_EQ(img, orig) << c.dt;
        EXPECT_EQ(kp::zvsn_8u(img.data(), 24, 22, 0, 0, 0, c.dt, 0, 20, 0, 0, 1850, 2650), 1) << c.dt;
        EXPECT_EQ(img, orig) << c.dt;
    }
}

TEST(SusanEdges, StepEdgeThinsToOnePixelLine)
{
    const int W = 20, H = 20;
    Bytes img(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img[y * W + x] = x < 10 ? 50 : 200;
    const kp::SusanBrightnessTable table = kp::make_brightness_table(20, 6);
    std::vector<int> r(W * H);
    Bytes edges(W * H, kp::kNoEdge);
    kp::detect_edges_37(img.data(), r.data(), edges.data(), table, 2650, W, H);
    // Both sides of the step respond (n = 2200), the bright side wins the
    // suppression: a line of 1s down column 10.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool line = x == 10 && y >= 4 && y < H - 4;
            ASSERT_EQ(edges[y * W + x], line ? 1 : kp::kNoEdge) << x << "," << y;
        }
    EXPECT_EQ(r[5 * W + 9], 450);
    EXPECT_EQ(r[5 * W + 10], 450);
    kp::thin_edges(r.data(), edges.data(), W, H);
    // Thinning extends both ends by one point along the strongest response.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool line = x == 10 && y >= 3 && y < H - 3;
            ASSERT_EQ(edges[y * W + x] < 8, line) << x << "," << y;
        }
    EXPECT_EQ(edges[3 * W + 10], 4);
    EXPECT_EQ(edges[(H - 4) * W + 10], 4);

    Bytes drawn = img;
    kp::draw_edges(drawn.data(), edges.data(), W, H, 1);
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(drawn[i], edges[i] < 8 ? 0 : img[i]);
    kp::draw_edges(img.data(), edges.data(), W, H, 0);
    EXPECT_EQ(img[10 * W + 9], 255);
    EXPECT_EQ(img[10 * W + 10], 0);
    EXPECT_EQ(img[10 * W + 11], 255);
}

TEST(SusanEdges, ThinningRemovesIsolatedPointsAndSmallImagesStayUnmarked)
{
    const int W = 12, H = 12;
    std::vector<int> r(W * H, 0);
    Bytes edges(W * H, kp::kNoEdge);
    edges[6 * W + 6] = 1;
    kp::thin_edges(r.data(), edges.data(), W, H);
    EXPECT_EQ(edges[6 * W + 6], kp::kNoEdge);
    Bytes small(8 * 8, kp::kNoEdge);
    small[4 * 8 + 4] = 1;
    kp::thin_edges(r.data(), small.data(), 8, 8);
    EXPECT_EQ(small[4 * 8 + 4], 1);

    Bytes img(8 * 12);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) img[y * 12 + x] = x < 6 ? 30 : 220;
    Bytes marks(8 * 12, kp::kNoEdge);
    kp::detect_edges_37(img.data(), r.data(), marks.data(), kp::make_brightness_table(20, 6), 2650, 12, 8);
    EXPECT_EQ(marks, Bytes(8 * 12, kp::kNoEdge));
    EXPECT_GT(*std::max_element(r.begin(), r.begin() + 8 * 12), 0);
}

TEST(SusanCorners, SquareHasFourCorners)
{
    const int S = 30;
    const Bytes img = squareImage(S, 10, 19);
    const kp::SusanBrightnessTable table = kp::make_brightness_table(20, 6);
    std::vector<int> r(S * S);
    std::vector<kp::CornerRecord> corners;
    kp::detect_corners(img.data(), r.data(), table, 1850, corners, S, S);
    ASSERT_EQ(corners.size(), 5u);
    const int expected[4][4] = {{10, 10, 62, 62}, {19, 10, -62, 62}, {10, 19, 62, -62}, {19, 19, -62, -62}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i].x, expected[i][0]);
        EXPECT_EQ(corners[i].y, expected[i][1]);
        EXPECT_EQ(corners[i].info, 0);
        EXPECT_EQ(corners[i].dx, expected[i][2]);  // 51 * 1600 / 1300
        EXPECT_EQ(corners[i].dy, expected[i][3]);
        EXPECT_EQ(corners[i].brightness, 200);
    }
    EXPECT_EQ(corners[4].info, kp::kCornerListEnd);
    EXPECT_EQ(r[10 * S + 10], 550);
    EXPECT_EQ(r[10 * S + 11], 150);

    kp::detect_corners_fast(img.data(), r.data(), table, 1850, corners, S, S);
    ASSERT_EQ(corners.size(), 5u);
    EXPECT_EQ(corners[0].x, 10);
    EXPECT_EQ(corners[0].y, 10);
    EXPECT_EQ(corners[0].dx, 90);  // (2 (700 - 250) + (700 - 250)) / 15
    EXPECT_EQ(corners[0].dy, 90);
    EXPECT_EQ(corners[0].brightness, 104);  // (9 * 200 + 16 * 50) / 25
    EXPECT_EQ(corners[3].x, 19);
    EXPECT_EQ(corners[3].y, 19);

    const Bytes flat(S * S, 90);
    kp::detect_corners(flat.data(), r.data(), table, 3700, corners, S, S);
    ASSERT_EQ(corners.size(), 1u);
    EXPECT_EQ(corners[0].info, kp::kCornerListEnd);
}

TEST(SusanOperator, ModesAndDrawing)
{
    const int S = 30;
    const Bytes square = squareImage(S, 10, 19);
    Bytes img = square;
    kp::zvsn_8u(img.data(), S, S, 2, 0, 0, 4.0f, 0, 20, 0, 1, 1850, 2650);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const bool corner = (x == 10 || x == 19) && (y == 10 || y == 19);
            ASSERT_EQ(img[y * S + x], corner ? 0 : square[y * S + x]) << x << "," << y;
        }
    img = square;
    kp::zvsn_8u(img.data(), S, S, 2, 0, 0, 4.0f, 0, 20, 0, 0, 1850, 2650);
    EXPECT_EQ(img[9 * S + 9], 255);
    EXPECT_EQ(img[10 * S + 10], 0);
    EXPECT_EQ(img[11 * S + 11], 255);

    for (int mode : {3, -1}) {
        img = square;
        EXPECT_EQ(kp::zvsn_8u(img.data(), S, S, mode, 0, 0, 4.0f, 0, 20, 1, 0, 1850, 2650), 1);
        EXPECT_EQ(img, square);
    }
    // Response only on a flat image: a flat (zero) result, whichever detector.
    for (int mode : {0, 1, 2}) {
        Bytes flat(S * S, 123);
        EXPECT_EQ(kp::zvsn_8u(flat.data(), S, S, mode, 1, 0, 4.0f, 0, 20, 0, 0, 1850, 2650), 1);
        EXPECT_EQ(flat, Bytes(S * S, 0)) << mode;
    }
    // Edges mode with thinning draws the step's line.
    Bytes step(S * S);
    for (int i = 0; i < S * S; ++i) step[i] = (i % S) < 15 ? 40 : 210;
    kp::zvsn_8u(step.data(), S, S, 1, 0, 0, 4.0f, 0, 20, 1, 1, 1850, 2650);
    for (int y = 3; y < S - 3; ++y) ASSERT_EQ(step[y * S + 15], 0) << y;
    EXPECT_EQ(std::count(step.begin(), step.end(), 0), S - 6);
    // The 3x3 mask on one-pixel lines: too few similar neighbours for the
    // centre of gravity, so the second moments give the direction across the
    // line (the diagonal's sign from the cross moment), and the line's pixels
    // over rows and columns 2 .. S - 3 are marked; a direction along the line
    // would find equal responses and mark nothing. Beside a diagonal the
    // cross moment is 0, which takes the (1, 1) direction: along the falling
    // diagonal, across the rising one, whose side below it is marked too.
    struct Line {
        bool (*on)(int x, int y);
        bool (*marked)(int x, int y);
    };
    const Line lines[] = {
        {[](int x, int) { return x == 15; }, [](int x, int) { return x == 15; }},
        {[](int, int y) { return y == 12; }, [](int, int y) { return y == 12; }},
        {[](int x, int y) { return x == y; }, [](int x, int y) { return x == y; }},
        {[](int x, int y) { return x + y == S - 1; }, [](int x, int y) { return x + y == S - 1 || x + y == S; }},
    };
    for (const Line& l : lines) {
        Bytes line(S * S);
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) line[y * S + x] = l.on(x, y) ? 210 : 40;
        Bytes drawn = line;
        EXPECT_EQ(kp::zvsn_8u(drawn.data(), S, S, 1, 0, 0, 4.0f, 1, 20, 0, 1, 1850, 2650), 1);
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) {
                const bool marked = l.marked(x, y) && x >= 2 && y >= 2 && x < S - 2 && y < S - 2;
                ASSERT_EQ(drawn[y * S + x], marked ? 0 : line[y * S + x]) << x << "," << y;
            }
    }
    // Smoothing mode refuses quietly when the mask does not fit.
    Bytes tiny = randomImage(10, 10, 8);
    const Bytes tinyOrig = tiny;
    EXPECT_EQ(kp::zvsn_8u(tiny.data(), 10, 10, 0, 0, 0, 4.0f, 0, 20, 0, 0, 1850, 2650), 1);
    EXPECT_EQ(tiny, tinyOrig);
}

// An image of no pixels (no columns, no rows, or a negative size, whose
// product is positive or wraps) is left alone by every mode and by each step
// the operator is made of, called on its own: 1 where a step returns a
// result, nothing written, nothing thrown; the detectors list no corner.
TEST(SusanOperator, ImagesOfNoPixelsAreLeftAlone)
{
    const int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    const struct { int W, H; } sizes[] = {{0, 30},       {30, 0},     {-1, -1}, {-2, -3},   {-1, 5},     {kMin, kMin},
                                          {kMin, -1},    {0, kMin},   {5, kMin}, {kMax, -1}, {kMax, 0},  {-1, kMax},
                                          {kMin, kMax}, {kMax, kMin}};
    const kp::SusanBrightnessTable table = kp::make_brightness_table(20, 6);
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.W << " x " << s.H);
        const Bytes img(64, 77);
        std::vector<int> response(64, -5);
        Bytes edges(64, 1);  // every sample an edge point, had anything been drawn
        EXPECT_EQ(kp::usan_response_37(img.data(), response.data(), table, 2650, s.W, s.H), 1);
        EXPECT_EQ(kp::usan_response_3x3(img.data(), response.data(), table, 0, s.W, s.H), 1);
        EXPECT_EQ(kp::detect_edges_37(img.data(), response.data(), edges.data(), table, 2650, s.W, s.H), 1);
        EXPECT_EQ(kp::detect_edges_3x3(img.data(), response.data(), edges.data(), table, 0, s.W, s.H), 1);
        kp::thin_edges(response.data(), edges.data(), s.W, s.H);
        EXPECT_EQ(response, std::vector<int>(64, -5));
        EXPECT_EQ(edges, Bytes(64, 1));
        Bytes drawn = img, enlarged(64, 9);
        kp::draw_edges(drawn.data(), edges.data(), s.W, s.H, 0);
        kp::mirror_enlarge(img.data(), enlarged.data(), s.W, s.H, 1);
        EXPECT_EQ(kp::susan_classic_smoothing(0, drawn.data(), s.W, s.H, table, 1.0f), 0);
        EXPECT_EQ(kp::susan_classic_smoothing(1, drawn.data(), s.W, s.H, table, 1.0f), 0);
        // Corners are drawn along rows of W pixels (no height is passed): rows
        // of none have no pixel a listed corner could lie one pixel inside.
        const std::vector<kp::CornerRecord> listed = {{1, 1, 0, 0, 0, 0}, {0, 0, kp::kCornerListEnd, 0, 0, 0}};
        if (s.W <= 0)
            kp::draw_corners(drawn.data() + 16, listed, s.W, 0);
        EXPECT_EQ(drawn, img);
        EXPECT_EQ(enlarged, Bytes(64, 9));
    }
    for (const int count : {0, -1, kMin}) {
        const int response[2] = {3, 9};
        Bytes out(2, 4);
        kp::int_to_uchar(response, out.data(), count);
        EXPECT_EQ(out, Bytes(2, 4)) << count;
    }
    // Borders the image cannot mirror: a negative one, or one deeper than its
    // rows (whose mirror would come from rows outside the image).
    const Bytes small(4 * 2, 50);
    for (const int b : {-1, 3, kMin, kMax}) {
        Bytes enlarged(256, 9);
        kp::mirror_enlarge(small.data(), enlarged.data() + 64, 4, 2, b);
        EXPECT_EQ(enlarged, Bytes(256, 9)) << b;
    }
    for (const auto& s : sizes) {
        for (int mode : {0, 1, 2})
            for (int responseOnly : {0, 1})
                for (int fast : {0, 1}) {
                    Bytes img(64, 77);
                    EXPECT_EQ(kp::zvsn_8u(img.data(), s.W, s.H, mode, responseOnly, fast, 4.0f, fast, 20, 1, 0, 1850,
                                          2650),
                              1)
                        << s.W << " x " << s.H << " mode " << mode;
                    EXPECT_EQ(img, Bytes(64, 77)) << s.W << " x " << s.H << " mode " << mode;
                }
        Bytes img(64, 77);
        std::vector<int> response(64, -5);
        std::vector<kp::CornerRecord> corners(3);
        kp::detect_corners(img.data(), response.data(), table, 1850, corners, s.W, s.H);
        ASSERT_EQ(corners.size(), 1u);
        EXPECT_EQ(corners[0].info, kp::kCornerListEnd);
        kp::detect_corners_fast(img.data(), response.data(), table, 1850, corners, s.W, s.H);
        ASSERT_EQ(corners.size(), 1u);
        EXPECT_EQ(response, std::vector<int>(64, -5)) << s.W << " x " << s.H;
    }
}

// More corners than the 15000 records a fixed list would hold: every one is
// found and drawn.
TEST(SusanOperator, ManyCornersAreAllKept)
{
    const int S = 528;
    Bytes dots(S * S, 20);
    int count = 0;
    for (int y = 8; y < S - 8; y += 4)
        for (int x = 8; x < S - 8; x += 4) {
            dots[y * S + x] = 230;
            ++count;
        }
    ASSERT_GT(count, 15000);
    Bytes img = dots;
    kp::zvsn_8u(img.data(), S, S, 2, 0, 1, 4.0f, 0, 20, 0, 1, 1850, 2650);
    int drawn = 0;
    for (int i = 0; i < S * S; ++i) {
        if (dots[i] == 230) {
            ASSERT_EQ(img[i], 0) << i;
            ++drawn;
        }
    }
    EXPECT_EQ(drawn, count);
}

}  // namespace
