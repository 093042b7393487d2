// Colour conversions on planes: bit-exact against scalar references that
// follow the documented order of float operations, plus the BT.601 matrices
// they must amount to.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kplib/src/plane_color.h"
#include "kplib/src/plane_utils.h"
#include <algorithm>
#include "platform/zvp_round.h"
#include "support/plane_fixtures.h"

namespace {

using kp::ImageC3;
using kp::PlaneSet3;
using kp::Rect;

// Plane-operation sequences as documented, one pixel at a time, in float.
void refYuvToRgb(float Y, float U, float V, float out[3])
{
    // Each statement does one float operation, so the rounding happens in a fixed order. The
    // callers compare results with exact equality, and regrouping the terms could change the last
    // bit. With V = 0 and U = 0 every step leaves Y unchanged, so R = G = B = Y.
    float t = V * 1.14f;
    t += Y;
    out[0] = t;
    t = U * 2.032f;
    t += Y;
    out[2] = t;
    // Green folds both chroma terms into one scale: (V * 1.4746193 + U) * -0.394 gives -0.394 U
    // and, since 1.4746193 * 0.394 is about 0.581, -0.581 V.
    t = V * 1.4746193f;
    t += U;
    t *= -0.394f;
    t += Y;
    out[1] = t;
}

// Keeps a single scaled copy of G and then of B, and rescales it from one output to the next
// instead of multiplying the input afresh. The odd-looking factors are therefore ratios of
// neighbouring matrix entries, and the order y, u, v cannot be changed.
void refRgbToYuv(float R, float G, float B, float out[3])
{
    float t = R;
    float y = t * 0.299f, u = t * -0.147f, v = t * 0.615f;
    t = G;
    t *= 0.587f;
    y += t;
    // 0.587 * -0.49233389 is about -0.289, the U weight of green; the next factor, 1.7820069,
    // turns that into -0.515 for V.
    t *= -0.49233389f;
    u += t;
    t *= 1.7820069f;
    v += t;
    t = B;
    t *= 0.114f;
    y += t;
    // The same chain for blue: 0.114 * 3.8245614 is about 0.436 for U, then * -0.22935781 gives
    // about -0.100 for V.
    t *= 3.8245614f;
    u += t;
    t *= -0.22935781f;
    v += t;
    out[0] = y;
    out[1] = u;
    out[2] = v;
}

// Only the offsets scale with `range`; the weights do not. For 32768 they are about 2056.03 for Y
// and 16448.25 for Cb and Cr. Each chroma row of weights sums to zero (-0.148 - 0.291 + 0.439), so
// a grey pixel lands on the chroma offset.
void refRgbToYCbCr(float R, float G, float B, float range, float out[3])
{
    const float oy = 0.0627451f * range, oc = 0.50196081f * range;
    float s0 = R * 0.257f, s3 = G * 0.504f;
    s0 += s3;
    s3 = B * 0.098f;
    s0 += s3;
    s0 += oy;
    float s1 = R * -0.148f;
    s3 = G * -0.291f;
    s1 += s3;
    s3 = B * 0.439f;
    s1 += s3;
    s1 += oc;
    float s2 = R * 0.439f;
    s3 = G * -0.368f;
    s2 += s3;
    s3 = B * -0.071f;
    s2 += s3;
    s2 += oc;
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
}

// Removes the offsets before scaling, so `range` must be the one used in the forward direction.
// The parameters are by-value copies, which lets the subtraction overwrite them.
void refYCbCrToRgb(float Y, float Cb, float Cr, float range, float out[3])
{
    const float oy = 0.0627451f * range, oc = 0.50196081f * range;
    Y += -oy;
    Cb += -oc;
    Cr += -oc;
    float s0 = Y * 1.164f, s1 = Cr * 1.596f;
    s0 += s1;
    s1 = Y * 1.164f;
    float s2 = Cr * -0.813f;
    s1 += s2;
    s2 = Cb * -0.392f;
    s1 += s2;
    s2 = Y * 1.164f;
    const float s3 = Cb * 2.017f;
    s2 += s3;
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
}

// Rounds first and clamps second, in double, which holds every float exactly. In the default
// rounding mode nearbyint sends ties to the even neighbour, so 2.5 becomes 2.
double nearestClamp(double v, double lo, double hi) { return std::clamp(std::nearbyint(v), lo, hi); }

TEST(AnalogueYuv, FloatConversionsFollowTheDocumentedOrderBitExactly)
{
    constexpr int kW = 23, kH = 7;
    PlaneSet3<float> yuv(kW, kH);
    kptest::fillRandom(yuv, 21, -20000, 20000);
    ImageC3<float> rgb(kW + 3, kH + 2);
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < 3 * rgb.width; ++x)
            rgb.row(y)[x] = -7.0f;
    // Covers x 2 to 21 and y 1 to 5, inside both images although the RGB one is larger by 3
    // columns and 2 rows. The -7 fill shows up any write beyond it.
    const Rect region{2, 1, 20, 5};
    ASSERT_EQ(kp::convertYUVToRGB_32f_P3C3(yuv, rgb, region), 1);
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            const bool in = x >= 2 && x < 22 && y >= 1 && y < 6;
            float ref[3] = {-7.0f, -7.0f, -7.0f};
            if (in)
                refYuvToRgb(yuv.row(0, y)[x], yuv.row(1, y)[x], yuv.row(2, y)[x], ref);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgb.row(y)[3 * x + c], ref[c]) << x << "," << y << " c" << c;
        }

    PlaneSet3<float> out(kW, kH);
    kp::setPlaneSet3_32f(0.0f, out);
    ASSERT_EQ(kp::convertRGBToYUV_32f_C3P3(rgb, out, region), 1);
    for (int y = region.y; y < region.y + region.height; ++y)
        for (int x = region.x; x < region.x + region.width; ++x) {
            float ref[3];
            const float* p = rgb.row(y) + 3 * x;
            refRgbToYuv(p[0], p[1], p[2], ref);
            for (int c = 0; c < 3; ++c) {
                // The exact comparison uses the RGB values really produced, so rounding in the
                // first conversion cannot disturb it; only the round trip below needs a tolerance.
                ASSERT_EQ(out.row(c, y)[x], ref[c]);
                // Forward after inverse comes back to the start (the 3-digit matrices
                // are inverse to within about 1e-3 of full scale).
                ASSERT_NEAR(out.row(c, y)[x], yuv.row(c, y)[x], 40.0);
            }
        }
    EXPECT_EQ(out.row(0, 0)[0], 0.0f);  // outside the region
}

