// Host-buffer entries of the edge and band filters, and the interleaved
// colour frame entry: margins, region addressing, sample scaling, conversions
// and the rule that only the requested region is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kplib/src/colour_frame_edges.h"
#include "kplib/src/enh_edge.h"
#include "kplib/src/host_edge_entries.h"
#include "kplib/src/host_frames.h"
#include "kplib/src/host_windows.h"
#include "kplib/src/oriented_band_filters.h"
#include "kplib/src/oriented_edge_filters.h"
#include "kplib/src/plane_color.h"
#include "kplib/src/planes.h"
#include "kplib/src/unsharp.h"

namespace {

using U8 = std::uint8_t;

template <class T>
std::vector<T> noisy(std::size_t count, unsigned seed, int lo, int hi)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> v(count);
    for (T& s : v) s = static_cast<T>(d(rng));
    return v;
}

bool inside(int x, int y, int x0, int y0, int w, int h) { return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h; }

// The enhancement step the entries add for a boost above 1.1: the plane
// through EnhEdge (sigmas 0.75 sigma, epsilon 0.05, base 1), rounded to
// nearest with halves to even and saturated.
void enhanceReference(kp::Plane<short>& P, const float sigma[2], float boost)
{
    kp::Plane<float> A(P.width, P.height), B;
    for (int j = 0; j < P.height; ++j)
        for (int i = 0; i < P.width; ++i) A.at(i, j) = P.at(i, j);
    kp::EnhEdge e(0.75f * sigma[0], 0.75f * sigma[1], 0.05f, 1.0, 1.0);
    e.boost = boost;
    e.base = 1.0f;
    ASSERT_EQ(e.process(A, B), 1);
    for (int j = 0; j < P.height; ++j)
        for (int i = 0; i < P.width; ++i)
            P.at(i, j) = static_cast<short>(std::clamp<double>(std::nearbyint(B.at(i, j)), -32768, 32767));
}

TEST(EdgeDenoiseRoi, FiltersTheRegionAndWritesOnlyIt)
{
    const int W = 48, H = 40, x = 8, y = 8, w = 24, h = 20;
    const std::vector<U8> orig = noisy<U8>(W * H, 1, 60, 120);
    std::vector<U8> img = orig;
    const float sigma[2] = {1.0f, 1.0f};
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(kp::edgeDenoiseRoi_C1(0, img.data(), W, H, 7, y, w, h, 0, sigma, 8, 1, gains, 4, 1.2f, 0.5f, 0, 1), 0);
    EXPECT_EQ(img, orig);
    // The region pointer is the image's sample (x - 8, y - 8): here the first one.
    ASSERT_EQ(kp::edgeDenoiseRoi_C1(0, img.data(), W, H, x, y, w, h, 0, sigma, 8, 1, gains, 4, 1.2f, 0.5f, 0, 1), 1);
    kp::Plane<short> P(w + 16, h + 16);
    for (int j = 0; j < P.height; ++j)
        for (int i = 0; i < P.width; ++i) P.at(i, j) = orig[j * W + i];
    kp::zywledge_16s_C1IR(P, sigma, 0, gains, 8, 4, 1.2f, 0.5f, 0);
    int changed = 0;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            if (!inside(i, j, x, y, w, h)) {
                ASSERT_EQ(img[j * W + i], orig[j * W + i]) << i << "," << j;
                continue;
            }
            ASSERT_EQ(img[j * W + i], std::clamp<int>(P.at(i, j), 0, 255));
            changed += img[j * W + i] != orig[j * W + i];
        }
    EXPECT_GT(changed, 0);
    // A boost above 1.1 enhances the filtered plane.
    std::vector<U8> boosted = orig;
    ASSERT_EQ(
        kp::edgeDenoiseRoi_C1(0, boosted.data(), W, H, x, y, w, h, 0, sigma, 8, 1, gains, 4, 1.2f, 0.5f, 0, 1.6f), 1);
    enhanceReference(P, sigma, 1.6f);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i)
            ASSERT_EQ(boosted[j * W + i], inside(i, j, x, y, w, h) ? std::clamp<int>(P.at(i, j), 0, 255)
                                                                      : orig[j * W + i])
                << i << "," << j;
    EXPECT_NE(boosted, img);
    // A filter that rejects its orientation count: result 0, the round trip only.
    img = orig;
    EXPECT_EQ(kp::edgeDenoiseRoi_C1(0, img.data(), W, H, x, y, w, h, 0, sigma, 6, 1, gains, 4, 1.2f, 0.5f, 0, 1), 0);
    EXPECT_EQ(img, orig);
}

