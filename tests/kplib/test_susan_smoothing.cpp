// SUSAN smoothing against a direct scalar reference of the weighted mean, and
// the behaviours of its drivers: margins, thresholds, prefilter, layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kplib/src/susan_smoothing.h"
#include "kplib/src/susan_tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Equal arguments give an equal image within one build, which lets tests call this twice for the
// same input. The expected results are therefore computed from the image at hand and not stored,
// since the standard leaves the distribution's algorithm open.
Bytes noisyRamp(int W, int H, int channels, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 9.0);
    Bytes img(static_cast<std::size_t>(W) * H * channels);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < channels; ++c) {
                // A step of 110 at the middle column gives an edge the filter should not blur,
                // while the slope of 3 per row and the 20 per channel make swapped axes or
                // channels visible. With W = 37 the dark half is columns 0 to 17.
                const double base = (x < W / 2 ? 60.0 : 170.0) + 3.0 * y + 20.0 * c;
                // The clamp must come before the cast, because converting a double outside 0..255
                // to a byte is undefined. It does take effect: row 19 of channel 2 has a bright
                // base of 170 + 57 + 40 = 267.
                img[(static_cast<std::size_t>(y) * W + x) * channels + c] =
                    static_cast<std::uint8_t>(std::clamp(base + noise(rng), 0.0, 255.0));
            }
    return img;
}

// The similarity and spatial weights straight from their definitions.
int similarity(int d, int t)
{
    // Division by a zero t is relied on here: d = 0 gives NaN and other d give infinity. Both end
    // as weight 0, so a zero threshold makes no sample count, not even the centre. The sign of t
    // is lost in the square.
    const float q = static_cast<float>(d) / static_cast<float>(t);
    const float v = static_cast<float>(100.0 * std::exp(-static_cast<double>(q * q)));
    // Only NaN differs from itself, and converting it to int would be undefined. Other values are
    // cut, not rounded: d = t gives 36.78 and so 36, and d = 3t gives 0.012 and so 0.
    return v == v ? static_cast<int>(v) : 0;
}
int spatial(int dx, int dy, float sigma)
{
    // The exponent is the squared distance over sigma squared, with no factor 2. For sigma 1 a
    // side neighbour gets 36, a diagonal one 13 and a distance of 2 still gets 1. For sigma 0 the
    // centre is 0/0 and its neighbours are minus infinity, so the whole mask becomes 0.
    const double v = 100.0 * std::exp(static_cast<double>(static_cast<float>(dx * dx + dy * dy) / (-sigma * sigma)));
    return v == v ? static_cast<int>(v) : 0;
}

// One pass over channel c of an interleaved image (n channels).
void referencePass(const Bytes& src, Bytes& dst, int n, int c, int W, int x0, int y0, int cols, int rows, int R,
                   float sigma, int t)
{
    // Widening y before the multiplication keeps the index out of int arithmetic. A window offset
    // is already added to x or y, so callers must leave R pixels around the region; nothing here
    // checks it.
    const auto at = [&](int x, int y) { return (static_cast<std::size_t>(y) * W + x) * n + c; };
    for (int y = y0; y < y0 + rows; ++y)
        for (int x = x0; x < x0 + cols; ++x) {
            // The centre comes from the running estimate in dst, while the window below is read
            // from src. Repeated passes thus refine the estimate against the same unsmoothed
            // samples, and writing dst in place cannot affect neighbouring pixels.
            const int centre = dst[at(x, y)];
            long long A = 0, T = 0;
            for (int dy = -R; dy <= R; ++dy)
                for (int dx = -R; dx <= R; ++dx) {
                    const int v = src[at(x + dx, y + dy)];
                    const long long w = spatial(dx, dy, sigma) * similarity(centre - v, t);
                    A += w;
                    T += w * v;
                }
            // A sum of 0 means that no sample was similar enough or the mask was empty; the
            // estimate then stays as it was. Otherwise the quotient is truncated, so the code
            // under test must truncate too for the exact comparisons to hold.
            if (A != 0)
                dst[at(x, y)] = static_cast<std::uint8_t>(T / A);
        }
}

// The directional median of one sample of an interleaved image: the row or
// column median, whichever lies closer to its triple.
int referenceDirectionalMedian(const Bytes& src, int n, int W, int x, int y, int c)
{
    const auto v = [&](int xx, int yy) { return int(src[(static_cast<std::size_t>(yy) * W + xx) * n + c]); };
    const auto median = [](int a, int b, int d) {
        int t[3] = {a, b, d};
        std::sort(t, t + 3);
        return t[1];
    };
    const int l = v(x - 1, y), ctr = v(x, y), r = v(x + 1, y), u = v(x, y - 1), d = v(x, y + 1);
    const int h = median(l, ctr, r), m = median(u, ctr, d);
    // The median lies between the other two, so this sum equals the triple's largest value minus
    // its smallest. For 10, 50, 12 the median is 12 and the sum 2 + 38 + 0 = 40.
    const int dh = std::abs(h - l) + std::abs(h - ctr) + std::abs(h - r);
    const int dv = std::abs(m - u) + std::abs(m - ctr) + std::abs(m - d);
    // The direction with less spread wins, and a tie goes to the row. A row 10, 50, 12 with spread
    // 40 against a column 48, 50, 51 with spread 3 yields the column's median, 50.
    return dh > dv ? m : h;
}

