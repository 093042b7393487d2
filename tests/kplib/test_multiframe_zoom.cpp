// Multi-frame 2x zoom kernels (YCbCr sets and single planes) and their tile
// adapters: refusals, the interpolation-only paths, recovery of detail from
// sub-pixel motion, diagnostics, and tile placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "kplib/src/multiframe_sr.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_sr2x.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/rank_zoom_kernel.h"
#include "kplib/src/zoom_adapters.h"
#include "support/plane_fixtures.h"

namespace {

using kptest::sameSets;

using kp::Plane;
using kp::PlaneSet3;
using u8 = std::uint8_t;

// A detailed, non-periodic picture at twice the frames' resolution (noise
// with a small blur): frame k of a window samples it at (2x + k, 2y), a
// camera step of half a frame pixel, so neighbouring frames hold the centre
// frame's missing phases and the integer motion search still has one clear
// minimum.
double scene(int x, int y)
{
    constexpr int kW = 240, kH = 240, kPad = 8;  // frames up to 112 x 112
    static const std::vector<double> picture = kptest::blurredNoise(kW, kH, 3);
    return picture[std::size_t(y + kPad) * kW + x + kPad];
}

template <class T>
Plane<T> sceneFrame(int w, int h, int hiShiftX, double scale = 1.0)
{
    return kptest::planeOf<T>(w, h, [=](int x, int y) { return std::lround(scale * scene(2 * x + hiShiftX, 2 * y)); });
}

template <class T>
PlaneSet3<T> setOf(const Plane<T>& luma)
{
    PlaneSet3<T> s(luma.width, luma.height);
    for (int y = 0; y < luma.height; ++y)
        for (int x = 0; x < luma.width; ++x) {
            s.row(0, y)[x] = luma.at(x, y);
            s.row(1, y)[x] = T(128 + (luma.at(x, y) - 128) / 4);
            s.row(2, y)[x] = T(128);
        }
    return s;
}

struct Settings {
    float strength[4] = {4, 4, 4, 4};
    float baseWeight[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    float chromaWeight[4] = {1, 1, 1, 1};
    float balance[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    int slots[2] = {3, 3};
};

// Mean absolute error of phase (1, 0) against the scene over the region
// less its outer ring of two (where candidate costs are not smoothed).
template <class T>
double phase10Error(const Plane<T>& p, int m, double scale = 1.0)
{
    double sum = 0;
    int n = 0;
    for (int y = m + 2; y < p.height - m - 2; ++y)
        for (int x = m + 2; x < p.width - m - 2; ++x, ++n)
            sum += std::abs(p.at(x, y) - scale * scene(2 * x + 1, 2 * y));
    return sum / n;
}

TEST(PlaneZoom2X, RefusedWindowsGiveCopiesOfTheCentre)
{
    struct Case {
        int w, h, centre, slots0, slots1;
    };
    // Every centre index but 3 is refused, also those past the middle of the
    // seven frames.
    const Case cases[] = {{72, 64, 2, 3, 3}, {72, 64, 4, 3, 3}, {72, 64, 5, 3, 3}, {72, 64, 6, 3, 3},
                          {72, 64, 3, 0, 4}, {72, 64, 3, 6, 7}, {53, 100, 3, 3, 3}};
    Settings s;
    for (const Case& c : cases) {
        std::vector<Plane<u8>> frames;
        for (int k = 0; k < 7; ++k)
            frames.push_back(sceneFrame<u8>(c.w, c.h, k));
        const Plane<u8> centreBefore = kptest::copyOf(frames[c.centre]);
        const Plane<u8> otherBefore = kptest::copyOf(frames[0]);
        Plane<u8> out[4];
        for (auto& o : out) {
            o.alloc(c.w, c.h);
            kp::setPlane_8u(0, o);
        }
        const int slots[2] = {c.slots0, c.slots1};
        EXPECT_EQ(kp::sr_2X_7Frame_8u_C1(frames.data(), c.centre, out[0], out[1], out[2], out[3], 1.5f, s.strength,
                                         s.baseWeight, slots, s.balance, 0),
                  0);
        for (auto& o : out)
            EXPECT_TRUE(kptest::samePlanes(o, centreBefore)) << "centre " << c.centre;
        EXPECT_TRUE(kptest::samePlanes(frames[0], otherBefore)) << "nothing sharpened";
    }
}

TEST(PlaneZoom2X, WeakPhasesStayInterpolated)
{
    const int w = 72, h = 64;
    std::vector<Plane<u8>> frames;
    for (int k = 0; k < 7; ++k)
        frames.push_back(sceneFrame<u8>(w, h, k));
    const Plane<u8> frame0 = kptest::copyOf(frames[0]), centre = kptest::copyOf(frames[3]);
    Plane<u8> interp[4];
    for (int q = 1; q < 4; ++q) {
        interp[q].alloc(w, h);
        kp::setPlane_8u(0, interp[q]);
        kp::interpolatePhase2X_8u_C1(centre, interp[q], q & 1, q >> 1);
    }
    Settings s;
    for (float& v : s.strength)
        v = 0.5f;
    Plane<u8> out[4];
    for (auto& o : out) {
        o.alloc(w, h);
        kp::setPlane_8u(0, o);
    }
    ASSERT_EQ(kp::sr_2X_7Frame_8u_C1(frames.data(), 3, out[0], out[1], out[2], out[3], 1.5f, s.strength, s.baseWeight,
                                     s.slots, s.balance, 0),
              1);
    EXPECT_TRUE(kptest::samePlanes(out[0], centre));
    for (int q = 1; q < 4; ++q)
        EXPECT_TRUE(kptest::samePlanes(out[q], interp[q])) << q;
    EXPECT_TRUE(kptest::samePlanes(frames[0], frame0)) << "not sharpened without a fused phase";

    // Only phase 10 strong: 00 is the (unsharpened: gain 1) centre, 01 and 11
    // interpolations, 10 fused.
    s.strength[1] = 0.6f;
    ASSERT_EQ(kp::sr_2X_7Frame_8u_C1(frames.data(), 3, out[0], out[1], out[2], out[3], 1.0f, s.strength, s.baseWeight,
                                     s.slots, s.balance, 0),
              1);
    EXPECT_TRUE(kptest::samePlanes(out[0], centre));
    EXPECT_FALSE(kptest::samePlanes(out[1], interp[1]));
    EXPECT_TRUE(kptest::samePlanes(out[2], interp[2]));
    EXPECT_TRUE(kptest::samePlanes(out[3], interp[3]));
}

// Frames one high-resolution pixel apart hold the centre's phase 10: the
// fused phase must come much closer to the scene than the interpolation.
template <class T>
void expectMotionRecoversDetail(double scale, float strengthScale)
{
    const int w = 80, h = 64;
    std::vector<Plane<T>> frames;
    for (int k = -3; k <= 3; ++k)
        frames.push_back(sceneFrame<T>(w, h, k, scale));
    Plane<T> interp(w, h);
    if constexpr (sizeof(T) == 1)
        kp::interpolatePhase2X_8u_C1(frames[3], interp, 1, 0);
    else
        kp::interpolatePhase2X_16s_C1(frames[3], interp, 1, 0);
    Settings s;
    for (float& v : s.strength)
        v *= strengthScale;
    Plane<T> out[4];
    for (auto& o : out)
        o.alloc(w, h);
    int result;
    if constexpr (sizeof(T) == 1)
        result = kp::sr_2X_7Frame_8u_C1(frames.data(), 3, out[0], out[1], out[2], out[3], 1.0f, s.strength,
                                        s.baseWeight, s.slots, s.balance, 0);
    else
        result = kp::sr_2X_7Frame_16s_C1(frames.data(), 3, out[0], out[1], out[2], out[3], 1.0f, s.strength,
                                         s.baseWeight, s.slots, s.balance, 0);
    ASSERT_EQ(result, 1);
    const double before = phase10Error(interp, 26, scale), after = phase10Error(out[1], 26, scale);
    EXPECT_LT(after, 0.5 * before) << "interpolation " << before << ", fused " << after;

    // The diagnostic: every fused phase holds the mean slot weight in its
    // region (0 .. 255, 16-bit 0 .. 32767) and the plain result outside it
    // (the outer 3 rows and columns are the kernel's to leave).
    const int full = sizeof(T) == 1 ? 255 : 32767;
    for (bool flat : {false, true}) {
        std::vector<Plane<T>> again;
        for (int k = -3; k <= 3; ++k)
            again.push_back(flat ? kptest::planeOf<T>(w, h, [=](int, int) { return 90 * scale; })
                                 : sceneFrame<T>(w, h, k, scale));
        Plane<T> diag[4], plain[4];
        for (int q = 0; q < 4; ++q) {
            diag[q].alloc(w, h);
            plain[q].alloc(w, h);
        }
        std::vector<Plane<T>> plainFrames;
        for (const Plane<T>& f : again)
            plainFrames.push_back(kptest::copyOf(f));
        if constexpr (sizeof(T) == 1) {
            result = kp::sr_2X_7Frame_8u_C1(again.data(), 3, diag[0], diag[1], diag[2], diag[3], 1.0f, s.strength,
                                            s.baseWeight, s.slots, s.balance, 1);
            kp::sr_2X_7Frame_8u_C1(plainFrames.data(), 3, plain[0], plain[1], plain[2], plain[3], 1.0f, s.strength,
                                   s.baseWeight, s.slots, s.balance, 0);
        } else {
            result = kp::sr_2X_7Frame_16s_C1(again.data(), 3, diag[0], diag[1], diag[2], diag[3], 1.0f, s.strength,
                                             s.baseWeight, s.slots, s.balance, 1);
            kp::sr_2X_7Frame_16s_C1(plainFrames.data(), 3, plain[0], plain[1], plain[2], plain[3], 1.0f, s.strength,
                                    s.baseWeight, s.slots, s.balance, 0);
        }
        ASSERT_EQ(result, 1);
        for (int q = 0; q < 4; ++q)
            for (int y = 3; y < h - 3; ++y)
                for (int x = 3; x < w - 3; ++x) {
                    const bool region = x >= 26 && y >= 26 && x < w - 26 && y < h - 26;
                    if (!region) {
                        ASSERT_EQ(diag[q].at(x, y), plain[q].at(x, y)) << "phase " << q << " at " << x << "," << y;
                    } else if (flat) {
                        // Every candidate costs the least: full weight in every
                        // slot (16-bit: differences below 1 count as 1, a hair
                        // under full), the same at every pixel.
                        ASSERT_EQ(diag[q].at(x, y), diag[0].at(26, 26)) << "phase " << q << " at " << x << "," << y;
                        ASSERT_GE(diag[q].at(x, y), sizeof(T) == 1 ? full : 0.999 * full);
                    } else {
                        ASSERT_GE(diag[q].at(x, y), 0);
                        ASSERT_LE(diag[q].at(x, y), full);
                    }
                }
    }
}

TEST(PlaneZoom2X, SubPixelMotionRecoversDetail)
{
    expectMotionRecoversDetail<u8>(1.0, 1.0f);
    expectMotionRecoversDetail<short>(100.0, 128.0f);
}

TEST(SetZoom2X, RefusalsInterpolationAndRecovery)
{
    const int w = 72, h = 60;
    Settings s;
    auto window = [&](int count) {
        std::vector<PlaneSet3<u8>> f;
        for (int k = -(count / 2); k <= count / 2; ++k)
            f.push_back(setOf(sceneFrame<u8>(w, h, k)));
        return f;
    };
    PlaneSet3<u8> out[4];
    auto run = [&](std::vector<PlaneSet3<u8>>& f, int n, const int* slots, int diagnostic = 0) {
        for (auto& o : out) {
            o.alloc(w, h);
            const u8 zero[3] = {0, 0, 0};
            kp::setPlaneSet3_8u(zero, o);
        }
        return kp::sr_2XRank_NFrameYCbCr(f.data(), n, out[0], out[1], out[2], out[3], 1.0f, s.strength, s.baseWeight,
                                         s.chromaWeight, slots, s.balance, diagnostic);
    };
    // Refused: slots (6, 7) and (0, 3), a centre index of 5.
    const int badSlots[2][2] = {{6, 7}, {0, 3}};
    for (const auto& bad : badSlots) {
        auto f = window(7);
        EXPECT_EQ(run(f, 3, bad), 0);
        for (auto& o : out)
            EXPECT_TRUE(sameSets(o, f[3]));
    }
    auto eleven = window(11);
    EXPECT_EQ(run(eleven, 5, s.slots), 0);
    for (auto& o : out)
        EXPECT_TRUE(sameSets(o, eleven[5])) << "centre index 5";
    // Slots (1, 11) and (11, 1) are accepted; the fused phase 10 beats the
    // interpolation, and the chroma planes are fused too.
    for (const auto& slots : {std::vector<int>{1, 11}, std::vector<int>{11, 1}, std::vector<int>{3, 3}}) {
        auto f = window(7);
        PlaneSet3<u8> interp(w, h);
        kp::interpolatePhase2X_8u_P3(f[3], interp, 1, 0);
        ASSERT_EQ(run(f, 3, slots.data()), 1);
        Plane<u8> luma(w, h), lumaInterp(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                luma.at(x, y) = out[1].row(0, y)[x];
                lumaInterp.at(x, y) = interp.row(0, y)[x];
            }
        EXPECT_LT(phase10Error(luma, 22), 0.7 * phase10Error(lumaInterp, 22)) << slots[0] << "," << slots[1];
    }
    // Diagnostic maps change only the chroma planes inside the region.
    auto plain = window(7), diag = window(7);
    run(plain, 3, s.slots);
    PlaneSet3<u8> plainOut[4];
    for (int q = 0; q < 4; ++q)
        kp::copyPlaneSet3_8u(out[q], plainOut[q]);
    run(diag, 3, s.slots, 1);
    for (int q = 0; q < 4; ++q)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(out[q].row(0, y)[x], plainOut[q].row(0, y)[x]);
                const bool inside = x >= 22 && y >= 22 && x < w - 22 && y < h - 22;
                for (int k = 1; k < 3 && !inside; ++k)
                    ASSERT_EQ(out[q].row(k, y)[x], plainOut[q].row(k, y)[x]);
            }
}

// Chroma weights no caller means: a phase's chroma byte is the low byte of
// trunc(64 w) saturated to 64 bits, so each weight zooms as the weight of
// its byte (whole multiples of 256 beyond 2^31 / 64, 255 where FLT_MAX and
// infinity saturate, 0 for what is not a number).
TEST(SetZoom2X, HostileChromaWeightsActAsTheirByte)
{
    const int w = 56, h = 52;
    // A fresh window each run: the kernel sharpens the window's luma.
    const auto window = [&] {
        std::vector<PlaneSet3<u8>> f;
        for (int k = -3; k <= 3; ++k) {
            f.push_back(setOf(sceneFrame<u8>(w, h, k)));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) f.back().row(2, y)[x] = u8(128 + (x * 7 + y * 3 + k * 5) % 40);
        }
        return f;
    };
    const auto run = [&](float chromaWeight, PlaneSet3<u8> (&out)[4]) {
        auto f = window();
        Settings s;
        s.strength[0] = s.strength[2] = s.strength[3] = 0.5f;
        s.chromaWeight[1] = chromaWeight;
        const u8 zero[3] = {0, 0, 0};
        for (auto& o : out) {
            o.alloc(w, h);
            kp::setPlaneSet3_8u(zero, o);
        }
        return kp::sr_2XRank_NFrameYCbCr(f.data(), 3, out[0], out[1], out[2], out[3], 1.0f, s.strength, s.baseWeight,
                                         s.chromaWeight, s.slots, s.balance, 0);
    };
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float weight;
        int byte;
    } cases[] = {{1.5e9f, 0},   {-1.5e9f, 0},      {1e10f, 0}, {-1e10f, 0}, {FLT_MAX, 255}, {-FLT_MAX, 0},
                 {std::nanf(""), 0}, {inf, 255}, {-inf, 0}, {0.0f, 0},   {1e-38f, 0}};
    // The fixture's chroma does weigh: bytes 0 and 255 zoom differently.
    PlaneSet3<u8> off[4], full[4];
    run(0.0f, off);
    run(255 / 64.0f, full);
    EXPECT_FALSE(sameSets(off[1], full[1]));
    for (const auto& c : cases) {
        PlaneSet3<u8> out[4], ref[4];
        EXPECT_EQ(run(c.weight, out), 1) << c.weight;
        EXPECT_EQ(run(c.byte / 64.0f, ref), 1);
        for (int q = 0; q < 4; ++q) EXPECT_TRUE(sameSets(out[q], ref[q])) << c.weight << " phase " << q;
    }
}

