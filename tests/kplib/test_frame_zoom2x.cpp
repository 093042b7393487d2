// The 16-bit 2x frame: luma zoomed in 16-bit units (strengths and edge
// scale), chroma by the temporal median and signed half-pixel means, the
// border repeat, and the callback's stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "kplib/src/frame_zoom2x.h"
#include "support/frame_fixtures.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Plane;

// A detailed picture at twice the frames' resolution (blurred noise, about
// 0..255): source i samples it at (2x + i, 2y), half a frame pixel further
// right per frame, so the neighbours carry the centre's missing phase.
double scene(int x, int y)
{
    constexpr int kW = 120, kH = 120, kPad = 8;
    static const std::vector<double> picture = kptest::blurredNoise(kW, kH, 11);
    return picture[std::size_t(y + kPad) * kW + x + kPad];
}

// Seven sources of W x H at positions 1000.., the frame (2W x 2H planes of
// 3) at the centre's position. Luma scene(2x + i, 2y) x scale; chroma random
// signed samples.
template <class T>
struct ZoomWindow {
    static constexpr int W = 48, H = 48;
    std::vector<std::unique_ptr<kp::CFrameP<T>>> sources;
    kp::FrameList list;
    kptest::FixedWindow window;
    kptest::StopAtCall progress{7};
    kp::ZoomSettings settings;
    kp::CFrame2XP<T> frame;

    struct Src : kp::CFrameP<T> {
        int computeFrame() override { return 0; }
    };

    explicit ZoomWindow(double scale)
    {
        window.count = 7;
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> chroma(std::is_same_v<T, short> ? -32768 : 0,
                                                  std::is_same_v<T, short> ? 32767 : 255);
        for (int i = 0; i < 7; ++i) {
            auto f = std::make_unique<Src>();
            f->planeCount = 3;
            for (auto& p : f->planes) p.alloc(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    f->planes[0].at(x, y) = T(std::lround(scale * scene(2 * x + i, 2 * y)));
                    f->planes[1].at(x, y) = T(chroma(rng));
                    f->planes[2].at(x, y) = T(chroma(rng));
                }
            f->position = 1000 + i;
            list.entries.push_back(f.get());
            sources.push_back(std::move(f));
        }
        frame.planeCount = 3;
        for (int k = 0; k < 3; ++k) {
            frame.planes[k].alloc(2 * W, 2 * H);
            for (int y = 0; y < 2 * H; ++y)
                for (int x = 0; x < 2 * W; ++x) frame.planes[k].at(x, y) = T(3);
        }
        frame.sources = &list;
        frame.window = &window;
        frame.settings = &settings;
        progress.attach(frame);
        frame.position = 1003;
        settings.strength = 6.0f;
        settings.centreStrength = 6.0f;
        settings.balance = 0.5f;
        settings.slots = 3;
    }
    T src(int i, int k, int x, int y) const { return sources[size_t(i)]->planes[k].at(x, y); }
};

// Mean absolute error of the half-pixel-right samples of a 2x luma against
// the scene, away from the frame's edges. The centre (source 3) samples the
// scene at (2x + 3, 2y), so 2x pixel (X, Y) shows scene (X + 3, Y).
template <class T>
double halfRightError(const Plane<T>& zoomed, double scale)
{
    double sum = 0;
    int n = 0;
    for (int y = 26; y < 2 * 48 - 26; y += 2)
        for (int x = 27; x < 2 * 48 - 26; x += 2, ++n) sum += std::abs(zoomed.at(x, y) / scale - scene(x + 3, y));
    return sum / n;
}

TEST(Zoom2XFrame16, LumaFusesInSixteenBitUnitsLikeTheEightBitFrame)
{
    // The same picture, 8-bit and x 128 in 16 bits: with the strengths
    // scaled to 16-bit costs both recover the missing phase from the
    // neighbours, and beat the frame computed from the centre alone.
    ZoomWindow<std::uint8_t> z8(1.0);
    ZoomWindow<short> z16(128.0);
    ASSERT_EQ(z8.frame.computeFrame(), 0);
    ASSERT_EQ(z16.frame.computeFrame(), 0);
    EXPECT_EQ(z16.progress.calls, 16) << "4 x 4 tiles, each asks once";
    const double e8 = halfRightError(z8.frame.planes[0], 1.0), e16 = halfRightError(z16.frame.planes[0], 128.0);
    EXPECT_NEAR(e16, e8, 0.25 * e8 + 0.2);

    ZoomWindow<short> alone(128.0);
    for (int i : {0, 1, 2, 4, 5, 6}) alone.sources[size_t(i)]->position = -1;  // spatial candidates only
    ASSERT_EQ(alone.frame.computeFrame(), 0);
    EXPECT_LT(e16, 0.5 * halfRightError(alone.frame.planes[0], 128.0));

    // The last row and column repeat their neighbours.
    const Plane<short>& y16 = z16.frame.planes[0];
    for (int k = 0; k < 96; ++k) {
        ASSERT_EQ(y16.at(k, 95), y16.at(k, 94));
        ASSERT_EQ(y16.at(95, k), y16.at(94, k));
    }
    // No chroma asked for: untouched.
    EXPECT_EQ(z16.frame.planes[1].at(10, 10), 3);
}

