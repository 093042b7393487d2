// Deinterlace matching helpers against scalar references of their steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kplib/src/deinterlace_match.h"
#include "kplib/src/gauss_filters.h"
#include "tests/kplib/support/pixel_rules.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using namespace kptest;
using U8 = std::uint8_t;

constexpr int kW = 21, kH = 15;
constexpr int kFrameW = 40, kFrameH = 30;
const kp::Size kBlock{kW, kH};

template <class T>
Plane<T> randomPlane(std::uint32_t seed)
{
    Plane<T> p(kFrameW, kFrameH);
    fillRandom(p, seed, sampleMin<T>(), sampleMax<T>() + 1.0);
    return p;
}

// --- pair against the centre, box members ------------------------------------------

template <class T>
void checkPairAgainstCentreBox()
{
    const Plane<T> S = randomPlane<T>(1), Lc = randomPlane<T>(2), Lr = randomPlane<T>(3);
    Plane<T> E1(kW, kH), E(kW, kH), O(kW, kH);
    const int xr = 9, yr = 7, x1 = 11, y1 = 7, x2 = 7, y2 = 8;
    struct Case {
        int lw, k;
    };
    // lw 64 leaves the maps unscaled; any other weight, also below 64, scales.
    for (const Case c : {Case{64, 0}, Case{40, 0}, Case{100, 5}}) {
        SCOPED_TRACE(::testing::Message() << "lw " << c.lw << " bias " << c.k);
        if constexpr (std::is_same_v<T, U8>)
            kp::pairAgainstCentreBox_8u_C1(S, Lc, Lr, &kBlock, U8(c.lw), U8(c.k), xr, yr, x1, y1, x2, y2, E1, E, O);
        else
            kp::pairAgainstCentreBox_16s_C1(S, Lc, Lr, &kBlock, short(c.lw), short(c.k), xr, yr, x1, y1, x2, y2, E1, E,
                                             O);
        auto mis = [&](int x, int y, int px, int py) { return absd<T>(Lr.at(xr + x, yr + y), Lc.at(px + x, py + y)); };
        auto pairDiff = [&](int x, int y) { return absd<T>(S.at(x1 + x, y1 + y), S.at(x2 + x, y2 + y)); };
        auto finish = [&](int v) { return sat<T>((c.lw == 64 ? v : weigh<T>(v, c.lw)) + c.k); };
        const Plane<T> meanMis = mapOf<T>(kW, kH, [&](int x, int y) { return avg(mis(x, y, x1, y1), mis(x, y, x2, y2)); });
        const Plane<T> ring = mapOf<T>(kW, kH, [&](int x, int y) { return mis(x, y, x2, y2); });
        const Plane<T> boxed = boxMeanInto(meanMis, ring, 3);
        EXPECT_TRUE(samePlanes(E1, mapOf<T>(kW, kH, [&](int x, int y) { return finish(sat<T>(boxed.at(x, y) + pairDiff(x, y))); })));
        EXPECT_TRUE(samePlanes(E, mapOf<T>(kW, kH, [&](int x, int y) { return finish(pairDiff(x, y)); })));
        EXPECT_TRUE(samePlanes(O, mapOf<T>(kW, kH, [&](int x, int y) { return avg(S.at(x1 + x, y1 + y), S.at(x2 + x, y2 + y)); })));
    }
}

TEST(PairAgainstCentreBox, EightBitMatchesTheReference) { checkPairAgainstCentreBox<U8>(); }
TEST(PairAgainstCentreBox, SixteenBitMatchesTheReference) { checkPairAgainstCentreBox<short>(); }

TEST(PairAgainstCentreBox, BiasOf255SaturatesBothMaps)
{
    const Plane<U8> S = randomPlane<U8>(4), Lc = randomPlane<U8>(5), Lr = randomPlane<U8>(6);
    Plane<U8> E1(kW, kH), E(kW, kH), O(kW, kH);
    kp::pairAgainstCentreBox_8u_C1(S, Lc, Lr, &kBlock, 64, 255, 9, 9, 10, 9, 8, 10, E1, E, O);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(E1.at(x, y), 255);
            ASSERT_EQ(E.at(x, y), 255);
        }
}

