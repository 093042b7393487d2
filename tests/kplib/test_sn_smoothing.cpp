// Multi-image similarity smoothing (float and 8-bit) against per-pixel
// scalar references written from the definitions, and its region rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kplib/src/plane_utils.h"
#include "kplib/src/sn_smoothing_32f.h"
#include "kplib/src/sn_smoothing_8u.h"
#include "kplib/src/susan_tables.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using kp::Rect;
using U8 = std::uint8_t;

// Draws a repeatable test picture: a ramp of 2 levels per column with a 90-level step where x + y
// reaches the width, plus Gaussian noise. The step gives the range curve an edge to preserve,
// while the noise makes neighbouring weights differ, so a misplaced offset changes the result.
template <class T>
void fillScene(Plane<T>& p, unsigned seed, double noise)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double v = (x + y < p.width ? 70.0 : 160.0) + 2.0 * x + n(rng);
            // Clamping must come before the cast, because converting a double outside 0..255 to an
            // 8-bit type is undefined. For 8-bit planes the cast then drops the fraction.
            p.at(x, y) = static_cast<T>(std::clamp(v, 0.0, 255.0));
        }
}

template <class T>
void fillScene(PlaneSet3<T>& s, unsigned seed, double noise)
{
    // Each channel gets its own seed, 31 apart, so the three noise patterns differ and a routine
    // that mixed up channels would miss the reference. With seeds 7 and 9, for example, the two
    // sets use 7, 38, 69 and 9, 40, 71, with none shared.
    for (int k = 0; k < 3; ++k) {
        Plane<T> p(s.width, s.height);
        fillScene(p, seed + 31 * k, noise);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.row(k, y)[x] = p.at(x, y);
    }
}

// Range curve of the float routines, from its table.
float curve(float d, float t)
{
    // The knots are in units of t and the values follow exp(-base^2), for example 0.7788 at 0.5
    // and 0.36788 at 1. The last value belongs to the far knot at 1e20, which closes the table.
    static const double base[12] = {0, .15, .25, .5, 1, 1.25, 1.5, 1.75, 2, 2.25, 3, 5};
    static const float value[13] = {1.0f,      0.97775f,  0.93941f,   0.7788f,     0.36788f,    0.20961f, 0.1054f,
                                    0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-20f};
    float level[13];
    for (int k = 0; k < 12; ++k) level[k] = t * static_cast<float>(base[k]);
    level[12] = 1e20f;
    // Linear interpolation inside half-open intervals, so a difference equal to a knot belongs to
    // the interval above it. With t = 12 and d = 9 the knots are 6 and 12, giving 0.7788 + 0.5 *
    // (0.36788 - 0.7788) = 0.57334.
    for (int k = 0; k < 12; ++k)
        if (level[k] <= d && d < level[k + 1])
            return static_cast<float>(value[k] + (static_cast<double>(d) - level[k]) * (value[k + 1] - value[k]) /
                                                     (static_cast<double>(level[k + 1]) - level[k]));
    // For positive t this is reached when d is negative, NaN or at least 1e20. Callers pass
    // absolute differences of pixel values, which stay far below that.
    return d;
}

// Gaussian of the offset, scaled by the image weight. The divisor is sigma squared without a
// factor of 2, so offset (1, 0) at sigma 1 and weight 1 gives exp(-1) = 0.3679.
float spatial(int dx, int dy, float sigma, float weight, bool dbl)
{
    const float e = -static_cast<float>(dx * dx + dy * dy) / (sigma * sigma);
    // With dbl set, the exponential and the product are formed in double and rounded to float
    // once. The RGB references use that form, the plane and YUV references the float one.
    return dbl ? static_cast<float>(std::exp(static_cast<double>(e)) * weight) : std::exp(e) * weight;
}

// Excluding the centre applies per image: an image whose weight is below 1 still contributes its
// centre pixel. With weights 1.0 and 0.9 and include 0, the first image loses its centre and the
// second keeps it.
bool skipCentre(int dx, int dy, int include, float weight) { return dx == 0 && dy == 0 && !include && !(weight < 1.0f); }