// Channels 1 and 2 of the pixels of a region of the estimate `dst` (3
// channels) from the windows of N interleaved three-channel sources, weighted
// by channel 0's similarity to the estimate's channel 0.
void referenceGuidedPass(const Bytes& src, int N, Bytes& dst, int W, int x0, int y0, int cols, int rows, int R,
                         float sigma, int t)
{
    for (int y = y0; y < y0 + rows; ++y)
        for (int x = x0; x < x0 + cols; ++x) {
            const std::size_t o = (static_cast<std::size_t>(y) * W + x) * 3;
            // Channel 0 of the estimate is read but not written by this pass, so the result
            // depends on whether luma was smoothed before or after it. Callers must keep to the
            // order of the driver they imitate.
            const int centre = dst[o];
            long long A = 0, T1 = 0, T2 = 0;
            for (int m = 0; m < N; ++m)
                for (int dy = -R; dy <= R; ++dy)
                    for (int dx = -R; dx <= R; ++dx) {
                        // The N samples of a pixel lie side by side, three bytes each, before the
                        // next pixel starts. With W = 16 and N = 3, frame 1 of pixel (2, 1) starts
                        // at ((16 + 2) * 3 + 1) * 3 = 165. N = 1 reduces this to a plain
                        // three-channel image.
                        const std::uint8_t* q = &src[((static_cast<std::size_t>(y + dy) * W + x + dx) * N + m) * 3];
                        // One weight serves both chroma channels, so they share the sum A and are
                        // either both replaced or both kept.
                        const long long w = spatial(dx, dy, sigma) * similarity(centre - q[0], t);
                        A += w;
                        T1 += w * q[1];
                        T2 += w * q[2];
                    }
            if (A != 0) {
                dst[o + 1] = static_cast<std::uint8_t>(T1 / A);
                dst[o + 2] = static_cast<std::uint8_t>(T2 / A);
            }
        }
}

// Channel c of the estimate (3 channels) from the windows of N interleaved
// three-channel sources with equal weight.
void referenceFramesPass(const Bytes& src, int N, Bytes& dst, int c, int W, int x0, int y0, int cols, int rows,
                         int R, float sigma, int t)
{
    for (int y = y0; y < y0 + rows; ++y)
        for (int x = x0; x < x0 + cols; ++x) {
            // This reference into dst is assigned once the windows of all N frames are summed, so
            // each frame is weighed against the same centre value.
            std::uint8_t& centre = dst[(static_cast<std::size_t>(y) * W + x) * 3 + c];
            long long A = 0, T = 0;
            for (int m = 0; m < N; ++m)
                for (int dy = -R; dy <= R; ++dy)
                    for (int dx = -R; dx <= R; ++dx) {
                        const int v = src[((static_cast<std::size_t>(y + dy) * W + x + dx) * N + m) * 3 + c];
                        const long long w = spatial(dx, dy, sigma) * similarity(centre - v, t);
                        A += w;
                        T += w * v;
                    }
            if (A != 0)
                centre = static_cast<std::uint8_t>(T / A);
        }
}

