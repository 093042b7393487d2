// Five-field direct deinterlace on a moving textured scene: the fused
// missing lines against the plain interpolation of the current field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "kplib/src/phase_interpolation.h"
#include "kplib/src/sr_direct.h"
#include "support/plane_fixtures.h"

namespace {

using kp::PlaneSet3;

constexpr int kFW = 96, kFH = 64;  // field size
constexpr int kVx = 2, kVy = 1;    // motion per field: columns, field rows

// A frame-resolution picture with detail down to a few pixels in both
// directions (blurred noise), so that rows cannot be guessed from their
// neighbours.
double picture(int x, int y)
{
    constexpr int kW = 160, kH = 200, kPad = 24;
    static const std::vector<double> p = kptest::blurredNoise(kW, kH, 23);
    return p[std::size_t(y + kPad) * kW + x + kPad];
}

// Field t of the moving picture: its row y is frame row 2y (t even) or
// 2y + 1 (t odd, the other parity), with the picture moved by t (kVx, kVy)
// in field units. Chroma follows the luma so that the three planes agree.
template <class T>
PlaneSet3<T> field(int t, double scale)
{
    PlaneSet3<T> f(kFW, kFH);
    for (int y = 0; y < kFH; ++y)
        for (int x = 0; x < kFW; ++x) {
            const double v = picture(x - kVx * t, 2 * (y - kVy * t) + (t & 1));
            f.row(0, y)[x] = T(std::lround(scale * v));
            f.row(1, y)[x] = T(std::lround(scale * (128 + (v - 128) / 4)));
            f.row(2, y)[x] = T(std::lround(scale * (128 - (v - 128) / 4)));
        }
    return f;
}

// Mean absolute luma error over the inner region against the current
// field's true missing lines (frame rows 2y + 1 at time 0).
template <class T>
double missingLineError(const PlaneSet3<T>& L, double scale)
{
    double sum = 0;
    int n = 0;
    for (int y = 14 + 2; y < kFH - 14 - 2; ++y)
        for (int x = 20 + 2; x < kFW - 20 - 2; ++x, ++n) sum += std::abs(L.row(0, y)[x] / scale - picture(x, 2 * y + 1));
    return sum / n;
}

template <class T, class Kernel>
void expectFusionBeatsInterpolation(Kernel kernel, double scale)
{
    // Fields F0, F-1, F-2, F+1, F+2 at times 0, -1, -2, 1, 2.
    const PlaneSet3<T> f0 = field<T>(0, scale), fm1 = field<T>(-1, scale), fm2 = field<T>(-2, scale),
                       fp1 = field<T>(1, scale), fp2 = field<T>(2, scale);
    PlaneSet3<T> interpolated(kFW, kFH);
    if constexpr (std::is_same_v<T, std::uint8_t>)
        ASSERT_EQ(kp::interpolatePhase2X_8u_P3(f0, interpolated, 0, 1), 1);
    else
        ASSERT_EQ(kp::interpolatePhase2X_16s_P3(f0, interpolated, 0, 1), 1);
    PlaneSet3<T> E(kFW, kFH), L(kFW, kFH);
    // Line sigma 10 levels of 8-bit cost (x 128 in 16 bits), little spatial
    // weight; the field's own rows stay a copy (field sigma below 0.9).
    ASSERT_EQ(kernel(f0, fm1, fm2, fp1, fp2, E, L, 0.5f, float(10 * (scale > 1 ? 128 : 1)), 1.0f, 0.05f, 0), 1);
    const double fused = missingLineError(L, scale), plain = missingLineError(interpolated, scale);
    EXPECT_LT(fused, 0.5 * plain) << "fused " << fused << ", interpolated " << plain;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kFH; ++y)
            for (int x = 0; x < kFW; ++x) ASSERT_EQ(E.row(k, y)[x], f0.row(k, y)[x]);
}

