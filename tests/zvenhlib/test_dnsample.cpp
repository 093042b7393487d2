#include "zvenhlib/cdnsample2x.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "zvenhlib/cupsample2x.h"

namespace {

using Img = GIMG<unsigned char>;
using Rows = std::vector<std::vector<int>>;

Rows rowsOf(const Img& img)
{
    Rows out;
    for (int y = 0; y < img.roiHeight; ++y) out.emplace_back(img.roiRow(y), img.roiRow(y) + img.roiWidth);
    return out;
}

void fill(Img& img, int v)
{
    for (int y = 0; y < img.height; ++y) std::fill_n(img.row(y), img.width, static_cast<unsigned char>(v));
}

void randomize(Img& img, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.row(y)[x] = rng() & 255;
}

// Source pixel value v at (x, y) = 10 * y + x, so samples name their origin.
void number(Img& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.row(y)[x] = static_cast<unsigned char>(10 * y + x);
}

TEST(Dnsample, PlainHalvingTakesEvenSamplesAndKeepsTheRest)
{
    Img src(7, 5);
    number(src);
    Img exact(3, 2), larger(4, 3);
    fill(larger, 99);
    CDnsampleZV2X(&src, &exact, false);
    EXPECT_EQ(CDnsampleZV2X(&src, &larger, false), 1);
    EXPECT_EQ(rowsOf(exact), (Rows{{0, 2, 4}, {20, 22, 24}}));
    EXPECT_EQ(rowsOf(larger), (Rows{{0, 2, 4, 99}, {20, 22, 24, 99}, {99, 99, 99, 99}}));
}

// The Gaussian weighs the sampled pixel 4/16, its row and column neighbours
// 2/16 and diagonal ones 1/16; sums round to nearest with ties to even.
TEST(Dnsample, SmoothingWeighsNeighboursAndRoundsTiesToEven)
{
    struct Case { int x, y, value, want; };
    const Case cases[] = {
        {4, 4, 255, 64},  // 63.75
        {4, 4, 2, 0},     // 0.5 -> 0
        {4, 4, 6, 2},     // 1.5 -> 2
        {5, 4, 12, 2},    // 2/16 of 12 = 1.5 -> 2
        {5, 4, 4, 0},     // 0.5 -> 0
        {5, 5, 40, 2},    // 1/16 of 40 = 2.5 -> 2
        {5, 5, 56, 4},    // 3.5 -> 4
    };
    for (const Case& c : cases) {
        Img src(10, 10), dst(5, 5);
        fill(src, 0);
        src.row(c.y)[c.x] = static_cast<unsigned char>(c.value);
        CDnsampleZV2X(&src, &dst, true);
        EXPECT_EQ(dst.row(2)[2], c.want) << "value " << c.value << " at " << c.x << "," << c.y;
    }

    Img flat(9, 7), half(4, 3);
    fill(flat, 77);
    CDnsampleZV2X(&flat, &half, true);
    EXPECT_EQ(rowsOf(half), Rows(3, std::vector<int>(4, 77)));
}

// Full-image Gaussian with the one-pixel ring kept, then decimation: the
// straightforward form of the smoothing halving.
Rows smoothThenDecimate(const Img& src, int w, int h)
{
    const int W = src.width, H = src.height;
    Rows t(H, std::vector<int>(W));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (x == 0 || y == 0 || x == W - 1 || y == H - 1) {
                t[y][x] = src.row(y)[x];
                continue;
            }
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) sum += (2 - std::abs(dx)) * (2 - std::abs(dy)) * src.row(y + dy)[x + dx];
            const int q = sum / 16, r = sum % 16;
            t[y][x] = q + (r > 8 || (r == 8 && (q & 1)));
        }
    Rows out(h, std::vector<int>(w));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) out[r][c] = t[2 * r][2 * c];
    return out;
}

TEST(Dnsample, SmoothHalvingMatchesFilterThenDecimateForAnySize)
{
    for (auto [w, h] : {std::pair{2, 2}, std::pair{3, 3}, std::pair{4, 5}, std::pair{9, 6}, std::pair{16, 11}}) {
        Img src(w, h), dst(w / 2, h / 2);
        randomize(src, unsigned(w * 31 + h));
        CDnsampleZV2X(&src, &dst, true);
        EXPECT_EQ(rowsOf(dst), smoothThenDecimate(src, w / 2, h / 2)) << w << " x " << h;
        // first row and column are plain source samples
        for (int c = 0; c < w / 2; ++c) EXPECT_EQ(dst.row(0)[c], src.row(0)[2 * c]);
        for (int r = 0; r < h / 2; ++r) EXPECT_EQ(dst.row(r)[0], src.row(2 * r)[0]);
    }
}