TEST(SusanTables, RadiusAndTables)
{
    // The values sit at the ends and at a step: zero and negative sigmas still get radius 1, large
    // ones stop at 6, and 10/3 and 3.34 lie on either side of the change from 5 to 6.
    struct Case {
        float sigma;
        int radius;
    } cases[] = {{0.5f, 1}, {0.0f, 1}, {-3.0f, 1}, {1.0f, 2}, {10.0f / 3.0f, 5}, {3.34f, 6}, {40.0f, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(kp::susan_mask_radius(c.sigma), c.radius) << c.sigma;
    const float sigmas[3] = {0.5f, 3.34f, 1.0f};
    EXPECT_EQ(kp::susan_max_mask_radius(sigmas, 3), 6);
    // The count limits which sigmas are looked at: with 1 the larger 3.34 behind the first entry
    // must not matter, and with 0 there is no radius at all.
    EXPECT_EQ(kp::susan_mask_radius_n(sigmas, 1), 1);
    EXPECT_EQ(kp::susan_mask_radius_n(sigmas, 0), 0);

    // The second argument acts as the power applied to d / t. Powers 2 and 6 agree where d equals
    // t, but at half the threshold 6 gives (1/2)^6 = 1/64, a much flatter top. Both are even, so a
    // negative threshold acts like its positive value.
    const kp::SusanBrightnessTable t10(10, 2), t0(0, 2), tn(-10, 2), six(10, 6);
    // Byte differences span -255 to 255; the loop goes one further on each side to cover the
    // table's ends.
    for (int d = -256; d <= 256; ++d) {
        ASSERT_EQ(t10(d), similarity(d, 10)) << d;
        ASSERT_EQ(tn(d), t10(d)) << d;
        ASSERT_EQ(t0(d), 0) << d;
    }
    EXPECT_EQ(t10(0), 100);
    EXPECT_EQ(t10(10), 36);   // 100 / e
    EXPECT_EQ(six(10), 36);   // q = 1 either way
    EXPECT_EQ(six(5), 98);    // 100 exp(-1/64)
    const std::vector<int> mask = kp::susanSpatialMask(1.0f, 1);
    EXPECT_EQ(mask, (std::vector<int>{13, 36, 13, 36, 100, 36, 13, 36, 13}));
    for (int v : kp::susanSpatialMask(0.0f, 2))
        EXPECT_EQ(v, 0);
    // A radius of 0 is the centre alone; a negative one, or one whose
    // (2R + 1)^2 weights pass the int range, has none.
    EXPECT_EQ(kp::susanSpatialMask(1.0f, 0), std::vector<int>{100});
    // 23170 is the first radius that is too large: (2 * 23170 + 1)^2 = 2147488281 exceeds INT_MAX,
    // whereas 23169 gives 2147302921 and would fit.
    for (const int radius : {-1, INT_MIN, 23170, INT_MAX})
        EXPECT_TRUE(kp::susanSpatialMask(1.0f, radius).empty()) << radius;
}

TEST(SusanSmoothing, PlaneDriverMatchesReferencePasses)
{
    const int W = 37, H = 29;
    struct Case {
        float sigma;
        int t, passes, prefilter;
    } cases[] = {{1.0f, 20, 1, 0}, {2.0f, 25, 3, 0}, {0.5f, 12, 2, 1}, {4.0f, 30, 4, 1}};
    for (const Case& c : cases) {
        const int R = kp::susan_mask_radius(c.sigma);
        // The horizontal margin is one wider than the vertical one, so exchanged axes would show.
        // Vertically the region ends exactly at the allowed limit: for R = 6 it covers rows 6 to
        // 22 of 29.
        const int x0 = R + 1, y0 = R, cols = W - 2 * R - 2, rows = H - 2 * R;
        Bytes img = noisyRamp(W, H, 1, 7), expected = img;
        const Bytes copy = img;
        if (c.prefilter) {
            // The prefilter result is taken from the library itself, so this test checks how the
            // driver uses the median and not the median's values. Only the region is overwritten;
            // the samples in copy stay unfiltered.
            kp::directional_median_8uC1(copy.data(), expected.data(), W, x0, y0, cols, rows);
        }
        int t = c.t;
        const int n = std::max(c.passes, 1);
        // The factor is chosen so that, apart from truncation, the last of n passes runs at three
        // quarters of the first threshold. A single pass has no steps to spread this over, hence
        // the separate 1.0.
        const double f = n >= 2 ? std::pow(0.75, 1.0 / (n - 1)) : 1.0;
        for (int k = 0; k < n; ++k) {
            referencePass(copy, expected, 1, 0, W, x0, y0, cols, rows, R, c.sigma, t);
            // The truncated value is carried into the next pass, so the losses add up and must be
            // reproduced step by step. For t = 30 and four passes the thresholds are 30, 27, 24
            // and 21, although 0.75 * 30 is 22.5.
            t = static_cast<int>(t * f);
        }
        // In this signature sigma stands between cols and rows. Exchanging them would still
        // compile through implicit conversion, so the order needs care.
        ASSERT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, x0, y0, cols, c.sigma, rows, c.t, c.passes, c.prefilter),
                  1);
        EXPECT_EQ(img, expected) << "sigma " << c.sigma << " passes " << c.passes;
    }
}

