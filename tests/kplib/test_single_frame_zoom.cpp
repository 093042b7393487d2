// Single-frame 2x zoom: weight tables, the unrefined and flat cases, the
// clamp of half-sample phases against phase 00, and line doubling.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/single_frame_zoom.h"
#include "support/plane_fixtures.h"

namespace {

using kptest::sameSets;

using kp::Plane;
using kp::PlaneSet3;
using u8 = std::uint8_t;

template <class T>
std::vector<PlaneSet3<T>> phaseSets(int w, int h, T fill)
{
    std::vector<PlaneSet3<T>> s(4);
    for (auto& p : s) {
        p.alloc(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    p.row(k, y)[x] = fill;
    }
    return s;
}

TEST(SingleFrameZoom, WeightTables)
{
    u8 t[256];
    kp::refineWeightTable(10.0f, t);
    EXPECT_EQ(t[0], 254);
    EXPECT_EQ(t[10], 93);
    EXPECT_EQ(t[255], 0);
    EXPECT_FLOAT_EQ(kp::refineWeight16(0.0f, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(kp::refineWeight16(2.0f, 2.0f), 0.36788f);
    EXPECT_LT(kp::refineWeight16(30000.0f, 2.0f), 1.5e-11f);
}

TEST(SingleFrameZoom, UnrefinedAndFlatFrames)
{
    const int w = 24, h = 20;
    PlaneSet3<u8> frame(w, h);
    kptest::fillRandom(frame, 4, 0, 256);
    auto out = phaseSets<u8>(w, h, 0);
    const float off[4] = {0.1f, 0.1f, 0.0f, -1.0f}, b[4] = {1, 1, 1, 1};
    ASSERT_EQ(kp::sr_2X_1FrameYCbCr(frame, out[0], out[1], out[2], out[3], off, b, 1, 0), 1);
    for (int q = 0; q < 4; ++q) {
        auto want = phaseSets<u8>(w, h, 0);
        kp::interpolatePhase2X_8u_P3(frame, want[0], q & 1, q >> 1);
        EXPECT_TRUE(sameSets(out[q], want[0])) << "phase " << q << " stays the plain interpolation";
    }
    // A flat frame keeps its value through both passes of every phase.
    PlaneSet3<short> flat(w, h);
    const float on[4] = {3, 3, 3, 3}, b16[4] = {0.01f, 0.01f, 0.01f, 0.01f};
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                flat.row(k, y)[x] = short(1000 + 7 * k);
    auto out16 = phaseSets<short>(w, h, 1000);
    ASSERT_EQ(kp::sr_2X_1FrameYCbCr_16s(flat, out16[0], out16[1], out16[2], out16[3], on, b16, 1, 0), 1);
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out16[q].row(k, 10)[10], 1000 + 7 * k) << q;
    // Records smaller than the frame are refused.
    PlaneSet3<u8> small(w - 1, h);
    EXPECT_EQ(kp::sr_2X_1FrameYCbCr(frame, small, out[1], out[2], out[3], on, b, 1, 0), 0);
}

// With an overwhelming estimate weight the passes keep the interpolation,
// so what changes is the clamp alone: compared with a direct reading of the
// rule on a frame of few levels (many ties).
TEST(SingleFrameZoom, HalfSamplePhasesClampToPhase00)
{
    const int w = 26, h = 22;
    PlaneSet3<u8> frame(w, h);
    kptest::fillRandom(frame, 9, 0, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame.row(0, y)[x] = u8(frame.row(0, y)[x] * 60);
    const float a[4] = {0.0f, 2.0f, 2.0f, 2.0f}, b[4] = {1, 1e6f, 1e6f, 1e6f};
    auto out = phaseSets<u8>(w, h, 0);
    ASSERT_EQ(kp::sr_2X_1FrameYCbCr(frame, out[0], out[1], out[2], out[3], a, b, 0, 0), 1);
    const PlaneSet3<u8>& r = out[0];
    int changed = 0;
    for (int q = 1; q < 4; ++q) {
        auto plain = phaseSets<u8>(w, h, 0);
        kp::interpolatePhase2X_8u_P3(frame, plain[0], q & 1, q >> 1);
        for (int y = 6; y < h - 6; ++y)
            for (int x = 6; x < w - 6; ++x) {
                std::vector<std::pair<int, int>> nb = {{x, y}};
                if (q == 1) nb.push_back({x + 1, y});
                if (q == 2) nb.push_back({x, y + 1});
                if (q == 3) nb = {{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}};
                auto luma = [&](size_t i) { return int(r.row(0, nb[i].second)[nb[i].first]); };
                const int v = plain[0].row(0, y)[x];
                int pick = -1;
                if (nb.size() == 2) {
                    if (v > luma(0) && v > luma(1)) pick = luma(0) > luma(1) ? 0 : 1;
                    if (v < luma(0) && v < luma(1)) pick = luma(1) < luma(0) ? 1 : 0;
                } else {
                    size_t lo = 0, hi = 0;
                    for (size_t i = 1; i < 4; ++i) {
                        if (luma(i) < luma(lo)) lo = i;
                        if (luma(i) > luma(hi)) hi = i;
                    }
                    if (v > luma(hi)) pick = int(hi);
                    if (v < luma(lo)) pick = int(lo);
                }
                for (int k = 0; k < 3; ++k) {
                    const int want = pick < 0 ? plain[0].row(k, y)[x] : r.row(k, nb[pick].second)[nb[pick].first];
                    ASSERT_EQ(out[q].row(k, y)[x], want) << "phase " << q << " at " << x << "," << y << " plane " << k;
                }
                changed += pick >= 0;
            }
    }
    EXPECT_GT(changed, 20) << "the fixture exercises the clamp";
}

TEST(LineDoubling, MeansOfNeighbours)
{
    // 2 x 1 inner picture at (1, 1) of a 4 x 3 plane; the margin supplies
    // the samples right of and below it.
    const int src[3][4] = {{0, 0, 0, 0}, {0, 10, 13, 20}, {0, 11, 40, 0}};
    Plane<u8> s = kptest::planeOf<u8>(4, 3, [&](int x, int y) { return src[y][x]; });
    Plane<u8> d(4, 2);
    kp::setPlane_8u(99, d);
    ASSERT_EQ(kp::zoomLinear2X_8u_C1(s, 2, 1, 1, 1, d, 1), 1);
    EXPECT_EQ(d.at(0, 0), 10);
    EXPECT_EQ(d.at(1, 0), 13);
    EXPECT_EQ(d.at(0, 1), 10);  // mean(10, 11) = 10.5 -> 10
    EXPECT_EQ(d.at(1, 1), 26);  // mean(13, 40) = 26.5 -> 26
    EXPECT_EQ(d.at(2, 0), 99) << "mode 1 writes w samples a row";
    ASSERT_EQ(kp::zoomLinear2X_8u_C1(s, 2, 1, 1, 1, d, 2), 1);
    // Halves to even: 11.5 -> 12, 16.5 -> 16, 26.5 -> 26; phase 11 is the mean of
    // the two horizontal means, mean(12, 26) = 19 and mean(16, 20) = 18.
    const int want[2][4] = {{10, 12, 13, 16}, {10, 19, 26, 18}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(d.at(x, y), want[y][x]) << x << "," << y;
    EXPECT_EQ(kp::zoomLinear2X_8u_C1(s, 2, 1, 1, 1, d, 3), 0);
    EXPECT_EQ(kp::zoomLinear2X_8u_C1(s, 3, 1, 1, 1, d, 1), 0) << "no margin right of the picture";
    // Pictures at the ends of the int range fit no plane: refused, d kept.
    const int sizes[][2] = {{INT_MAX, 1}, {1, INT_MAX}, {INT_MIN, 1}, {-1, 1}, {0, 1}};
    for (const auto& size : sizes)
        for (int mode : {1, 2})
            EXPECT_EQ(kp::zoomLinear2X_8u_C1(s, size[0], size[1], 0, 0, d, mode), 0) << size[0] << "x" << size[1];
    EXPECT_EQ(d.at(1, 1), 19) << "the last result stays";
}

TEST(LineDoubling, SixteenBitModesAgainstScalarMeans)
{
    // A 5 x 3 picture at (2, 1) of a 8 x 5 plane of random samples over the
    // whole 16-bit range (sums of two leave it); the margin past the picture
    // supplies the last means.
    const int w = 5, h = 3, mx = 2, my = 1;
    Plane<short> s(8, 5);
    kptest::fillRandom(s, 44, -32768, 32768);
    s.at(mx, my) = s.at(mx + 1, my) = 32767;
    s.at(mx, my + 1) = -32768;
    auto S = [&](int x, int y) { return (long long)s.at(mx + x, my + y); };
    auto mean = [](long long a, long long b) { return kptest::divideNearestEven(a + b, 2); };

    Plane<short> lines(w + 1, 2 * h + 1);
    kp::setPlane_16s(-3, lines);
    ASSERT_EQ(kp::zoomLinear2X_16s_C1(s, w, h, mx, my, lines, 1), 1);
    for (int y = 0; y < 2 * h + 1; ++y)
        for (int x = 0; x < w + 1; ++x) {
            long long want = -3;  // mode 1 writes w x 2h samples
            if (x < w && y < 2 * h)
                want = y % 2 ? mean(S(x, y / 2), S(x, y / 2 + 1)) : S(x, y / 2);
            ASSERT_EQ(lines.at(x, y), want) << "mode 1 at " << x << "," << y;
        }

    Plane<short> both(2 * w + 1, 2 * h + 1);
    kp::setPlane_16s(-3, both);
    ASSERT_EQ(kp::zoomLinear2X_16s_C1(s, w, h, mx, my, both, 2), 1);
    for (int y = 0; y < 2 * h + 1; ++y)
        for (int x = 0; x < 2 * w + 1; ++x) {
            long long want = -3;
            if (x < 2 * w && y < 2 * h) {
                const int i = x / 2, j = y / 2, px = x % 2, py = y % 2;
                if (!px && !py) want = S(i, j);
                if (px && !py) want = mean(S(i, j), S(i + 1, j));
                if (!px && py) want = mean(S(i, j), S(i, j + 1));
                if (px && py) want = mean(mean(S(i, j), S(i + 1, j)), mean(S(i, j + 1), S(i + 1, j + 1)));
            }
            ASSERT_EQ(both.at(x, y), want) << "mode 2 at " << x << "," << y;
        }

    // Another mode, or a picture with no margin past it, writes nothing.
    Plane<short> untouched(2 * w, 2 * h);
    kp::setPlane_16s(9, untouched);
    EXPECT_EQ(kp::zoomLinear2X_16s_C1(s, w, h, mx, my, untouched, 3), 0);
    EXPECT_EQ(kp::zoomLinear2X_16s_C1(s, w, h, mx, my, untouched, 0), 0);
    EXPECT_EQ(kp::zoomLinear2X_16s_C1(s, 6, h, mx, my, untouched, 2), 0);
    EXPECT_EQ(kp::zoomLinear2X_16s_C1(s, w, 4, mx, my, untouched, 1), 0);
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x)
            ASSERT_EQ(untouched.at(x, y), 9);
}

}  // namespace
