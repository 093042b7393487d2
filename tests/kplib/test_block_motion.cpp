// Block motion search on frames rendered from one smooth texture with known
// integer and half-pixel shifts: window, frame-shift and field searches.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "kplib/src/block_motion.h"
#include "kplib/src/plane_utils.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using kp::Size;
using u8 = std::uint8_t;

constexpr int kW = 64, kH = 56;

// A smooth texture with structure at several scales, so the matching cost
// falls towards the true displacement from every side.
double texture(double x, double y)
{
    return 120 + 40 * std::sin(0.21 * x + 0.05 * y) + 35 * std::cos(0.17 * y - 0.09 * x) +
           20 * std::sin(0.41 * x + 0.33 * y);
}

// The texture seen by a camera that has moved by (sx, sy): content at p of
// the reference frame lies at p + (sx, sy) here.
template <class T>
Plane<T> shiftedFrame(double sx, double sy, double scale = 1.0)
{
    return kptest::planeOf<T>(kW, kH, [=](int x, int y) { return std::lround(scale * texture(x - sx, y - sy)); });
}

template <class T>
PlaneSet3<T> asSet(const Plane<T>& luma)
{
    PlaneSet3<T> s(luma.width, luma.height);
    for (int y = 0; y < luma.height; ++y)
        for (int x = 0; x < luma.width; ++x) {
            s.row(0, y)[x] = luma.at(x, y);
            s.row(1, y)[x] = s.row(2, y)[x] = T(100 + (x * 7 + y * 3) % 50);  // chroma must not matter
        }
    return s;
}

TEST(WindowMotion, FindsConstantVelocity)
{
    struct Case {
        int vx, vy;
    };
    // Coarse-grid hits, refinement hits, zero, and both signs.
    const Case cases[] = {{0, 0}, {3, -1}, {-1, 1}, {2, 2}, {-2, 0}, {0, -2}, {1, 3}};
    const int c = 2, range = 4, margin = c * range + 1;
    const Size block{kW - 2 * margin, kH - 2 * margin};
    for (const Case& v : cases) {
        std::vector<Plane<u8>> frames;
        std::vector<PlaneSet3<short>> sets16;
        for (int f = 0; f <= 2 * c; ++f) {
            frames.push_back(shiftedFrame<u8>((f - c) * v.vx, (f - c) * v.vy));
            sets16.push_back(asSet(shiftedFrame<short>((f - c) * v.vx, (f - c) * v.vy, 100.0)));
        }
        int dx = 99, dy = 99;
        ASSERT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), c, margin, margin, &block, range, range, &dx, &dy), 1);
        EXPECT_EQ(dx, v.vx);
        EXPECT_EQ(dy, v.vy);
        dx = dy = 99;
        ASSERT_EQ(kp::searchWindowMotion_16s_P3(sets16.data(), c, margin, margin, &block, range, range, &dx, &dy), 1);
        EXPECT_EQ(dx, v.vx) << "16-bit";
        EXPECT_EQ(dy, v.vy) << "16-bit";
    }
}

