// Frame edge enhancement, chroma shift and alignment, and the host-buffer entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "kplib/src/edge_entries.h"
#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "tests/kplib/support/guarded_buffer.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::Plane;
using kptest::fillRandom;
using kptest::samePlanes;

TEST(EnhanceFrame, OffStepsLeaveThePlanesAndLumaGateOpensAbove045)
{
    Plane<float> y(24, 20), cb(24, 20), cr(24, 20);
    fillRandom(y, 1, 0, 1);
    fillRandom(cb, 2, -0.5, 0.5);
    fillRandom(cr, 3, -0.5, 0.5);
    const Plane<float> y0 = kptest::copyOf(y), cb0 = kptest::copyOf(cb), cr0 = kptest::copyOf(cr);
    kp::EdgeEnhanceParams p;
    p.edge.base = 1;
    p.edge.boost = 1;
    p.edge.sigmaX = p.edge.sigmaY = 0.45f;
    EXPECT_EQ(kp::enhanceFrame_32f_P3(p, y, cb, cr), 1);
    EXPECT_TRUE(samePlanes(y, y0));
    EXPECT_TRUE(samePlanes(cb, cb0));
    EXPECT_TRUE(samePlanes(cr, cr0));

    p.edge.sigmaX = 0.46f;
    p.edge.boost = 5;
    kp::enhanceFrame_32f_P3(p, y, cb, cr);
    Plane<float> expected;
    kp::EnhEdge ref(0.46f, 0.45f, 0.01f, 1, 1);
    ref.boost = 5;
    ref.process(y0, expected);
    EXPECT_TRUE(samePlanes(y, expected));
}

TEST(EnhanceFrame, ChromaShiftReplicatesEdgesAndClamps)
{
    Plane<float> y(16, 12), cb(16, 12), cr(16, 12);
    fillRandom(y, 4, 0, 1);
    fillRandom(cb, 5, 0, 1);
    fillRandom(cr, 6, 0, 1);
    const Plane<float> cb0 = kptest::copyOf(cb);
    kp::EdgeEnhanceParams p;
    p.edge.base = 1;
    p.edge.boost = 0;
    p.edge.sigmaX = p.edge.sigmaY = 0;
    p.chromaShiftX = 3;
    p.chromaShiftY = -2;
    kp::enhanceFrame_32f_P3(p, y, cb, cr);
    for (int yy = 0; yy < 12; ++yy)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(cb.at(x, yy), cb0.at(std::clamp(x - 3, 0, 15), std::clamp(yy + 2, 0, 11)));
    p.chromaShiftX = 9;
    p.chromaShiftY = 0;
    kp::enhanceFrame_32f_P3(p, y, cb, cr);
    EXPECT_EQ(p.chromaShiftX, 7);
}

TEST(AlignChroma, TakesTheChromaOfTheNearestLumaWithPenaltyAndKeepsFlatPixels)
{
    const int w = 20, h = 18;
    Plane<float> y(w, h), cb(w, h), cr(w, h), outCb, outCr;
    fillRandom(y, 7, 0, 1);
    fillRandom(cb, 8, 0, 1);
    fillRandom(cr, 9, 0, 1);
    const float params[3] = {1.6f, 1.6f, 0.0f};
    kp::alignChromaToLuma_32f(params, y, cb, cr, outCb, outCr);
    Plane<float> g = kptest::copyOf(y);
    kp::gauss7Filter_32f(g, 1.6f, 1.6f);
    // Radii 2 and 2: penalties 1 + 0.3 (|dx| + |dy|) / 4, first offset in scan order on ties.
    for (int yy = 0; yy < h; ++yy)
        for (int x = 0; x < w; ++x) {
            float expCb = cb.at(x, yy), expCr = cr.at(x, yy);
            if (x >= 2 && x < w - 2 && yy >= 2 && yy < h - 2) {
                float best = 1e9f;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const float f = float(1.0 + 0.3 * float(std::abs(dx) + std::abs(dy)) / 4.0f);
                        const float d = std::fabs(g.at(x + dx, yy + dy) - y.at(x, yy)) * f;
                        if (d < best) {
                            best = d;
                            expCb = cb.at(x + dx, yy + dy);
                            expCr = cr.at(x + dx, yy + dy);
                        }
                    }
            }
            ASSERT_EQ(outCb.at(x, yy), expCb) << x << "," << yy;
            ASSERT_EQ(outCr.at(x, yy), expCr) << x << "," << yy;
        }
    // Small sigmas mean radius 0, and a threshold above every deviation keeps everything.
    const float none[3] = {0.5f, 0.5f, 0.0f};
    kp::alignChromaToLuma_32f(none, y, cb, cr, outCb, outCr);
    EXPECT_TRUE(samePlanes(outCb, cb));
    const float flat[3] = {1.6f, 1.6f, 10.0f};
    kp::alignChromaToLuma_32f(flat, y, cb, cr, outCb, outCr);
    EXPECT_TRUE(samePlanes(outCr, cr));
}

