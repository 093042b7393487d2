// Banding estimation against a direct evaluation with sorted windows, and the
// rules that leave rows uncorrected.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "zvenhlib/deband.h"

namespace {

int medianOf(std::vector<int> w)
{
    std::sort(w.begin(), w.end());
    return w[w.size() / 2];
}

// The definition, pixel by pixel: horizontal median, vertical median
// high-pass, then the lower median of the trusted values of each row.
std::vector<int> referenceOffsets(const DebandParams& p, const std::vector<short>& src, int w, int h)
{
    auto at = [&](const std::vector<int>& img, int x, int y) {
        return img[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)];
    };
    std::vector<int> s(src.begin(), src.end()), lp(s.size()), hp(s.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::vector<int> win;
            for (int d = -p.hRadius; d <= p.hRadius; ++d)
                win.push_back(at(s, x + d, y));
            lp[y * w + x] = medianOf(win);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::vector<int> win;
            for (int d = -p.vRadius; d <= p.vRadius; ++d)
                win.push_back(at(lp, x, y + d));
            hp[y * w + x] = std::clamp(lp[y * w + x] - medianOf(win), -32768, 32767);
        }
    std::vector<int> out(h, 0);
    for (int y = 0; y < h; ++y) {
        std::vector<int> trusted;
        for (int x = 0; x < w; ++x)
            if (s[y * w + x] <= p.validMax && s[y * w + x] >= p.validMin)
                trusted.push_back(hp[y * w + x]);
        std::sort(trusted.begin(), trusted.end());
        const int k = static_cast<int>(trusted.size()) - 1;  // index of the largest trusted value
        const int t = std::max(std::min(w, 400), w / 3);
        int o = (k >= t && k >= 30 && k > 1) ? trusted[k / 2] : 0;
        if (o > p.maxOffset || o < -static_cast<long long>(p.maxOffset))
            o = 0;
        out[y] = o;
    }
    return out;
}

std::vector<int> estimate(const DebandParams& p, std::vector<short>& src, int w, int h)
{
    IMG<short, 1> img(w, h, src.data(), w * 2);
    std::vector<int> offsets(h, 999);
    EXPECT_EQ(estBandingHor(&p, &img, offsets.data()), 0);
    return offsets;
}

TEST(Deband, RowOffsetsMatchTheDirectDefinition)
{
    std::mt19937 rng(4);
    const int w = 430, h = 24;
    std::vector<short> src(w * h);
    std::normal_distribution<float> noise(0, 3);
    for (int y = 0; y < h; ++y) {
        const int band = (y % 5 == 2) ? 12 : ((y % 7 == 3) ? -9 : 0);
        for (int x = 0; x < w; ++x)
            src[y * w + x] = static_cast<short>(1000 + x + band + noise(rng));
    }
    // Untrusted pixels: a saturated stretch in one row, a dark one in another.
    for (int x = 0; x < 60; ++x) {
        src[4 * w + x] = 5000;
        src[9 * w + x] = 10;
    }
    // Every pixel of one row untrusted.
    for (int x = 0; x < w; ++x)
        src[20 * w + x] = 6000;
    const DebandParams cases[] = {
        {3, 4, 100, 0, 4000, 100},
        {0, 2, 100, 0, 4000, 100},
        {5, 0, 100, 0, 4000, 100},   // window 1: the high-pass is 0
        {2, 3, 11, 0, 4000, 100},    // the bands of 12 are beyond the limit
        {2, 3, 100, 0, 32767, -32768},
        // Limits at the ends of the int range: none, or every offset dropped.
        {3, 4, INT_MAX, 0, 4000, 100},
        {3, 4, INT_MIN, 0, 4000, 100},
        {3, 4, -1, 0, 4000, 100},
        {3, 4, 0, 0, 4000, 100},
    };
    for (const DebandParams& p : cases) {
        const std::vector<int> want = referenceOffsets(p, src, w, h);
        EXPECT_EQ(estimate(p, src, w, h), want) << "radii " << p.hRadius << "," << p.vRadius << " max " << p.maxOffset;
    }
    // The bands are found where the window allows it.
    const std::vector<int> found = estimate(cases[0], src, w, h);
    EXPECT_NEAR(found[2], 12, 2);
    EXPECT_NEAR(found[3], -9, 2);
    EXPECT_EQ(found[20], 0) << "no trusted pixel";
}