TEST(BandDenoiseRoi, RoundTripsAndRegionRule)
{
    const int W = 64, H = 60, x = 14, y = 13, w = 30, h = 28;
    const float noise[12] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, k[6] = {3, 3, 3, 3, 3, 3}, hi[4] = {1, 1, 1, 1};
    const std::vector<U8> orig = noisy<U8>(W * H, 2, 50, 200);
    std::vector<U8> img = orig;
    U8* region = img.data() + (y - 12) * W + (x - 12);
    EXPECT_EQ(kp::bandDenoiseRoi_C1(0, region, W, H, x, y, w, h, 0, noise, k, hi, 6, 2, 0.0f), 0);
    EXPECT_EQ(img, orig);  // rejected: x64, /64 gives every sample back
    EXPECT_EQ(kp::bandDenoiseRoi_C1(0, region, W, H, 11, y, w, h, 0, noise, k, hi, 4, 2, 0.0f), 0);
    ASSERT_EQ(kp::bandDenoiseRoi_C1(0, region, W, H, x, y, w, h, 0, noise, k, hi, 4, 2, 0.0f), 1);
    int changed = 0;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            if (!inside(i, j, x, y, w, h)) {
                ASSERT_EQ(img[j * W + i], orig[j * W + i]) << i << "," << j;
            } else {
                changed += img[j * W + i] != orig[j * W + i];
            }
        }
    EXPECT_GT(changed, 0);

    const std::vector<short> orig3 = noisy<short>(W * H * 3, 3, 3000, 12000);
    std::vector<short> img3 = orig3;
    ASSERT_EQ(kp::bandDenoiseRoi_C3(1, img3.data(), W, H, x, y, w, h, 0, noise, k, hi, 4, 2, 0.0f), 1);
    changed = 0;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i)
            for (int c = 0; c < 3; ++c) {
                const std::size_t s = (std::size_t(j) * W + i) * 3 + c;
                if (!inside(i, j, x, y, w, h)) {
                    ASSERT_EQ(img3[s], orig3[s]);
                } else {
                    changed += img3[s] != orig3[s];
                }
            }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(kp::bandDenoiseRoi_C3(1, img3.data(), W, H, x, y, w, H - y - 11, 0, noise, k, hi, 4, 2, 0.0f), 0);
}

TEST(EdgeDenoiseHost, KeepFactorStridesAndClamp)
{
    const int W = 20, H = 18;
    const float none[3] = {0, 0, 0}, unity[3] = {1, 1, 1};
    // 8-bit samples in every other byte: the others are never touched.
    std::vector<U8> pairs = noisy<U8>(W * H * 2, 4, 0, 255);
    const std::vector<U8> orig = pairs;
    ASSERT_EQ(kp::edgeDenoiseHost_C1(0, pairs.data(), 2, 2 * W, W, H, 0, none, unity, 0.2f, 1.0f, 0.5f, 0.0f), 1);
    EXPECT_EQ(pairs, orig);  // no pass runs: (s * 128) / 128
    std::vector<unsigned short> words = noisy<unsigned short>(W * H, 5, 0, 65535);
    std::vector<unsigned short> expected = words;
    for (unsigned short& v : expected) v = std::min<unsigned short>(v, 32767);
    const float strong[3] = {2, 2, 2};
    ASSERT_EQ(kp::edgeDenoiseHost_C1(1, words.data(), 1, W, W, H, 2, strong, unity, 3.0f, 1.0f, 0.5f, 1.0f), 1);
    EXPECT_EQ(words, expected);
}

