// Whole host frames, fields and in-place host conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kplib/src/host_frames.h"
#include "kplib/src/plane_color.h"
#include "platform/zvp_ycbcr.h"
#include "support/guarded_buffer.h"
#include "support/plane_fixtures.h"

namespace {

using kp::PlaneSet3;
using u8 = std::uint8_t;

// The same seed gives the same bytes on each run, so a failure can be repeated. Each byte is the
// low eight bits of one generator draw.
std::vector<u8> randomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    for (auto& b : v)
        b = static_cast<u8>(rng());
    return v;
}

// Rounds first and clamps second. With the default rounding mode, ties go to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4.
double nearestClamp(double v, double lo, double hi) { return std::clamp(std::nearbyint(v), lo, hi); }

TEST(WholeFrames, EightBitRowsToYCbCrAndBack)
{
    constexpr int W = 15, H = 7, rowBytes = 3 * W + 5;
    // The size is 50 * 6 + 45 = 345 bytes: the last row lacks its 5 padding bytes, so the buffer
    // ends with the last pixel and a converter may not read a full step there.
    kptest::GuardedBuffer rgb(static_cast<std::size_t>(rowBytes) * (H - 1) + 3 * W);
    const std::vector<u8> src = randomBytes(rgb.size(), 51);
    std::copy(src.begin(), src.end(), rgb.data());

    // The frame has 5 rows; the set's last two rows repeat the fifth.
    PlaneSet3<u8> ycc(W, H), scratch(W, H);
    kp::rgbToYCbCr_8u_C3P3(rgb.data(), rowBytes, W, 5, ycc, scratch);
    for (int y = 0; y < H; ++y) {
        // Rows 5 and 6 of the set are compared with host row 4, although the buffer does hold
        // different bytes for them. Reading past the given height of 5 would therefore show as a
        // mismatch.
        const u8* row = rgb.data() + std::min(y, 4) * rowBytes;
        u8 ref[3][W];
        zvp::rgbToYCbCrRow_8u(row, ref[0], ref[1], ref[2], W);
        for (int k = 0; k < 3; ++k)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(ycc.row(k, y)[x], ref[k][x]) << k << " " << x << "," << y;
    }
    // Full frame through and back, rows 3 * stride bytes apart.
    kp::rgbToYCbCr_8u_C3P3(rgb.data(), rowBytes, W, H, ycc, scratch);
    constexpr int stride = W + 2;
    // 0xAB marks bytes that must stay unwritten. A row holds 17 pixels of which 15 are converted,
    // so its last 6 bytes keep the mark.
    std::vector<u8> out(3 * stride * H, 0xAB), plain(3 * stride * H, 0xAB);
    kp::yCbCrToRGB_8u_P3C3(ycc, out.data(), stride, H, 1, scratch);
    // With the flag at 0 the planes are only interleaved, not converted to RGB. The height of H -
    // 2 leaves the last two output rows at the fill value.
    kp::yCbCrToRGB_8u_P3C3(ycc, plain.data(), stride, H - 2, 0, scratch);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < stride; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t at = static_cast<std::size_t>(y) * 3 * stride + 3 * x + k;
                if (x >= W) {
                    ASSERT_EQ(out[at], 0xAB);
                    continue;
                }
                // The trip through rounded 8-bit YCbCr is lossy, so the source is compared with a
                // tolerance, while the unconverted copy below must match exactly.
                ASSERT_LE(std::abs(out[at] - rgb.data()[y * rowBytes + 3 * x + k]), 3);
                ASSERT_EQ(plain[at], y < H - 2 ? ycc.row(k, y)[x] : 0xAB);
            }
}