TEST(SetZoom2X, TemporalSetByMotionMagnitude)
{
    struct Case {
        int dx, dy, set;
    };
    // Negative components count by their magnitude: (-4, -4) moves as far as (4, 4).
    for (const Case& c : {Case{0, 0, 0}, Case{2, -2, 1}, Case{-1, 0, 1}, Case{-4, -4, 2}, Case{4, 4, 2},
                          Case{3, 0, 2}, Case{0, -3, 2}})
        EXPECT_EQ(kp::temporalSetFor(c.dx, c.dy, 2), c.set) << c.dx << "," << c.dy;
}

// The same colours read from bytes 0..2 (redByte 0) give the same 2x tile
// at bytes 0..2, and byte 3 is left alone.
TEST(ZoomAdapters, ColourInTheFirstThreeBytes)
{
    const int W = 40, H = 36;
    std::vector<std::vector<u8>> argb(7, std::vector<u8>(std::size_t(W) * H * 4, 0xA5));
    std::vector<std::vector<u8>> rgbx(7, std::vector<u8>(std::size_t(W) * H * 4, 0x5A));
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < W * H; ++i)
            for (int c = 0; c < 3; ++c)
                argb[k][4 * i + 1 + c] = rgbx[k][4 * i + c] = u8(scene(2 * (i % W) + k + c, 2 * (i / W)));
    std::vector<const u8*> a, b;
    for (int k = 0; k < 7; ++k) {
        a.push_back(argb[k].data());
        b.push_back(rgbx[k].data());
    }
    const int strides[7] = {4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W};
    Settings s;
    std::vector<u8> outA(std::size_t(4) * W * H * 4, 9), outB(outA.size(), 9);
    ASSERT_EQ(kp::tileZoom2X_8u_AC4(a.data(), strides, W, H, 7, 8, 6, 24, 24, 1.2f, outA.data(), 8 * W, s.strength,
                                    s.baseWeight, s.chromaWeight, s.slots, s.balance, 0),
              1);
    ASSERT_EQ(kp::tileZoom2X_8u_AC4(b.data(), strides, W, H, 7, 8, 6, 24, 24, 1.2f, outB.data(), 8 * W, s.strength,
                                    s.baseWeight, s.chromaWeight, s.slots, s.balance, 0, 0),
              1);
    for (std::size_t i = 0; i < outA.size() / 4; ++i) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(outB[4 * i + c], outA[4 * i + 1 + c]) << i;
        ASSERT_EQ(outB[4 * i + 3], 9) << "byte 3 never written";
    }
}