// Keep factors no caller means: every sample is written within its range,
// the interleaved samples between them stay, and a factor that makes the
// blend not a number (NaN, or infinite against a finite remainder) writes 0.
TEST(EdgeDenoiseHost, HostileKeepFactorsStayInRange)
{
    const int W = 20, H = 18;
    const float none[3] = {0, 0, 0}, unity[3] = {1, 1, 1};
    const float inf = std::numeric_limits<float>::infinity();
    const float keeps[] = {1.5e9f, -1.5e9f, 1e10f, -1e10f, FLT_MAX, -FLT_MAX, std::nanf(""), inf, -inf, 0.0f, 1e-38f};
    const std::vector<U8> bytes = noisy<U8>(W * H * 2, 14, 0, 255);
    const std::vector<unsigned short> words = noisy<unsigned short>(W * H * 2, 15, 0, 65535);
    for (const float keep : keeps) {
        const bool nan = !std::isfinite(keep);
        std::vector<U8> b = bytes;
        ASSERT_EQ(kp::edgeDenoiseHost_C1(0, b.data(), 2, 2 * W, W, H, 0, none, unity, 0.2f, 1.0f, 0.5f, keep), 1);
        std::vector<unsigned short> s = words;
        ASSERT_EQ(kp::edgeDenoiseHost_C1(1, s.data(), 2, 2 * W, W, H, 0, none, unity, 0.2f, 1.0f, 0.5f, keep), 1);
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (i % 2) {
                ASSERT_EQ(b[i], bytes[i]) << keep;
                ASSERT_EQ(s[i], words[i]) << keep;
                continue;
            }
            ASSERT_LE(s[i], 32767) << keep;
            if (nan) {
                ASSERT_EQ(b[i], 0) << keep;
                ASSERT_EQ(s[i], 0) << keep;
            }
        }
    }
}

TEST(BandDenoiseTile, WindowsOutsideTheImage)
{
    const int W = 40, H = 40;
    std::vector<U8> src = noisy<U8>(W * H * 4, 6, 0, 255), dst(W * H * 4, 7);
    const float noise[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, k[6] = {3, 3, 3, 3, 3, 3}, hi[4] = {1, 1, 1, 1};
    EXPECT_EQ(kp::bandDenoiseTile_AC4(0, src.data(), W * 4, W, H, W, 0, 8, 8, dst.data(), W * 4, noise, k, hi, 4, 2, 0),
              1);
    EXPECT_EQ(dst, std::vector<U8>(W * H * 4, 7));
    EXPECT_EQ(kp::bandDenoiseTile_AC4(2, src.data(), W * 4, W, H, 0, 0, 8, 8, dst.data(), W * 4, noise, k, hi, 4, 2, 0),
              0);
    EXPECT_EQ(kp::bandDenoiseTile_AC4(0, src.data(), W * 4, W, H, 4, 4, 8, 8, dst.data(), W * 4, noise, k, hi, 4, 2, 0),
              1);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            const U8* p = &dst[(std::size_t(j) * W + i) * 4];
            EXPECT_EQ(p[0], 7);  // channel 0 is never written
            if (!inside(i, j, 4, 4, 8, 8)) {
                for (int c = 1; c < 4; ++c) ASSERT_EQ(p[c], 7);
            }
        }
}