TEST(WindowMotion, TiesAndStillScenesGiveZero)
{
    const Size block{20, 20};
    // Flat frames: every displacement costs 0, the zero vector wins the tie.
    std::vector<PlaneSet3<u8>> flat(5);
    for (auto& f : flat) {
        f.alloc(kW, kH);
        const u8 v[3] = {70, 128, 128};
        kp::setPlaneSet3_8u(v, f);
    }
    int dx = 5, dy = 5;
    ASSERT_EQ(kp::searchWindowMotion_8u_P3(flat.data(), 2, 18, 18, &block, 4, 3, &dx, &dy), 1);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    // A centre index of 0 compares nothing: also zero.
    dx = dy = 5;
    ASSERT_EQ(kp::searchWindowMotion_8u_P3(flat.data(), 0, 18, 18, &block, 4, 4, &dx, &dy), 1);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    // Ranges 4 and 3 on a still textured pair.
    std::vector<PlaneSet3<u8>> still;
    for (int f = 0; f < 3; ++f)
        still.push_back(asSet(shiftedFrame<u8>(0, 0)));
    ASSERT_EQ(kp::searchWindowMotion_8u_P3(still.data(), 1, 10, 10, &block, 4, 3, &dx, &dy), 1);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

TEST(WindowMotion, RefusesBlocksThatCouldLeaveTheFrame)
{
    std::vector<Plane<u8>> frames;
    for (int f = 0; f < 3; ++f)
        frames.push_back(shiftedFrame<u8>(f, 0));
    const Size block{kW - 16, kH - 16};
    int dx = 7, dy = 7;
    // Margin 8 suffices for c = 1 and range 4 (and the refinement's reach of
    // 1 for range 0) ...
    EXPECT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, 8, 8, &block, 4, 4, &dx, &dy), 1);
    EXPECT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, 8, 8, &block, 0, 0, &dx, &dy), 1);
    // ... but not range 9, nor a block at the edge with range 0.
    dx = dy = 7;
    EXPECT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, 8, 8, &block, 9, 4, &dx, &dy), 0);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    const Size full{kW, kH - 16};
    EXPECT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, 0, 8, &full, 0, 0, &dx, &dy), 0);
    std::vector<Plane<u8>> mixed;
    mixed.push_back(shiftedFrame<u8>(0, 0));
    mixed.push_back(shiftedFrame<u8>(0, 0));
    mixed.emplace_back(kW - 8, kH);  // a neighbour smaller than the centre
    EXPECT_EQ(kp::searchWindowMotion_8u_C1(mixed.data(), 1, 8, 8, &block, 4, 4, &dx, &dy), 0);
}

// Ranges and positions at the ends of the int range: a range of 0 or below
// is an empty grid (the result of range 0), a centre without neighbours
// costs 0 everywhere whatever the range, and a large range or position is
// refused by the frame bounds, never wrapped.
TEST(WindowMotion, RangesAndPositionsAtTheEndsOfTheIntRange)
{
    std::vector<Plane<u8>> frames;
    for (int f = 0; f < 3; ++f)
        frames.push_back(shiftedFrame<u8>(f - 1, 1 - f));
    const Size block{kW - 16, kH - 16};
    int rx0 = 99, ry0 = 99;
    ASSERT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, 8, 8, &block, 0, 0, &rx0, &ry0), 1);
    const int ranges[] = {-1, -2, -1000, INT_MIN, INT_MIN + 1};
    for (int r : ranges) {
        int dx = 99, dy = 99;
        ASSERT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, 8, 8, &block, r, r, &dx, &dy), 1) << r;
        EXPECT_EQ(dx, rx0) << r;
        EXPECT_EQ(dy, ry0) << r;
        dx = dy = 99;
        ASSERT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, 8, 8, &block, 0, r, &dx, &dy), 1) << r;
        EXPECT_EQ(dx, rx0) << r;
        EXPECT_EQ(dy, ry0) << r;
    }
    // No neighbour frame: every range gives zero motion at once.
    const int any[] = {0, 1, -1, 2, 1000, INT_MAX, INT_MAX - 1, INT_MIN};
    for (int r : any) {
        int dx = 99, dy = 99;
        ASSERT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 0, 8, 8, &block, r, r, &dx, &dy), 1) << r;
        EXPECT_EQ(dx, 0) << r;
        EXPECT_EQ(dy, 0) << r;
    }
    // Neighbours bound the range; positions whose block end leaves the int
    // range are refused.
    const int big[] = {INT_MAX, INT_MAX - 1, kW};
    for (int r : big) {
        int dx = 99, dy = 99;
        EXPECT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, 8, 8, &block, r, 0, &dx, &dy), 0) << r;
        EXPECT_EQ(dx, 0);
        EXPECT_EQ(dy, 0);
    }
    const Size wide{INT_MAX, 8};
    int dx = 99, dy = 99;
    EXPECT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, 8, 8, &wide, 1, 1, &dx, &dy), 0);
    EXPECT_EQ(kp::searchWindowMotion_8u_C1(frames.data(), 1, INT_MAX - 2, 8, &block, 1, 1, &dx, &dy), 0);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

