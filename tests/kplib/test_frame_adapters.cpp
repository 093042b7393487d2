// The 1x multi-frame kernel and the whole-frame, enhance-tile and channel
// adapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "kplib/src/edge_entries.h"
#include "kplib/src/frame_adapters.h"
#include "kplib/src/host_frames.h"
#include "kplib/src/multiframe_sr.h"
#include "kplib/src/plane_color.h"
#include "kplib/src/plane_utils.h"
#include "support/plane_fixtures.h"

namespace {

using kp::PlaneSet3;
using u8 = std::uint8_t;

constexpr auto& smooth = kptest::smoothPicture;

TEST(EnhanceKernel, StillNoisyWindowIsDenoised)
{
    const int w = 72, h = 64, n = 2;
    std::vector<PlaneSet3<u8>> window = kptest::noisyStillWindow(w, h, n);
    PlaneSet3<u8> centre;
    kp::copyPlaneSet3_8u(window[n], centre);
    const int slots[2] = {3, 3}, ranges[2] = {4, 4};
    PlaneSet3<u8> out;
    // Below the strength threshold: a copy of the centre.
    ASSERT_EQ(kp::sr_1XRank_NFrameYCbCr(window.data(), n, out, slots, ranges, 0, 0.5f, 1.0f, 1.0f / 255, 1.0f, 0.5f), 1);
    EXPECT_EQ(out.row(0, 30)[30], centre.row(0, 30)[30]);
    // Any ranges up to a sum of 12 are accepted, one of them above 8 too.
    for (const auto& r : {std::vector<int>{4, 4}, std::vector<int>{9, 3}, std::vector<int>{10, 2}}) {
        ASSERT_EQ(kp::sr_1XRank_NFrameYCbCr(window.data(), n, out, slots, r.data(), 0, 12.0f, 1.0f, 1.0f / 255, 1.0f,
                                            0.5f),
                  1)
            << r[0] << "," << r[1];
        const int mx = n * r[0] + 8, my = n * r[1] + 8;
        double before = 0, after = 0;
        for (int y = my + 2; y < h - my - 2; ++y)
            for (int x = mx + 2; x < w - mx - 2; ++x) {
                before += std::abs(centre.row(0, y)[x] - smooth(x, y));
                after += std::abs(out.row(0, y)[x] - smooth(x, y));
            }
        EXPECT_LT(after, 0.75 * before) << r[0] << "," << r[1];
    }
    // A centre index of 5 is refused with a copy of nothing: out untouched size-wise.
    const int badSlots[2] = {6, 7};
    EXPECT_EQ(kp::sr_1XRank_NFrameYCbCr(window.data(), n, out, badSlots, ranges, 0, 12.0f, 1.0f, 1.0f / 255, 1.0f,
                                        0.5f),
              0);
    EXPECT_EQ(out.row(1, 40)[40], centre.row(1, 40)[40]);
}

// Refused windows and settings leave out a copy of the centre frame, also
// for a centre index past the accepted range.
TEST(EnhanceKernel, RefusalsLeaveCopiesOfTheCentre)
{
    const int w = 72, h = 64;
    std::vector<PlaneSet3<u8>> window;
    for (int f = 0; f < 11; ++f) {
        PlaneSet3<u8> s(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    s.row(k, y)[x] = u8(smooth(x + 3 * f, y + k));
        window.push_back(std::move(s));
    }
    struct Case {
        int n, slots0, slots1, rx, ry;
    };
    // n = 5 (eleven frames), bad slots, no region (n = 3 with range 8 down:
    // origin 32, 64 - 64 rows), a negative range, ranges summing past 12.
    const Case cases[] = {{5, 3, 3, 4, 4}, {2, 0, 3, 4, 4}, {2, 6, 7, 4, 4},
                          {3, 3, 3, 4, 8}, {2, 3, 3, -1, 4}, {1, 3, 3, 7, 6}};
    for (const Case& c : cases) {
        PlaneSet3<u8> out(w, h);
        const u8 zero[3] = {0, 0, 0};
        kp::setPlaneSet3_8u(zero, out);
        const int slots[2] = {c.slots0, c.slots1}, ranges[2] = {c.rx, c.ry};
        EXPECT_EQ(kp::sr_1XRank_NFrameYCbCr(window.data(), c.n, out, slots, ranges, 0, 12.0f, 1.5f, 1.0f / 255, 1.0f,
                                            0.5f),
                  0)
            << "n " << c.n;
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(out.row(k, y)[x], window[c.n].row(k, y)[x]) << "n " << c.n << " at " << x << "," << y;
    }
    // Float settings the kernel cannot use: non-finite values.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Floats {
        float strength, sharpen, baseWeight, chromaWeight, balance;
    };
    for (const Floats& f : {Floats{nan, 1, 0.004f, 1, 0.5f}, Floats{12, inf, 0.004f, 1, 0.5f},
                            Floats{12, 1, nan, 1, 0.5f}, Floats{12, 1, 0.004f, -inf, 0.5f}}) {
        PlaneSet3<u8> out;
        const int slots[2] = {3, 3}, ranges[2] = {4, 4};
        EXPECT_EQ(kp::sr_1XRank_NFrameYCbCr(window.data(), 2, out, slots, ranges, 0, f.strength, f.sharpen,
                                            f.baseWeight, f.chromaWeight, f.balance),
                  0);
        ASSERT_EQ(out.width, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out.row(0, y)[x], window[2].row(0, y)[x]);
    }
}

// The 16-bit whole-frame enhancer denoises a still noisy window as its
// 8-bit sibling does with the same settings scaled by 128: its output is a
// denoised picture, never an unfilled one, and follows the 8-bit result.
TEST(FrameAdapters, Enhance16BitDenoisesLikeTheEightBitMember)
{
    const int w = 64, h = 56, n = 3, count = 2 * n + 1;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 6);
    auto colour = [](int x, int y, int c) { return smooth(x + 3 * c, y + 2 * c); };  // 40..200
    std::vector<std::vector<u8>> frames8(count, std::vector<u8>(std::size_t(w) * h * 3));
    std::vector<std::vector<short>> frames16(count, std::vector<short>(std::size_t(w) * h * 3));
    for (int f = 0; f < count; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const long v = std::clamp(std::lround(colour(x, y, c) + noise(rng)), 0L, 255L);
                    frames8[f][(std::size_t(y) * w + x) * 3 + c] = u8(v);
                    frames16[f][(std::size_t(y) * w + x) * 3 + c] = short(v * 128);
                }
    const std::vector<short> noisyCentre = frames16[n];
    std::vector<u8*> p8;
    std::vector<short*> p16;
    for (int f = 0; f < count; ++f) {
        p8.push_back(frames8[f].data());
        p16.push_back(frames16[f].data());
    }
    const int slots[2] = {3, 3};
    const float sigmas[2] = {1.2f, 1.2f};
    const float strength = 10.0f, base = 1.0f / 255;
    ASSERT_EQ(kp::frameEnhanceSmooth_8u_C3(p8.data(), n, w, h, slots, sigmas, strength, 1.0f, base, 1.0f, 0.5f, 0), 1);
    ASSERT_EQ(kp::frameEnhance_16s_C3(p16.data(), n, w, h, slots, sigmas, 128 * strength, 1.0f, base, 1.0f, 0.5f, 0),
              1);
    // The region the kernel fuses: origin 3 * 4 + 8, less two for the cost
    // filters' edge.
    const int m = 22;
    double noisyError = 0, error16 = 0, apart = 0;
    int samples = 0;
    for (int y = m; y < h - m; ++y)
        for (int x = m; x < w - m; ++x)
            for (int c = 0; c < 3; ++c, ++samples) {
                const std::size_t i = (std::size_t(y) * w + x) * 3 + c;
                noisyError += std::abs(noisyCentre[i] / 128.0 - colour(x, y, c));
                error16 += std::abs(frames16[n][i] / 128.0 - colour(x, y, c));
                apart += std::abs(frames16[n][i] / 128.0 - frames8[n][i]);
            }
    noisyError /= samples;
    error16 /= samples;
    apart /= samples;
    EXPECT_LT(error16, 0.7 * noisyError) << "noisy " << noisyError << ", 16-bit " << error16;
    // The members differ in their colour conversions and in the rounding of
    // costs and weights, not in their steps: they stay well within the
    // noise of each other.
    EXPECT_LT(apart, 0.3 * noisyError) << "16-bit and 8-bit members " << apart << " levels apart";

