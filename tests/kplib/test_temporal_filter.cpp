// Temporal N-frame filter: refusals, the copy threshold, denoising of a
// still noisy window, and the caller's frames left as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kplib/src/plane_utils.h"
#include "kplib/src/temporal_filter.h"

namespace {

using kp::PlaneSet3;
using u8 = std::uint8_t;

// Luma of the clean scene, a smooth wave pattern. It spans at most 120 - 65 = 55 to 120 + 65 =
// 185, so noise of sigma 6 almost never reaches the clamp in noisyWindow and stays centred on the
// picture.
double picture(int x, int y) { return 120 + 40 * std::sin(0.23 * x + 0.07 * y) + 25 * std::cos(0.19 * y - 0.11 * x); }

// Every frame holds the same picture, with fresh noise for each sample, so averaging across frames
// can only remove noise. The fixed seed keeps the thresholds below repeatable.
template <class T>
std::vector<PlaneSet3<T>> noisyWindow(int count, int w, int h, double scale, double sigma, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, sigma);
    std::vector<PlaneSet3<T>> frames;
    for (int f = 0; f < count; ++f) {
        PlaneSet3<T> s(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Planes 1 and 2 are flat at 128 before noise; lumaError reads plane 0 alone.
                    const double clean = k ? 128 : picture(x, y);
                    s.row(k, y)[x] = T(std::clamp(std::lround(scale * (clean + noise(rng))), 0L, long(255 * scale)));
                }
        frames.push_back(std::move(s));
    }
    return frames;
}

// Mean absolute distance from the clean picture. Dividing by scale brings 8-bit and 16-bit sets to
// the same units. The margin of 10 leaves out the border, so both sides must exceed 20 or n stays
// 0.
template <class T>
double lumaError(const PlaneSet3<T>& s, double scale)
{
    double sum = 0;
    int n = 0;
    for (int y = 10; y < s.height - 10; ++y)
        for (int x = 10; x < s.width - 10; ++x, ++n)
            sum += std::abs(s.row(0, y)[x] / scale - picture(x, y));
    return sum / n;
}

TEST(TemporalFilter, DenoisesAStillWindowAndKeepsTheFrames)
{
    auto frames = noisyWindow<u8>(7, 64, 56, 1.0, 6.0, 2);
    const u8 before = frames[0].row(0, 20)[20];
    PlaneSet3<u8> out;
    ASSERT_EQ(kp::sr_filt_NFrameYCbCr(frames.data(), 3, out, 4, 0, 12.0f, 1.0f), 1);
    EXPECT_LT(lumaError(out, 1.0), 0.7 * lumaError(frames[3], 1.0));
    EXPECT_EQ(frames[0].row(0, 20)[20], before) << "the caller's frames are not replaced by detail";
    EXPECT_EQ(out.row(0, 2)[30], frames[3].row(0, 2)[30]) << "the border holds the picture";

    // At scale 100 the largest sample is 25500, which fits a short. Five frames with radius 2 put
    // the centre at index 2.
    auto frames16 = noisyWindow<short>(5, 64, 56, 100.0, 6.0, 3);
    PlaneSet3<short> out16;
    ASSERT_EQ(kp::sr_filt_NFrameYCbCr_16s(frames16.data(), 2, out16, 3, 0, 12.0f * 128, 1.0f), 1);
    EXPECT_LT(lumaError(out16, 100.0), 0.75 * lumaError(frames16[2], 100.0));
}

TEST(TemporalFilter, RefusalsAndCopies)
{
    auto frames = noisyWindow<u8>(9, 40, 30, 1.0, 3.0, 4);
    PlaneSet3<u8> out;
    auto sameAsCentre = [&](int c) {
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    if (out.row(k, y)[x] != frames[c].row(k, y)[x])
                        return false;
        return true;
    };
    EXPECT_EQ(kp::sr_filt_NFrameYCbCr(frames.data(), 4, out, 4, 0, 12.0f, 1.0f), 0) << "nine frames";
    EXPECT_TRUE(sameAsCentre(4));
    EXPECT_EQ(kp::sr_filt_NFrameYCbCr(frames.data(), 1, out, 13, 0, 12.0f, 1.0f), 0) << "13 slots";
    // The return value is 1 here as it is for a filtered window, so only the exact comparison with
    // frame 1 shows that the centre was copied.
    EXPECT_EQ(kp::sr_filt_NFrameYCbCr(frames.data(), 1, out, 2, 0, 0.5f, 1.0f), 1) << "below the strength switch";
    EXPECT_TRUE(sameAsCentre(1));
    EXPECT_EQ(kp::sr_filt_NFrameYCbCr(frames.data(), 1, out, 2, 0, std::nanf(""), 1.0f), 1) << "strength not a number";
    EXPECT_TRUE(sameAsCentre(1));
    // One frame: no candidate; the region is the centre rebuilt from its
    // detail and smooth parts, equal up to rounding.
    ASSERT_EQ(kp::sr_filt_NFrameYCbCr(frames.data() + 2, 0, out, 2, 1, 300.0f, 1.0f), 1);
    // With radius 0, frame 2 is its own centre. The loops stay 8 pixels inside the 40 x 30 frame,
    // so the border is not held to this rule.
    for (int y = 8; y < 22; ++y)
        for (int x = 8; x < 32; ++x) {
            ASSERT_NEAR(out.row(0, y)[x], frames[2].row(0, y)[x], 1) << x << "," << y;
            ASSERT_EQ(out.row(2, y)[x], 51) << "confidence 0.2 * 255: empty slots weigh nothing at strength 300";
        }
}

}  // namespace