TEST(ZoomAdapters, EdgeTilesWriteExactlyTheirPixels)
{
    const int W = 50, H = 41;
    std::vector<std::vector<u8>> host(7, std::vector<u8>(std::size_t(W) * H * 4));
    for (int k = 0; k < 7; ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 1; c < 4; ++c)
                    host[k][(std::size_t(y) * W + x) * 4 + c] = u8(scene(2 * x + k + c, 2 * y));
    std::vector<const u8*> frames;
    for (auto& f : host)
        frames.push_back(f.data());
    const int strides[7] = {4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W};
    Settings s;
    std::vector<u8> out(std::size_t(4) * W * H * 4, 7);
    // A count other than 7 writes nothing.
    EXPECT_EQ(kp::tileZoom2X_8u_AC4(frames.data(), strides, W, H, 5, 0, 0, 32, 32, 1.0f, out.data(), 8 * W,
                                    s.strength, s.baseWeight, s.chromaWeight, s.slots, s.balance, 0),
              0);
    // The bottom-right tile at (32, 32) of nominal 32 x 32 is clipped to 18 x 9.
    ASSERT_EQ(kp::tileZoom2X_8u_AC4(frames.data(), strides, W, H, 7, 32, 32, 32, 32, 1.0f, out.data(), 8 * W,
                                    s.strength, s.baseWeight, s.chromaWeight, s.slots, s.balance, 0),
              1);
    for (int y = 0; y < 2 * H; ++y)
        for (int x = 0; x < 2 * W; ++x) {
            const u8* p = &out[(std::size_t(y) * 2 * W + x) * 4];
            const bool tile = x >= 64 && y >= 64;
            ASSERT_EQ(p[0], 7) << "byte 0 is never written";
            const bool untouched = p[1] == 7 && p[2] == 7 && p[3] == 7;
            ASSERT_EQ(untouched, !tile) << x << "," << y;
        }

    // Plane adapter: a missing neighbour still zooms the tile; the caller's
    // balance record is only read.
    std::vector<Plane<short>> planes;
    for (int k = 0; k < 7; ++k)
        planes.push_back(sceneFrame<short>(W, H, k, 100.0));
    std::vector<const Plane<short>*> ptrs;
    for (auto& p : planes)
        ptrs.push_back(&p);
    ptrs[1] = nullptr;
    Plane<short> big(2 * W, 2 * H);
    kp::setPlane_16s(-1, big);
    float strength16[4] = {512, 512, 512, 512};
    const float balanceBefore = s.balance[0];
    ASSERT_EQ(kp::tileZoom2X_16s_C1(ptrs.data(), 7, 0, 0, 25, 41, 1.0f, big, strength16, s.baseWeight, s.slots,
                                    s.balance),
              1);
    EXPECT_EQ(s.balance[0], balanceBefore);
    for (int y = 0; y < 2 * H; ++y)
        for (int x = 0; x < 2 * W; ++x)
            ASSERT_EQ(big.at(x, y) == -1, x >= 50) << x << "," << y;
    ptrs[3] = nullptr;
    EXPECT_EQ(kp::tileZoom2X_16s_C1(ptrs.data(), 7, 0, 0, 25, 41, 1.0f, big, strength16, s.baseWeight, s.slots,
                                    s.balance),
              0);
}

