// Five-field direct deinterlace on a moving textured scene: the fused
// missing lines against the plain interpolation of the current field.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(DirectDeinterlace, MovingTextureIsFilledFromTheNeighbouringFields)
{
    expectFusionBeatsInterpolation<std::uint8_t>(kp::sr_DI5YFieldYCbCr, 1.0);
    expectFusionBeatsInterpolation<short>(kp::sr_DI5YFieldYCbCr_16s, 128.0);
}

}  // namespace