// The range weight peaks at 250 and is truncated, not rounded: d = t gives 250 * 0.36788 = 91.97,
// hence 91.
int lut8(int d, float t) { return static_cast<int>(250.0 * std::exp(-std::pow(double(d) / t, 2))); }
// Fixed-point spatial factor in which 128 stands for 1.0. A weight of 2.5 at the centre gives 320
// and is capped at 255.
int factor8(float ws) { return std::min(255, static_cast<int>(128.0f * ws)); }
// Dividing by 128 removes the scale of factor8, with ties going to the even result. The cap
// matters once the spatial factor exceeds 128: 250 * 255 / 128 is about 498 and becomes 255.
int byteWeight(int g, int v) { return std::min<long long>(255, kptest::divideNearestEven(static_cast<long long>(g) * v, 128)); }

// Needs x and y at least one pixel inside the plane, since the 3x3 window is read without border
// handling.
int median3x3(const Plane<U8>& p, int x, int y)
{
    std::vector<int> v;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) v.push_back(p.at(x + i, y + j));
    // A partial sort is enough: index 4 of nine values is the median once nth_element has put it
    // in place.
    std::nth_element(v.begin(), v.begin() + 4, v.end());
    return v[4];
}

// The destination starts out different from both images, so the test shows that range differences
// are measured from the destination's incoming value and not from the first image.
TEST(SnSmoothing32f, PlaneMatchesReferenceAndKeepsOutsideRoi)
{
    const int W = 26, H = 22;
    Plane<float> a(W, H), b(W, H), dst(W, H);
    fillScene(a, 1, 8.0);
    fillScene(b, 2, 8.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) dst.at(x, y) = a.at(x, y) + 0.3f;  // non-integer: rounding would show
    const Plane<float>* images[2] = {&a, &b};
    const float weights[2] = {1.0f, 0.9f};
    const float sigma = 1.5f, t = 12.0f;
    const int r = kp::susan_mask_radius(sigma);  // 3
    // The region spans columns 3 to 22 of 26, so a radius of 3 reaches columns 0 and 25 exactly.
    // Vertically it keeps at least one spare row, which makes the x and y margins unequal.
    const Rect roi{r, r + 1, W - 2 * r, H - 2 * r - 2};
    for (int include : {1, 0}) {
        Plane<float> out = kptest::copyOf(dst);
        ASSERT_EQ(kp::snSmoothing_32fFn(images, 2, out, roi, weights, include, t, sigma), 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (x < roi.x || y < roi.y || x >= roi.x + roi.width || y >= roi.y + roi.height) {
                    ASSERT_EQ(out.at(x, y), dst.at(x, y));
                    continue;
                }
                // Tiny starting values keep the quotient defined without affecting a sum that has
                // real weight.
                float S = 1e-20f, Wt = 1e-20f;
                for (int i = 0; i < 2; ++i)
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx) {
                            if (skipCentre(dx, dy, include, weights[i])) continue;
                            const float ws = spatial(dx, dy, sigma, weights[i], false);
                            // Offsets whose spatial factor is 0.05 or less are dropped before any
                            // range weight is computed. At sigma 1.5 and weight 1, offset (2, 1)
                            // passes with 0.108 and (2, 2) fails with 0.029.
                            if (!(ws > 0.05)) continue;
                            const float s = images[i]->at(x + dx, y + dy);
                            // The reference reads dst, which stays untouched, rather than out,
                            // which the call has already overwritten.
                            const float G = curve(std::fabs(s - dst.at(x, y)), t) * ws;
                            Wt = Wt + G;
                            S = S + G * s;
                        }
                // Confirms that the pixel gathered real weight. Otherwise S / Wt would not
                // describe the result, because pixels without usable weight take a fallback value.
                ASSERT_GT(Wt, 1e-10f);
                ASSERT_NEAR(out.at(x, y), S / Wt, 2e-4) << x << "," << y << " include " << include;
            }
    }
}