// Guide sigmas whose radius would be negative, huge or not a number: the
// radii are clamped to 0 .. 6 before they become ints.
TEST(AlignChroma, ExtremeGuideSigmasClampTheRadius)
{
    const int w = 20, h = 18;
    Plane<float> y(w, h), cb(w, h), cr(w, h), outCb, outCr, refCb, refCr;
    fillRandom(y, 17, 0, 1);
    fillRandom(cb, 18, 0, 1);
    fillRandom(cr, 19, 0, 1);
    const float nan = std::nanf("");
    // Radius 0 and no blur: the chroma comes back.
    for (float s : {-1.4f, -5.0f, -1e30f, nan}) {
        const float params[3] = {s, s, 0.0f};
        EXPECT_EQ(kp::alignChromaToLuma_32f(params, y, cb, cr, outCb, outCr), 1);
        EXPECT_TRUE(samePlanes(outCb, cb)) << s;
        EXPECT_TRUE(samePlanes(outCr, cr)) << s;
    }
    // Radius 6 and the widest table blur, as for a sigma of 6.
    const float six[3] = {6.0f, 6.0f, 0.0f};
    kp::alignChromaToLuma_32f(six, y, cb, cr, refCb, refCr);
    for (float s : {3e9f, 1e30f, INFINITY}) {
        const float params[3] = {s, s, 0.0f};
        EXPECT_EQ(kp::alignChromaToLuma_32f(params, y, cb, cr, outCb, outCr), 1);
        EXPECT_TRUE(samePlanes(outCb, refCb)) << s;
        EXPECT_TRUE(samePlanes(outCr, refCr)) << s;
    }
    // One axis negative, the other open: the negative one searches nothing.
    const float mixed[3] = {1.6f, -3.0f, 0.0f}, zero[3] = {1.6f, 0.0f, 0.0f};
    kp::alignChromaToLuma_32f(mixed, y, cb, cr, outCb, outCr);
    kp::alignChromaToLuma_32f(zero, y, cb, cr, refCb, refCr);
    EXPECT_TRUE(samePlanes(outCb, refCb));
    EXPECT_TRUE(samePlanes(outCr, refCr));

    // Chroma of another size than the luma is refused.
    Plane<float> small(w - 1, h), untouched(3, 3);
    kp::setPlane_32f(5.0f, untouched);
    Plane<float> keepCr = kptest::copyOf(untouched);
    EXPECT_EQ(kp::alignChromaToLuma_32f(six, y, small, cr, untouched, keepCr), 0);
    EXPECT_EQ(untouched.width, 3);
    EXPECT_EQ(untouched.at(1, 1), 5.0f);
}

// Frames of one to three rows or columns through the entries that run every
// step: the buffer ends at an inaccessible page, and a constant frame stays
// constant.
TEST(EdgeEntries, SmallFramesWithEveryStepOn)
{
    const int sizes[][2] = {{1, 1}, {7, 1}, {1, 7}, {3, 2}, {1001, 3}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        kptest::GuardedHost b8(w, h, 4, w * 4);
        for (int yy = 0; yy < h; ++yy)
            for (int x = 0; x < w; ++x) {
                b8.row(yy)[4 * x] = 100;
                b8.row(yy)[4 * x + 1] = 120;
                b8.row(yy)[4 * x + 2] = 140;
            }
        EXPECT_EQ(kp::enhanceEdges_8u(b8.row(0), 4, w * 4, w, h, 2, 0.01, 1.5, 1.5, 3, 1, 1, 1, -1, 1.6, -3, 0.01), 1);
        for (int yy = 0; yy < h; ++yy)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(b8.row(yy)[4 * x + k], 100 + 20 * k, 1) << w << "x" << h;

        kptest::GuardedHost b16(w, h, 6, w * 6);
        for (int yy = 0; yy < h; ++yy)
            for (int x = 0; x < 3 * w; ++x) reinterpret_cast<short*>(b16.row(yy))[x] = short(8000 + 4000 * (x % 3));
        EXPECT_EQ(kp::enhanceEdges_16u_C3(reinterpret_cast<short*>(b16.row(0)), w * 6, w, h, 2, 0.01, 1.5, 1.5, 3, 1,
                                          1, 1, -1, 1e30, 1.6, 0.01),
                  1);
        for (int yy = 0; yy < h; ++yy)
            for (int x = 0; x < 3 * w; ++x)
                ASSERT_NEAR(reinterpret_cast<short*>(b16.row(yy))[x], 8000 + 4000 * (x % 3), 3) << w << "x" << h;
    }
}