    // Without cost sigmas the 16-bit kernel has nothing to smooth with: it
    // refuses, leaving a copy of the centre.
    PlaneSet3<short> sets[3];
    for (int f = 0; f < 3; ++f) {
        sets[f].alloc(w, h);
        kp::rgbToYCbCr_16s_C3P3(frames16[f].data(), 3 * w, w, h, sets[f]);
    }
    PlaneSet3<short> out;
    const int ranges[2] = {4, 4};
    EXPECT_EQ(kp::sr_1XRankSmooth_NFrameYCbCr_16s(sets, 1, out, slots, nullptr, ranges, 128 * strength, 1.0f,
                                                  base, 1.0f, 0.5f, 0),
              0);
    ASSERT_EQ(out.width, w);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out.row(k, y)[x], sets[1].row(k, y)[x]);

    // n above 3 is refused before anything is written.
    std::vector<short*> nine(9, p16[0]);
    const std::vector<short> before = frames16[0];
    EXPECT_EQ(kp::frameEnhance_16s_C3(nine.data(), 4, w, h, slots, sigmas, 128 * strength, 1.0f, base, 1.0f, 0.5f, 0),
              0);
    EXPECT_EQ(frames16[0], before);
}

std::vector<std::vector<u8>> packedWindow(int w, int h, int count)
{
    std::vector<std::vector<u8>> frames(count, std::vector<u8>(std::size_t(w) * h * 3));
    for (int f = 0; f < count; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    frames[f][(std::size_t(y) * w + x) * 3 + c] = u8(smooth(x + f, y + 2 * c));
    return frames;
}

TEST(FrameAdapters, WholeFrameZoomsFillTheEntireOutput)
{
    const int w = 40, h = 30;
    auto frames = packedWindow(w, h, 7);
    std::vector<const u8*> ptrs;
    for (auto& f : frames)
        ptrs.push_back(f.data());
    const float strength[4] = {4, 4, 4, 4}, base[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    const float chroma[4] = {1, 1, 1, 1}, balance[4] = {0.62f, 0.62f, 0.62f, 0.62f}, sigma[4] = {1, 1, 1, 1};
    const int slots[2] = {2, 2};
    std::vector<u8> out(std::size_t(4) * w * h * 3);
    auto expectAllWritten = [&](const char* what) {
        // The sentinel 1 lies far from the picture's 60..200: every sample
        // written shows, the outermost rows and columns included.
        int left = 0;
        for (u8 v : out)
            left += v == 1;
        EXPECT_EQ(left, 0) << what;
        // Near the corner the 2x picture follows the frame.
        EXPECT_NEAR(out[0], frames[3][0], 12) << what;
    };
    std::fill(out.begin(), out.end(), 1);
    ASSERT_EQ(kp::frameZoom2XSmooth_8u_C3(ptrs.data(), 3, w, h, out.data(), 1.0f, strength, base, chroma, slots,
                                          balance, sigma, sigma, 0),
              1);
    expectAllWritten("smooth kernel");
    std::fill(out.begin(), out.end(), 1);
    ASSERT_EQ(kp::frameZoom2X_8u_C3(ptrs.data(), 3, w, h, out.data(), strength, base, 4, 0), 1);
    expectAllWritten("four-phase kernel");
    std::fill(out.begin(), out.end(), 1);
    EXPECT_EQ(kp::frameZoom2X_8u_C3(ptrs.data(), 2, w, h, out.data(), strength, base, 4, 0), 0);
    EXPECT_EQ(out[0], 1);

    // frameEnhanceSmooth: n = 5 refused; n = 0 processes one frame in place.
    std::vector<u8*> mut;
    for (auto& f : frames)
        mut.push_back(f.data());
    const float smoothing[2] = {1, 1};
    EXPECT_EQ(kp::frameEnhanceSmooth_8u_C3(mut.data(), 5, w, h, slots, smoothing, 6, 1, 1.0f / 255, 1, 0.5f, 0), 0);
    const std::vector<u8> before = frames[0];
    ASSERT_EQ(kp::frameEnhanceSmooth_8u_C3(mut.data(), 0, w, h, slots, smoothing, 6, 1, 1.0f / 255, 1, 0.5f, 0), 1);
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(frames[0][i], before[i], 12) << "a clean frame stays close to itself";
}

TEST(FrameAdapters, EnhanceTileVariantsAndPlacement)
{
    const int W = 60, H = 44;
    std::vector<std::vector<u8>> host(5, std::vector<u8>(std::size_t(W) * H * 4));
    for (int f = 0; f < 5; ++f)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 1; c < 4; ++c)
                    host[f][(std::size_t(y) * W + x) * 4 + c] = u8(smooth(x, y + c));
    std::vector<const u8*> frames;
    for (auto& f : host)
        frames.push_back(f.data());
    const int strides[5] = {4 * W, 4 * W, 4 * W, 4 * W, 4 * W}, slots[2] = {2, 2};
    std::vector<u8> out(std::size_t(W) * H * 4, 3);
    auto call = [&](int variant, int count) {
        return kp::tileEnhance_8u_AC4(variant, frames.data(), strides, W, H, count, 40, 30, 32, 32, out.data(), 4 * W,
                                      slots, 0, 6.0f, 1.0f, 1.0f / 255, 1.0f, 0.5f);
    };
    EXPECT_EQ(call(0, 4), 0);
    EXPECT_EQ(call(1, 5), 1);
    EXPECT_EQ(call(2, 5), 1);
    EXPECT_EQ(call(3, 5), 0);
    for (u8 v : out)
        ASSERT_EQ(v, 3) << "refusals and variants 1, 2 write nothing";
    ASSERT_EQ(call(0, 5), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const u8* p = &out[(std::size_t(y) * W + x) * 4];
            const bool tile = x >= 40 && y >= 30;  // clipped to 20 x 14
            ASSERT_EQ(p[0], 3);
            if (tile)
                ASSERT_NEAR(p[2], smooth(x, y + 2), 8) << x << "," << y;
            else
                ASSERT_EQ(p[2], 3) << x << "," << y;
        }
}

// The same colours read from bytes 0..2 (redByte 0) give the same tile at
// bytes 0..2, and byte 3 is left alone.
TEST(FrameAdapters, EnhanceTileWithColourInTheFirstThreeBytes)
{
    const int W = 50, H = 40;
    std::vector<std::vector<u8>> argb(3, std::vector<u8>(std::size_t(W) * H * 4, 0xA5));
    std::vector<std::vector<u8>> rgbx(3, std::vector<u8>(std::size_t(W) * H * 4, 0x5A));
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < W * H; ++i)
            for (int c = 0; c < 3; ++c)
                argb[f][4 * i + 1 + c] = rgbx[f][4 * i + c] = u8(smooth(i % W + 3 * f, i / W + 5 * c));
    std::vector<const u8*> a, b;
    for (int f = 0; f < 3; ++f) {
        a.push_back(argb[f].data());
        b.push_back(rgbx[f].data());
    }
    const int strides[3] = {4 * W, 4 * W, 4 * W}, slots[2] = {3, 3};
    std::vector<u8> outA(std::size_t(W) * H * 4, 9), outB(std::size_t(W) * H * 4, 9);
    ASSERT_EQ(kp::tileEnhance_8u_AC4(0, a.data(), strides, W, H, 3, 10, 8, 30, 30, outA.data(), 4 * W, slots, 0, 6.0f,
                                     1.1f, 0.125f, 1.0f, 0.62f),
              1);
    ASSERT_EQ(kp::tileEnhance_8u_AC4(0, b.data(), strides, W, H, 3, 10, 8, 30, 30, outB.data(), 4 * W, slots, 0, 6.0f,
                                     1.1f, 0.125f, 1.0f, 0.62f, 0),
              1);
    for (int i = 0; i < W * H; ++i) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(outB[4 * i + c], outA[4 * i + 1 + c]) << i;
        ASSERT_EQ(outB[4 * i + 3], 9) << "byte 3 never written";
    }
    EXPECT_EQ(kp::tileEnhance_8u_AC4(0, b.data(), strides, W, H, 3, 10, 8, 30, 30, outB.data(), 4 * W, slots, 0, 6.0f,
                                     1.1f, 0.125f, 1.0f, 0.62f, 2),
              0);
}