TEST(AnalogueYuv, AmountsToTheBt601MatrixAndRefusesRegionsOutside)
{
    PlaneSet3<float> yuv(12, 2);
    kp::setPlaneSet3_32f(0.0f, yuv);
    // Luma without chroma has to come out as exactly 100 in all three channels, because the chroma
    // terms are zero.
    yuv.row(0, 0)[0] = 100.0f;
    ImageC3<float> rgb(12, 2);
    ASSERT_EQ(kp::convertYUVToRGB_32f_P3C3(yuv, rgb, Rect{0, 0, 12, 2}), 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(rgb.row(0)[c], 100.0f);

    // Each unit vector of RGB gives one column of the analogue matrix.
    const double matrix[3][3] = {{0.299, 0.587, 0.114}, {-0.147, -0.289, 0.436}, {0.615, -0.515, -0.100}};
    // Pixel x of row 1 holds 1000 in channel x alone, so its three outputs are column x of the
    // matrix times 1000.
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c)
            rgb.row(1)[3 * x + c] = (c == x) ? 1000.0f : 0.0f;
    // The fourth pixel, starting at sample 9, is white: its Y weights sum to 1 and its U and V
    // weights to 0, hence 1000, 0 and 0 below.
    for (int c = 0; c < 3; ++c)
        rgb.row(1)[9 + c] = 1000.0f;
    ASSERT_EQ(kp::convertRGBToYUV_32f_C3P3(rgb, yuv, Rect{0, 1, 4, 1}), 1);
    for (int x = 0; x < 3; ++x)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(yuv.row(r, 1)[x], 1000.0 * matrix[r][x], 0.5) << "row " << r << " col " << x;
    EXPECT_NEAR(yuv.row(0, 1)[3], 1000.0, 0.01);
    EXPECT_NEAR(yuv.row(1, 1)[3], 0.0, 0.001);
    EXPECT_NEAR(yuv.row(2, 1)[3], 0.0, 0.001);

    struct Case {
        Rect region;
        int expect;
    };
    // Corners and sizes whose sum leaves the int range are outside too.
    const Case cases[] = {{{0, 0, 10, 2}, 1},       {{5, 0, 10, 2}, 0},       {{0, 1, 12, 2}, 0},
                          {{-1, 0, 3, 1}, 0},       {{1, 0, INT_MAX, 1}, 0},  {{0, 1, 3, INT_MAX}, 0},
                          {{INT_MAX, 0, INT_MAX, 1}, 0}, {{0, 0, INT_MIN, 1}, 0}};
    // Both directions must agree on the 12 x 2 images: 5 + 10 = 15 passes the width and 1 + 2 = 3
    // passes the height. Only return codes are checked, so it does not matter that the accepted
    // first case overwrites samples.
    for (const Case& c : cases) {
        EXPECT_EQ(kp::convertYUVToRGB_32f_P3C3(yuv, rgb, c.region), c.expect) << c.region.x << "," << c.region.y;
        EXPECT_EQ(kp::convertRGBToYUV_32f_C3P3(rgb, yuv, c.region), c.expect);
    }
}