TEST(ZoomAdapters, LumaZoomOfHostFrames)
{
    const int W = 48, H = 40;
    std::vector<std::vector<u8>> host(7, std::vector<u8>(std::size_t(W) * H * 4));
    for (int k = 0; k < 7; ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 1; c < 4; ++c)
                    host[k][(std::size_t(y) * W + x) * 4 + c] = u8(60 + scene(2 * x + k, 2 * y) / 2 + 10 * c);
    std::vector<const u8*> frames;
    for (auto& f : host)
        frames.push_back(f.data());
    const int strides[7] = {4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W};
    Settings s;
    const float balanceBefore = s.balance[2];
    frames[5] = nullptr;  // a missing neighbour: temporal candidates off for the tile
    for (float sharpen : {1.0f, 1.2f}) {  // 1.2: the kernel gets 1.1 and the edge enhancer runs
        std::vector<u8> out(std::size_t(4) * W * H * 4, 7);
        ASSERT_EQ(kp::tileZoom2XLuma_8u_AC4(frames.data(), strides, W, H, 7, 16, 8, 32, 32, sharpen, out.data(),
                                            8 * W, s.strength, s.baseWeight, s.slots, s.balance, 0),
                  1);
        for (int y = 0; y < 2 * H; ++y)
            for (int x = 0; x < 2 * W; ++x) {
                const u8* p = &out[(std::size_t(y) * 2 * W + x) * 4];
                const bool tile = x >= 32 && y >= 16;  // the tile (16, 8) clipped to 32 x 32 of the frame
                const bool untouched = p[1] == 7 && p[2] == 7 && p[3] == 7;
                ASSERT_EQ(untouched, !tile) << x << "," << y;
                ASSERT_EQ(p[0], 7);
                if (tile) {
                    // The picture's colour survives: G sits about 10 above R.
                    ASSERT_NEAR(p[2] - p[1], 10, 8) << x << "," << y;
                }
            }
    }
    EXPECT_EQ(s.balance[2], balanceBefore);
    frames[3] = nullptr;
    std::vector<u8> out(std::size_t(4) * W * H * 4, 7);
    EXPECT_EQ(kp::tileZoom2XLuma_8u_AC4(frames.data(), strides, W, H, 7, 0, 0, 32, 32, 1.0f, out.data(), 8 * W,
                                        s.strength, s.baseWeight, s.slots, s.balance, 0),
              0);
}