TEST(WholeFrames, SixteenBitRowsAreAnalogueYuvAndReadUnsigned)
{
    // This step counts samples, not bytes: 3 * 5 + 3 = 18 shorts from one row to the next.
    constexpr int W = 5, H = 3, stride = 3 * W + 3;
    std::vector<short> rgb(stride * H, 0);
    std::mt19937 rng(52);
    // The remainder keeps samples in 0..32767. Only the four set by hand below have the top bit
    // set and depend on the unsigned reading.
    for (auto& s : rgb)
        s = static_cast<short>(rng() % 32768);
    rgb[0] = rgb[1] = rgb[2] = static_cast<short>(-32768);  // host 32768: full white
    rgb[3] = -7;                                             // 65529 as an unsigned sample
    // Four columns of the frame into a set five wide and one row higher: the
    // last column and row repeat their neighbours.
    PlaneSet3<short> yuv(W, H + 1);
    kp::rgbToYCbCr_16s_C3P3(rgb.data(), stride, W - 1, H, yuv);
    for (int y = 0; y < H + 1; ++y)
        for (int x = 0; x < W; ++x) {
            // Column 4 falls back to column 3 and row 3 to row 2, the last ones inside the 4 x 3
            // frame that was passed.
            const short* p = rgb.data() + std::min(y, H - 1) * stride + 3 * std::min(x, W - 2);
            float c[3];
            // The cast to unsigned must come before the limit: -7 becomes 65529 and then 32767,
            // whereas a signed comparison would keep -7 and turn a bright sample dark.
            for (int k = 0; k < 3; ++k)
                c[k] = std::min<float>(static_cast<unsigned short>(p[k]), 32767);
            const kp::Yuv32f ref = kp::rgbToYuv32f(c[0], c[1], c[2]);
            // The planes must equal the scalar float result after rounding to nearest. The lower
            // limit is -32768 because the chroma differences are signed.
            ASSERT_EQ(yuv.row(0, y)[x], nearestClamp(ref.y, -32768, 32767)) << x << "," << y;
            ASSERT_EQ(yuv.row(1, y)[x], nearestClamp(ref.u, -32768, 32767)) << x << "," << y;
            ASSERT_EQ(yuv.row(2, y)[x], nearestClamp(ref.v, -32768, 32767)) << x << "," << y;
        }
    // Full white stays white, never black.
    EXPECT_GT(yuv.plane[0][0], 32700);
    // Chroma is signed around zero here, without a mid-range offset, so a white pixel gives a
    // value near 0.
    EXPECT_NEAR(yuv.plane[1][0], 0, 2);

    // Back to RGB rows: clamped to 0..32767, within the matrices' precision.
    std::vector<short> back(3 * W * (H + 1), -1);
    kp::yCbCrToRGB_16s_P3C3(yuv, back.data(), W, H + 1, 1);
    // The buffer started at -1, so this check also shows that each sample was written.
    for (short s : back)
        ASSERT_GE(s, 0);
    EXPECT_NEAR(back[0], 32767, 40);
    EXPECT_NEAR(back[3], 32767, 40);
    EXPECT_NEAR(back[4], rgb[4], 40);
}

TEST(Fields, EveryOtherRowOutAndBack)
{
    constexpr int W = 4, H = 5;
    std::vector<u8> image = randomBytes(3 * W * H, 53);
    std::vector<u8> field(3 * W * 2, 0);
    // The field buffer has room for 5 / 2 = 2 rows, so field 0 delivers rows 0 and 2 and drops row
    // 4. Row 2 starts at byte 2 * 3 * W = 6 * W.
    kp::extractField_8u_C3(0, image.data(), W, H, field.data());
    EXPECT_TRUE(std::equal(field.begin(), field.begin() + 3 * W, image.begin()));
    EXPECT_TRUE(std::equal(field.begin() + 3 * W, field.end(), image.begin() + 6 * W));

    std::vector<short> img16(3 * W * H, 0), f16(3 * W * 2);
    // Values start at 1 so that an inserted sample can be told from the zeros of the image.
    for (std::size_t i = 0; i < f16.size(); ++i)
        f16[i] = static_cast<short>(i + 1);
    kp::insertField_16s_C3(1, img16.data(), W, H, f16.data());
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < 3 * W; ++i) {
            // Image row 1 takes field row 0 and image row 3 takes field row 1, both as y / 2. The
            // other rows must keep their zeros.
            const short expect = (y == 1 || y == 3) ? f16[(y / 2) * 3 * W + i] : 0;
            ASSERT_EQ(img16[y * 3 * W + i], expect) << y;
        }
    // The odd field of 16-bit rows (1 and 3 of 5), negative samples included;
    // the buffer holds height / 2 rows and nothing beyond.
    std::vector<short> rows16(3 * W * H), out16(3 * W * 2 + 1, 7);
    for (std::size_t i = 0; i < rows16.size(); ++i)
        rows16[i] = static_cast<short>(1000 * (int(i) % 7) - 3000);
    kp::extractField_16s_C3(1, rows16.data(), W, H, out16.data());
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 3 * W; ++i)
            ASSERT_EQ(out16[r * 3 * W + i], rows16[(2 * r + 1) * 3 * W + i]) << r << " " << i;
    // The source samples are multiples of 1000, so a 7 here cannot be a copied sample.
    EXPECT_EQ(out16.back(), 7);
    const std::vector<short> kept16 = out16;
    kp::extractField_16s_C3(-1, rows16.data(), W, H, out16.data());  // no such field
    EXPECT_EQ(out16, kept16);

    std::vector<u8> untouched = image;
    kp::insertField_8u_C3(2, image.data(), W, H, field.data());  // no such field
    EXPECT_EQ(image, untouched);
}