// Tiles at the ends of the int range: a tile left of or above the image
// writes nothing, and one of any length past the image writes what the
// filter of a window reaching 100 pixels past it gives (beyond the edge the
// window only repeats the edge pixels, which the filter reaches no further).
TEST(BandDenoiseTile, ExtentsAtTheEndsOfTheIntRange)
{
    const int W = 24, H = 20, x = 4, y = 4;
    const std::vector<U8> src = noisy<U8>(W * H * 4, 12, 0, 255);
    const float noise[12] = {9, 6, 4, 3, 9, 6, 4, 3, 9, 6, 4, 3}, k[6] = {3, 3, 3, 3, 3, 3}, hi[4] = {1, 1, 1, 1};
    const std::vector<U8> blank(W * H * 4, 7);
    // The entry's steps over a window of the tile's own size, w x h at (x, y).
    const auto windowed = [&](int w, int h) {
        kp::PlaneSet3<float> S(w + 40, h + 40);
        kp::Plane<U8> scratch;
        kp::argbToPlanes_8u32f_AC4P3(src.data(), W * 4, W, H, x - 20, y - 20, S, scratch);
        kp::zywldn4scale_32fRGB_P3IR(S, noise, k, hi, 4, 2, 0);
        std::vector<U8> dst = blank;
        kp::planesToARGB_32f8u_P3AC4(S, 20, 20, dst.data(), W * 4, W, H, x, y, w, h, scratch);
        return dst;
    };
    const std::vector<U8> across = windowed(W - x + 100, 8), down = windowed(8, H - y + 100);
    ASSERT_NE(across, blank);
    const struct {
        int x, y, w, h;
        const std::vector<U8>& expected;
    } rows[] = {
        {x, y, INT_MAX, 8, across}, {x, y, 8, INT_MAX, down}, {INT_MIN, y, 8, 8, blank},
        {x, INT_MIN, 8, 8, blank},  {-1, y, 8, 8, blank},     {x, y, 0, 8, blank},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        std::vector<U8> dst = blank;
        EXPECT_EQ(kp::bandDenoiseTile_AC4(0, src.data(), W * 4, W, H, r.x, r.y, r.w, r.h, dst.data(), W * 4, noise, k,
                                          hi, 4, 2, 0),
                  1);
        EXPECT_EQ(dst, r.expected);
    }
}

struct C3Call {
    int flags = 0, interlaced = 0;
    float saturation = 1.0f, boost = 1.0f;
    float chroma = 0.5f, shrinkGain = 1.0f, shrinkThreshold = 0.5f, shrinkLinear = 1.0f;
    static constexpr float sigma[2] = {1.0f, 1.0f};
    static constexpr float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    static constexpr float noise = 4.0f, gain = 1.1f, blend = 0.5f, floor = 0.0f;
    int run(int is16, void* frame, int W, int H, int x, int y, int w, int h) const
    {
        const float chromaSigma[2] = {chroma, chroma};
        return kp::edgeDenoiseFrame_C3(is16, frame, W, H, x, y, w, h, 0, sigma, 8, flags, chromaSigma, interlaced, 1,
                                       gains, noise, gain, blend, floor, shrinkGain, shrinkThreshold, shrinkLinear,
                                       saturation, boost);
    }
};

