// Host-buffer entries of the edge and band filters, and the interleaved
// colour frame entry: margins, region addressing, sample scaling, conversions
// and the rule that only the requested region is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kplib/src/colour_frame_edges.h"
#include "kplib/src/host_edge_entries.h"
#include "kplib/src/host_frames.h"
#include "kplib/src/oriented_edge_filters.h"
#include "kplib/src/planes.h"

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

struct C3Call {
    int flags = 0, interlaced = 0;
    float saturation = 1.0f, boost = 1.0f;
    int run(int is16, void* frame, int W, int H, int x, int y, int w, int h) const
    {
        const float sigma[2] = {1.0f, 1.0f}, chroma[2] = {0.5f, 0.5f};
        const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        return kp::edgeDenoiseFrame_C3(is16, frame, W, H, x, y, w, h, 0, sigma, 8, flags, chroma, interlaced, 1, gains,
                                       4.0f, 1.1f, 0.5f, 0.0f, 1.0f, 0.5f, 1.0f, saturation, boost);
    }
};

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

}  // namespace