TEST(SusanSmoothing, MarginsAreCheckedAndNothingChangesOnRefusal)
{
    const int W = 20, H = 16;
    const Bytes orig = noisyRamp(W, H, 1, 3);
    Bytes img = orig;
    // sigma 1 -> R = 2: a margin of exactly 2 is accepted, 1 is refused on each side.
    EXPECT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, 1, 2, 10, 1.0f, 5, 20, 1, 0), 0);
    EXPECT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, 2, 1, 10, 1.0f, 5, 20, 1, 0), 0);
    // Starting at 2 with W - 3 = 17 columns, the region ends at 19 and leaves one column of 20.
    // The next call does the same with the rows.
    EXPECT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, 2, 2, W - 3, 1.0f, 5, 20, 1, 0), 0);
    EXPECT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, 2, 2, 10, 1.0f, H - 3, 20, 1, 0), 0);
    EXPECT_EQ(img, orig);
    // Regions whose ends pass INT_MAX, through the driver with its prefilter
    // and through the stand-alone prefilter (which has no height to check).
    // The driver refuses them all; the prefilter refuses those it would read
    // outside the buffer for, and does nothing for an empty or negative
    // region, wherever it lies (prefilter: its result).
    struct Hostile {
        int x0, y0, cols, rows, prefilter;
    } hostile[] = {{INT_MAX, 2, 4, 4, 0},  {INT_MAX, 2, 0, 4, 1},  {2, INT_MAX, 4, 1, 0},  {INT_MAX - 1, 2, 1, 4, 0},
                   {2, 2, INT_MAX, 4, 0},  {2, 2, -4, 4, 1},       {INT_MIN, 2, 4, 4, 0},  {2, 2, 4, -1, 1},
                   {0, 2, 4, 4, 0},        {2, 0, 4, 4, 0},        {1, 1, W - 1, 4, 0},    {0, 0, 0, 0, 1},
                   {INT_MIN, INT_MIN, INT_MIN, INT_MIN, 1},        {W, H, 3, 0, 1}};
    // Several entries would overflow if start and size were added as int. Others miss by one
    // pixel: columns 1 to 19 of 20 leave the median no right neighbour, and a region starting at 0
    // leaves it no left one.
    for (const Hostile& h : hostile) {
        SCOPED_TRACE(testing::Message() << "region " << h.x0 << "," << h.y0 << " " << h.cols << "x" << h.rows);
        // The prefilter is switched on so that a refusal has to come before the median writes
        // anything. The later comparison of img with orig covers these calls as well.
        EXPECT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, h.x0, h.y0, h.cols, 1.0f, h.rows, 20, 2, 1), 0);
        Bytes out = orig;
        EXPECT_EQ(kp::directional_median_8uC1(orig.data(), out.data(), W, h.x0, h.y0, h.cols, h.rows), h.prefilter);
        EXPECT_EQ(kp::directional_median_8uCn(orig.data(), out.data(), 1, W, h.x0, h.y0, h.cols, h.rows),
                  h.prefilter);
        EXPECT_EQ(out, orig);
    }
    Bytes out = orig;
    EXPECT_EQ(kp::directional_median_8uCn(orig.data(), out.data(), 0, W / 4, 1, 1, 2, 2), 0);
    // Four pixels of five channels fill the 20-byte rows exactly and the region keeps its
    // one-pixel margin, so it is the channel count that causes the refusal.
    EXPECT_EQ(kp::directional_median_8uCn(orig.data(), out.data(), 5, W / 5, 1, 1, 2, 2), 0);
    EXPECT_EQ(out, orig);
    // A one-pixel margin is enough for the prefilter.
    EXPECT_EQ(kp::directional_median_8uC1(orig.data(), out.data(), W, 1, 1, W - 2, H - 2), 1);
    EXPECT_EQ(img, orig);
    EXPECT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, 2, 2, W - 4, 1.0f, H - 4, 20, 1, 0), 1);
    // Without this check, the border comparison below would also pass for a driver that returns 1
    // and does nothing.
    EXPECT_NE(img, orig);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < 2 || y < 2 || x >= W - 2 || y >= H - 2) {
                ASSERT_EQ(img[y * W + x], orig[y * W + x]);
            }
}

TEST(SusanSmoothing, ZeroThresholdOrSigmaChangesNothingAndDotsNeedThePrefilter)
{
    const int W = 15, H = 15;
    const Bytes orig = noisyRamp(W, H, 1, 5);
    Bytes img = orig;
    // A zero threshold is a valid request, so the result is 1 and not a refusal: every weight is
    // 0, and each pixel in the region keeps its value. The zero sigma below gets there through an
    // empty mask.
    ASSERT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, 3, 3, 9, 1.5f, 9, 0, 1, 0), 1);
    EXPECT_EQ(img, orig);
    ASSERT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, 3, 3, 9, 0.0f, 9, 30, 2, 0), 1);
    EXPECT_EQ(img, orig);
    ASSERT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, 3, 3, 9, 1.5f, 9, 1, 3, 0), 1);  // 1 decays to 0
    // With three passes the factor is 0.866, and int(1 * 0.866) is 0. Passes two and three
    // therefore run with all-zero weights, which leaves the result of a single pass.
    Bytes once = orig;
    kp::susan_denoise_8uC1(once.data(), W, H, 3, 3, 9, 1.5f, 9, 1, 1, 0);
    EXPECT_EQ(img, once);

    Bytes dot(W * H, 100);
    dot[7 * W + 7] = 130;  // 3 t away from the background with t = 10
    Bytes kept = dot;
    // A difference of 30 at t = 10 has weight 0, so the dot counts only itself and stays 130, and
    // its neighbours ignore it.
    ASSERT_EQ(kp::susan_denoise_8uC1(kept.data(), W, H, 3, 3, 9, 1.0f, 9, 10, 1, 0), 1);
    EXPECT_EQ(kept, dot);
    // The median of 100, 130, 100 moves the estimate to 100 first. The dot is then weighed from
    // there, gets weight 0 as a sample and vanishes, although the window still contains it.
    ASSERT_EQ(kp::susan_denoise_8uC1(dot.data(), W, H, 3, 3, 9, 1.0f, 9, 10, 1, 1), 1);
    EXPECT_EQ(dot, Bytes(W * H, 100));
}

TEST(SusanSmoothing, InterleavedChannelsMatchPerChannelReference)
{
    const int W = 24, H = 20, n = 3;
    const int t[3] = {18, 25, 40};
    const float sigma[3] = {1.0f, 2.0f, 0.5f};
    const int R = 4;  // largest radius, sigma 2
    Bytes img = noisyRamp(W, H, n, 11), expected = img;
    const Bytes copy = img;
    // One radius of 4 can serve the three sigmas because the narrower masks fade to 0 inside it:
    // for sigma 1, a squared distance of 4 weighs 1 and one of 5 weighs 0. Sigma 2 does need the
    // full width, as its weight at distance 4 is still 1.
    for (int c = 0; c < n; ++c)
        referencePass(copy, expected, n, c, W, R, R, W - 2 * R, H - 2 * R, R, sigma[c], t[c]);
    ASSERT_EQ(kp::susan_denoise_8uCn(img.data(), n, W, H, R, R, W - 2 * R, H - 2 * R, t, sigma, 1, 0), 1);
    EXPECT_EQ(img, expected);
    EXPECT_EQ(kp::susan_smoothing_8uCn(copy.data(), img.data(), 5, W, H, R, R, 2, 2, t, sigma), 0);
}