// What the luma and chroma filter step (flags 1 + 4, with or without 2) makes
// of the region at (x, y), composed from its parts: the padded region
// converted, its luma edge-filtered (and enhanced), its chroma scaled in
// quarter steps of the saturation and detail-shrunk, the region converted
// back or written as Y, Cb + 16384, Cr + 16384.
template <class T>
std::vector<T> lumaChromaReference(const C3Call& call, const std::vector<T>& frame, int W, int x, int y, int w, int h)
{
    constexpr bool is16 = sizeof(T) == 2;
    const int pw = w + 16, ph = h + 16, x0 = x - 8, y0 = y - 8;
    const auto sample = [&](int i, int j, int c) { return frame[(std::size_t(y0 + j) * W + x0 + i) * 3 + c]; };
    kp::PlaneSet3<short> P3(pw, ph);
    if (is16) {
        kp::ImageC3<unsigned short> rgb(pw, ph);
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i)
                for (int c = 0; c < 3; ++c) rgb.row(j)[3 * i + c] = static_cast<unsigned short>(sample(i, j, c));
        kp::convertRGBToYUV_16u16s_C3P3(rgb, P3, kp::Rect{0, 0, pw, ph});
    } else {
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i) {
                U8 yuv[3];
                kp::rgbToYuvPixel_8u(sample(i, j, 0), sample(i, j, 1), sample(i, j, 2), yuv);
                for (int c = 0; c < 3; ++c) P3.row(c, j)[i] = yuv[c];
            }
    }
    kp::Plane<short> plane(pw, ph);
    const auto take = [&](int k) {
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i) plane.at(i, j) = P3.row(k, j)[i];
    };
    const auto give = [&](int k) {
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i) P3.row(k, j)[i] = plane.at(i, j);
    };
    take(0);
    kp::zywledge_16s_C1IR(plane, C3Call::sigma, 0, C3Call::gains, 8, C3Call::noise, C3Call::gain, C3Call::blend,
                          C3Call::floor);
    if (call.boost > 1.1f)
        enhanceReference(plane, C3Call::sigma, call.boost);
    give(0);
    if (call.chroma > 0.51f || std::fabs(call.saturation - 1.0) > 1e-6) {
        const int offset = is16 ? 0 : 128;
        const int quarters = static_cast<int>(4.0f * call.saturation);
        const float chromaSigma[2] = {call.chroma, call.chroma};
        for (int k = 1; k < 3; ++k) {
            take(k);
            for (int j = 0; j < ph; ++j)
                for (int i = 0; i < pw; ++i) {
                    double v = plane.at(i, j) - offset;
                    if (std::fabs(call.saturation - 1.0) > 0.001)
                        v = std::nearbyint(v * quarters / 4.0);
                    plane.at(i, j) = static_cast<short>(v);
                }
            kp::shrinkDetail_16s_C1(plane, chromaSigma, call.shrinkGain, call.shrinkThreshold, call.shrinkLinear);
            for (int j = 0; j < ph; ++j)
                for (int i = 0; i < pw; ++i) plane.at(i, j) = static_cast<short>(plane.at(i, j) + offset);
            give(k);
        }
    }
    std::vector<T> out = frame;
    const bool keep = call.flags & 2;
    kp::ImageC3<unsigned short> rgb16;
    if (is16 && !keep)
        kp::convertYUVToRGB_16s16u_P3C3(P3, rgb16, kp::Rect{0, 0, pw, ph});
    for (int j = 8; j < 8 + h; ++j)
        for (int i = 8; i < 8 + w; ++i) {
            int v[3] = {P3.row(0, j)[i], P3.row(1, j)[i], P3.row(2, j)[i]};
            if (is16 && keep) {
                for (int c = 0; c < 3; ++c) v[c] = std::clamp(v[c] + (c ? 16384 : 0), 0, 32767);
            } else if (is16) {
                for (int c = 0; c < 3; ++c) v[c] = rgb16.row(j)[3 * i + c];
            } else {
                for (int& s : v) s = std::clamp(s, 0, 255);
                if (!keep) {
                    U8 rgb[3];
                    kp::yuvToRgbPixel_8u(v[0], v[1], v[2], rgb);
                    for (int c = 0; c < 3; ++c) v[c] = rgb[c];
                }
            }
            for (int c = 0; c < 3; ++c) out[(std::size_t(y0 + j) * W + x0 + i) * 3 + c] = static_cast<T>(v[c]);
        }
    return out;
}