// The field search with ranges of 0 or below: the result of range 0.
TEST(FieldMotion, RangesOfZeroOrBelowAreAnEmptyGrid)
{
    Plane<u8> even = shiftedFrame<u8>(0, 0), odd = shiftedFrame<u8>(0.0, 0.0, 0.8);
    std::vector<Plane<u8>> prev, next;
    for (int n = 1; n <= 4; ++n) {
        prev.push_back(shiftedFrame<u8>(n, -n));
        next.push_back(shiftedFrame<u8>(-n, n));
    }
    const Size block{kW - 2 * 17, kH - 2 * 17};
    auto search = [&](int rx, int ry) {
        int dx = 99, dy = 99;
        EXPECT_EQ(kp::searchFieldMotion_8u_C1(&even, &odd, &prev[0], &prev[1], &prev[2], &prev[3], &next[0], &next[1],
                                              &next[2], &next[3], 17, 17, &block, rx, ry, &dx, &dy),
                  1);
        return std::pair<int, int>{dx, dy};
    };
    const std::pair<int, int> zero = search(0, 0);
    for (int r : {-1, INT_MIN, INT_MIN + 1}) {
        EXPECT_EQ(search(r, r), zero) << r;
        EXPECT_EQ(search(r, 0), zero) << r;
    }
}

TEST(FrameShifts, PerFrameIntegerAndHalfPixelShifts)
{
    // Frame f is shifted by its own displacement; frame 3 (half-pixel) must
    // land on one of the integer vectors next to (1.5, -2.5).
    const double sx[5] = {-3, 2, 0, 1.5, 0};
    const double sy[5] = {1, 2, 0, -2.5, 0};
    std::vector<PlaneSet3<u8>> frames;
    for (int f = 0; f < 5; ++f)
        frames.push_back(asSet(shiftedFrame<u8>(sx[f], sy[f])));
    // Frame 4 is identical to the centre: zero even though every grid point
    // costs more.
    const Size block{kW - 10, kH - 10};
    int dx[5], dy[5];
    for (int f = 0; f < 5; ++f)
        dx[f] = dy[f] = 99;
    ASSERT_EQ(kp::searchFrameShifts_8u_P3(frames.data(), 2, 5, 5, &block, 4, 4, dx, dy), 1);
    EXPECT_EQ(dx[0], -3);
    EXPECT_EQ(dy[0], 1);
    EXPECT_EQ(dx[1], 2);
    EXPECT_EQ(dy[1], 2);
    EXPECT_EQ(dx[2], 0);
    EXPECT_EQ(dy[2], 0);
    EXPECT_LE(std::abs(dx[3] - 1.5), 0.5);
    EXPECT_LE(std::abs(dy[3] + 2.5), 0.5);
    EXPECT_EQ(dx[4], 0);
    EXPECT_EQ(dy[4], 0);
}

TEST(FieldMotion, OddAndEvenDistancesUseTheirCentres)
{
    const int vx = -1, vy = 1;
    // The odd centre differs from the even one: pairing them wrongly would
    // leave a large cost at the true motion.
    Plane<u8> even = shiftedFrame<u8>(0, 0), odd = shiftedFrame<u8>(0.0, 0.0, 0.8);
    std::vector<Plane<u8>> prev, next;
    for (int n = 1; n <= 4; ++n) {
        const double s = n % 2 ? 0.8 : 1.0;
        prev.push_back(shiftedFrame<u8>(-n * vx, -n * vy, s));
        next.push_back(shiftedFrame<u8>(n * vx, n * vy, s));
    }
    const Size block{kW - 2 * 17, kH - 2 * 17};
    int dx = 9, dy = 9;
    ASSERT_EQ(kp::searchFieldMotion_8u_C1(&even, &odd, &prev[0], &prev[1], &prev[2], &prev[3], &next[0], &next[1],
                                          &next[2], &next[3], 17, 17, &block, 4, 4, &dx, &dy),
              1);
    EXPECT_EQ(dx, vx);
    EXPECT_EQ(dy, vy);
}