TEST(FrameAdapters, ChannelZoom)
{
    // Channel 1 of 2 x 2 pixels of three bytes.
    const u8 src[2][6] = {{0, 10, 0, 0, 13, 0}, {0, 11, 0, 0, 40, 0}};
    std::vector<u8> dst(4 * 4 * 3, 77);
    ASSERT_EQ(kp::channelZoom2X_8u(&src[0][1], 3, 6, 2, 2, dst.data() + 1, 12, 2, 2), 1);
    // Phase 00 samples, halves to even, and the edge repeated past the last
    // column and row.
    const int want[4][4] = {{10, 12, 13, 13}, {10, 19, 26, 26}, {11, 26, 40, 40}, {11, 26, 40, 40}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(dst[y * 12 + 3 * x + 1], want[y][x]) << x << "," << y;
            EXPECT_EQ(dst[y * 12 + 3 * x], 77) << "other channels untouched";
        }
    EXPECT_EQ(kp::channelZoom2X_8u(&src[0][1], 3, 6, 2, 2, dst.data() + 1, 12, 2, 1), 0);
    EXPECT_EQ(kp::channelZoom2X_8u(&src[0][1], 3, 6, 2, 2, dst.data() + 1, 12, 3, 2), 0);
    std::vector<u8> lines(2 * 4 * 3, 5);
    ASSERT_EQ(kp::channelZoom2X_8u(&src[0][1], 3, 6, 2, 2, lines.data() + 1, 6, 1, 2), 1);
    EXPECT_EQ(lines[1 * 6 + 3 + 1], 26);  // row 1: the mean of rows 0 and 1
}

