// Noise-normalising tables and the four colour conversions through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "zvutils/NoiseNormalize.h"
#include "zvutils/support/plane_triple.h"

namespace {

// Last index of the lookup tables and also the largest value they hold, so a table entry fits in a
// short and can itself index the other table.
constexpr int kTop = 32767;

// Straightforward sequential forward table from the noise model: the scale
// grows by 1 / c(x) per level, normalised to end at 32767.
std::vector<int> referenceForward(float low, float mid, float high, float clip)
{
    // Noise deviation at intensity x, linear in sqrt(x) on two pieces that meet at x = 0.5: low at
    // 0, mid at 0.5 and high at 1. The constants are sqrt(0.5) and 1 - sqrt(0.5). With low 0.012
    // and mid 0.02, x = 0.25 gives 0.012 + 0.5 * 0.0113 = 0.0177.
    auto model = [&](float x) {
        const float aLow = static_cast<float>((double(mid) - low) / 0.7071067811865476);
        const float aHigh = static_cast<float>((double(high) - mid) / 0.2928932188134524);
        const double r = std::sqrt(double(x));
        float s = x < 0.5f ? float(low + r * aLow) : float(mid + (r - 0.7071067811865476) * aHigh);
        // Keeps ks above zero for a positive clip, since it is a divisor below and a low level of
        // 0 would otherwise reach it.
        s = std::max(s, 1e-11f);
        // Closer to black than clip deviations, s becomes sqrt(x * ks). For low 0.012, mid 0.02,
        // clip 2 and x = 0.01, s is 0.0131 and ks 0.0263, so s changes to about 0.0162.
        float ks = clip * s;
        if (x / ks < 1)
            s = ks * float(std::sqrt(double(x / ks)));
        // ks is taken again from the s just adjusted, so the order of the two end corrections
        // matters.
        ks = clip * s;
        if ((1 - x) / ks < 1)
            s = ks * float(std::sqrt(double((1 - x) / ks)));
        // Bounds the weight 1 / s of a level to between 10 and 100, so no level can take an
        // extreme share of the table.
        return std::clamp(s, 0.01f, 0.1f);
    };
    // The first pass only finds the sum of the weights; the second needs it to scale its steps so
    // that they add up to 32767.
    double total = 0;
    for (int j = 1; j <= kTop; ++j)
        total += 1.0 / model(float(j) / 32767.0f);
    std::vector<int> f(kTop + 1);
    double w = 0;
    for (int j = 1; j <= kTop; ++j) {
        // The running sum stays in double and is truncated only when stored, so truncation errors
        // do not pile up. The min stops rounding in the long sum from passing 32767.
        w = std::min(32767.0, w + (32767.0 / total) / model(float(j) / 32767.0f));
        f[j] = int(w);
    }
    // Level 0 is extended in a straight line from the next two entries and held at 0 or above:
    // entries 5 and 9 would give 1.
    f[0] = std::max(0, 2 * f[1] - f[2]);
    // Set outright, because a sum that ends a hair below 32767 would truncate to 32766.
    f[kTop] = kTop;
    return f;
}

TEST(NoiseNormalizeSetup, ForwardTableFollowsTheNoiseModel)
{
    const struct {
        // The cases cover rising levels, a low level of 0 and falling levels.
        float low, mid, high, clip;
    } cases[] = {{0.012f, 0.02f, 0.03f, 2.0f}, {0.0f, 0.05f, 0.2f, 3.0f}, {0.03f, 0.02f, 0.005f, 1.0f}};
    for (const auto& c : cases) {
        CNoiseNormalize nn;
        const float level = nn.setup(c.low, c.mid, c.high, c.clip);
        const std::vector<int> ref = referenceForward(c.low, c.mid, c.high, c.clip);
        int mismatches = 0;
        for (int i = 0; i <= kTop; ++i) {
            // One unit of slack: a tiny difference in the sum can move a value across an integer,
            // and truncation turns that into a whole step.
            ASSERT_NEAR(nn.forwardLut[i], ref[i], 1) << i;
            mismatches += nn.forwardLut[i] != ref[i];
            if (i > 0) {
                ASSERT_GE(nn.forwardLut[i], nn.forwardLut[i - 1]) << i;
            }
        }
        // Only the order of the long sum may differ from the reference.
        EXPECT_LT(mismatches, 20);
        // The returned level is the mid noise times the slope of the forward table around half
        // intensity. The indices are 0.4 and 0.6 of 32767 cut to integers, and 6553.4 is the exact
        // distance between those two positions.
        EXPECT_FLOAT_EQ(level, float(nn.forwardLut[19660] - nn.forwardLut[13106]) * nn.noiseMid / 6553.4f);
        EXPECT_EQ(nn.inverseLut[0], 0);
        EXPECT_EQ(nn.inverseLut[kTop], kTop);
    }
}

TEST(NoiseNormalizeSetup, InverseUndoesForward)
{
    CNoiseNormalize nn;
    nn.setup(0.01f, 0.03f, 0.08f, 2.0f);
    for (int v = 1; v < kTop; ++v) {
        ASSERT_GE(nn.inverseLut[v], nn.inverseLut[v - 1]) << v;
        // The interpolated inverse position of v, rounded half up.
        const int d = int(std::upper_bound(nn.forwardLut.begin(), nn.forwardLut.end(), short(v)) -
                          nn.forwardLut.begin());
        const double f0 = nn.forwardLut[d - 1], f1 = nn.forwardLut[d];
        const double pos = (d - 1) + (v - f0) / (f1 - f0);
        ASSERT_NEAR(nn.inverseLut[v], std::floor(pos + 0.5), 1) << v;
    }
    // Where the forward table is steep (dark levels here), the round trip is exact.
    for (int j = 10; j < 3000; ++j)
        ASSERT_EQ(nn.inverseLut[nn.forwardLut[j]], j) << j;
}

TEST(NoiseNormalizeSetup, MappedNoiseHasOneDeviationAtEveryIntensity)
{
    // Away from the clipping ends and inside the [0.01, 0.1] limits the model
    // is the plain curve through the three levels.
    const float low = 0.012f, mid = 0.02f, high = 0.03f;
    CNoiseNormalize nn;
    const float level = nn.setup(low, mid, high, 2.0f);
    // Works on the 0 to 1 intensity scale, so the result is multiplied by kTop before it is used
    // as noise on table indices. Both pieces give mid at x = 0.5.
    auto sigmaAt = [&](double x) {
        const double r = std::sqrt(x);
        return x < 0.5 ? low + r * (mid - low) / 0.7071067811865476
                       : mid + (r - 0.7071067811865476) * (high - mid) / 0.2928932188134524;
    };
    std::mt19937 rng(7);
    for (double x : {0.2, 0.5, 0.8}) {
        std::normal_distribution<double> noise(0.0, sigmaAt(x) * kTop);
        double sum = 0, sum2 = 0;
        const int n = 40000;
        for (int i = 0; i < n; ++i) {
            // The clamp keeps the index inside the table. It hardly affects the statistics: even
            // at x = 0.8 the deviation is about 0.026, which leaves more than seven deviations to
            // the top.
            const int v = std::clamp(int(std::lround(x * kTop + noise(rng))), 0, kTop);
            const double m = nn.forwardLut[v];
            sum += m;
            sum2 += m * m;
        }
        // Deviation as the root of the mean square minus the squared mean, in table units;
        // dividing by kTop brings it to the scale of the level that setup returned.
        const double sd = std::sqrt(sum2 / n - (sum / n) * (sum / n));
        // With 40000 samples the estimate itself scatters by roughly 0.35 percent, so 5 percent
        // leaves room for the curvature of the table across the noise.
        EXPECT_NEAR(sd / kTop, level, 0.05 * level) << "intensity " << x;
    }
}

TEST(NoiseNormalizeSetup, TinyOrNegativeLevels)
{
    CNoiseNormalize nn;
    // Loads tables that are not the identity first, so the checks below prove that the second call
    // rewrites them.
    nn.setup(0.02f, 0.03f, 0.04f, 2.0f);
    EXPECT_EQ(nn.setup(-0.5f, 5e-7f, -1.0f, 2.0f), 5e-7f);  // identity below 1e-6
    for (int i = 0; i <= kTop; i += 97) {
        ASSERT_EQ(nn.forwardLut[i], i);
        ASSERT_EQ(nn.inverseLut[i], i);
    }
    EXPECT_EQ(nn.noiseLow, 0.0f);

    CNoiseNormalize a, b;
    // A negative low level counts as 0, so both objects must end up with the same level and the
    // same tables.
    EXPECT_EQ(a.setup(-0.01f, 0.02f, 0.03f, 2.0f), b.setup(0.0f, 0.02f, 0.03f, 2.0f));
    EXPECT_EQ(a.forwardLut, b.forwardLut);
    EXPECT_EQ(a.inverseLut, b.inverseLut);
}

using Planes = PlaneTriple<short>;

// Repeatable interleaved 8-bit image without row padding, hence the stride of 3 * w at the
// callers. Sample 7 is (259 + 1) % 256 = 4.
std::vector<unsigned char> rampImage8(int w, int h)
{
    std::vector<unsigned char> rgb(3 * w * h);
    for (int i = 0; i < int(rgb.size()); ++i)
        rgb[i] = static_cast<unsigned char>((i * 37 + i / 7) % 256);
    return rgb;
}

TEST(NoiseNormalizeConvert, GDbDrIdentityRoundTripIsExact)
{
    // Used without setup, the tables map each level to itself, so the plane values can be
    // predicted directly from the bytes.
    CNoiseNormalize identity;
    const int w = 13, h = 9;
    const std::vector<unsigned char> rgb = rampImage8(w, h);
    Planes p(w, h, -1, 4);
    EXPECT_EQ(zvPSRGBToGDbDr(false, rgb.data(), 3 * w, w, h, p.get(), &identity), 1);
    // The planes hold green, blue minus green and red minus green, each times 128. The first pixel
    // is 0, 37, 74, so they start with 4736, 4736 and -4736. Even a difference of 255 gives only
    // 32640, which fits in a short.
    EXPECT_EQ(p.at(0, 0, 0), rgb[1] * 128);
    EXPECT_EQ(p.at(1, 0, 0), (rgb[2] - rgb[1]) * 128);
    EXPECT_EQ(p.at(2, 0, 0), (rgb[0] - rgb[1]) * 128);
    std::vector<unsigned char> back(rgb.size(), 7);
    EXPECT_EQ(zvGDbDrToPSRGB(p.get(), false, back.data(), 3 * w, w, h, 1.0f, &identity), 1);
    EXPECT_EQ(back, rgb);
}

TEST(NoiseNormalizeConvert, PlacementAndMarginReplication)
{
    CNoiseNormalize identity;
    // plane size, image size; the image is centred (odd pixel right/bottom) or cut.
    const struct {
        int pw, ph, w, h;
    } cases[] = {{5, 4, 2, 1}, {6, 6, 6, 6}, {4, 3, 7, 5}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> rgb = rampImage8(c.w, c.h);
        Planes p(c.pw, c.ph, -1);
        zvPSRGBToGDbDr(false, rgb.data(), 3 * c.w, c.w, c.h, p.get(), &identity);
        // A larger image is cut to the plane size with offset 0, so its top left part is kept. For
        // 2 x 1 in 5 x 4 both offsets are 1, which leaves two columns on the right and two rows
        // below.
        const int pw = std::min(c.w, c.pw), ph = std::min(c.h, c.ph);
        const int offX = (c.pw - pw) / 2, offY = (c.ph - ph) / 2;
        for (int y = 0; y < c.ph; ++y)
            for (int x = 0; x < c.pw; ++x) {
                // Clamping the image coordinates repeats the nearest edge pixel in the margins: in
                // the 5 x 4 case column 4 becomes 4 - 1 = 3 and is held at 1.
                const int ix = std::clamp(x - offX, 0, pw - 1), iy = std::clamp(y - offY, 0, ph - 1);
                ASSERT_EQ(p.at(0, x, y), rgb[3 * (iy * c.w + ix) + 1] * 128) << x << "," << y;
            }
    }
}

TEST(NoiseNormalizeConvert, SixteenBitFullScaleIndexesTheLastEntry)
{
    CNoiseNormalize nn;
    nn.setup(0.01f, 0.02f, 0.05f, 2.0f);
    nn.forwardLut[kTop] = 30000;  // distinct from every neighbour
    const CNoiseNormalize* set[3] = {&nn, &nn, &nn};
    // Three grey pixels: the last valid index and two values beyond it. Read as short the latter
    // are -32768 and -1, so they must be taken as unsigned and limited to 32767 before they index
    // a table.
    const std::uint16_t host[9] = {32767, 32767, 32767, 32768, 32768, 32768, 65535, 65535, 65535};
    for (int route = 0; route < 2; ++route) {
        Planes p(3, 1, -1);
        if (route == 0)
            zvRGBToYUV(reinterpret_cast<const short*>(host), 18, 3, 1, p.get(), set);
        else
            zvPSRGBToGDbDr(true, host, 18, 3, 1, p.get(), &nn);
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(p.at(c, x, 0), p.at(c, 0, 0)) << "route " << route << " pixel " << x;
        // The luma route adds three weighted floats and truncates, which can end one below 30000.
        EXPECT_NEAR(p.at(0, 0, 0), 30000, 1);
    }
}

TEST(NoiseNormalizeConvert, YuvMatchesScalarFormulaAndRoundTrips)
{
    // Each channel gets its own table, so a mix-up of red, green and blue would show in the
    // planes.
    CNoiseNormalize r, g, b;
    r.setup(0.01f, 0.02f, 0.04f, 2.0f);
    g.setup(0.008f, 0.015f, 0.03f, 2.0f);
    b.setup(0.02f, 0.03f, 0.05f, 2.0f);
    const CNoiseNormalize* set[3] = {&r, &g, &b};
    const int w = 16, h = 8;
    const std::vector<unsigned char> rgb = rampImage8(w, h);
    Planes p(w, h, -1);
    zvRGBToYUV(rgb.data(), 3 * w, w, h, p.get(), set);
    for (int i = 0; i < w * h; ++i) {
        // Shifting by 7 turns an 8-bit sample into a table index; 255 becomes 32640.
        const float R = r.forwardLut[rgb[3 * i] << 7], G = g.forwardLut[rgb[3 * i + 1] << 7],
                    B = b.forwardLut[rgb[3 * i + 2] << 7];
        const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
        // The casts truncate toward zero. For R, G, B of 1000, 2000, 3000 the luma is 1815, the
        // second plane gets 583.02 cut to 583 and the third -714.755 cut to -714.
        ASSERT_EQ(p.at(0, i % w, i / w), short(Y));
        ASSERT_EQ(p.at(1, i % w, i / w), short((B - Y) * 0.492f));
        ASSERT_EQ(p.at(2, i % w, i / w), short((R - Y) * 0.877f));
    }
    std::vector<unsigned char> back(rgb.size());
    zvYUVToRGB(p.get(), back.data(), 3 * w, w, h, set);
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_NEAR(back[i], rgb[i], 1) << i;

    // 16-bit: values come back within the slope of the inverse table.
    std::vector<std::uint16_t> host(3 * w * h), back16(3 * w * h);
    // Adding 37 puts bits below the 8-bit step to use, and the largest sample, 255 * 128 + 37 =
    // 32677, still lies inside the table.
    for (size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<std::uint16_t>(rgb[i] * 128 + 37);
    zvRGBToYUV(reinterpret_cast<const short*>(host.data()), 6 * w, w, h, p.get(), set);
    zvYUVToRGB(p.get(), reinterpret_cast<short*>(back16.data()), 6 * w, w, h, set);
    for (size_t i = 0; i < host.size(); ++i)
        ASSERT_NEAR(back16[i], host[i], 40) << i;
}

TEST(NoiseNormalizeConvert, MaskBlendKeepsOrReplaces)
{
    CNoiseNormalize nn;
    nn.setup(0.01f, 0.02f, 0.04f, 2.0f);
    // 2 x 1 image centred at (1, 1) in 4 x 3 planes; the mask keeps pixel 0 only.
    const unsigned char original[6] = {200, 30, 90, 10, 250, 128};
    const unsigned char processed[6] = {120, 60, 70, 40, 200, 140};
    Planes p(4, 3, -1);
    zvPSRGBToGDbDr(false, processed, 6, 2, 1, p.get(), &nn);
    GIMG<unsigned char> mask(4, 3);
    for (int y = 0; y < 3; ++y)
        std::fill(mask.row(y), mask.row(y) + 4, 0);
    // The mask is addressed in plane coordinates, so image pixel 0 is found at (1, 1) and not at
    // (0, 0).
    mask.row(1)[1] = 255;

    unsigned char plain[6];
    zvGDbDrToPSRGB(p.get(), false, plain, 6, 2, 1, 0.3f, &nn);
    unsigned char blended[6];
    // The output buffer is also an input when a mask is given: it must hold the original, since
    // that is what masked pixels keep.
    std::copy(original, original + 6, blended);
    zvGDbDrToPSRGB(p.get(), false, blended, 6, 2, 1, 1.0f, &nn, &mask);
    // Pixel 0 has mask 255 and stays the original; pixel 1 has mask 0 and matches the unmasked
    // conversion, although that one was called with a different colourKeep.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(blended[i], original[i]);
        EXPECT_EQ(blended[3 + i], plain[3 + i]);
        EXPECT_NEAR(plain[3 + i], processed[3 + i], 1);
    }

    // One column narrower than the planes: a mask of another size is refused with an exception.
    GIMG<unsigned char> small(3, 3);
    EXPECT_THROW(zvGDbDrToPSRGB(p.get(), false, blended, 6, 2, 1, 1.0f, &nn, &small), std::invalid_argument);
}

// colourKeep scales only the colour differences: green follows the mask
// alone whatever its value, a finite one leaves unmasked pixels at the plain
// conversion, and results that are not numbers (inf * 0) come out as 0.
TEST(NoiseNormalizeConvert, ColourKeepOfAnyValueGivesSamplesInRange)
{
    CNoiseNormalize nn;
    nn.setup(0.01f, 0.02f, 0.04f, 2.0f);
    // 3 x 1 image in 3 x 1 planes; mask 0, 128, 255; the middle pixel grey
    // in both images, so its colour differences are 0.
    const unsigned char original[9] = {200, 30, 90, 77, 77, 77, 10, 250, 128};
    const unsigned char processed[9] = {120, 60, 70, 77, 77, 77, 40, 200, 140};
    Planes p(3, 1, -1);
    zvPSRGBToGDbDr(false, processed, 9, 3, 1, p.get(), &nn);
    GIMG<unsigned char> mask(3, 1);
    mask.row(0)[0] = 0, mask.row(0)[1] = 128, mask.row(0)[2] = 255;
    unsigned char plain[9];
    zvGDbDrToPSRGB(p.get(), false, plain, 9, 3, 1, 0.3f, &nn);
    std::uint16_t original16[9], plain16[9];
    for (int i = 0; i < 9; ++i)
        original16[i] = static_cast<std::uint16_t>(original[i] * 128);
    // Reference for 16-bit output, made without a mask from the same planes as the 8-bit one.
    zvGDbDrToPSRGB(p.get(), true, plain16, 18, 3, 1, 0.3f, &nn);

    const float inf = std::numeric_limits<float>::infinity(), big = std::numeric_limits<float>::max();
    for (float keep : {1.5e9f, -1.5e9f, 1e10f, -1e10f, big, -big, std::nanf(""), inf, -inf, 0.0f, 1e-38f}) {
        unsigned char out[9];
        // Reloaded for each value, because the call before has overwritten the buffer it blends
        // with.
        std::copy(original, original + 9, out);
        EXPECT_EQ(zvGDbDrToPSRGB(p.get(), false, out, 9, 3, 1, keep, &nn, &mask), 1);
        std::uint16_t out16[9];
        std::copy(original16, original16 + 9, out16);
        EXPECT_EQ(zvGDbDrToPSRGB(p.get(), true, out16, 18, 3, 1, keep, &nn, &mask), 1);
        // Only the 16-bit samples need this check, as an unsigned char cannot leave its range.
        for (int i = 0; i < 9; ++i)
            EXPECT_LE(out16[i], 32767) << keep << " sample " << i;
        // Samples 1 and 7 are the greens of the first and last pixel, with mask 0 and 255: one
        // must be the plain conversion and the other the original, even for infinite or NaN
        // factors.
        EXPECT_EQ(out[1], plain[1]) << keep;
        EXPECT_EQ(out[7], original[7]) << keep;
        EXPECT_EQ(out16[1], plain16[1]) << keep;
        EXPECT_EQ(out16[7], original16[7]) << keep;
        if (std::isfinite(keep)) {
            // Red and blue of the pixel with mask 0: a finite factor times 0 is 0, so nothing of
            // the original colour remains. Infinity and NaN give NaN there, which is why they are
            // left out.
            for (int i : {0, 2}) {
                EXPECT_EQ(out[i], plain[i]) << keep;
                EXPECT_EQ(out16[i], plain16[i]) << keep;
            }
        }
    }
}

// A host image of no pixels has nothing to place and nothing for the margins
// to repeat: the forward conversions refuse it with 0 and leave planes of some
// region as they were (they used to fill them from their own unwritten
// centre). Planes of no region have nothing to fill and take any host size.
TEST(NoiseNormalizeConvert, HostImagesOfNoPixelsLeaveThePlanesAlone)
{
    CNoiseNormalize nn;
    const CNoiseNormalize* set[3] = {&nn, &nn, &nn};
    // Twelve 16-bit words are enough for the largest host image below, 2 x 2 with rows of 12
    // bytes; the 8-bit routes use rows of 6 bytes in the same storage.
    const std::uint16_t host[12] = {};
    const auto convert = [&](int route, int w, int h, Planes& p) {
        switch (route) {
        case 0: return zvRGBToYUV(reinterpret_cast<const unsigned char*>(host), 6, w, h, p.get(), set);
        case 1: return zvRGBToYUV(reinterpret_cast<const short*>(host), 12, w, h, p.get(), set);
        case 2: return zvPSRGBToGDbDr(false, host, 6, w, h, p.get(), &nn);
        default: return zvPSRGBToGDbDr(true, host, 12, w, h, p.get(), &nn);
        }
    };
    const int sizes[][2] = {{0, 2}, {2, 0}, {0, 0}, {-1, 2}, {2, -1}, {INT_MIN, 2}, {2, INT_MIN}, {INT_MIN, INT_MIN}};
    for (int route = 0; route < 4; ++route) {
        for (const auto& size : sizes) {
            // The pattern set below gives each sample of a plane its own value, so a moved or
            // repeated sample would be noticed as well as an overwritten one.
            Planes p(5, 4, 0);
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 5; ++x)
                        p.at(c, x, y) = static_cast<short>(100 * c + 10 * y + x);
            EXPECT_EQ(convert(route, size[0], size[1], p), 0) << route << ": " << size[0] << " x " << size[1];
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 5; ++x)
                        ASSERT_EQ(p.at(c, x, y), 100 * c + 10 * y + x) << route << ": " << size[0] << " x " << size[1];
        }
        // With planes of no region the result is 1 for an empty host as well as for a 2 x 2 one,
        // so the refusal depends on the planes too.
        Planes none(0, 0, 0);
        EXPECT_EQ(convert(route, 0, 0, none), 1) << route;
        EXPECT_EQ(convert(route, 2, 2, none), 1) << route;
    }
}

}  // namespace