// A host frame whose 2x output (2W x 2H) has no int size is refused before
// anything is read or written; rows 0 bytes apart stand for any height.
TEST(ZoomAdapters, HostFramesWhose2xOutputPassesTheIntRangeAreRefused)
{
    std::vector<u8> row(256, 0x40);
    const u8* frames[7] = {row.data(), row.data(), row.data(), row.data(), row.data(), row.data(), row.data()};
    const int strides[7] = {};
    Settings s;
    const int sizes[][2] = {{INT_MAX / 2 + 1, 8}, {8, INT_MAX / 2 + 1}, {INT_MAX, INT_MAX}};
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        for (bool luma : {false, true}) {
            std::vector<u8> out(64, 7);
            const int result =
                luma ? kp::tileZoom2XLuma_8u_AC4(frames, strides, W, H, 7, 0, 0, 8, 8, 1.0f, out.data(), 0,
                                                 s.strength, s.baseWeight, s.slots, s.balance, 0)
                     : kp::tileZoom2X_8u_AC4(frames, strides, W, H, 7, 0, 0, 8, 8, 1.0f, out.data(), 0, s.strength,
                                             s.baseWeight, s.chromaWeight, s.slots, s.balance, 0);
            EXPECT_EQ(result, 0) << W << "x" << H << " luma " << luma;
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](u8 v) { return v == 7; })) << W << "x" << H;
            EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](u8 v) { return v == 0x40; }));
        }
    }
}

}  // namespace