TEST(FrameAdapters, SingleFrameZoomInPlace)
{
    const int W = 40, H = 30, w = W / 2, h = H / 2;
    const float a[4] = {2, 2, 2, 2}, b[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    auto input = [&](int x, int y, int c) { return u8(smooth(3 * x + c, 3 * y)); };
    auto fresh = [&]() {
        std::vector<u8> buf(std::size_t(W) * H * 3, 1);  // sentinel 1 outside the input corner
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    buf[(std::size_t(y) * W + x) * 3 + c] = input(x, y, c);
        return buf;
    };
    for (float g0 : {1.01f, 1.02f}) {
        auto buf = fresh();
        ASSERT_EQ(kp::singleZoom2X_8u_C3(buf.data(), W, H, a, b, 1, g0, 1.0f, 1.0f, 1), 1);
        int sentinels = 0;
        for (u8 v : buf)
            sentinels += v == 1;
        EXPECT_EQ(sentinels, 0) << "every 2x sample written, the outer ones too";
        // Diagnostic output stays YCbCr without enhancement (R position: Y,
        // about 16 + 0.86 of the grey level); with enhancement it ends in RGB.
        const double y = 16 + 0.257 * input(5, 5, 0) + 0.504 * input(5, 5, 1) + 0.098 * input(5, 5, 2);
        const u8 r = buf[(std::size_t(10) * W + 10) * 3];
        if (g0 < 1.015f)
            EXPECT_NEAR(r, y, 6);
        else
            EXPECT_NEAR(r, input(5, 5, 0), 12);
    }
    std::vector<short> buf16(std::size_t(W) * H * 3, -5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                buf16[(std::size_t(y) * W + x) * 3 + c] = short(100 * input(x, y, c));
    const std::vector<short> input16 = buf16;
    ASSERT_EQ(kp::singleZoom2X_16s_C3(buf16.data(), W, H, a, b, 0, 1.0f, 1.0f, 1.0f, 0), 1);
    EXPECT_NEAR(buf16[(std::size_t(10) * W + 10) * 3 + 1], 100 * input(5, 5, 1), 800);
    for (short v : buf16)
        ASSERT_NE(v, -5);
    // 16-bit with enhancement: the unconverted (diagnostic) YCbCr output,
    // edge-enhanced with the gains g0 .. g2, then converted to RGB in place.
    std::vector<short> enhanced = input16, reference = input16;
    const float g0 = 1.3f, g1 = 1.2f, g2 = 0.8f;
    ASSERT_EQ(kp::singleZoom2X_16s_C3(enhanced.data(), W, H, a, b, 0, g0, g1, g2, 0), 1);
    ASSERT_EQ(kp::singleZoom2X_16s_C3(reference.data(), W, H, a, b, 0, 1.0f, g1, g2, 1), 1);
    kp::enhanceEdges_16u_C3(reference.data(), 6 * W, W, H, g0, 0.0001, g1, g1, g2, 1.0, 1.0, 0, 0, 1.5, 1.5, 0.5);
    kp::convertYUVToRGB_32f16s_C3IR(reference.data(), 6 * W, W, H);
    EXPECT_EQ(enhanced, reference);
    // Enhancement sharpens the RGB picture, it does not change its colours:
    // inside the outer rows the output stays close to the plain zoom.
    double apart = 0;
    int count = 0;
    for (int y = 6; y < H - 6; ++y)
        for (int x = 6; x < W - 6; ++x)
            for (int c = 0; c < 3; ++c, ++count) {
                const std::size_t i = (std::size_t(y) * W + x) * 3 + c;
                apart += std::abs(enhanced[i] - buf16[i]);
            }
    EXPECT_GT(apart, 0);
    EXPECT_LT(apart / count, 300) << "mean distance to the plain zoom";
}

// Sizes whose work records or rows pass the int range: refused (0) or
// thrown as a failed allocation before the frames or the output are touched,
// so buffers of a few bytes stand for them.
TEST(FrameAdapters, SizesPastTheIntRangeAreRefusedBeforeAnyAccess)
{
    std::vector<u8> bytes(64, 9);
    std::vector<short> samples(64, 9);
    const u8* frames[9];
    std::fill_n(frames, 9, bytes.data());
    const int strides[9] = {}, slots[2] = {2, 2};
    const float a[4] = {2, 2, 2, 2}, b[4] = {0, 0, 0, 0};
    auto enhanceTile = [&](int W, int H) {
        return kp::tileEnhance_8u_AC4(0, frames, strides, W, H, 5, 0, 0, INT_MAX, INT_MAX, bytes.data(), 0, slots, 0,
                                      6.0f, 1.0f, 1.0f / 255, 1.0f, 0.5f);
    };
    struct Case {
        const char* what;
        std::function<int()> call;
        bool throws;  // else refused with 0
    };
    const Case cases[] = {
        {"enhance tile of INT_MAX columns and its margins", [&] { return enhanceTile(INT_MAX, 1); }, true},
        {"enhance tile of INT_MAX rows and its margins", [&] { return enhanceTile(1, INT_MAX); }, true},
        {"channel of INT_MAX columns and its margins",
         [&] { return kp::channelZoom2X_8u(bytes.data(), 3, 0, INT_MAX, 1, bytes.data(), 0, 2, 2); }, true},
        {"channel of INT_MAX rows and its margins",
         [&] { return kp::channelZoom2X_8u(bytes.data(), 3, 0, 1, INT_MAX, bytes.data(), 0, 2, 2); }, true},
        {"8-bit rows of 3 width bytes past INT_MAX",
         [&] { return kp::singleZoom2X_8u_C3(bytes.data(), INT_MAX / 3 + 1, 2, a, b, 0, 1.0f, 1.0f, 1.0f, 0); },
         false},
        {"16-bit rows of 6 width bytes past INT_MAX",
         [&] { return kp::singleZoom2X_16s_C3(samples.data(), INT_MAX / 6 + 1, 2, a, b, 0, 1.0f, 1.0f, 1.0f, 0); },
         false},
    };
    for (const Case& c : cases) {
        if (c.throws)
            EXPECT_THROW(c.call(), kp::MemoryException) << c.what;
        else
            EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](u8 v) { return v == 9; })) << c.what;
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](short v) { return v == 9; })) << c.what;
    }
}

}  // namespace