// Covers the calls that must return 0 and write nothing, then the two outcomes for pixels without
// usable weight: an integer median when the centre is excluded, the old value when it is included.
TEST(SnSmoothing32f, RefusalsFallbacksAndNoContribution)
{
    const int W = 16, H = 16;
    Plane<float> img(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.at(x, y) = 100.25f;
    img.at(8, 8) = 200.0f;  // differs from every neighbour by more than 5 t
    const Plane<float>* images[8] = {&img, &img, &img, &img, &img, &img, &img, &img};
    const float weights[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    Plane<float> dst = kptest::copyOf(img);
    // sigma 1 -> r = 2.
    EXPECT_EQ(kp::snSmoothing_32fFn(images, 8, dst, Rect{2, 2, 12, 12}, weights, 1, 10.0f, 1.0f), 0);
    // The radius is 2, so a region starting at column 1 would need column -1.
    EXPECT_EQ(kp::snSmoothing_32fFn(images, 1, dst, Rect{1, 2, 12, 12}, weights, 1, 10.0f, 1.0f), 0);
    // Rows 2 to 14 plus the radius would need row 16 of a 16-row plane. A height of 12 is the
    // largest that fits from row 2, as the accepted calls below show.
    EXPECT_EQ(kp::snSmoothing_32fFn(images, 1, dst, Rect{2, 2, 12, 13}, weights, 1, 10.0f, 1.0f), 0);
    // Regions near the ends of the int range, and a destination record of no
    // rows but a width of INT_MIN: the margin arithmetic must not wrap into
    // a fit (the 8-bit form shares the check).
    Plane<float> wideless(INT_MIN, 0);
    Plane<U8> dst8(W, H), img8(W, H);
    kp::setPlane_8u(50, img8);
    kp::setPlane_8u(50, dst8);
    const Plane<U8>* images8[1] = {&img8};
    // In wrapped 32-bit arithmetic INT_MAX + INT_MAX is -2, which would pass a plain upper-bound
    // test. Negative sizes must be refused as well, even where x + width is small.
    for (const Rect r : {Rect{INT_MAX, 2, INT_MAX, 12}, Rect{2, INT_MAX, 12, INT_MAX}, Rect{INT_MIN, 2, 12, 12},
                         Rect{2, 2, -1, 12}, Rect{2, 2, INT_MIN, 12}}) {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
        EXPECT_EQ(kp::snSmoothing_32fFn(images, 1, dst, r, weights, 1, 10.0f, 1.0f), 0);
        EXPECT_EQ(kp::snSmoothing_8uFn(images8, 1, dst8, r, weights, 1, 10.0f, 1.0f), 0);
    }
    // Even an empty region must be refused here. Computing INT_MIN - 2 with wraparound would give
    // 2147483646 and make the width look ample.
    EXPECT_EQ(kp::snSmoothing_32fFn(images, 1, wideless, Rect{2, 2, 0, 0}, weights, 1, 10.0f, 1.0f), 0);
    // This comparison has to precede the successful call below, which changes dst. It covers the
    // float refusals made on dst so far.
    EXPECT_TRUE(kptest::samePlanes(dst, img));
    EXPECT_EQ(dst8.at(5, 5), 50);
    // Exclude-centre: the dot gets no weight worth having and takes the
    // integer median; flat pixels keep their value; nothing outside moves.
    ASSERT_EQ(kp::snSmoothing_32fFn(images, 1, dst, Rect{4, 4, 8, 8}, weights, 0, 10.0f, 1.0f), 1);
    EXPECT_EQ(dst.at(8, 8), 100.0f);
    EXPECT_NEAR(dst.at(5, 5), 100.25f, 1e-4);
    EXPECT_EQ(dst.at(3, 3), 100.25f);
    // Include-centre with every offset below the gate: nothing contributes and
    // every pixel keeps its value.
    Plane<float> kept = kptest::copyOf(img);
    // The centre has the largest spatial factor, exactly the image weight, so 0.04 puts every
    // offset under the 0.05 gate.
    const float faint[1] = {0.04f};
    ASSERT_EQ(kp::snSmoothing_32fFn(images, 1, kept, Rect{2, 2, 12, 12}, faint, 1, 10.0f, 1.0f), 1);
    EXPECT_TRUE(kptest::samePlanes(kept, img));
    PlaneSet3<float> set(W, H), setOut(W, H);
    fillScene(set, 4, 5.0);
    kp::copyPlaneSet3_32f(set, setOut);
    const PlaneSet3<float>* sets[1] = {&set};
    const float t2[3] = {10, 10, 10}, s2[3] = {1, 1, 1};
    ASSERT_EQ(kp::snSmoothing_32fYUVFn(sets, 1, setOut, Rect{2, 2, 12, 12}, t2, s2, faint, 1), 1);
    ASSERT_EQ(kp::snSmoothing_32fRGBFn(sets, 1, setOut, Rect{2, 2, 12, 12}, t2, s2, faint, 1), 1);
    // One comparison serves both calls: the RGB form runs on the YUV form's output, so a change
    // made by either would normally show here.
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(setOut.row(k, y)[x], set.row(k, y)[x]);
}

// The first image set also supplies the destination's starting values, so the references take
// their centre values from a, which the calls leave unmodified.
TEST(SnSmoothing32f, SetsMatchReference)
{
    const int W = 20, H = 18;
    PlaneSet3<float> a(W, H), b(W, H);
    fillScene(a, 7, 6.0);
    fillScene(b, 9, 6.0);
    const PlaneSet3<float>* images[2] = {&a, &b};
    const float weights[2] = {1.0f, 0.81f};
    // A margin of 4 lets the references scan offsets -4 to 4 for every sigma used. The 0.05 gate
    // then discards the distant ones.
    const Rect roi{4, 4, W - 8, H - 8};
    const float tYuv[2] = {15.0f, 9.0f}, sYuv[2] = {2.0f, 1.0f};  // sigma[0] > sigma[1]: luma curve in chroma
    const float tRgb[3] = {15.0f, 12.0f, 20.0f}, sRgb[3] = {1.0f, 2.0f, 1.5f};
    for (int include : {1, 0}) {
        PlaneSet3<float> yuv(W, H), rgb(W, H);
        kp::copyPlaneSet3_32f(a, yuv);
        kp::copyPlaneSet3_32f(a, rgb);
        ASSERT_EQ(kp::snSmoothing_32fYUVFn(images, 2, yuv, roi, tYuv, sYuv, weights, include), 1);
        ASSERT_EQ(kp::snSmoothing_32fRGBFn(images, 2, rgb, roi, tRgb, sRgb, weights, include), 1);
        for (int y = roi.y; y < roi.y + roi.height; ++y)
            for (int x = roi.x; x < roi.x + roi.width; ++x) {
                float sy = 0, su = 0, sv = 0, wy = 0, wuv = 0, S[3] = {0, 0, 0}, Wr = 1e-11f;
                for (int i = 0; i < 2; ++i)
                    for (int dy = -4; dy <= 4; ++dy)
                        for (int dx = -4; dx <= 4; ++dx) {
                            if (skipCentre(dx, dy, include, weights[i])) continue;
                            const auto v = [&](int k, const PlaneSet3<float>& s) { return s.row(k, y + dy)[x + dx]; };
                            const auto ref = [&](int k) { return a.row(k, y)[x]; };
                            const float wl = spatial(dx, dy, sYuv[0], weights[i], false);
                            const float wc = spatial(dx, dy, sYuv[1], weights[i], false);
                            const float d = std::fabs(v(0, *images[i]) - ref(0));
                            if (wl > 0.05) {
                                const float G = curve(d, tYuv[0]) * wl;
                                wy += G;
                                sy += G * v(0, *images[i]);
                            }
                            if (wc > 0.05) {
                                // Chroma weight is a product over the three channels, and the
                                // spatial factor enters once per channel, so it is effectively
                                // cubed. At offset (1, 0) with sigma 1 and weight 1 that is
                                // 0.3679^3, about 0.05.
                                float G = curve(d, tYuv[0]) * wc;
                                G = G * (curve(std::fabs(v(1, *images[i]) - ref(1)), tYuv[1]) * wc);
                                G = G * (curve(std::fabs(v(2, *images[i]) - ref(2)), tYuv[1]) * wc);
                                wuv += G;
                                su += G * v(1, *images[i]);
                                sv += G * v(2, *images[i]);
                            }
                            float w[3];
                            bool any = false;
                            for (int c = 0; c < 3; ++c) {
                                w[c] = spatial(dx, dy, sRgb[c], weights[i], true);
                                any = any || w[c] > 0.05;
                            }
                            // An offset counts as soon as one channel passes the gate, and then
                            // all three factors are multiplied in, even those below it. Offset (2,
                            // 0) has 0.018 for sigma 1 but 0.368 for sigma 2, so it stays.
                            if (!any) continue;
                            float G = curve(std::fabs(v(0, *images[i]) - ref(0)), tRgb[0]) * w[0];
                            G = G * (curve(std::fabs(v(1, *images[i]) - ref(1)), tRgb[1]) * w[1]);
                            G = G * (curve(std::fabs(v(2, *images[i]) - ref(2)), tRgb[2]) * w[2]);
                            // The three channels share one weight sum, because each offset gets a
                            // single joint weight.
                            Wr += G;
                            for (int c = 0; c < 3; ++c) S[c] += G * v(c, *images[i]);
                        }
                ASSERT_GT(wy, 1e-10f);
                ASSERT_GT(wuv, 1e-10f);
                ASSERT_GT(Wr, 1e-10f);
                EXPECT_NEAR(yuv.row(0, y)[x], sy / wy, 2e-4);
                EXPECT_NEAR(yuv.row(1, y)[x], su / wuv, 2e-4);
                EXPECT_NEAR(yuv.row(2, y)[x], sv / wuv, 2e-4);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb.row(c, y)[x], S[c] / Wr, 2e-4) << c;
            }
    }
}

// Pins the integer steps by literal values, so an error shared by the routines and the scalar
// reference would still be noticed.
TEST(SnSmoothing8u, TablesAndByteWeights)
{
    int lut[256];
    kp::snRangeTable_8u(10.0f, lut);
    EXPECT_EQ(lut[0], 250);
    EXPECT_EQ(lut[10], 91);
    EXPECT_EQ(lut[20], 4);
    // 250 * exp(-5.29) is 1.26 and truncates to 1. One step further gives 0.79 and thus 0, so
    // differences from 24 up carry no weight at t = 10.
    EXPECT_EQ(lut[23], 1);
    EXPECT_EQ(lut[24], 0);
    EXPECT_EQ(lut[30], 0);
    const int v = factor8(std::exp(-1.0f));  // sigma 1, offset (1, 0)
    // 128 * 0.36788 = 47.09, truncated.
    EXPECT_EQ(v, 47);
    // 250 * 47 / 128 = 91.8 rounds up to 92, where truncation would give 91.
    EXPECT_EQ(kp::snByteWeight(250, v), 92);
    EXPECT_EQ(kp::snByteWeight(250, 128), 250);
    EXPECT_EQ(kp::snByteWeight(64, 2), 1);   // 128 / 128
    EXPECT_EQ(kp::snByteWeight(32, 2), 0);   // one half rounds to even
    EXPECT_EQ(kp::snByteWeight(96, 2), 2);   // three halves round to even
    EXPECT_EQ(kp::snByteWeight(250, 255), 255);
}

// All three 8-bit routines against one per-pixel reference; the image
// weights include 2.5, whose spatial factor must saturate at 255 rather than
// wrap to 64.
TEST(SnSmoothing8u, RoutinesMatchReference)
{
    const int W = 22, H = 20;
    PlaneSet3<U8> a(W, H), b(W, H);
    fillScene(a, 3, 10.0);
    fillScene(b, 5, 10.0);
    const float weights[2] = {1.0f, 2.5f};
    const Rect roi{4, 5, W - 9, H - 10};
    Plane<U8> pa(W, H), pb(W, H);
    // The single-plane routine runs on copies of channel 0, so its reference can share the channel
    // lookups with the set routines.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            pa.at(x, y) = a.row(0, y)[x];
            pb.at(x, y) = b.row(0, y)[x];
        }
    const PlaneSet3<U8>* sets[2] = {&a, &b};
    const Plane<U8>* planes[2] = {&pa, &pb};
    const float t1 = 14.0f, s1 = 1.5f;
    const float tY[2] = {14.0f, 9.0f}, sY[2] = {1.0f, 2.0f};
    const float tR[3] = {14.0f, 10.0f, 18.0f}, sR[3] = {2.0f, 0.1f, 0.1f};  // r = 4 from channel 0 alone
    for (int include : {1, 0}) {
        Plane<U8> one = kptest::copyOf(pa);
        PlaneSet3<U8> yuv(W, H), rgb(W, H);
        kp::copyPlaneSet3_8u(a, yuv);
        kp::copyPlaneSet3_8u(a, rgb);
        ASSERT_EQ(kp::snSmoothing_8uFn(planes, 2, one, roi, weights, include, t1, s1), 1);
        ASSERT_EQ(kp::snSmoothing_8uYUVFn(sets, 2, yuv, roi, tY, sY, weights, include), 1);
        ASSERT_EQ(kp::snSmoothing_8uRGBFn(sets, 2, rgb, roi, tR, sR, weights, include), 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= roi.x && y >= roi.y && x < roi.x + roi.width && y < roi.y + roi.height;
                if (!inside) {
                    ASSERT_EQ(one.at(x, y), pa.at(x, y));
                    for (int k = 0; k < 3; ++k) {
                        ASSERT_EQ(yuv.row(k, y)[x], a.row(k, y)[x]);
                        ASSERT_EQ(rgb.row(k, y)[x], a.row(k, y)[x]);
                    }
                    continue;
                }
                // The s sums start at zero and add integers. At most 162 samples of 255 * 255 stay
                // below 2^24, so float holds these sums exactly and the order of adding cannot
                // change them.
                float s1v = 0, w1 = 1e-12f, sy = 0, su = 0, sv = 0, wy = 1e-7f, wuv = 1e-7f, S[3] = {0, 0, 0},
                      Wr = 1e-11f;
                const auto ref = [&](int k) { return int(a.row(k, y)[x]); };
                for (int i = 0; i < 2; ++i)
                    for (int dy = -4; dy <= 4; ++dy)
                        for (int dx = -4; dx <= 4; ++dx) {
                            if (skipCentre(dx, dy, include, weights[i])) continue;
                            const auto val = [&](int k) { return int(sets[i]->row(k, y + dy)[x + dx]); };
                            const auto q = [&](int k, float t, int v) { return byteWeight(lut8(std::abs(val(k) - ref(k)), t), v); };
                            const float ws = spatial(dx, dy, s1, weights[i], false);
                            // At sigma 1.5 and weight 2.5, offset (2, 2) still passes with 0.071
                            // while (3, 0) fails with 0.046.
                            if (ws > 0.05 && std::abs(dx) <= 3 && std::abs(dy) <= 3) {
                                const int M = q(0, t1, factor8(ws));
                                w1 += M;
                                s1v += float(M * val(0));
                            }
                            const float wl = spatial(dx, dy, sY[0], weights[i], false);
                            const float wc = spatial(dx, dy, sY[1], weights[i], false);
                            if (wl > 0.05 || wc > 0.05) {
                                if (wl > 0.05) {
                                    const int M = q(0, tY[0], factor8(wl));
                                    wy += M;
                                    sy += float(M * val(0));
                                }
                                if (wc > 0.05) {
                                    const int vc = factor8(wc);
                                    // The 8-bit form takes the smallest of the three byte weights
                                    // where the float form multiplies them. The luma difference is
                                    // scaled by tY[1] here, where sigma[0] is the smaller one; the
                                    // float set test has the opposite order and uses its first
                                    // threshold.
                                    const int M = std::min({q(0, tY[1], vc), q(1, tY[1], vc), q(2, tY[1], vc)});
                                    wuv += M;
                                    su += float(M * val(1));
                                    sv += float(M * val(2));
                                }
                            }
                            float wr[3];
                            for (int c = 0; c < 3; ++c) wr[c] = spatial(dx, dy, sR[c], weights[i], true);
                            if (wr[0] > 0.05 || wr[1] > 0.05 || wr[2] > 0.05) {
                                const int v0 = factor8(wr[0]);
                                // All three channels use the spatial factor of channel 0. With
                                // sigma 0.1 the other two would have practically zero weight away
                                // from the centre, so a routine using their own factors would give
                                // a different result.
                                const int M = std::min({q(0, tR[0], v0), q(1, tR[1], v0), q(2, tR[2], v0)});
                                Wr += M;
                                for (int c = 0; c < 3; ++c) S[c] += float(M * val(c));
                            }
                        }
                const auto expect = [&](float s, float w, int k, const Plane<U8>& region) {
                    // Byte weights are integers, so one contributing sample lifts the sum to at
                    // least 1, while no contribution leaves just the tiny starting value.
                    if (w >= 1.0f) return int(zvp::cvt32f8u(s));
                    // The median is taken from the unsmoothed input, so a routine must not let
                    // already written neighbours leak into it.
                    return include ? ref(k) : median3x3(region, x, y);
                };
                ASSERT_EQ(one.at(x, y), expect(s1v / w1, w1, 0, pa)) << x << "," << y;
                ASSERT_EQ(yuv.row(0, y)[x], expect(sy / wy, wy, 0, pa));
                // Copies the channel into a plane because the median helper works on planes, not
                // on sets.
                for (int c = 0; c < 3; ++c) {
                    Plane<U8> pc(W, H);
                    for (int yy = 0; yy < H; ++yy)
                        for (int xx = 0; xx < W; ++xx) pc.at(xx, yy) = a.row(c, yy)[xx];
                    if (c > 0) {
                        // Chroma and RGB multiply by a reciprocal, while the single plane and luma
                        // divide. The two can differ in the last bit, and since the comparison is
                        // exact, that could matter next to a rounding boundary.
                        ASSERT_EQ(yuv.row(c, y)[x], expect((c == 1 ? su : sv) * (1.0f / wuv), wuv, c, pc));
                    }
                    ASSERT_EQ(rgb.row(c, y)[x], expect(S[c] * (1.0f / Wr), Wr, c, pc)) << c;
                }
            }
    }
}