TEST(Zoom2XFrame16, EdgeEnhancementWorksInTheSixteenBitRange)
{
    // Enhancement scales by 1/32767 in and 32767 out: the picture (here up
    // to 25500) keeps its level and is sharpened by some 8-bit levels x 128,
    // neither collapsed nor blown up to the sample limits.
    ZoomWindow<short> plain(100.0), sharp(100.0);
    sharp.settings.edgeGain = 1.5f;
    ASSERT_EQ(plain.frame.computeFrame(), 0);
    ASSERT_EQ(sharp.frame.computeFrame(), 0);
    double moved = 0, levelPlain = 0, levelSharp = 0;
    for (int y = 4; y < 92; ++y)
        for (int x = 4; x < 92; ++x) {
            const int a = plain.frame.planes[0].at(x, y), b = sharp.frame.planes[0].at(x, y);
            moved += std::abs(b - a);
            levelPlain += a;
            levelSharp += b;
        }
    moved /= 88 * 88;
    EXPECT_GT(moved, 0.5 * 100) << "the edges were enhanced";
    EXPECT_LT(moved, 30 * 100) << "in 16-bit units";
    EXPECT_NEAR(levelSharp / levelPlain, 1.0, 0.02) << "the picture keeps its level";
}

TEST(Zoom2XFrame16, ChromaIsTheMedianWithSignedHalfPixelMeans)
{
    for (int mode : {1, 2}) {
        ZoomWindow<short> z(128.0);
        z.frame.processChroma = true;
        z.settings.chromaMode = mode;
        ASSERT_EQ(z.frame.computeFrame(), 0);
        const int W = z.W, H = z.H;
        for (int k = 1; k < 3; ++k) {
            // The per-pixel median of sources 2..4 (mode 1) or 1..5 (mode 2).
            Plane<short> p00(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    std::vector<int> v;
                    for (int i = 3 - mode; i <= 3 + mode; ++i) v.push_back(z.src(i, k, x, y));
                    std::nth_element(v.begin(), v.begin() + mode, v.end());
                    p00.at(x, y) = short(v[size_t(mode)]);
                }
            auto mean = [](long long a, long long b) { return kptest::divideNearestEven(a + b, 2); };
            auto p10 = [&](int x, int y) { return x + 1 < W ? mean(p00.at(x, y), p00.at(x + 1, y)) : p00.at(x, y); };
            auto p01 = [&](int x, int y) { return y + 1 < H ? mean(p00.at(x, y), p00.at(x, y + 1)) : p00.at(x, y); };
            for (int y = 0; y < 2 * H; ++y)
                for (int x = 0; x < 2 * W; ++x) {
                    // The last row and column repeat their neighbours.
                    const int sx = std::min(x, 2 * W - 2), sy = std::min(y, 2 * H - 2);
                    const int i = sx / 2, j = sy / 2;
                    long long want = p00.at(i, j);
                    if (sx % 2 && !(sy % 2)) want = p10(i, j);
                    if (!(sx % 2) && sy % 2) want = p01(i, j);
                    if (sx % 2 && sy % 2) want = mean(p10(i, j), p01(i, j));
                    ASSERT_EQ(z.frame.planes[k].at(x, y), want)
                        << "mode " << mode << " plane " << k << " at " << x << "," << y;
                }
        }
    }
}

TEST(Zoom2XFrame16, StopsAtTheCallbacksAnswer)
{
    ZoomWindow<short> z(128.0);
    z.frame.processChroma = true;
    z.settings.chromaMode = 1;
    z.progress.stopAt = 1;
    EXPECT_EQ(z.frame.computeFrame(), 7);
    EXPECT_EQ(z.progress.calls, 1);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) ASSERT_EQ(z.frame.planes[k].at(x, y), 3) << "no tile, border or chroma";
    ZoomWindow<short> five(128.0);
    five.window.count = 5;
    EXPECT_EQ(five.frame.computeFrame(), kp::kZoomWindowCount);
}

}  // namespace
