// Noise estimate of a frame window: median of two-column differences per
// YCbCr channel, on the window's middle frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "kplib/src/window_noise.h"
#include "platform/zvp_ycbcr.h"

namespace {

using Frame = std::vector<unsigned char>;

// Builds 4-byte pixels whose first three bytes scatter around 120, 130 and 140. The fourth byte
// and the row padding keep 0xEE, so an estimate that read them would move away from the reference.
// With the largest spread used here, 20, values stay within 100 to 160 and the cast to a byte
// loses nothing.
Frame noisyFrame(int w, int h, int stride, unsigned seed, int spread)
{
    Frame f(static_cast<std::size_t>(stride) * h, 0xEE);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-spread, spread);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) f[y * stride + 4 * x + c] = static_cast<unsigned char>(120 + 10 * c + d(rng));
    return f;
}

// The median taken the long way: every kept difference sorted, the one in the
// middle (index S / 2 of the S differences 1..254).
float referenceMedian(const Frame& f, int w, int h, int stride, int channel)
{
    auto value = [&](int x, int y) {
        const unsigned char* p = &f[y * stride + 4 * x];
        std::uint8_t ycc[3];
        zvp::rgbToYCbCrPixel_8u(p[0], p[1], p[2], ycc[0], ycc[1], ycc[2]);
        return static_cast<int>(ycc[channel]);
    };
    // Each axis is judged by itself: above 32 pixels the border of 8 is dropped on both sides,
    // otherwise the range starts at 0 and leaves out the last 4. For w = 80 that is 8..71, for w =
    // 24 it is 0..19, so the read at x + 2 stays inside the row.
    const int x0 = w > 32 ? 8 : 0, x1 = w > 32 ? w - 8 : w - 4;
    const int y0 = h > 32 ? 8 : 0, y1 = h > 32 ? h - 8 : h - 4;
    std::vector<int> kept;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int d = std::abs(value(x + 2, y) - value(x, y));
            if (d >= 1 && d <= 254) kept.push_back(d);
        }
    // 254 is the answer when no difference was kept, which is what a flat channel gives.
    if (kept.empty()) return 254.0f;
    // Index S / 2 is the upper middle for an even count: of four differences the third smallest is
    // taken, with no averaging of the two middle ones.
    std::nth_element(kept.begin(), kept.begin() + kept.size() / 2, kept.end());
    return static_cast<float>(kept[kept.size() / 2]);
}

TEST(WindowNoise, MatchesSortedMedianOnLargeAndSmallFrames)
{
    // The sizes fall on both sides of the 32 pixel limit. 33x32 takes the bordered range across
    // and the small-frame range down, so a mix-up of the axes would show.
    struct Case {
        int w, h, spread;
    } cases[] = {{80, 60, 6}, {97, 41, 20}, {24, 20, 6}, {33, 32, 3}};
    for (const Case& c : cases) {
        // Eight bytes of padding per row make a stride derived from the width alone fail.
        const int stride = 4 * c.w + 8;
        std::vector<Frame> frames;
        // Every frame gets its own seed, so the comparison with frames[4], the middle of eight, is
        // tied to that frame's pixels.
        for (int i = 0; i < 8; ++i) frames.push_back(noisyFrame(c.w, c.h, stride, 11 + i, c.spread));
        std::vector<const unsigned char*> ptrs;
        for (auto& f : frames) ptrs.push_back(f.data());
        float noise[3] = {0, 0, 0};
        ASSERT_EQ(kp::noiseEstYCbCr(ptrs.data(), 8, stride, c.w, c.h, noise), 1);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(noise[ch], referenceMedian(frames[4], c.w, c.h, stride, ch))
                << c.w << "x" << c.h << " channel " << ch;
    }
}

TEST(WindowNoise, ReadsTheMiddleFrameOnly)
{
    const int w = 48, h = 40, stride = 4 * w;
    const Frame flat(static_cast<std::size_t>(stride) * h, 90);
    const Frame noisy = noisyFrame(w, h, stride, 5, 12);
    // An odd and an even count: the middle is index 3 of 7 and index 4 of 8.
    for (int count : {7, 8}) {
        std::vector<const unsigned char*> ptrs(count, flat.data());
        ptrs[count / 2] = noisy.data();
        float noise[3];
        ASSERT_EQ(kp::noiseEstYCbCr(ptrs.data(), count, stride, w, h, noise), 1);
        EXPECT_EQ(noise[0], referenceMedian(noisy, w, h, stride, 0)) << count;
        // The flat frames around the noisy one would give 254, so a smaller value confirms which
        // frame was read.
        EXPECT_LT(noise[0], 254.0f);
    }
}

TEST(WindowNoise, FlatFrameGivesNoEstimateAndZeroDifferencesAreLeftOut)
{
    const int w = 64, h = 48, stride = 4 * w;
    Frame flat(static_cast<std::size_t>(stride) * h, 77);
    const unsigned char* ptrs[1] = {flat.data()};
    float noise[3] = {0, 0, 0};
    ASSERT_EQ(kp::noiseEstYCbCr(ptrs, 1, stride, w, h, noise), 1);
    for (float v : noise) EXPECT_EQ(v, 254.0f);

    // Grey steps on every third row only: most differences are 0, and if
    // they were counted the median would be 0 instead of the step.
    Frame f(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // On every third row the columns run 100, 100, 104, 104 and so on, so two pixels two
            // columns apart always differ by one step there. On the other rows they are equal.
            const int v = (y % 3 == 0 && (x / 2) % 2) ? 104 : 100;
            for (int c = 0; c < 3; ++c) f[y * stride + 4 * x + c] = static_cast<unsigned char>(v);
        }
    // The step is taken from the converter itself, since a grey step of 4 in RGB need not be a
    // step of 4 in the first YCbCr channel.
    std::uint8_t lo[3], hi[3];
    zvp::rgbToYCbCrPixel_8u(100, 100, 100, lo[0], lo[1], lo[2]);
    zvp::rgbToYCbCrPixel_8u(104, 104, 104, hi[0], hi[1], hi[2]);
    ptrs[0] = f.data();
    ASSERT_EQ(kp::noiseEstYCbCr(ptrs, 1, stride, w, h, noise), 1);
    EXPECT_EQ(noise[0], static_cast<float>(hi[0] - lo[0]));
    EXPECT_EQ(noise[1], 254.0f);  // grey: chroma never moves
    EXPECT_EQ(noise[2], 254.0f);
}

TEST(WindowNoise, NoFrameOrNoPixelsIsRefusedWithTheNoiseUntouched)
{
    const int w = 48, h = 40, stride = 4 * w;
    const Frame noisy = noisyFrame(w, h, stride, 5, 12);
    const std::vector<const unsigned char*> ptrs(8, noisy.data());
    struct Case {
        int count, width, height;
    };
    // Each case breaks the frame count, the width or the height, and the last one both sizes at
    // once, where the product of the two would be positive again.
    const Case cases[] = {{0, w, h}, {INT_MIN, w, h}, {8, 0, h}, {8, -1, h}, {8, w, INT_MIN}, {8, -1, -1}};
    for (const Case& c : cases) {
        // -7 lies outside the 1 to 254 that an estimate can give, so any write to the array is
        // noticed.
        float noise[3] = {-7, -7, -7};
        EXPECT_EQ(kp::noiseEstYCbCr(ptrs.data(), c.count, stride, c.width, c.height, noise), 0)
            << c.count << " frames of " << c.width << "x" << c.height;
        for (float v : noise) EXPECT_EQ(v, -7.0f);
    }
}

}  // namespace