TEST(EdgeDenoiseColourFrame, ConversionsAndRegion)
{
    const int W = 32, H = 30, x = 9, y = 8, w = 12, h = 10;
    const std::vector<U8> orig = noisy<U8>(W * H * 3, 8, 0, 255);
    std::vector<U8> img = orig;
    EXPECT_EQ((C3Call{0}).run(0, img.data(), W, H, 7, y, w, h), 0);
    EXPECT_EQ((C3Call{0}).run(0, img.data(), W, H, x, y, w, h), 0);
    EXPECT_EQ(img, orig);
    // Luma and chroma without the filter: the 8-bit YUV round trip, inside only.
    EXPECT_EQ((C3Call{1}).run(0, img.data(), W, H, x, y, w, h), 0);
    std::vector<U8> trip = orig;
    kp::rgbToYUV_8u_C3IR(trip.data(), 3 * W, W, H);
    kp::yuvToRGB_8u_C3IR(trip.data(), 3 * W, W, H);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i)
            for (int c = 0; c < 3; ++c) {
                const std::size_t s = (std::size_t(j) * W + i) * 3 + c;
                ASSERT_EQ(img[s], inside(i, j, x, y, w, h) ? trip[s] : orig[s]) << i << "," << j;
            }
    // 16-bit: samples above 32767 read negative and come back 0; grey as Y,
    // Cb + 16384, Cr + 16384 with flags 1 + 2.
    std::vector<short> words(W * H * 3, static_cast<short>(40000));
    EXPECT_EQ((C3Call{0}).run(1, words.data(), W, H, x, y, w, h), 0);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) ASSERT_EQ(words[(j * W + i) * 3], inside(i, j, x, y, w, h) ? 0 : -25536);
    std::vector<short> grey(W * H * 3, 9000);
    EXPECT_EQ((C3Call{3}).run(1, grey.data(), W, H, x, y, w, h), 0);
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            const short* p = &grey[(j * W + i) * 3];
            ASSERT_NEAR(p[0], 9000, 2);
            ASSERT_NEAR(p[1], 16384, 2);
            ASSERT_NEAR(p[2], 16384, 2);
        }
    EXPECT_EQ(grey[0], 9000);
    // The colour filter with enhancement changes the region and nothing else.
    img = orig;
    C3Call colour{4};
    colour.boost = 1.2f;
    EXPECT_EQ(colour.run(0, img.data(), W, H, x, y, w, h), 1);
    EXPECT_NE(img, orig);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i)
            if (!inside(i, j, x, y, w, h)) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(img[(j * W + i) * 3 + c], orig[(j * W + i) * 3 + c]);
            }
}

// The luma and chroma filter step: the luma filtered and enhanced above a
// boost of 1.1, the chroma step when a chroma sigma exceeds 0.51 or the
// saturation is off 1 by more than 1e-6, its gain only beyond 0.001.
TEST(EdgeDenoiseColourFrame, LumaAndChromaFilterStep)
{
    const int W = 34, H = 32, x = 9, y = 8, w = 14, h = 12;
    const std::vector<U8> orig8 = noisy<U8>(W * H * 3, 10, 30, 220);
    const std::vector<short> orig16 = noisy<short>(W * H * 3, 11, 2000, 30000);
    struct Case {
        int is16, flags;
        float saturation, boost, chroma, shrinkGain, shrinkThreshold, shrinkLinear;
    } cases[] = {
        {1, 7, 1.25f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f},    // chroma x 5/4, written as Y, Cb, Cr
        {1, 5, 0.6f, 1.2f, 0.5f, 1.0f, 0.5f, 1.0f},     // enhanced luma, chroma x 2/4, back to RGB
        {0, 5, 1.0005f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f},  // chroma step without a gain change
        {0, 5, 1.0f, 1.2f, 1.5f, 2.0f, 3.0f, 0.5f},     // chroma detail shrunk, luma enhanced
        {0, 7, 1.5f, 1.0f, 1.0f, 0.5f, 2.0f, 0.25f},
    };
    for (const Case& c : cases) {
        C3Call call{c.flags};
        call.saturation = c.saturation;
        call.boost = c.boost;
        call.chroma = c.chroma;
        call.shrinkGain = c.shrinkGain;
        call.shrinkThreshold = c.shrinkThreshold;
        call.shrinkLinear = c.shrinkLinear;
        C3Call conversionsOnly = call;
        conversionsOnly.flags &= ~4;
        if (c.is16) {
            std::vector<short> img = orig16, plain = orig16;
            EXPECT_EQ(call.run(1, img.data(), W, H, x, y, w, h), 1);
            EXPECT_EQ(img, lumaChromaReference(call, orig16, W, x, y, w, h)) << "16-bit, flags " << c.flags;
            conversionsOnly.run(1, plain.data(), W, H, x, y, w, h);
            EXPECT_NE(img, plain);
        } else {
            std::vector<U8> img = orig8, plain = orig8;
            EXPECT_EQ(call.run(0, img.data(), W, H, x, y, w, h), 1);
            EXPECT_EQ(img, lumaChromaReference(call, orig8, W, x, y, w, h)) << "8-bit, flags " << c.flags;
            conversionsOnly.run(0, plain.data(), W, H, x, y, w, h);
            EXPECT_NE(img, plain);
        }
    }
}