// --- two centres, box members ---------------------------------------------------------

template <class T>
void checkTwoCentreBox()
{
    const Plane<T> Lc = randomPlane<T>(7), Lc2 = randomPlane<T>(8), S = randomPlane<T>(9), Lp = randomPlane<T>(10),
                   La = randomPlane<T>(11), Lq = randomPlane<T>(12);
    Plane<T> E1(kW, kH), E(kW, kH), O(kW, kH), Tw(kW, kH);
    const int x = 9, y = 8, xp = 12, yp = 6, xa = 6, ya = 10, xq = 10, yq = 9;
    for (const int lw : {64, 30, 91}) {
        SCOPED_TRACE(lw);
        if constexpr (std::is_same_v<T, U8>)
            kp::twoCentreErrorBox_8u_C1(Lc, Lc2, x, y, &kBlock, U8(lw), S, Lp, xp, yp, La, xa, ya, Lq, xq, yq, E1, E, O, Tw);
        else
            kp::twoCentreErrorBox_16s_C1(Lc, Lc2, x, y, &kBlock, short(lw), S, Lp, xp, yp, La, xa, ya, Lq, xq, yq, E1, E,
                                         O, Tw);
        auto scale = [&](int v) { return lw == 64 ? v : weigh<T>(v, lw); };
        auto first = [&](int i, int j) { return absd<T>(Lc2.at(x + i, y + j), Lp.at(xp + i, yp + j)); };
        auto centre = [&](int i, int j) { return absd<T>(Lc.at(x + i, y + j), La.at(xa + i, ya + j)); };
        const Plane<T> sum = mapOf<T>(kW, kH, [&](int i, int j) { return sat<T>(first(i, j) + centre(i, j)); });
        const Plane<T> boxed = boxMeanInto(sum, mapOf<T>(kW, kH, first), 5);
        EXPECT_TRUE(samePlanes(E1, mapOf<T>(kW, kH, [&](int i, int j) { return scale(boxed.at(i, j)); })));
        EXPECT_TRUE(samePlanes(E, mapOf<T>(kW, kH, [&](int i, int j) {
                                   const int v = j + 1 < kH ? avg(centre(i, j), centre(i, j + 1)) : centre(i, j);
                                   return scale(avg(v, absd<T>(Lp.at(xp + i, yp + j), Lq.at(xq + i, yq + j))));
                               })));
        EXPECT_TRUE(samePlanes(O, mapOf<T>(kW, kH, [&](int i, int j) { return S.at(xp + i, yp + j); })));
    }
}

TEST(TwoCentreErrorBox, EightBitMatchesTheReference) { checkTwoCentreBox<U8>(); }
TEST(TwoCentreErrorBox, SixteenBitMatchesTheReference) { checkTwoCentreBox<short>(); }

// --- three-plane Gaussian members -------------------------------------------------------

class GaussMembers : public ::testing::Test {
protected:
    PlaneSet3<U8> S{kFrameW, kFrameH}, A3{kFrameW, kFrameH};
    Plane<U8> Lc = randomPlane<U8>(20), Lr = randomPlane<U8>(21), Lp = randomPlane<U8>(22), Lq = randomPlane<U8>(23);
    Plane<U8> E1{kW, kH}, E{kW, kH}, T{kW, kH};
    PlaneSet3<U8> O{kW, kH};
    void SetUp() override
    {
        fillRandom(S, 24, 0, 256);
        fillRandom(A3, 25, 0, 256);
    }
    int s(const PlaneSet3<U8>& p, int k, int x, int y) const { return p.row(k, y)[x]; }
    Plane<U8> smoothed(Plane<U8> p, float sigma) const
    {
        Plane<U8> work(kW, kH);
        if (double(sigma) > 0.8) kp::guass9Filter(p, work, sigma, sigma);
        return p;
    }
};