// Every step off: each entry gives its buffer back unchanged.
TEST(EdgeEntries, IdentitySettingsGiveTheBufferBack)
{
    const int w = 32, h = 12;
    std::vector<std::uint8_t> b8(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < b8.size(); ++i) b8[i] = std::uint8_t(i * 7 % 256);
    std::vector<std::uint8_t> original = b8;
    // base 1, boost 0, sigmas 0: every step off.
    EXPECT_EQ(kp::enhanceEdges_8u(b8.data(), 4, w * 4, w, h, 1, 0.01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(b8, original);  // all 256 values, including those the 1/255.1 pair would lower
    EXPECT_EQ(kp::enhanceEdges_AC4(0, b8.data(), w * 4, w, h, 1, 0.01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(b8, original);
    EXPECT_EQ(kp::enhanceEdgesRGB_C3(0, b8.data(), w * 3, w, h, 1, 0.01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(b8, original);

    std::vector<short> s16(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < s16.size(); ++i) s16[i] = short(i * 997 % 32768);
    s16[4] = -12345;                  // signed samples: negative chroma survives
    s16[5] = short(32768u & 0xffff);  // -32768 is kept within +-32767
    std::vector<short> s16orig = s16;
    s16orig[5] = -32767;
    EXPECT_EQ(kp::enhanceEdges_16u_C3(s16.data(), w * 6, w, h, 1, 0.01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(s16, s16orig);

    std::vector<unsigned short> u16(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < u16.size(); ++i) u16[i] = (unsigned short)(i * 331 % 32769);
    const std::vector<unsigned short> u16orig = u16;
    EXPECT_EQ(kp::enhanceEdges_AC4(1, u16.data(), w * 8, w, h, 1, 0.01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(u16, u16orig);
    EXPECT_EQ(kp::enhanceEdgesChannel(1, u16.data(), 4, w * 8, w, h, 1, 0.01, 0, 0, 0), 1);
    EXPECT_EQ(u16, u16orig);

    std::vector<long long> s64(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < s64.size(); ++i) s64[i] = (long long)(i * 4099 % 60000) - 20000;
    const std::vector<long long> s64orig = s64;
    EXPECT_EQ(kp::enhanceEdges_64s_C3(s64.data(), w * 24, w, h, 1, 0.01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(s64, s64orig);
}

// Samples at the ends of the 64-bit range come back through float beyond
// them; they are saturated, not converted past the type.
TEST(EdgeEntries, SixtyFourBitSamplesAtTheLimitsSaturate)
{
    const int w = 4, h = 3;
    std::vector<long long> s64(std::size_t(w) * h * 3, 1000);
    s64[0] = LLONG_MAX;
    s64[4] = LLONG_MAX - 1000;
    s64[8] = LLONG_MIN;
    EXPECT_EQ(kp::enhanceEdges_64s_C3(s64.data(), w * 24, w, h, 1, 0.01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(s64[0], LLONG_MAX);
    EXPECT_EQ(s64[4], LLONG_MAX);
    EXPECT_EQ(s64[8], LLONG_MIN);
    EXPECT_EQ(s64[1], 1000);
}

TEST(EdgeEntries, RefusalsWriteNothingAndEnhancementSharpensOnlyTheFirstSample)
{
    std::vector<std::uint8_t> buf(16 * 16 * 2, 9);
    const std::vector<std::uint8_t> before = buf;
    EXPECT_EQ(kp::enhanceEdgesChannel(0, buf.data(), 2, 32, 16, 16, 2, 0.01, 1, 1, 4), 0);
    EXPECT_EQ(kp::enhanceEdgesChannel(2, buf.data(), 1, 16, 16, 16, 2, 0.01, 1, 1, 4), 0);
    EXPECT_EQ(kp::enhanceEdges_AC4(3, buf.data(), 64, 8, 8, 2, 0.01, 1, 1, 4, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(buf, before);

    // A soft ramp with texture through enhanceEdgesChannel: the second sample of each pixel stays.
    const int w = 24, h = 20;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            px[(y * w + x) * 3] = std::uint8_t(100 + ((x + y) % 3) * 20);
            px[(y * w + x) * 3 + 1] = std::uint8_t(x * 10);
        }
    const std::vector<std::uint8_t> pxBefore = px;
    EXPECT_EQ(kp::enhanceEdgesChannel(0, px.data(), 3, w * 3, w, h, 2.0, 0.01, 1.0, 1.0, 4.0), 1);
    int changed = 0;
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(px[i * 3 + 1], pxBefore[i * 3 + 1]);
        changed += px[i * 3] != pxBefore[i * 3];
    }
    EXPECT_GT(changed, w * h / 2);
}

// The common settings of the entries, in argument order (the shifts are ints).
struct EdgeSettings {
    double v[12] = {2, 0.01, 1.5, 1.5, 3, 1, 1, 1, -1, 1.6, 1.6, 0.01};  // every step on
    int shift(int k) const { return static_cast<int>(v[7 + k]); }
};

// A flat frame with epsilon 0 makes the luma ratio 0 / 0 everywhere: the
// entry still returns 1 and writes that luma as 0, its chroma as read.
TEST(EdgeEntries, ZeroEpsilonOnFlatLumaIsWrittenAsZero)
{
    const int w = 12, h = 10;
    std::vector<short> s16(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < s16.size(); ++i) s16[i] = short(i % 3 == 0 ? 9000 : (i % 3 == 1 ? -300 : 700));
    EXPECT_EQ(kp::enhanceEdges_16u_C3(s16.data(), w * 6, w, h, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0), 1);
    for (std::size_t i = 0; i < s16.size(); ++i) ASSERT_EQ(s16[i], i % 3 == 0 ? 0 : (i % 3 == 1 ? -300 : 700)) << i;
}

// Each setting of the entries at values no caller means, the others with
// every step on: every entry returns 1, keeps its samples within its write
// range and leaves the bytes that are not its samples alone.
TEST(EdgeEntries, HostileSettingsKeepEverySampleInItsRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double hostile[] = {1.5e9, -1.5e9, 1e10, -1e10, FLT_MAX, -FLT_MAX, std::nan(""), inf, -inf, 0, 1e-38};
    const double shifts[] = {0, 1, -1, INT_MIN, INT_MAX};
    const int w = 12, h = 10;
    std::mt19937 rng(5);
    std::vector<short> s16src(std::size_t(w) * h * 3);
    for (short& v : s16src) v = short(int(rng() % 40001) - 20000);
    std::vector<unsigned short> u16src(std::size_t(w) * h * 4);
    for (unsigned short& v : u16src) v = (unsigned short)(rng() % 32769);
    std::vector<std::uint8_t> u8src(std::size_t(w) * h * 4);
    for (std::uint8_t& v : u8src) v = std::uint8_t(rng());
    std::vector<long long> s64src(std::size_t(w) * h * 3);
    for (long long& v : s64src) v = (long long)(rng() % 60000) - 20000;

    for (int k = 0; k < 12; ++k) {
        const bool isShift = k == 7 || k == 8;
        for (const double value : isShift ? std::vector<double>(std::begin(shifts), std::end(shifts))
                                          : std::vector<double>(std::begin(hostile), std::end(hostile))) {
            EdgeSettings e;
            e.v[k] = value;
            const double* v = e.v;
            const int sx = e.shift(0), sy = e.shift(1);
            SCOPED_TRACE(testing::Message() << "setting " << k << " = " << value);

            std::vector<short> s16 = s16src;
            ASSERT_EQ(kp::enhanceEdges_16u_C3(s16.data(), w * 6, w, h, v[0], v[1], v[2], v[3], v[4], v[5], v[6], sx,
                                              sy, v[9], v[10], v[11]),
                      1);
            for (short s : s16) ASSERT_GE(s, -32767);

            std::vector<unsigned short> rgb16(u16src.begin(), u16src.begin() + std::ptrdiff_t(w) * h * 3);
            for (unsigned short& s : rgb16) s = std::min<unsigned short>(s, 32767);
            ASSERT_EQ(kp::enhanceEdgesRGB_C3(1, rgb16.data(), w * 6, w, h, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                             sx, sy, v[9], v[10], v[11], 1),
                      1);
            for (unsigned short s : rgb16) ASSERT_LE(s, 32767);

            std::vector<unsigned short> ac4 = u16src;
            ASSERT_EQ(kp::enhanceEdges_AC4(1, ac4.data(), w * 8, w, h, v[0], v[1], v[2], v[3], v[4], v[5], v[6], sx,
                                           sy, v[9], v[10], v[11]),
                      1);
            for (std::size_t i = 0; i < ac4.size(); ++i) {
                if (i % 4 == 0)
                    ASSERT_EQ(ac4[i], u16src[i]);
                else
                    ASSERT_LE(ac4[i], 32768);
            }

            std::vector<std::uint8_t> b8 = u8src;
            ASSERT_EQ(kp::enhanceEdges_8u(b8.data(), 4, w * 4, w, h, v[0], v[1], v[2], v[3], v[4], v[5], v[6], sx, sy,
                                          v[9], v[10], v[11]),
                      1);
            for (std::size_t i = 3; i < b8.size(); i += 4) ASSERT_EQ(b8[i], u8src[i]);

            std::vector<long long> s64 = s64src;
            ASSERT_EQ(kp::enhanceEdges_64s_C3(s64.data(), w * 24, w, h, v[0], v[1], v[2], v[3], v[4], v[5], v[6], sx,
                                              sy, v[9], v[10], v[11]),
                      1);

            if (k < 5) {
                std::vector<unsigned short> quads = u16src;
                ASSERT_EQ(kp::enhanceEdgesChannel(1, quads.data(), 4, w * 8, w, h, v[0], v[1], v[2], v[3], v[4]), 1);
                for (std::size_t i = 0; i < quads.size(); ++i) {
                    if (i % 4)
                        ASSERT_EQ(quads[i], u16src[i]);
                    else
                        ASSERT_LE(quads[i], 32768);
                }
            }
        }
    }
}

// Frame sizes at the ends of the int range. The padded entries throw
// MemoryException, before touching the buffer, where the padded planes (w +
// 16) would pass the int range (the sum wrapped); sizes whose planes exist
// write nothing outside the frame. The buffer is real and small: every
// refusal comes before any access.
TEST(EdgeEntries, FrameSizesAtTheEndsOfTheIntRange)
{
    std::vector<std::uint8_t> buf(4096, 9);
    const std::vector<std::uint8_t> before = buf;
    const auto channel = [&](int w, int h) {
        return kp::enhanceEdgesChannel(0, buf.data(), 1, 64, w, h, 2, 0.01, 1, 1, 4);
    };
    const auto ac4 = [&](int w, int h) {
        return kp::enhanceEdges_AC4(1, buf.data(), 64, w, h, 2, 0.01, 1, 1, 4, 1, 1, 1, 1, 1.6, 1.6, 0.01);
    };
    const auto s64 = [&](int w, int h) {
        return kp::enhanceEdges_64s_C3(reinterpret_cast<long long*>(buf.data()), 64, w, h, 2, 0.01, 1, 1, 4, 1, 1, 1,
                                       1, 1.6, 1.6, 0.01);
    };
    const struct {
        int w, h;
        bool throws;
    } rows[] = {{INT_MAX, 1, true}, {1, INT_MAX, true}, {INT_MAX - 15, 1, true}, {INT_MIN, 1, true},
                {-1, 1, false},     {0, 0, false},      {1, 0, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h);
        for (const auto& run : {std::function<int(int, int)>(channel), std::function<int(int, int)>(ac4),
                                std::function<int(int, int)>(s64)}) {
            if (r.throws)
                EXPECT_THROW(run(r.w, r.h), kp::MemoryException);
            else
                EXPECT_EQ(run(r.w, r.h), 1);
            EXPECT_EQ(buf, before);
        }
    }
    // Planes of no pixels whose width is INT_MIN leave no region to align.
    for (const auto& size : {std::pair{INT_MIN, 0}, std::pair{0, INT_MIN}, std::pair{INT_MAX, 0}}) {
        Plane<float> y(size.first, size.second), cb(size.first, size.second), cr(size.first, size.second), oCb, oCr;
        const float params[3] = {1.6f, 1.6f, 0.0f};
        EXPECT_EQ(kp::alignChromaToLuma_32f(params, y, cb, cr, oCb, oCr), 1);
        EXPECT_EQ(oCb.width, size.first);
        EXPECT_EQ(oCr.height, size.second);
    }
}

}  // namespace