TEST(EdgeDenoiseColourFrame, FieldsAreFilteredApart)
{
    // Height 35: fields of 17 rows, row 34 belongs to neither.
    const int W = 30, H = 35, x = 8, y = 16, w = 14, h = 2;
    const std::vector<U8> orig = noisy<U8>(W * H * 3, 9, 0, 255);
    std::vector<U8> img = orig;
    C3Call call{1};
    call.interlaced = 1;
    EXPECT_EQ(call.run(0, img.data(), W, H, x, y, w, h), 1);
    std::vector<U8> trip = orig;
    kp::rgbToYUV_8u_C3IR(trip.data(), 3 * W, W, H);
    kp::yuvToRGB_8u_C3IR(trip.data(), 3 * W, W, H);
    // Field rows 8 (y / 2) of each field: frame rows 16 and 17.
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i)
            for (int c = 0; c < 3; ++c) {
                const std::size_t s = (std::size_t(j) * W + i) * 3 + c;
                const bool filtered = (j == 16 || j == 17) && i >= x && i < x + w;
                ASSERT_EQ(img[s], filtered ? trip[s] : orig[s]) << i << "," << j;
            }
}

// Saturations no caller means: the chroma gain is the quarter count
// trunc(4 saturation) saturated to 16 bits, so every larger magnitude acts
// as +-8192, and one that is not a number leaves the gain off (as 1 does).
TEST(EdgeDenoiseColourFrame, HostileSaturationsActAsTheirSaturatedGain)
{
    const int W = 34, H = 32, x = 9, y = 8, w = 14, h = 12;
    const std::vector<U8> orig8 = noisy<U8>(W * H * 3, 16, 30, 220);
    const std::vector<short> orig16 = noisy<short>(W * H * 3, 17, 2000, 30000);
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float saturation, sameAs;
    } cases[] = {{1.5e9f, 8192},   {-1.5e9f, -8192}, {1e10f, 8192},         {-1e10f, -8192},
                 {FLT_MAX, 8192},  {-FLT_MAX, -8192}, {std::nanf(""), 1.0f}, {inf, 8192},
                 {-inf, -8192},    {0.0f, 0.0f},     {1e-38f, 0.0f}};
    for (const auto& c : cases) {
        C3Call call{5}, ref{5};
        call.chroma = ref.chroma = 1.0f;  // the chroma step runs whatever the saturation
        call.saturation = c.saturation;
        ref.saturation = c.sameAs;
        std::vector<U8> img8 = orig8, ref8 = orig8;
        EXPECT_EQ(call.run(0, img8.data(), W, H, x, y, w, h), ref.run(0, ref8.data(), W, H, x, y, w, h));
        EXPECT_EQ(img8, ref8) << c.saturation;
        std::vector<short> img16 = orig16, ref16 = orig16;
        EXPECT_EQ(call.run(1, img16.data(), W, H, x, y, w, h), ref.run(1, ref16.data(), W, H, x, y, w, h));
        EXPECT_EQ(img16, ref16) << c.saturation;
    }
}