TEST(Deband, NarrowRowsAndExactLimitsAreHandledAsDefined)
{
    // 400 pixels: never an offset, whatever the banding.
    std::vector<short> narrow(400 * 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 400; ++x)
            narrow[y * 400 + x] = static_cast<short>(y == 6 ? 50 : 0);
    const DebandParams p{1, 2, 100, 0, 1000, -1000};
    EXPECT_EQ(estimate(p, narrow, 400, 12), std::vector<int>(12, 0));

    // 401 pixels: the band at row 6 is measured as exactly 50, kept at a limit
    // of 50 and dropped at 49.
    std::vector<short> wide(401 * 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 401; ++x)
            wide[y * 401 + x] = static_cast<short>(y == 6 ? 50 : 0);
    DebandParams q{1, 2, 50, 0, 1000, -1000};
    EXPECT_EQ(estimate(q, wide, 401, 12)[6], 50);
    q.maxOffset = 49;
    EXPECT_EQ(estimate(q, wide, 401, 12)[6], 0);

    // The per-row statistic alone.
    std::vector<short> hp(401, 7), row(401, 0);
    EXPECT_EQ(lineMedian(&q, hp.data(), row.data(), 401), 7);
    std::fill(row.begin(), row.end(), 2000);  // all untrusted
    std::fill(hp.begin(), hp.end(), 7);
    EXPECT_EQ(lineMedian(&q, hp.data(), row.data(), 401), 0);
}

// Radii past the plane work as the plane's extent; negative radii are refused
// with the offsets untouched.
TEST(Deband, RadiusLimits)
{
    const int w = 420, h = 24;
    std::vector<short> src(w * h);
    std::mt19937 rng(4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[y * w + x] = static_cast<short>((y % 5 == 2 ? 40 : 0) + 3 * y + int(rng() % 30));
    const DebandParams huge{INT_MAX, INT_MAX, 1000, 0, 30000, -30000};
    const DebandParams extent{w, h, 1000, 0, 30000, -30000};
    EXPECT_EQ(estimate(huge, src, w, h), referenceOffsets(extent, src, w, h));

    IMG<short, 1> img(w, h, src.data(), w * 2);
    for (const DebandParams& bad : {DebandParams{-1, 2, 100, 0, 1000, -1000}, DebandParams{1, -1, 100, 0, 1000, -1000},
                                    DebandParams{INT_MIN, INT_MIN, 100, 0, 1000, -1000}}) {
        std::vector<int> offsets(h, 999);
        EXPECT_EQ(estBandingHor(&bad, &img, offsets.data()), kBadDebandArgument);
        EXPECT_EQ(offsets, std::vector<int>(h, 999));
    }
}

TEST(Deband, StagesOfferedSeparately)
{
    const int w = 9, h = 7;
    std::vector<short> src(w * h), dst(w * h, 0);
    std::mt19937 rng(2);
    for (auto& v : src)
        v = static_cast<short>(rng() % 200);
    const DebandParams p{2, 1, 0, 0, 0, 0};
    IMG<short, 1> s(w, h, src.data(), w * 2), d(w, h, dst.data(), w * 2);
    horLPF(&p, &s, &d);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::vector<int> win;
            for (int k = -2; k <= 2; ++k)
                win.push_back(src[y * w + std::clamp(x + k, 0, w - 1)]);
            ASSERT_EQ(dst[y * w + x], medianOf(win));
        }
    std::vector<short> hp = src;
    IMG<short, 1> img(w, h, hp.data(), w * 2);
    vertMedHPF(&p, &img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::vector<int> win;
            for (int k = -1; k <= 1; ++k)
                win.push_back(src[std::clamp(y + k, 0, h - 1) * w + x]);
            ASSERT_EQ(hp[y * w + x], src[y * w + x] - medianOf(win));
        }
}

}  // namespace