TEST(InPlace, KindsOfHostSamples)
{
    constexpr int W = 6, H = 3, rowBytes = 4 * W;
    kptest::GuardedBuffer px(rowBytes * H);
    const std::vector<u8> orig = randomBytes(px.size(), 54);
    std::copy(orig.begin(), orig.end(), px.data());
    // An unknown kind returns 0, while kind 2 is accepted with 1. Neither may change a byte, which
    // the comparison with the original confirms.
    EXPECT_EQ(kp::argbToYCbCrInPlace(3, px.data(), rowBytes, W, H), 0);
    EXPECT_EQ(kp::argbToYCbCrInPlace(2, px.data(), rowBytes, W, H), 1);
    EXPECT_TRUE(std::equal(orig.begin(), orig.end(), px.data()));

    ASSERT_EQ(kp::argbToYCbCrInPlace(0, px.data(), rowBytes, W, H), 1);
    for (int i = 0; i < W * H; ++i) {
        u8 ref[3];
        zvp::rgbToYCbCrPixel_8u(orig[4 * i + 1], orig[4 * i + 2], orig[4 * i + 3], ref[0], ref[1], ref[2]);
        // Byte 0 of each pixel is not a colour sample and must survive the conversion. The colours
        // are taken from bytes 1 to 3 and written back there.
        ASSERT_EQ(px.data()[4 * i], orig[4 * i]);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(px.data()[4 * i + 1 + k], ref[k]);
    }
    ASSERT_EQ(kp::yCbCrToARGBInPlace(0, px.data(), rowBytes, W, H), 1);
    for (int i = 0; i < W * H; ++i)
        for (int k = 1; k < 4; ++k)
            ASSERT_LE(std::abs(px.data()[4 * i + k] - orig[4 * i + k]), 3);

    // Two pixels of four 16-bit samples: the row step passed below is in bytes, 2 * 4 * 2 = 16. A
    // black pixel gets a luma above zero, and its first sample keeps the 5.
    std::vector<unsigned short> p16(4 * 2, 0);
    p16[0] = 5;
    ASSERT_EQ(kp::argbToYCbCrInPlace(1, p16.data(), 16, 2, 1), 1);
    EXPECT_EQ(p16[0], 5);
    EXPECT_EQ(p16[1], 2056);

    ASSERT_EQ(kp::swapRB_8u_C4IR(px.data(), rowBytes, W, H), 1);
    ASSERT_EQ(kp::swapRB_8u_C4IR(px.data(), rowBytes, W, H), 1);
    // Samples 0 and 2 trade places, so {1, 2, 3, 4} starts with 3 and has 1 in third place.
    u8 one[4] = {1, 2, 3, 4};
    kp::swapRB_8u_C4IR(one, 4, 1, 1);
    EXPECT_EQ(one[0], 3);
    EXPECT_EQ(one[2], 1);
}