// Region entries refuse (0, the buffer untouched) sizes whose margin
// arithmetic leaves the int range: a width or height near INT_MIN, or a
// region and position near INT_MAX, once wrapped through the checks. The
// buffer is real and small; a refusal happens before any access.
TEST(HostRegionEntries, RefuseSizesAtTheEndsOfTheIntRange)
{
    const int W = 64, H = 60;
    const float sigma[2] = {1.0f, 1.0f};
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const float noise[12] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, k[6] = {3, 3, 3, 3, 3, 3}, hi[4] = {1, 1, 1, 1};
    struct Call {
        const char* name;
        std::function<int(void*, int, int, int, int, int, int)> run;  // (buffer, width, height, x, y, roiW, roiH)
    };
    const Call calls[] = {
        {"edgeDenoiseRoi_C1",
         [&](void* b, int w, int h, int x, int y, int rw, int rh) {
             return kp::edgeDenoiseRoi_C1(0, b, w, h, x, y, rw, rh, 0, sigma, 8, 1, gains, 4, 1.2f, 0.5f, 0, 1);
         }},
        {"bandDenoiseRoi_C1",
         [&](void* b, int w, int h, int x, int y, int rw, int rh) {
             return kp::bandDenoiseRoi_C1(0, b, w, h, x, y, rw, rh, 0, noise, k, hi, 4, 2, 0.0f);
         }},
        {"bandDenoiseRoi_C3",
         [&](void* b, int w, int h, int x, int y, int rw, int rh) {
             return kp::bandDenoiseRoi_C3(0, b, w, h, x, y, rw, rh, 0, noise, k, hi, 4, 2, 0.0f);
         }},
        {"edgeDenoiseRoi_C3",
         [&](void* b, int w, int h, int x, int y, int rw, int rh) {
             return (C3Call{4}).run(0, b, w, h, x, y, rw, rh);
         }},
    };
    const struct {
        int width, height, x, y, roiW, roiH;
    } rows[] = {
        {INT_MIN, H, 12, 12, 20, 20}, {W, INT_MIN, 12, 12, 20, 20}, {W, H, INT_MAX, 12, INT_MAX, 20},
        {W, H, 12, INT_MAX, 20, INT_MAX}, {-1, H, 12, 12, 20, 20}, {0, H, 12, 12, 20, 20},
        {W, H, 12, 12, -1, 20},       {W, H, INT_MIN, 12, 20, 20},
    };
    const std::vector<U8> orig = noisy<U8>(W * H * 3, 18, 0, 255);
    for (const Call& c : calls)
        for (const auto& r : rows) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << r.width << "x" << r.height << " at " << r.x << ","
                                              << r.y << " roi " << r.roiW << "x" << r.roiH);
            std::vector<U8> img = orig;
            EXPECT_EQ(c.run(img.data(), r.width, r.height, r.x, r.y, r.roiW, r.roiH), 0);
            EXPECT_EQ(img, orig);
        }
}

// The whole-image entry leaves an image of no pixels alone, also when the
// other side is at the end of the int range (the smoothing's inset of such
// a width wrapped).
TEST(EdgeDenoiseHost, ImagesOfNoPixelsAreLeftAlone)
{
    const float a[3] = {1, 1, 1}, c[3] = {2, 2, 2};
    const struct {
        int width, height;
    } rows[] = {{INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, 0}, {-1, 0}, {0, 0}};
    std::vector<U8> img(64, 9);
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.width << "x" << r.height);
        EXPECT_EQ(kp::edgeDenoiseHost_C1(0, img.data(), 1, 8, r.width, r.height, 1, a, c, 3.0f, 1.0f, 0.5f, 0.0f), 1);
        EXPECT_EQ(img, std::vector<U8>(64, 9));
    }
}

}  // namespace