TEST(AnalogueYuv, SixteenBitFormsClampAndRound)
{
    // Y alone sets R = G = B; pick values that cross both ends.
    PlaneSet3<short> yuv(4, 1);
    const short luma[4] = {-5, 30000, 32767, 1234};
    const short v[4] = {0, 8772, 0, -3};  // 30000 + 1.14 * 8772 = 40000.08
    for (int x = 0; x < 4; ++x) {
        yuv.plane[0][x] = luma[x];
        yuv.plane[1][x] = 0;
        yuv.plane[2][x] = v[x];
    }
    // Both outputs start without a size; the conversion has to give them one before the rows are
    // read.
    ImageC3<unsigned short> u16;
    ImageC3<short> s16;
    ASSERT_EQ(kp::convertYUVToRGB_16s16u_P3C3(yuv, u16, Rect{0, 0, 4, 1}), 1);
    ASSERT_EQ(kp::convertYUVToRGB_16s_P3C3(yuv, s16, Rect{0, 0, 4, 1}), 1);
    EXPECT_EQ(u16.row(0)[0], 0);
    EXPECT_EQ(s16.row(0)[0], -5);
    EXPECT_EQ(u16.row(0)[3], 32767);  // red 40000 clamps
    EXPECT_EQ(s16.row(0)[3], 32767);
    // The last pixel shows plain rounding: Y = 1234 and V = -3 give red 1230.58, stored as 1231,
    // and green 1235.74, stored as 1236.
    for (int x = 0; x < 4; ++x) {
        float ref[3];
        refYuvToRgb(luma[x], 0.0f, v[x], ref);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(u16.row(0)[3 * x + c], nearestClamp(std::min(ref[c], 32767.0f), 0, 32767)) << x << " " << c;
            EXPECT_EQ(s16.row(0)[3 * x + c], nearestClamp(std::min(ref[c], 32767.0f), -32768, 32767));
        }
    }

    // Unsigned host-range input: 32768 is full white, never negative.
    ImageC3<unsigned short> host(3, 2);
    const unsigned short samples[6] = {32768, 32768, 32768, 0, 65535, 1000};
    for (int x = 0; x < 6; ++x)
        host.row(0)[x] = host.row(1)[x] = samples[x];
    PlaneSet3<short> out;
    ASSERT_EQ(kp::convertRGBToYUV_16u16s_C3P3(host, out, Rect{0, 0, 2, 1}), 1);
    ASSERT_EQ(out.width, 3);
    float ref[3];
    // Inputs above 32767 count as 32767, so the reference gets that value for the 32768 samples
    // here and for the 65535 in the second pixel.
    refRgbToYuv(32767.0f, 32767.0f, 32767.0f, ref);
    EXPECT_EQ(out.plane[0][0], nearestClamp(ref[0], -32768, 32767));
    EXPECT_GT(out.plane[0][0], 32700);
    refRgbToYuv(0.0f, 32767.0f, 1000.0f, ref);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(out.plane[c][1], nearestClamp(ref[c], -32768, 32767));
    // Outside the region the output is defined: 0.
    EXPECT_EQ(out.plane[0][2], 0);
    // Row 1 holds the same samples as row 0 but lies below the one-row region, so it must be zero
    // too.
    EXPECT_EQ(out.row(1, 1)[0], 0);
    // Starts inside, but 2 + 2 = 4 passes the width of 3.
    EXPECT_EQ(kp::convertRGBToYUV_16u16s_C3P3(host, out, Rect{2, 0, 2, 1}), 0);
}

TEST(AnalogueYuv, InPlaceInterleavedSixteenBit)
{
    std::vector<short> buf(2 * 8, 0);  // 2 rows of 2 pixels, rows 16 bytes apart
    const short pix[2][6] = {{1000, 200, -300, 32000, 4000, 4000}, {-100, 0, 0, 5, -9000, 12000}};
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 6; ++i)
            buf[8 * y + i] = pix[y][i];
    buf[7] = 77;  // padding
    // The stride is in bytes: 16 bytes are 8 shorts, 6 of them samples and 2 padding. The pixels
    // are overwritten, so the reference below reads `pix`. Pixel (32000, 4000, 4000) gives red
    // 36560, which clamps to 32767.
    ASSERT_EQ(kp::convertYUVToRGB_32f16s_C3IR(buf.data(), 16, 2, 2), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            float ref[3];
            refYuvToRgb(pix[y][3 * x], pix[y][3 * x + 1], pix[y][3 * x + 2], ref);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(buf[8 * y + 3 * x + c], nearestClamp(ref[c], -32768, 32767));
        }
    EXPECT_EQ(buf[7], 77);
}

