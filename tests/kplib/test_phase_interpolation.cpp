// 2x phase interpolation: polyphase tables against a direct scalar sum, the
// rounding of both divisors, the written region, and the bilinear phases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using u8 = std::uint8_t;

// The tables written out a second time, as rows of the full kernel.
const std::vector<std::vector<int>> kRef00 = {
    {0, 0, 1, 2, 1, 0, 0},         {0, 2, -6, -23, -6, 2, 0},   {1, -6, -18, 122, -18, -6, 1},
    {2, -23, 122, 724, 122, -23, 2}, {1, -6, -18, 122, -18, -6, 1}, {0, 2, -6, -23, -6, 2, 0},
    {0, 0, 1, 2, 1, 0, 0}};
// Six rows by seven columns: the sample lies halfway between two rows and on a column. The
// coefficients add up to 1024, the divisor for this phase, so flat areas keep their value.
const std::vector<std::vector<int>> kRef01 = {
    {0, 1, 4, 5, 4, 1, 0},       {0, 1, -32, -43, -32, 1, 0}, {2, -18, 67, 500, 67, -18, 2},
    {2, -18, 67, 500, 67, -18, 2}, {0, 1, -32, -43, -32, 1, 0}, {0, 1, 4, 5, 4, 1, 0}};
// Halfway in both directions, hence six by six. These coefficients add up to 1028 and not 1024,
// which is why this phase needs a divisor of its own.
const std::vector<std::vector<int>> kRef11 = {
    {0, 2, 5, 5, 2, 0},       {2, -12, -42, -42, -12, 2}, {5, -42, 339, 339, -42, 5},
    {5, -42, 339, 339, -42, 5}, {2, -12, -42, -42, -12, 2}, {0, 2, 5, 5, 2, 0}};

// Swaps rows and columns. It takes the width from the first row, so the table must not be empty
// and its rows must have equal length.
std::vector<std::vector<int>> transposed(const std::vector<std::vector<int>>& k)
{
    std::vector<std::vector<int>> t(k[0].size(), std::vector<int>(k.size()));
    for (size_t r = 0; r < k.size(); ++r)
        for (size_t c = 0; c < k[r].size(); ++c)
            t[c][r] = k[r][c];
    return t;
}

// Phase 10 is phase 01 with the axes exchanged, so it is derived and not typed in again. Only 0
// and 1 are meaningful here; other values are not rejected and could fall through to the last
// table.
const std::vector<std::vector<int>>& refTable(int px, int py)
{
    // Built on the first call and kept for the program's life, so the reference returned below
    // stays valid.
    static const auto k10 = transposed(kRef01);
    if (px == 0 && py == 0) return kRef00;
    if (px == 1 && py == 0) return k10;
    if (px == 0) return kRef01;
    return kRef11;
}