TEST_F(GaussMembers, PairAgainstCentreAddsChromaAndWeighsBothMaps)
{
    const int xr = 10, yr = 8, x1 = 12, y1 = 8, x2 = 8, y2 = 9, cw = 48, k = 2;
    for (const float sigma : {0.5f, 1.5f}) {
        for (const int lw : {64, 77}) {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << " lw " << lw);
            kp::pairAgainstCentreGauss_8u_P3(S, Lc, Lr, &kBlock, U8(cw), U8(lw), sigma, U8(k), xr, yr, x1, y1, x2, y2,
                                             E1, E, O, T);
            auto finish = [&](int v) { return sat<U8>((lw == 64 ? v : weigh<U8>(v, lw)) + k); };
            const Plane<U8> mis = smoothed(mapOf<U8>(kW, kH,
                                                     [&](int x, int y) {
                                                         const int r = Lr.at(xr + x, yr + y);
                                                         return avg(absd<U8>(r, Lc.at(x2 + x, y2 + y)),
                                                                    absd<U8>(r, Lc.at(x1 + x, y1 + y)));
                                                     }),
                                           sigma);
            auto diff = [&](int kk, int x, int y) { return absd<U8>(s(S, kk, x1 + x, y1 + y), s(S, kk, x2 + x, y2 + y)); };
            EXPECT_TRUE(samePlanes(E1, mapOf<U8>(kW, kH, [&](int x, int y) { return finish(sat<U8>(mis.at(x, y) + diff(0, x, y))); })));
            EXPECT_TRUE(samePlanes(E, mapOf<U8>(kW, kH, [&](int x, int y) {
                                       return finish(sat<U8>(diff(0, x, y) + weigh<U8>(avg(diff(1, x, y), diff(2, x, y)), cw)));
                                   })));
            for (int kk = 0; kk < 3; ++kk)
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        ASSERT_EQ(O.row(kk, y)[x], avg(s(S, kk, x1 + x, y1 + y), s(S, kk, x2 + x, y2 + y)));
        }
    }
}

TEST_F(GaussMembers, TwoCentreWeighsOnlyAboveSixtyFourAndCopiesTheSample)
{
    const int x = 9, y = 9, xp = 11, yp = 8, xa = 7, ya = 10, xq = 8, yq = 11, cw = 64;
    for (const int lw : {40, 64, 90}) {
        SCOPED_TRACE(lw);
        kp::twoCentreErrorGauss_8u_P3(S, Lc, Lr, x, y, &kBlock, 1.2f, U8(cw), U8(lw), S, Lp, xp, yp, A3, Lq, xa, ya,
                                      Lp, xq, yq, E1, E, O, T);
        auto scale = [&](int v) { return lw > 64 ? weigh<U8>(v, lw) : v; };
        auto centre = [&](int i, int j) { return absd<U8>(Lc.at(x + i, y + j), Lq.at(xa + i, ya + j)); };
        const Plane<U8> mis = smoothed(
            mapOf<U8>(kW, kH, [&](int i, int j) { return sat<U8>(absd<U8>(Lr.at(x + i, y + j), Lp.at(xp + i, yp + j)) + centre(i, j)); }),
            1.2f);
        EXPECT_TRUE(samePlanes(E1, mapOf<U8>(kW, kH, [&](int i, int j) { return scale(mis.at(i, j)); })));
        EXPECT_TRUE(samePlanes(E, mapOf<U8>(kW, kH, [&](int i, int j) {
                                   const int v = j + 1 < kH ? avg(centre(i, j), centre(i, j + 1)) : centre(i, j);
                                   int e = avg(v, absd<U8>(Lp.at(xp + i, yp + j), Lp.at(xq + i, yq + j)));
                                   auto ch = [&](int kk) { return absd<U8>(s(S, kk, x + i, y + j), s(A3, kk, xa + i, ya + j)); };
                                   e = sat<U8>(e + avg(ch(2), ch(1)));  // cw 64: unscaled
                                   return scale(e);
                               })));
        for (int kk = 0; kk < 3; ++kk)
            for (int j = 0; j < kH; ++j)
                for (int i = 0; i < kW; ++i) ASSERT_EQ(O.row(kk, j)[i], s(S, kk, xp + i, yp + j));
    }
}