TEST(SnSmoothing8u, IsolatedPixelTakesRegionMedianAndNoWeightKeepsValue)
{
    const int W = 14, H = 14;
    Plane<U8> img(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.at(x, y) = static_cast<U8>(90 + (x % 2));
    img.at(7, 7) = 200;  // 2.35 t away from everything around it
    const Plane<U8>* images[1] = {&img};
    const float one[1] = {1.0f};
    Plane<U8> dst = kptest::copyOf(img);
    // The neighbours differ from the centre by 109 or 110, and at t = 10 the range table is 0
    // there. With its own centre excluded, pixel (7, 7) collects no weight and falls back to the
    // median.
    ASSERT_EQ(kp::snSmoothing_8uFn(images, 1, dst, Rect{3, 3, 8, 8}, one, 0, 10.0f, 1.0f), 1);
    EXPECT_EQ(dst.at(7, 7), 90);  // six 90s, two 91s and the 200
    Plane<U8> none = kptest::copyOf(img);
    // The byte factor for 0.04 would still be 5, from 128 * 0.04 = 5.12, so it is the 0.05 gate
    // and not truncation that removes the centre.
    const float faint[1] = {0.04f};
    ASSERT_EQ(kp::snSmoothing_8uFn(images, 1, none, Rect{3, 3, 8, 8}, faint, 1, 10.0f, 1.0f), 1);
    EXPECT_TRUE(kptest::samePlanes(none, img));
    const float eight[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const Plane<U8>* many[8] = {&img, &img, &img, &img, &img, &img, &img, &img};
    EXPECT_EQ(kp::snSmoothing_8uFn(many, 8, none, Rect{3, 3, 8, 8}, eight, 1, 10.0f, 1.0f), 0);
    EXPECT_EQ(kp::snSmoothing_8uFn(images, 1, none, Rect{1, 3, 8, 8}, one, 1, 10.0f, 1.0f), 0);
    // Repeated after the two refusals, too many images and a left margin below the radius, to show
    // that they wrote nothing.
    EXPECT_TRUE(kptest::samePlanes(none, img));
}

}  // namespace