long long clampTo(long long v, long long lo, long long hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The expected sample at (x, y): the direct sum over the table; the 8-bit
// phase 11 divides by a single-precision reciprocal, everything else exactly.
template <class T>
T referenceSample(const Plane<T>& src, int x, int y, int px, int py)
{
    const auto& k = refTable(px, py);
    const int kh = int(k.size()), kw = int(k[0].size());
    // A seven-tap axis is centred on the sample and covers -3..3. A six-tap axis covers -2..3,
    // which puts its middle between the sample and the next one.
    const int ox = kw == 7 ? 3 : 2, oy = kh == 7 ? 3 : 2;
    long long s = 0;
    for (int r = 0; r < kh; ++r)
        for (int c = 0; c < kw; ++c)
            s += k[r][c] * (long long)src.at(x - ox + c, y - oy + r);
    long long q;
    // The product with a float reciprocal can round differently from an exact division, so the
    // reference has to repeat that arithmetic to match bit for bit. nearbyint rounds halves to
    // even in the default rounding mode.
    if (px && py && sizeof(T) == 1)
        q = (long long)std::nearbyint(float(s) * (1.0f / 1028.0f));
    else
        q = kptest::divideNearestEven(s, px && py ? 1028 : 1024);
    // Negative coefficients can push the quotient below the range and overshoot can push it above,
    // so it is clamped before the narrowing cast, which would otherwise wrap.
    return sizeof(T) == 1 ? T(clampTo(q, 0, 255)) : T(clampTo(q, -32768, 32767));
}

// Checks the written samples and the untouched margin together, for the four phases of one sample
// type.
template <class T>
void expectPolyphaseMatchesReference(double lo, double hi)
{
    const int w = 23, h = 17;
    Plane<T> src(w, h);
    kptest::fillRandom(src, 11, lo, hi);
    for (int q = 0; q < 4; ++q) {
        // The low bit of q is the horizontal half step and the high bit the vertical one, so q = 1
        // is phase 10 and q = 2 is phase 01.
        const int px = q & 1, py = q >> 1;
        Plane<T> dst(w, h);
        if constexpr (sizeof(T) == 1) {
            // A known fill makes unwritten samples recognisable; the loop below expects this value
            // in the margin.
            kp::setPlane_8u(77, dst);
            ASSERT_EQ(kp::interpolatePhase2X_8u_C1(src, dst, px, py), 1);
        } else {
            kp::setPlane_16s(777, dst);
            ASSERT_EQ(kp::interpolatePhase2X_16s_C1(src, dst, px, py), 1);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The margin is three samples on each side for each phase, even where a six-tap
                // axis reads only two samples to the left or above. For 23 x 17 that leaves x
                // 3..19 and y 3..13.
                const bool inside = x >= 3 && x <= w - 4 && y >= 3 && y <= h - 4;
                const T want = inside ? referenceSample(src, x, y, px, py) : T(sizeof(T) == 1 ? 77 : 777);
                ASSERT_EQ(dst.at(x, y), want) << "phase " << px << py << " at " << x << "," << y;
            }
    }
}

TEST(PolyphaseInterpolation, MatchesDirectSumBitExact)
{
    expectPolyphaseMatchesReference<u8>(0, 256);
    // The full 16-bit range drives sums past both saturation limits.
    expectPolyphaseMatchesReference<short>(-32768, 32768);
}

TEST(PolyphaseInterpolation, FlatPointAndTieCases)
{
    struct Case {
        int px, py;
        u8 background, centre;  // centre value at (5, 5) of an 11 x 11 source
        u8 want;                // expected at (5, 5)
    };
    // Over a black background the single centre sample meets one coefficient, so the result is
    // that coefficient times the value: 724 for phase 00 and 339 for phase 11. The flat cases
    // check the sum of each table instead.
    const Case cases[] = {
        {0, 0, 90, 90, 90}, {1, 0, 90, 90, 90}, {0, 1, 90, 90, 90}, {1, 1, 90, 90, 90},  // flat keeps its value
        {0, 0, 0, 255, 180},   // 724 * 255 / 1024 = 180.3
        {0, 0, 0, 128, 90},    // 724 * 128 / 1024 = 90.5: halves go to even
        {0, 0, 0, 130, 92},    // 91.9 rounds up
        {1, 1, 0, 255, 84},    // 339 * 255 / 1028 = 84.09
    };
    for (const Case& c : cases) {
        Plane<u8> src(11, 11), dst(11, 11);
        kp::setPlane_8u(c.background, src);
        src.at(5, 5) = c.centre;
        ASSERT_EQ(kp::interpolatePhase2X_8u_C1(src, dst, c.px, c.py), 1);
        EXPECT_EQ(dst.at(5, 5), c.want) << "phase " << c.px << c.py << " value " << int(c.centre);
        // At (7, 5) the lit sample falls two columns to the left of the kernel's centre, where the
        // coefficient is -23. That column is also the last one written in an 11-wide plane.
        if (c.background == 0 && c.px == 0 && c.py == 0) {
            EXPECT_EQ(dst.at(7, 5), 0) << "a negative sum two pixels away clips to 0";
        }
    }
}

TEST(PolyphaseInterpolation, RegionAndRefusals)
{
    Plane<u8> src(7, 7), dst(7, 7);
    kptest::fillRandom(src, 3, 0, 256);
    kp::setPlane_8u(1, dst);
    ASSERT_EQ(kp::interpolatePhase2X_8u_C1(src, dst, 1, 1), 1);
    // Counts samples that differ from the fill. The bound is at most one and not exactly one,
    // since the computed value at (3, 3) may itself be 1.
    int written = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            written += dst.at(x, y) != 1;
    EXPECT_LE(written, 1) << "a 7 x 7 source writes only (3, 3)";
    EXPECT_EQ(dst.at(3, 3), referenceSample(src, 3, 3, 1, 1));

    // Six columns leave no x between 3 and w - 4 = 2. That counts as success with nothing written,
    // not as a refusal.
    Plane<u8> narrow(6, 20), narrowDst(6, 20);
    kp::setPlane_8u(9, narrow);
    kp::setPlane_8u(1, narrowDst);
    EXPECT_EQ(kp::interpolatePhase2X_8u_C1(narrow, narrowDst, 0, 0), 1);
    EXPECT_TRUE(kptest::samePlanes(narrowDst, kptest::planeOf<u8>(6, 20, [](int, int) { return 1; })));

    // A phase component other than 0 or 1 is refused by both the polyphase and the bilinear entry.
    const int badPhases[][2] = {{2, 0}, {0, -1}, {-1, 1}};
    for (const auto& p : badPhases) {
        EXPECT_EQ(kp::interpolatePhase2X_8u_C1(src, dst, p[0], p[1]), 0);
        EXPECT_EQ(kp::interpolatePhaseLinear2X_8u_C1(src, dst, p[0], p[1]), 0);
    }
    // One row short of the source is enough for a refusal, and the fill value at (3, 3) shows that
    // nothing was written first.
    Plane<u8> small(7, 6);
    kp::setPlane_8u(5, small);
    EXPECT_EQ(kp::interpolatePhase2X_8u_C1(src, small, 0, 0), 0) << "destination smaller than the source";
    EXPECT_EQ(small.at(3, 3), 5);
}

TEST(PolyphaseInterpolation, SetsFilterEveryPlaneAlike)
{
    PlaneSet3<short> src(16, 12), dst(16, 12);
    kptest::fillRandom(src, 5, -2000, 30000);
    ASSERT_EQ(kp::interpolatePhase2X_16s_P3(src, dst, 1, 0), 1);
    // Each plane is copied out, filtered alone and compared with the set's result, so a plane that
    // was skipped or filtered with another plane's samples shows up.
    for (int k = 0; k < 3; ++k) {
        Plane<short> plane(16, 12), out(16, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                plane.at(x, y) = src.row(k, y)[x];
        kp::interpolatePhase2X_16s_C1(plane, out, 1, 0);
        // The destinations have no fill here, so only the written region is compared: x 3..12 and
        // y 3..8 for a 16 x 12 plane.
        for (int y = 3; y <= 8; ++y)
            for (int x = 3; x <= 12; ++x)
                ASSERT_EQ(dst.row(k, y)[x], out.at(x, y)) << "plane " << k;
    }
}

TEST(LinearInterpolation, MeansRoundHalvesToEven)
{
    auto row = [](int a, int b) {
        return kptest::planeOf<u8>(2, 2, [=](int x, int) { return x ? b : a; });
    };
    struct Case {
        int a, b;
        u8 want;
    };
    // 11.5 goes to 12 and 10.5 to 10, so the cases tell halves-to-even apart from rounding up,
    // which would give 11 for the second, and from truncation, which would give 11 for the first.
    for (const Case& c : {Case{10, 13, 12}, Case{10, 11, 10}, Case{11, 12, 12}}) {
        // Two by two is the smallest source with anything to write: only (0, 0) has both a right
        // and a lower neighbour.
        Plane<u8> src = row(c.a, c.b), dst(2, 2);
        kp::setPlane_8u(0, dst);
        ASSERT_EQ(kp::interpolatePhaseLinear2X_8u_C1(src, dst, 1, 0), 1);
        EXPECT_EQ(dst.at(0, 0), c.want) << c.a << "," << c.b;
        EXPECT_EQ(dst.at(1, 0), 0) << "the last column is not written";
        EXPECT_EQ(dst.at(0, 1), 0) << "the last row is not written";
    }
}

TEST(LinearInterpolation, PhasesAgainstScalarMeans)
{
    const int w = 9, h = 6;
    Plane<short> src(w, h);
    kptest::fillRandom(src, 21, -32768, 32768);
    auto mean = [](long long a, long long b) { return kptest::divideNearestEven(a + b, 2); };
    // Starts at 1 because phase 00 is a plain copy with its own rule about size, checked further
    // down.
    for (int q = 1; q < 4; ++q) {
        const int px = q & 1, py = q >> 1;
        Plane<short> dst(w, h);
        kp::setPlane_16s(-7, dst);
        ASSERT_EQ(kp::interpolatePhaseLinear2X_16s_C1(src, dst, px, py), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                long long want = -7;
                // The last row and column are left out for each of these phases, even when only
                // one direction is interpolated; they keep the fill of -7.
                if (x < w - 1 && y < h - 1) {
                    if (q == 1) want = mean(src.at(x, y), src.at(x + 1, y));
                    if (q == 2) want = mean(src.at(x, y), src.at(x, y + 1));
                    // Two rounding steps, rows first. Samples 0, 1 over 1, 1 give mean(0, 1) = 0
                    // and mean(1, 1) = 1, then 0; one division of the sum 3 by 4 would give 1.
                    if (q == 3)
                        want = mean(mean(src.at(x, y), src.at(x + 1, y)), mean(src.at(x, y + 1), src.at(x + 1, y + 1)));
                }
                ASSERT_EQ(dst.at(x, y), want) << "phase " << q << " at " << x << "," << y;
            }
    }
    // Phase 00 copies and takes the source's size.
    PlaneSet3<u8> s3(5, 4), d3(2, 2);
    kptest::fillRandom(s3, 8, 0, 256);
    ASSERT_EQ(kp::interpolatePhaseLinear2X_8u_P3(s3, d3, 0, 0), 1);
    ASSERT_EQ(d3.width, 5);
    ASSERT_EQ(d3.height, 4);
    // The last sample of the last plane, which a copy made with the old 2 x 2 size could not have
    // reached.
    EXPECT_EQ(d3.row(2, 3)[4], s3.row(2, 3)[4]);
    // A 1 x 1 source gives nothing to write.
    Plane<u8> one(1, 1), oneDst(1, 1);
    one.at(0, 0) = 50;
    oneDst.at(0, 0) = 3;
    for (int q = 1; q < 4; ++q)
        kp::interpolatePhaseLinear2X_8u_C1(one, oneDst, q & 1, q >> 1);
    EXPECT_EQ(oneDst.at(0, 0), 3);
}

TEST(LinearInterpolation, SixteenBitSetsMeanEveryPlaneAlike)
{
    // Extremes in the fixture: a sum of two samples leaves the 16-bit range,
    // so a mean taken in 16 bits before halving would wrap.
    const int w = 7, h = 5;
    PlaneSet3<short> src(w, h);
    kptest::fillRandom(src, 31, -32768, 32768);
    // Two neighbours at the upper limit for the horizontal phase: 65534 / 2 must come back as
    // 32767. The next line does the same for the vertical phase with 65536 below zero, giving
    // -32768.
    src.row(0, 0)[0] = src.row(0, 0)[1] = 32767;
    src.row(1, 1)[2] = src.row(1, 2)[2] = -32768;
    auto mean = [](long long a, long long b) { return kptest::divideNearestEven(a + b, 2); };
    for (int q = 1; q < 4; ++q) {
        const int px = q & 1, py = q >> 1;
        PlaneSet3<short> dst(w, h);
        kp::setPlaneSet3_16s(-7, dst);
        ASSERT_EQ(kp::interpolatePhaseLinear2X_16s_P3(src, dst, px, py), 1);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    auto s = [&](int i, int j) { return src.row(k, j)[i]; };
                    long long want = -7;  // the last row and column are not written
                    if (x < w - 1 && y < h - 1) {
                        if (q == 1) want = mean(s(x, y), s(x + 1, y));
                        if (q == 2) want = mean(s(x, y), s(x, y + 1));
                        if (q == 3) want = mean(mean(s(x, y), s(x + 1, y)), mean(s(x, y + 1), s(x + 1, y + 1)));
                    }
                    ASSERT_EQ(dst.row(k, y)[x], want) << "phase " << q << " plane " << k << " at " << x << "," << y;
                }
    }
    // Phase 00 copies every plane and takes the source's size.
    PlaneSet3<short> copy(2, 9);
    ASSERT_EQ(kp::interpolatePhaseLinear2X_16s_P3(src, copy, 0, 0), 1);
    ASSERT_EQ(copy.width, w);
    ASSERT_EQ(copy.height, h);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(copy.row(k, y)[x], src.row(k, y)[x]);
    // An unknown phase writes nothing.
    PlaneSet3<short> untouched(w, h);
    // The fill survives only if the phase is checked before any sample is written.
    kp::setPlaneSet3_16s(5, untouched);
    EXPECT_EQ(kp::interpolatePhaseLinear2X_16s_P3(src, untouched, 2, 0), 0);
    EXPECT_EQ(kp::interpolatePhaseLinear2X_16s_P3(src, untouched, 0, -1), 0);
    EXPECT_EQ(untouched.row(2, 0)[0], 5);
}

}  // namespace