TEST(VideoRangeYCbCr, FloatSetsFollowTheDocumentedOrder)
{
    PlaneSet3<float> set(17, 3), orig;
    kptest::fillRandom(set, 22, 0, 32768);
    // The conversion works in place, so the input is copied first for the reference; the same is
    // done with `ycc` before the way back.
    kp::copyPlaneSet3_32f(set, orig);
    ASSERT_EQ(kp::rgbToYCbCr_32f_P3IR(set, 0.0f, 32768.0f), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 17; ++x) {
            float ref[3];
            refRgbToYCbCr(orig.row(0, y)[x], orig.row(1, y)[x], orig.row(2, y)[x], 32768.0f, ref);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(set.row(c, y)[x], ref[c]);
        }
    PlaneSet3<float> ycc;
    kp::copyPlaneSet3_32f(set, ycc);
    ASSERT_EQ(kp::yCbCrToRGB_32f_P3IR(set, 0.0f, 32768.0f), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 17; ++x) {
            float ref[3];
            refYCbCrToRgb(ycc.row(0, y)[x], ycc.row(1, y)[x], ycc.row(2, y)[x], 32768.0f, ref);
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(set.row(c, y)[x], ref[c]);
                ASSERT_NEAR(set.row(c, y)[x], orig.row(c, y)[x], 40.0);  // 3-digit matrices
            }
        }
    // low only enters through high - low.
    PlaneSet3<float> a(1, 1), b(1, 1);
    for (int c = 0; c < 3; ++c)
        a.plane[c][0] = b.plane[c][0] = 100.0f * (c + 1);
    // Both calls have a span of 255, so they must give identical bits although the second starts
    // at 1000.
    kp::rgbToYCbCr_32f_P3IR(a, 0.0f, 255.0f);
    kp::rgbToYCbCr_32f_P3IR(b, 1000.0f, 1255.0f);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(a.plane[c][0], b.plane[c][0]);
}

TEST(VideoRangeYCbCr, HostSixteenBitPixelsInPlace)
{
    // Row of 3 pixels, 4 channels each, padded to 32 bytes.
    std::vector<unsigned short> px(2 * 16, 0);
    // Channel 0 of each pixel is a marker that must survive; channels 1 to 3 carry R, G and B. The
    // black pixel comes out as the bare offsets.
    const unsigned short in[3][4] = {{111, 0, 0, 0}, {222, 32768, 32768, 32768}, {333, 30000, 100, 9000}};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c)
            px[4 * x + c] = px[16 + 4 * x + c] = in[x][c];
    ASSERT_EQ(kp::rgbToYCbCr_16u_AC4IR(px.data(), 32, kp::Size{3, 2}), 1);
    EXPECT_EQ(px[0], 111);
    EXPECT_EQ(px[1], 2056);   // 2056.03
    EXPECT_EQ(px[2], 16448);  // 16448.25
    EXPECT_EQ(px[3], 16448);
    for (int x = 0; x < 3; ++x) {
        float ref[3];
        refRgbToYCbCr(std::min<float>(in[x][1], 32767), std::min<float>(in[x][2], 32767),
                      std::min<float>(in[x][3], 32767), 32768.0f, ref);
        EXPECT_EQ(px[16 + 4 * x], in[x][0]);
        // The reference is capped at 32768 before rounding, so the 65535 bound is never the one
        // that limits it.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(px[16 + 4 * x + 1 + c], nearestClamp(std::min(ref[c], 32768.0f), 0, 65535)) << x << " " << c;
    }
    ASSERT_EQ(kp::yCbCrToRGB_16u_AC4IR(px.data(), 32, kp::Size{3, 2}), 1);
    EXPECT_EQ(px[4], 222);
    // The inputs are capped at 32767 before comparing, as the forward step did. White goes to Y =
    // 30203 and comes back as about 32763, well within the 40 allowed.
    for (int x = 0; x < 3; ++x)
        for (int c = 1; c < 4; ++c)
            EXPECT_NEAR(px[16 + 4 * x + c], std::min<int>(in[x][c], 32767), 40) << x << " " << c;

    // This call reports success yet must leave every sample as it was, padding included.
    std::vector<unsigned short> copy = px;
    EXPECT_EQ(kp::rgbToYCbCr_kind2(px.data(), 32, kp::Size{3, 2}), 1);
    EXPECT_EQ(px, copy);
}

}  // namespace