TEST(SusanSmoothing, GuidedChromaUsesChannelZeroWeights)
{
    const int W = 16, H = 16, R = 2;
    // The odd 99 for channel 2 exposes a kernel that reads it: both chroma channels are expected
    // to use entry 1 of t and sigma.
    const int t[3] = {20, 15, 99};
    const float sigma[3] = {1.0f, 1.0f, 1.0f};
    Bytes img = noisyRamp(W, H, 3, 13);
    const Bytes src = img;
    Bytes out = img;
    ASSERT_EQ(kp::susan_smoothing_8uC3Y(src.data(), out.data(), W, H, R, R, W - 2 * R, H - 2 * R, t, sigma, 0), 1);
    for (int y = R; y < H - R; ++y)
        for (int x = R; x < W - R; ++x) {
            const auto at = [&](int xx, int yy, int c) { return (static_cast<std::size_t>(yy) * W + xx) * 3 + c; };
            const int c0 = src[at(x, y, 0)];
            long long A = 0, T1 = 0, T2 = 0;
            for (int dy = -R; dy <= R; ++dy)
                for (int dx = -R; dx <= R; ++dx) {
                    const long long w = spatial(dx, dy, sigma[1]) * similarity(c0 - src[at(x + dx, y + dy, 0)], t[1]);
                    A += w;
                    T1 += w * src[at(x + dx, y + dy, 1)];
                    T2 += w * src[at(x + dx, y + dy, 2)];
                }
            // The centre sample always matches itself with weight 100 * 100, so A cannot be 0
            // here. The assertion still guards the divisions below.
            ASSERT_GT(A, 0);
            ASSERT_EQ(out[at(x, y, 1)], T1 / A);
            ASSERT_EQ(out[at(x, y, 2)], T2 / A);
        }
    // Mode 1 leaves the chroma alone.
    Bytes lumaOnly = img;
    kp::susan_smoothing_8uC3Y(src.data(), lumaOnly.data(), W, H, R, R, W - 2 * R, H - 2 * R, t, sigma, 1);
    for (std::size_t i = 0; i < img.size(); ++i) {
        // Luma must come out the same in both modes, since it does not depend on whether chroma is
        // smoothed. Its values are checked against a reference in the guided driver test.
        if (i % 3 != 0)
            ASSERT_EQ(lumaOnly[i], img[i]);
        else
            ASSERT_EQ(lumaOnly[i], out[i]);
    }
}

TEST(SusanSmoothing, DirectionalMedianOfInterleavedChannels)
{
    const int W = 13, H = 11, n = 3, x0 = 1, y0 = 2, cols = 10, rows = 7;
    const Bytes src = noisyRamp(W, H, n, 29);
    // A constant fill makes a write outside the region visible, because those samples must still
    // be 7.
    Bytes dst(src.size(), 7);
    ASSERT_EQ(kp::directional_median_8uCn(src.data(), dst.data(), n, W, x0, y0, cols, rows), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < n; ++c) {
                const bool inside = x >= x0 && x < x0 + cols && y >= y0 && y < y0 + rows;
                ASSERT_EQ(dst[(static_cast<std::size_t>(y) * W + x) * n + c],
                          inside ? referenceDirectionalMedian(src, n, W, x, y, c) : 7)
                    << x << "," << y << " channel " << c;
            }
}