// A source claiming no columns gives no destination column, smoothed or not;
// one claiming INT_MAX columns is read only where the destination samples
// it, as a real source of that many columns would be.
TEST(Dnsample, SourceWidthsAtTheEndsOfTheIntRange)
{
    Img real(10, 6);
    number(real);
    for (const bool smooth : {false, true}) {
        for (const int w : {INT_MIN, -4, -1, 0}) {
            Img src(w, 6, real.data, real.step), dst(3, 3);
            fill(dst, 99);
            EXPECT_EQ(CDnsampleZV2X(&src, &dst, smooth), 1);
            EXPECT_EQ(rowsOf(dst), Rows(3, std::vector<int>(3, 99))) << "width " << w << " smooth " << smooth;
        }
        Img wide(INT_MAX, 6, real.data, real.step), fromWide(4, 3), fromReal(4, 3);
        CDnsampleZV2X(&wide, &fromWide, smooth);
        CDnsampleZV2X(&real, &fromReal, smooth);
        EXPECT_EQ(rowsOf(fromWide), rowsOf(fromReal)) << "smooth " << smooth;
    }
}

TEST(DnsampleCombined, ExactHalfEqualsHalvingAndOtherSizesResizeOnTheSameGrid)
{
    Img src(20, 14), viaCombined(10, 7), viaHalving(10, 7);
    randomize(src, 5);
    CDnsampleZV2XCombined(&src, &viaCombined, true);
    CDnsampleZV2X(&src, &viaHalving, true);
    EXPECT_EQ(rowsOf(viaCombined), rowsOf(viaHalving));

    // A horizontal ramp 4x halves to 8c and resizes from 32 to 24 columns:
    // pixel 0 stays on pixel 0, so column x samples 8 * (x * 4 / 3).
    Img ramp(64, 8), small(24, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) ramp.row(y)[x] = static_cast<unsigned char>(4 * x);
    EXPECT_EQ(CDnsampleZV2XCombined(&ramp, &small, false), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 1; x < 22; ++x)
            EXPECT_EQ(small.row(y)[x], std::nearbyint(32.0 * x / 3.0)) << "column " << x;

    Img flat(30, 30), tiny(7, 5);
    fill(flat, 90);
    CDnsampleZV2XCombined(&flat, &tiny, true);
    EXPECT_EQ(rowsOf(tiny), Rows(5, std::vector<int>(7, 90)));
}

TEST(UpsampleToSize, HalfSizedSourcesGoStraightToTheUpsampler)
{
    Img guideR(15, 11), guideG(15, 11), guideB(15, 11), coarse(7, 5);
    randomize(guideR, 1), randomize(guideG, 2), randomize(guideB, 3), randomize(coarse, 4);
    Img a(15, 11), b(15, 11);
    fill(a, 0), fill(b, 0);
    Img* guides[3] = {&guideR, &guideG, &guideB};
    Img* src[1] = {&coarse};
    Img* dstA[1] = {&a};
    Img* dstB[1] = {&b};
    EXPECT_EQ(upsampleToSize(src, dstA, 1, guides, 3, 10.0f), 1);
    EXPECT_EQ(CUpSampleZV2X(src, dstB, 1, guides, 3, 10.0f), 1);
    EXPECT_EQ(rowsOf(a), rowsOf(b));
}

TEST(UpsampleToSize, OtherSourceSizesAreResizedFirst)
{
    // A flat map comes back flat wherever the up-sampler writes.
    Img guide(40, 30), coarse(13, 9), out(40, 30);
    fill(guide, 60), fill(coarse, 100), fill(out, 0);
    Img* guides[1] = {&guide};
    Img* src[1] = {&coarse};
    Img* dst[1] = {&out};
    ASSERT_EQ(upsampleToSize(src, dst, 1, guides, 1, 10.0f), 1);
    for (int y = 0; y <= 26; y += 2)  // written rows 0 .. 2 * 15 - 4, columns 0 .. 2 * 20 - 4
        for (int x = 0; x <= 36; x += 2) EXPECT_EQ(out.row(y)[x], 100) << x << "," << y;
    EXPECT_EQ(out.row(15)[21], 100);

    EXPECT_EQ(upsampleToSize(src, dst, 0, guides, 1, 10.0f), 0);
    Img* five[5] = {&coarse, &coarse, &coarse, &coarse, &coarse};
    EXPECT_EQ(upsampleToSize(five, five, 5, guides, 1, 10.0f), 0);
}

}  // namespace