// The pair candidates of one motion vector against their definitions, on
// random fields (full-range samples, so that guide sums saturate).
template <class T>
void expectPairCandidatesMatchDefinitions(int full)
{
    constexpr int kW = 30, kH = 20, cw = 13, ch = 7, x0 = 9, y0 = 6, dx = 3, rowPrev = -2, rowNext = 1;
    PlaneSet3<T> f0(kW, kH), prev(kW, kH), next(kW, kH);
    kptest::fillRandom(f0, 51, 0, full + 1);
    kptest::fillRandom(prev, 52, 0, full + 1);
    kptest::fillRandom(next, 53, 0, full + 1);
    kp::Plane<T> gl(kW, kH), gp(kW, kH), gn(kW, kH);
    kptest::fillRandom(gl, 54, 0, full + 1);
    kptest::fillRandom(gp, 55, 0, full + 1);
    kptest::fillRandom(gn, 56, 0, full + 1);
    next.row(0, y0 + rowNext)[x0 + dx] = T(full);  // a guide sum and a pair
    prev.row(0, y0 + rowPrev)[x0 - dx] = T(0);     // cost at full scale
    gn.row(y0 + rowNext)[x0 + dx] = T(full);
    gp.row(y0 + rowPrev)[x0 - dx] = T(full);
    gl.row(y0)[x0] = T(0);

    kp::Plane<T> pairCost(cw, ch), guideCost(cw, ch), fieldCost(cw, ch);
    PlaneSet3<T> missing(cw, ch), fieldCand(cw, ch);
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        kp::missingLinePairCandidate_8u(prev, next, gl, gp, gn, x0, y0, dx, rowPrev, rowNext, pairCost, guideCost,
                                        missing);
        kp::fieldLinePairCandidate_8u(f0, prev, next, x0, y0, dx, rowPrev, rowNext, fieldCost, fieldCand);
    } else {
        kp::missingLinePairCandidate_16s(prev, next, gl, gp, gn, x0, y0, dx, rowPrev, rowNext, pairCost, guideCost,
                                         missing);
        kp::fieldLinePairCandidate_16s(f0, prev, next, x0, y0, dx, rowPrev, rowNext, fieldCost, fieldCand);
    }
    const auto diff = [](int a, int b) { return std::abs(a - b); };
    const auto half = [](int a, int b) { return int(std::nearbyint((a + b) / 2.0)); };
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i) {
            const int px = x0 - dx + i, py = y0 + rowPrev + j, nx = x0 + dx + i, ny = y0 + rowNext + j;
            const int P = prev.row(0, py)[px], N = next.row(0, ny)[nx], G = gl.at(x0 + i, y0 + j);
            const int F = f0.row(0, y0 + j)[x0 + i];
            ASSERT_EQ(pairCost.at(i, j), diff(N, P)) << i << "," << j;
            ASSERT_EQ(guideCost.at(i, j), std::min(full, diff(gn.at(nx, ny), G) + diff(gp.at(px, py), G)))
                << i << "," << j;
            ASSERT_EQ(fieldCost.at(i, j), half(diff(N, F), diff(P, F))) << i << "," << j;
            for (int k = 0; k < 3; ++k) {
                const int expected = half(next.row(k, ny)[nx], prev.row(k, py)[px]);
                ASSERT_EQ(missing.row(k, j)[i], expected) << "plane " << k << " at " << i << "," << j;
                ASSERT_EQ(fieldCand.row(k, j)[i], expected) << "plane " << k << " at " << i << "," << j;
            }
        }
    EXPECT_EQ(pairCost.at(0, 0), full);
    EXPECT_EQ(guideCost.at(0, 0), full);
}

TEST(DirectDeinterlace, PairCandidatesMatchTheirDefinitions)
{
    expectPairCandidatesMatchDefinitions<std::uint8_t>(255);
    expectPairCandidatesMatchDefinitions<short>(32767);
}

TEST(DirectDeinterlace, MovingTextureIsFilledFromTheNeighbouringFields)
{
    expectFusionBeatsInterpolation<std::uint8_t>(kp::sr_DI5YFieldYCbCr, 1.0);
    expectFusionBeatsInterpolation<short>(kp::sr_DI5YFieldYCbCr_16s, 128.0);
}

}  // namespace