// The field search rerun in scalar form on plane 0: SAD over the block, the
// step-2 coarse grid then the four diagonals, strict improvement only.
// f: even centre, odd centre, prev1..prev4, next1..next4.
std::pair<int, int> scalarFieldSearch(const std::vector<PlaneSet3<u8>>& f, int x, int y, Size block, int rangeX,
                                      int rangeY)
{
    auto sad = [&](const PlaneSet3<u8>& a, const PlaneSet3<u8>& b, int bx, int by) {
        double s = 0;
        for (int j = 0; j < block.height; ++j)
            for (int i = 0; i < block.width; ++i)
                s += std::abs(int(a.row(0, y + j)[x + i]) - int(b.row(0, by + j)[bx + i]));
        return s;
    };
    auto cost = [&](int dx, int dy) {
        double s = 0;
        for (int t = 1; t <= 4; ++t) {
            const PlaneSet3<u8>& centre = f[t % 2 ? 1 : 0];
            s += sad(centre, f[1 + t], x - t * dx, y - t * dy);
            s += sad(centre, f[5 + t], x + t * dx, y + t * dy);
        }
        return s;
    };
    double best = 1e50;
    int bx = 0, by = 0;
    for (int dy = 1 - rangeY; dy <= rangeY - 1; dy += 2)
        for (int dx = 1 - rangeX; dx <= rangeX - 1; dx += 2)
            if (const double c = cost(dx, dy); c < best) {
                best = c;
                bx = dx;
                by = dy;
            }
    const int cx = bx, cy = by;
    const int diag[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& d : diag)
        if (const double c = cost(cx + d[0], cy + d[1]); c < best) {
            best = c;
            bx = cx + d[0];
            by = cy + d[1];
        }
    return {bx, by};
}

std::pair<int, int> fieldSearch(const std::vector<PlaneSet3<u8>>& f, int x, int y, Size block, int rangeX, int rangeY)
{
    int dx = 99, dy = 99;
    EXPECT_EQ(kp::searchFieldMotion_8u_P3(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], x, y,
                                          &block, rangeX, rangeY, &dx, &dy),
              1);
    return {dx, dy};
}

TEST(FieldMotion, ThreePlaneFieldsSearchTheirLumaLikeTheScalarPattern)
{
    const int margin = 17;
    const Size block{kW - 2 * margin, kH - 2 * margin};
    // Known motion, with chroma that differs from field to field: only the
    // luma may decide.
    const int vx = 2, vy = -2;  // reached from the coarse grid's diagonals
    std::vector<PlaneSet3<u8>> f;
    f.push_back(asSet(shiftedFrame<u8>(0, 0)));
    f.push_back(asSet(shiftedFrame<u8>(0, 0, 0.8)));
    for (int sign : {-1, 1})
        for (int n = 1; n <= 4; ++n)
            f.push_back(asSet(shiftedFrame<u8>(sign * n * vx, sign * n * vy, n % 2 ? 0.8 : 1.0)));
    for (size_t k = 0; k < f.size(); ++k) {
        PlaneSet3<u8> noise(kW, kH);
        kptest::fillRandom(noise, std::uint32_t(70 + k), 0, 256);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    f[k].row(p, y)[x] = noise.row(p, y)[x];
    }
    EXPECT_EQ(fieldSearch(f, margin, margin, block, 4, 4), std::make_pair(vx, vy));

    // Random fields: every candidate costs something else, so the result
    // follows the candidate pattern, not the picture.
    for (size_t k = 0; k < f.size(); ++k)
        kptest::fillRandom(f[k], std::uint32_t(90 + k), 0, 256);
    for (const auto& r : {std::make_pair(4, 4), std::make_pair(4, 3), std::make_pair(1, 2), std::make_pair(0, 0)}) {
        const auto want = scalarFieldSearch(f, margin, margin, block, r.first, r.second);
        EXPECT_EQ(fieldSearch(f, margin, margin, block, r.first, r.second), want)
            << "ranges " << r.first << ", " << r.second;
    }
}

TEST(BlockSad, ExactOverWideRows)
{
    // Rows longer than one summing piece, extreme 16-bit differences.
    const int w = 40000;
    std::vector<short> a(w, 32767), b(w, -32768);
    EXPECT_EQ(kp::blockSad(a.data(), 0, b.data(), 0, w, 3), 3.0 * w * 65535.0);
}

TEST(BlockSad, EightBitSumsMatchAScalarSumForEveryTailLength)
{
    // Widths around the 16-sample vector step, rows at their own steps.
    const int aStep = 80, bStep = 72, h = 3;
    std::vector<std::uint8_t> a(aStep * h), b(bStep * h);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = std::uint8_t((i * 97 + 13) % 256);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = std::uint8_t((i * 61 + 200) % 256);
    for (int w : {1, 15, 16, 17, 33, 64}) {
        long long expected = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                expected += std::abs(int(a[y * aStep + x]) - int(b[y * bStep + x]));
        EXPECT_EQ(kp::blockSad(a.data(), aStep, b.data(), bStep, w, h), double(expected)) << "width " << w;
    }
}

}  // namespace