TEST_F(GaussMembers, IdenticalFieldsGiveZeroErrorsAndTheSourceBlock)
{
    Plane<U8> L = randomPlane<U8>(30);
    kp::twoCentreErrorGauss_8u_P3(S, L, L, 10, 10, &kBlock, 2.0f, 64, 100, S, L, 10, 10, S, L, 10, 10, L, 10, 10, E1, E,
                                  O, T);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(E1.at(x, y), 0);
            ASSERT_EQ(E.at(x, y), 0);
            ASSERT_EQ(O.row(0, y)[x], S.row(0, 10 + y)[10 + x]);
        }
}

// The separable float smoothing: vertical taps into rows rv .. h - rv - 1 of
// an 8-bit work plane (rounded, saturated), then the horizontal taps of that
// into the inner columns of the same rows; every other pixel keeps its value.
Plane<U8> separableReference(const Plane<U8>& e, const std::vector<double>& kv, const std::vector<double>& kh)
{
    const int rv = int(kv.size()) / 2, rh = int(kh.size()) / 2, w = e.width, h = e.height;
    auto toByte = [](double v) { return U8(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
    Plane<U8> t(w, h), out = copyOf(e);
    for (int y = rv; y < h - rv; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int j = -rv; j <= rv; ++j) sum += kv[size_t(j + rv)] * e.at(x, y + j);
            t.at(x, y) = toByte(sum);
        }
    for (int y = rv; y < h - rv; ++y)
        for (int x = rh; x < w - rh; ++x) {
            double sum = 0;
            for (int i = -rh; i <= rh; ++i) sum += kh[size_t(i + rh)] * t.at(x + i, y);
            out.at(x, y) = toByte(sum);
        }
    return out;
}

const std::vector<double> kTaps3Sigma1 = {0.27407, 0.45186, 0.27407};
const std::vector<double> kTaps5Sigma2 = {0.15247, 0.22184, 0.25138, 0.22184, 0.15247};
std::vector<double> taps9Sigma4()
{
    std::vector<double> t(9);
    double sum = 0;
    for (int i = 0; i < 9; ++i) sum += t[size_t(i)] = std::exp(-(i - 4) * (i - 4) / 32.0);
    for (double& v : t) v /= sum;
    return t;
}

TEST_F(GaussMembers, SeparableMembersSmoothTheirFirstMapWithFixedTaps)
{
    // Pair against the centre with the 3 x 5 taps; chroma and weights as the
    // Gaussian member (lw not 64 scales, here below 64).
    {
        const int xr = 10, yr = 8, x1 = 12, y1 = 8, x2 = 8, y2 = 9, cw = 48, lw = 50, k = 3;
        kp::pairAgainstCentreSeparable_8u_P3(S, Lc, Lr, &kBlock, U8(cw), U8(lw), U8(k), xr, yr, x1, y1, x2, y2, E1, E,
                                             O, T);
        auto finish = [&](int v) { return sat<U8>(weigh<U8>(v, lw) + k); };
        const Plane<U8> mis = separableReference(mapOf<U8>(kW, kH,
                                                           [&](int x, int y) {
                                                               const int r = Lr.at(xr + x, yr + y);
                                                               return avg(absd<U8>(r, Lc.at(x1 + x, y1 + y)),
                                                                          absd<U8>(r, Lc.at(x2 + x, y2 + y)));
                                                           }),
                                                 kTaps3Sigma1, kTaps5Sigma2);
        auto diff = [&](int kk, int x, int y) { return absd<U8>(s(S, kk, x1 + x, y1 + y), s(S, kk, x2 + x, y2 + y)); };
        EXPECT_TRUE(samePlanes(E1, mapOf<U8>(kW, kH, [&](int x, int y) { return finish(sat<U8>(mis.at(x, y) + diff(0, x, y))); })));
        EXPECT_TRUE(samePlanes(E, mapOf<U8>(kW, kH, [&](int x, int y) {
                                   return finish(sat<U8>(diff(0, x, y) + weigh<U8>(avg(diff(1, x, y), diff(2, x, y)), cw)));
                               })));
        for (int kk = 0; kk < 3; ++kk)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(O.row(kk, y)[x], avg(s(S, kk, x1 + x, y1 + y), s(S, kk, x2 + x, y2 + y)));
    }
    // Two centres with the 5 x 9 taps; weights only above 64.
    const int x = 9, y = 9, xp = 11, yp = 8, xa = 7, ya = 10, xq = 8, yq = 11, cw = 100;
    for (const int lw : {40, 90}) {
        SCOPED_TRACE(lw);
        kp::twoCentreErrorSeparable_8u_P3(S, Lc, Lr, x, y, &kBlock, U8(cw), U8(lw), S, Lp, xp, yp, A3, Lq, xa, ya, Lp,
                                          xq, yq, E1, E, O, T);
        auto scale = [&](int v) { return lw > 64 ? weigh<U8>(v, lw) : v; };
        auto centre = [&](int i, int j) { return absd<U8>(Lc.at(x + i, y + j), Lq.at(xa + i, ya + j)); };
        const Plane<U8> mis = separableReference(mapOf<U8>(kW, kH,
                                                           [&](int i, int j) {
                                                               return sat<U8>(absd<U8>(Lr.at(x + i, y + j),
                                                                                       Lp.at(xp + i, yp + j)) +
                                                                              centre(i, j));
                                                           }),
                                                 kTaps5Sigma2, taps9Sigma4());
        EXPECT_TRUE(samePlanes(E1, mapOf<U8>(kW, kH, [&](int i, int j) { return scale(mis.at(i, j)); })));
        EXPECT_TRUE(samePlanes(E, mapOf<U8>(kW, kH, [&](int i, int j) {
                                   const int v = j + 1 < kH ? avg(centre(i, j), centre(i, j + 1)) : centre(i, j);
                                   int e = avg(v, absd<U8>(Lp.at(xp + i, yp + j), Lp.at(xq + i, yq + j)));
                                   auto ch = [&](int kk) { return absd<U8>(s(S, kk, x + i, y + j), s(A3, kk, xa + i, ya + j)); };
                                   e = sat<U8>(e + weigh<U8>(avg(ch(2), ch(1)), cw));
                                   return scale(e);
                               })));
        for (int kk = 0; kk < 3; ++kk)
            for (int j = 0; j < kH; ++j)
                for (int i = 0; i < kW; ++i) ASSERT_EQ(O.row(kk, j)[i], s(S, kk, xp + i, yp + j));
    }
}

// The chroma term of two samples of one set: avg(|Cb1 - Cb2|, |Cr1 - Cr2|),
// weighed unless cw is 64, counted only when cw > 8.
int chromaTerm(const PlaneSet3<U8>& a, int xa, int ya, const PlaneSet3<U8>& b, int xb, int yb, int cw)
{
    if (cw <= 8)
        return 0;
    const int t = avg(absd<U8>(a.row(1, ya)[xa], b.row(1, yb)[xb]), absd<U8>(a.row(2, ya)[xa], b.row(2, yb)[xb]));
    return cw == 64 ? t : weigh<U8>(t, cw);
}

TEST_F(GaussMembers, PairConsistencyMediansTheWeighedErrorBeforeSmoothing)
{
    // sigma 0.8f is not above the float 0.8: no smoothing; lw 40 scales (any
    // value but 64 does).
    struct Case {
        int cw, lw;
        float sigma;
    };
    const int x = 8, y = 7, x2 = 12, y2 = 9;
    for (const Case c : {Case{8, 64, 0.8f}, Case{48, 40, 1.5f}, Case{64, 120, 0.81f}}) {
        SCOPED_TRACE(::testing::Message() << "cw " << c.cw << " lw " << c.lw << " sigma " << c.sigma);
        Plane<U8> E2(kW, kH);
        kp::pairConsistencyGauss_8u_P3(S, &kBlock, U8(c.cw), U8(c.lw), x, y, c.sigma, x2, y2, E, E2, O, T);
        const Plane<U8> cleaned = crossMedian(mapOf<U8>(kW, kH, [&](int i, int j) {
            int e = absd<U8>(s(S, 0, x + i, y + j), s(S, 0, x2 + i, y2 + j));
            e = sat<U8>(e + chromaTerm(S, x + i, y + j, S, x2 + i, y2 + j, c.cw));
            return c.lw == 64 ? e : weigh<U8>(e, c.lw);
        }));
        EXPECT_TRUE(samePlanes(E2, cleaned));
        Plane<U8> want = copyOf(cleaned), work(kW, kH);
        if (c.sigma > 0.8f) kp::guass9Filter(want, work, c.sigma, c.sigma);
        EXPECT_TRUE(samePlanes(E, want));
        for (int kk = 0; kk < 3; ++kk)
            for (int j = 0; j < kH; ++j)
                for (int i = 0; i < kW; ++i)
                    ASSERT_EQ(O.row(kk, j)[i], avg(s(S, kk, x + i, y + j), s(S, kk, x2 + i, y2 + j)));
    }
}

TEST_F(GaussMembers, PairMaxErrorTakesTheLargerOfPairAndTrajectoryErrors)
{
    // E = max(|S - S2|, U, U of the row below) with U the mean trajectory
    // error of A against B and C; chroma of S against S2; lw only above 64.
    PlaneSet3<U8> S2(kFrameW, kFrameH), B(kFrameW, kFrameH), Cc(kFrameW, kFrameH);
    fillRandom(S2, 26, 0, 256);
    fillRandom(B, 27, 0, 256);
    fillRandom(Cc, 28, 0, 256);
    const int x = 9, y = 8, xs = 11, ys = 7, xa1 = 6, ya1 = 9, xb = 10, yb = 10, xa2 = 12, ya2 = 6, xc = 8, yc = 11;
    struct Case {
        int cw, lw;
        float sigma;
    };
    for (const Case c : {Case{8, 40, 0.5f}, Case{64, 64, 1.3f}, Case{30, 100, 0.8f}}) {
        SCOPED_TRACE(::testing::Message() << "cw " << c.cw << " lw " << c.lw << " sigma " << c.sigma);
        Plane<U8> E2(kW, kH), M(kW, kH);
        kp::pairMaxErrorGauss_8u_P3(A3, &kBlock, U8(c.cw), U8(c.lw), S, x, y, c.sigma, S2, xs, ys, xa1, ya1, B, xb, yb,
                                    xa2, ya2, Cc, xc, yc, E, E2, O, M);
        auto u = [&](int i, int j) {
            return avg(absd<U8>(s(A3, 0, xa1 + i, ya1 + j), s(B, 0, xb + i, yb + j)),
                       absd<U8>(s(A3, 0, xa2 + i, ya2 + j), s(Cc, 0, xc + i, yc + j)));
        };
        const Plane<U8> cleaned = crossMedian(mapOf<U8>(kW, kH, [&](int i, int j) {
            int e = std::max(absd<U8>(s(S, 0, x + i, y + j), s(S2, 0, xs + i, ys + j)), u(i, j));
            if (j + 1 < kH) e = std::max(e, u(i, j + 1));
            e = sat<U8>(e + chromaTerm(S, x + i, y + j, S2, xs + i, ys + j, c.cw));
            return c.lw > 64 ? weigh<U8>(e, c.lw) : e;
        }));
        EXPECT_TRUE(samePlanes(E2, cleaned));
        Plane<U8> want = copyOf(cleaned), work(kW, kH);
        if (double(c.sigma) > 0.8) kp::guass9Filter(want, work, c.sigma, c.sigma);
        EXPECT_TRUE(samePlanes(E, want));
        for (int kk = 0; kk < 3; ++kk)
            for (int j = 0; j < kH; ++j)
                for (int i = 0; i < kW; ++i)
                    ASSERT_EQ(O.row(kk, j)[i], avg(s(S, kk, x + i, y + j), s(S2, kk, xs + i, ys + j)));
    }
}

}  // namespace