TEST(SusanSmoothing, GuidedDriverSmoothsLumaFirstAndChromaOnTheLastPass)
{
    const int W = 22, H = 18;
    const int t[3] = {24, 18, 60};
    const float sigma[3] = {1.0f, 0.5f, 2.0f};  // sigma[2] only widens the margin
    const int R = 4;
    const int x0 = R, y0 = R + 1, cols = W - 2 * R, rows = H - 2 * R - 2;
    struct Case {
        int passes, prefilter;
    } cases[] = {{1, 0}, {3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "passes " << c.passes << " prefilter " << c.prefilter);
        Bytes img = noisyRamp(W, H, 3, 31);
        const Bytes copy = img;
        Bytes expected = img;
        // Here the expected prefilter result comes from the independent reference, for all three
        // channels, while copy keeps the unfiltered samples for the windows.
        if (c.prefilter)
            for (int y = y0; y < y0 + rows; ++y)
                for (int x = x0; x < x0 + cols; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        expected[(static_cast<std::size_t>(y) * W + x) * 3 + ch] =
                            static_cast<std::uint8_t>(referenceDirectionalMedian(copy, 3, W, x, y, ch));
        int th[3] = {t[0], t[1], t[2]};
        const double f = c.passes >= 2 ? std::pow(0.75, 1.0 / (c.passes - 1)) : 1.0;
        for (int k = 0; k < c.passes; ++k) {
            // Chroma is smoothed once, in the last pass and before that pass touches luma, so its
            // weights come from the luma of the passes before. Its threshold has decayed by then
            // too: with three passes, 18 becomes 15 and then 12. Exchanging the two calls would
            // change the expected chroma.
            if (k == c.passes - 1)
                referenceGuidedPass(copy, 1, expected, W, x0, y0, cols, rows, R, sigma[1], th[1]);
            referencePass(copy, expected, 3, 0, W, x0, y0, cols, rows, R, sigma[0], th[0]);
            for (int& v : th)
                v = static_cast<int>(v * f);
        }
        ASSERT_EQ(kp::susan_denoise_8uC3(img.data(), W, H, x0, y0, cols, rows, t, sigma, c.passes, c.prefilter), 1);
        EXPECT_EQ(img, expected);
    }
    // A margin of R - 1 (the widest sigma's radius) is refused untouched.
    Bytes img = noisyRamp(W, H, 3, 31);
    const Bytes orig = img;
    // Sigma 2 of the third entry weighs no sample in this driver, yet it sets the margin: 3
    // columns are refused where the other two sigmas would need less.
    EXPECT_EQ(kp::susan_denoise_8uC3(img.data(), W, H, R - 1, R, 4, 4, t, sigma, 2, 1), 0);
    EXPECT_EQ(img, orig);
}

TEST(SusanSmoothing, AllFrameKernelsSumTheWindowsOfEveryFrame)
{
    const int W = 16, H = 14, N = 3, R = 2;
    const int t[3] = {22, 16, 30};
    const float sigma[3] = {1.0f, 1.0f, 0.5f};
    // One column is left unused on the right: the region ends at 13 where 14 is allowed. That
    // makes cols + 2, used further down, the first width that is too large by one.
    const int x0 = R, y0 = R, cols = W - 2 * R - 1, rows = H - 2 * R;
    Bytes frames(static_cast<std::size_t>(W) * H * N * 3);
    for (int m = 0; m < N; ++m) {
        const Bytes frame = noisyRamp(W, H, 3, 40 + m);
        for (std::size_t i = 0; i < frame.size() / 3; ++i)
            for (int c = 0; c < 3; ++c)
                frames[(i * N + m) * 3 + c] = frame[i * 3 + c];
    }
    // The same seed as for m = 1 is used, so the estimate equals that frame and the centre has an
    // exact match among the samples.
    const Bytes estimate = noisyRamp(W, H, 3, 41);  // frame 1 on its own

    Bytes independent = estimate, expected = estimate;
    ASSERT_EQ(kp::susan_smoothing_8uC3Fn(frames.data(), independent.data(), W, H, N, x0, y0, cols, rows, t, sigma), 1);
    for (int c = 0; c < 3; ++c)
        referenceFramesPass(frames, N, expected, c, W, x0, y0, cols, rows, R, sigma[c], t[c]);
    EXPECT_EQ(independent, expected);

    Bytes guided = estimate;
    expected = estimate;
    ASSERT_EQ(kp::susan_smoothing_8uC3YFn(frames.data(), guided.data(), W, H, N, x0, y0, cols, rows, t, sigma), 1);
    // Chroma goes first because this pass takes its centre from channel 0 of expected, which must
    // still be unsmoothed. Luma then follows as in the independent kernel, so the two results can
    // differ in chroma alone.
    referenceGuidedPass(frames, N, expected, W, x0, y0, cols, rows, R, sigma[1], t[1]);
    referenceFramesPass(frames, N, expected, 0, W, x0, y0, cols, rows, R, sigma[0], t[0]);
    EXPECT_EQ(guided, expected);
    EXPECT_NE(guided, independent);

    // One frame, or a region past the margin: refused, output untouched.
    Bytes untouched = estimate;
    EXPECT_EQ(kp::susan_smoothing_8uC3Fn(frames.data(), untouched.data(), W, H, 1, x0, y0, 4, 4, t, sigma), 0);
    EXPECT_EQ(kp::susan_smoothing_8uC3YFn(frames.data(), untouched.data(), W, H, 1, x0, y0, 4, 4, t, sigma), 0);
    EXPECT_EQ(kp::susan_smoothing_8uC3YFn(frames.data(), untouched.data(), W, H, N, x0, y0, cols + 2, rows, t, sigma),
              0);
    // Counts of no frames, negative ones, and more frames than a pixel's 3N
    // samples can count in an int: refused by the kernels and the driver.
    for (const int n : {0, -1, INT_MIN, INT_MAX / 3 + 1, INT_MAX}) {
        // INT_MAX / 3 + 1 is 715827883, and three times that is 2147483649, just past INT_MAX. It
        // is the smallest count whose samples cannot be numbered in an int.
        EXPECT_EQ(kp::susan_smoothing_8uC3Fn(frames.data(), untouched.data(), W, H, n, x0, y0, 4, 4, t, sigma), 0)
            << n;
        EXPECT_EQ(kp::susan_smoothing_8uC3YFn(frames.data(), untouched.data(), W, H, n, x0, y0, 4, 4, t, sigma), 0)
            << n;
        // The driver takes the output first and the frames second, the reverse of the kernels
        // above.
        EXPECT_EQ(kp::susan_denoise_8uC3Fn(untouched.data(), frames.data(), W, H, n, x0, y0, 4, 4, 0, t, sigma, 2, 0x11),
                  0)
            << n;
    }
    EXPECT_EQ(untouched, estimate);
}

// Images of no pixels or of negative sizes leave no region inside them: every
// entry refuses (0, nothing written). Working copies of three or four
// channels of an INT_MAX square are more bytes than a vector can count: 403,
// thrown before anything is read or written.
TEST(SusanSmoothing, ImageSizesOfNoneAndPastWhatCanBeCounted)
{
    const int t[4] = {20, 20, 20, 20};
    const float sigma[4] = {1.0f, 1.0f, 1.0f, 1.0f}, w[3] = {1.0f, 1.0f, 1.0f};
    const Bytes orig(512, 33);
    Bytes img = orig;
    // Pairs of negative sizes matter because their product can be positive: -1 by -1 gives 1, so a
    // test of the pixel count alone would let it through.
    const struct { int W, H; } none[] = {{0, 9}, {9, 0}, {-1, -1}, {INT_MIN, 9}, {9, INT_MIN}, {INT_MIN, INT_MIN},
                                         {INT_MAX, -1}, {0, INT_MAX}};
    for (const auto& s : none) {
        SCOPED_TRACE(testing::Message() << s.W << " x " << s.H);
        const int W = s.W, H = s.H;
        EXPECT_EQ(kp::susan_denoise_8uC1(img.data(), W, H, 2, 2, 1, 1.0f, 1, 20, 2, 1), 0);
        EXPECT_EQ(kp::susan_smoothing_8uC1(orig.data(), img.data(), W, H, 2, 2, 1.0f, 1, 1, 20), 0);
        EXPECT_EQ(kp::susan_denoise_8uCn(img.data(), 3, W, H, 2, 2, 1, 1, t, sigma, 2, 1), 0);
        EXPECT_EQ(kp::susan_smoothing_8uCn(orig.data(), img.data(), 3, W, H, 2, 2, 1, 1, t, sigma), 0);
        EXPECT_EQ(kp::susan_denoise_8uC3(img.data(), W, H, 2, 2, 1, 1, t, sigma, 2, 1), 0);
        EXPECT_EQ(kp::susan_smoothing_8uC3Y(orig.data(), img.data(), W, H, 2, 2, 1, 1, t, sigma, 0), 0);
        EXPECT_EQ(kp::susan_smoothing_8uC3(orig.data(), img.data(), W, H, 2, 2, 1, 1, t, sigma), 0);
        EXPECT_EQ(kp::susan_denoise_8uC3Fn(img.data(), orig.data(), W, H, 2, 2, 2, 1, 1, 0, t, sigma, 2, 0x11), 0);
        EXPECT_EQ(kp::susan_smoothing_8uC3Fn(orig.data(), img.data(), W, H, 2, 2, 2, 1, 1, t, sigma), 0);
        EXPECT_EQ(kp::susan_smoothing_8uC3YFn(orig.data(), img.data(), W, H, 2, 2, 2, 1, 1, t, sigma), 0);
        EXPECT_EQ(kp::susan_denoise_8uPn(img.data(), W, H, 3, 0, 2, 1.0f, 2, 1, 1, 20, w, 2, 1), 0);
        EXPECT_EQ(kp::susan_smoothing_8uPn(orig.data(), img.data(), W, H, 3, 2, 1.0f, 2, 1, 1, 20, w), 0);
        EXPECT_EQ(img, orig);
    }
    // A call that returns normally, or throws another int, yields false. An exception of another
    // type is not caught here and fails the test through the framework.
    const auto throwsOutOfMemory = [](auto call) {
        try {
            call();
        } catch (int code) {
            return code == 403;
        }
        return false;
    };
    const int kMax = INT_MAX;
    // The one-pixel region at (2, 2) is valid for this size, so the margin check does not end the
    // call before the allocation is tried.
    EXPECT_TRUE(throwsOutOfMemory([&] { kp::susan_denoise_8uC3(img.data(), kMax, kMax, 2, 2, 1, 1, t, sigma, 1, 0); }));
    for (const int n : {3, 4})
        EXPECT_TRUE(throwsOutOfMemory(
            [&] { kp::susan_denoise_8uCn(img.data(), n, kMax, kMax, 2, 2, 1, 1, t, sigma, 1, 0); }))
            << n;
    EXPECT_TRUE(throwsOutOfMemory(
        [&] { kp::susan_denoise_8uC3Fn(img.data(), orig.data(), kMax, kMax, 2, 2, 2, 1, 1, 0, t, sigma, 1, 0); }));
    EXPECT_EQ(img, orig);
}

TEST(SusanSmoothing, FramesAndPlaneSets)
{
    const int W = 18, H = 14, R = 2;
    const int t[3] = {20, 20, 20};
    const float sigma[3] = {1.0f, 1.0f, 1.0f};
    const Bytes frame = noisyRamp(W, H, 3, 17);
    // Two copies of one frame: the all-frame pass equals the single-frame pass.
    Bytes frames(frame.size() * 2);
    for (std::size_t i = 0; i < frame.size() / 3; ++i)
        for (int m = 0; m < 2; ++m)
            for (int c = 0; c < 3; ++c)
                frames[(i * 2 + m) * 3 + c] = frame[i * 3 + c];
    // The output starts as zeros while single starts as the frame. They can match over the whole
    // image only if the driver also fills the margins from the reference frame.
    Bytes out(frame.size()), single = frame;
    // Two equal frames double both the weight sum and the weighted sum, and 2T / 2A truncates to
    // the same value as T / A.
    ASSERT_EQ(kp::susan_denoise_8uC3Fn(out.data(), frames.data(), W, H, 2, R, R, W - 2 * R, H - 2 * R, 1, t, sigma, 1,
                                       0x00),
              1);
    kp::susan_smoothing_8uC3(frame.data(), single.data(), W, H, R, R, W - 2 * R, H - 2 * R, t, sigma);
    EXPECT_EQ(out, single);
    // Frame indices start at 0, so a reference of 2 among two frames is out of range.
    EXPECT_EQ(kp::susan_denoise_8uC3Fn(out.data(), frames.data(), W, H, 2, R, R, 4, 4, 2, t, sigma, 1, 0), 0);
    Bytes untouched(frame.size(), 9);
    EXPECT_EQ(kp::susan_denoise_8uC3Fn(untouched.data(), frame.data(), W, H, 1, R, R, 4, 4, 0, t, sigma, 1, 0), 0);
    EXPECT_EQ(untouched, Bytes(frame.size(), 9));

    // Five flat white frames under a flat spatial mask: 5 windows of 169
    // weights 10000 times 255 exceed 32 bits, and must still give 255.
    const int big = 40;
    Bytes white(static_cast<std::size_t>(big) * big * 3 * 5, 255), whiteOut(static_cast<std::size_t>(big) * big * 3);
    const float wide[3] = {100.0f, 100.0f, 100.0f};
    ASSERT_EQ(kp::susan_denoise_8uC3Fn(whiteOut.data(), white.data(), big, big, 5, 6, 6, big - 12, big - 12, 2, t,
                                       wide, 1, 0x10),
              1);
    EXPECT_EQ(whiteOut, Bytes(whiteOut.size(), 255));

    // A set of planes: the result lands in the reference plane, the others stay.
    const int n = 3, p = 2;
    // The planes follow one another instead of being interleaved: plane k starts at k * W * H.
    Bytes planes(static_cast<std::size_t>(W) * H * n);
    for (int k = 0; k < n; ++k) {
        const Bytes plane = noisyRamp(W, H, 1, 20 + k);
        std::copy(plane.begin(), plane.end(), planes.begin() + k * W * H);
    }
    const Bytes before = planes;
    const float w[3] = {0.5f, 0.5f, 1.0f};
    // The first coordinate of the region stands before sigma and the second after it; both are R
    // here, so a mix-up would not show in this call.
    ASSERT_EQ(kp::susan_denoise_8uPn(planes.data(), W, H, n, p, R, 1.0f, R, W - 2 * R, H - 2 * R, 20, w, 1, 0), 1);
    EXPECT_TRUE(std::equal(planes.begin(), planes.begin() + 2 * W * H, before.begin()));
    for (int y = R; y < H - R; ++y)
        for (int x = R; x < W - R; ++x) {
            const int c = before[p * W * H + y * W + x];
            long long A = 0, T = 0;
            for (int k = 0; k < n; ++k) {
                long long a = 0, s = 0;
                for (int dy = -R; dy <= R; ++dy)
                    for (int dx = -R; dx <= R; ++dx) {
                        const int v = before[k * W * H + (y + dy) * W + x + dx];
                        const long long wt = spatial(dx, dy, 1.0f) * similarity(c - v, 20);
                        a += wt;
                        s += wt * v;
                    }
                // Each plane's sums are scaled in float and truncated before they are added.
                // Adding first and scaling later could give another value: sums of 3 and 3 at
                // weight 0.5 make 1 + 1 = 2, not 3.
                A += static_cast<long long>(static_cast<float>(a) * w[k]);
                T += static_cast<long long>(w[k] * static_cast<float>(s));
            }
            ASSERT_EQ(planes[p * W * H + y * W + x], T / A) << x << "," << y;
        }
    EXPECT_EQ(kp::susan_denoise_8uPn(planes.data(), W, H, n, 3, R, 1.0f, R, 4, 4, 20, w, 1, 0), 0);

    // Weights whose sums leave 64 bits, and regions whose sums pass INT_MAX,
    // are refused with the planes unchanged.
    const Bytes kept = planes;
    // A single matching sample already sums to 10000, and 1e30 times that is far past the 64-bit
    // range. Converting such a product, an infinity or a NaN to an integer would be undefined,
    // hence the refusal.
    for (float bad : {1e30f, -1e30f, INFINITY, std::nanf("")}) {
        const float heavy[3] = {0.5f, bad, 1.0f};
        EXPECT_EQ(kp::susan_denoise_8uPn(planes.data(), W, H, n, p, R, 1.0f, R, 4, 4, 20, heavy, 1, 0), 0) << bad;
        // The output is one of the source planes here, so a write before the refusal would show up
        // in the comparison with kept.
        EXPECT_EQ(kp::susan_smoothing_8uPn(planes.data(), planes.data() + p * W * H, W, H, n, R, 1.0f, R, 4, 4, 20,
                                           heavy),
                  0)
            << bad;
    }
    EXPECT_EQ(kp::susan_denoise_8uPn(planes.data(), W, H, n, p, INT_MAX, 1.0f, R, INT_MAX, 4, 20, w, 1, 0), 0);
    EXPECT_TRUE(planes == kept);
}

}  // namespace