TEST(InPlace, AnalogueYuvAndChromaScaling)
{
    constexpr int W = 7, H = 2, rowBytes = 3 * W + 3;
    std::vector<u8> px = randomBytes(rowBytes * H, 55);
    const std::vector<u8> orig = px;
    ASSERT_EQ(kp::rgbToYUV_8u_C3IR(px.data(), rowBytes, W, H), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const u8* o = orig.data() + y * rowBytes + 3 * x;
            // These weights add up to 1, so luma spans the full 0..255. Chroma is centred on 128
            // and can overshoot: pure red has Y = 76.2 and 0.877 * 178.8 + 128 = 284.8, which
            // clips to 255.
            const double Y = 0.299 * o[0] + 0.587 * o[1] + 0.114 * o[2];
            const u8* p = px.data() + y * rowBytes + 3 * x;
            EXPECT_NEAR(p[0], Y, 0.51);
            EXPECT_NEAR(p[1], std::clamp(0.492 * (o[2] - Y) + 128, 0.0, 255.0), 0.51);
            EXPECT_NEAR(p[2], std::clamp(0.877 * (o[0] - Y) + 128, 0.0, 255.0), 0.51);
        }
    EXPECT_EQ(px[rowBytes - 1], orig[rowBytes - 1]);  // row padding untouched

    std::vector<u8> c = {10, 100, 200, 255, 0, 128};
    // The factor 0.5 gives the slope 16 for channel 1 and the offset 4096 * 0.5 = 2048 for both
    // channels; 1.25 gives only the slope 40 of channel 2. So 200 becomes 10048 / 32 = 314,
    // clipped to 255, and 128 becomes 224. Channel 0 is left as it is.
    ASSERT_EQ(kp::scaleChroma_8u_C3IR(c.data(), 6, 2, 1, 0.5f, 1.25f), 1);
    // channel 1: (v * 16 + 2048) / 32 = v / 2 + 64; channel 2: (v * 40 + 2048) / 32
    const int expect[6] = {10, 114, std::min(255, static_cast<int>(nearestClamp((200 * 40 + 2048) / 32.0, 0, 255))),
                           255, 64, static_cast<int>(nearestClamp((128 * 40 + 2048) / 32.0, 0, 255))};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c[i], expect[i]) << i;
    // Factors of 1 are not an identity: the offset 4096 / 32 moves both chroma channels up by 128.
    std::vector<u8> h = {0, 3, 5};
    kp::scaleChroma_8u_C3IR(h.data(), 3, 1, 1, 1.0f, 1.0f);  // (3*32 + 4096)/32 = 131; 5 -> 133
    EXPECT_EQ(h[1], 131);
    EXPECT_EQ(h[2], 133);
}

// Chroma factors no caller means: the 16-bit constants 32 a and 4096 a are
// saturated, so every larger magnitude scales as +-1024 does, and a factor
// that is not a number as 0.
TEST(InPlace, HostileChromaFactorsActAsTheirSaturatedConstants)
{
    constexpr int W = 16, H = 2, rowBytes = 3 * W + 2;
    const std::vector<u8> orig = randomBytes(rowBytes * H, 57);
    const float inf = std::numeric_limits<float>::infinity();
    // 1024 is the limit because 32 * 1024 = 32768 just exceeds a 16-bit constant, and 32 * -1024
    // is its lowest value. 1.5e9 fits a 32-bit integer itself but not once multiplied by 32, and
    // FLT_MAX becomes infinite. 1e-38 scales to practically nothing and must act as 0.
    const struct {
        float factor, sameAs;
    } cases[] = {{1.5e9f, 1024},  {-1.5e9f, -1024}, {1e10f, 1024},         {-1e10f, -1024},
                 {FLT_MAX, 1024}, {-FLT_MAX, -1024}, {std::nanf(""), 0.0f}, {inf, 1024},
                 {-inf, -1024},   {0.0f, 0.0f},      {1e-38f, 0.0f}};
    for (const auto& c : cases) {
        for (int which = 0; which < 2; ++which) {
            // One factor is extreme at a time. The other stays at 0.75, whose constants 24 and
            // 3072 are in range, so a mismatch points to the factor under test.
            const float a = which == 0 ? c.factor : 0.75f, b = which == 1 ? c.factor : 0.75f;
            const float refA = which == 0 ? c.sameAs : 0.75f, refB = which == 1 ? c.sameAs : 0.75f;
            std::vector<u8> px = orig, ref = orig;
            ASSERT_EQ(kp::scaleChroma_8u_C3IR(px.data(), rowBytes, W, H, a, b), 1);
            ASSERT_EQ(kp::scaleChroma_8u_C3IR(ref.data(), rowBytes, W, H, refA, refB), 1);
            // The vectors include the two padding bytes of each row, so a difference written there
            // would fail as well.
            EXPECT_EQ(px, ref) << c.factor << (which ? " as b" : " as a");
        }
    }
}

}  // namespace
