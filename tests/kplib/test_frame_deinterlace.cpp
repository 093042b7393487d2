// The 16-bit deinterlaced frame: missing lines filled in 16-bit units from
// the window, chroma of the other field as signed rounded line means, and
// the callback's stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "kplib/src/frame_deinterlace.h"
#include "support/frame_fixtures.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Plane;

// Detailed picture (blurred noise, about 0..255) with structure in every row.
double scene(int x, int y)
{
    constexpr int kW = 80, kH = 80;
    static const std::vector<double> picture = kptest::blurredNoise(kW, kH, 17);
    return picture[std::size_t(y) * kW + x];
}

// Five still sources of W x H showing the scene (luma x scale, plus
// Gaussian noise of `noise` 8-bit levels drawn anew for each source; chroma
// random signed samples), the frame (planes of 3) at `position`.
template <class T>
struct DeinterlaceWindow {
    static constexpr int W = 48, H = 40;
    struct Src : kp::CFrameP<T> {
        int computeFrame() override { return 0; }
    };
    std::vector<std::unique_ptr<Src>> sources;
    kp::FrameList list;
    kptest::FixedWindow window;
    kptest::StopAtCall progress{4};
    kp::DeinterlaceSettings settings;
    kp::CFrameDIP<T> frame;

    DeinterlaceWindow(double scale, std::int64_t position, double noise = 0.0)
    {
        window.count = 5;
        window.period = 100;
        std::mt19937 rng(9);
        std::normal_distribution<double> grain(0.0, noise > 0 ? noise : 1.0);
        std::uniform_int_distribution<int> chroma(std::is_same_v<T, short> ? -32768 : 0,
                                                  std::is_same_v<T, short> ? 32767 : 255);
        for (int i = 0; i < 5; ++i) {
            auto f = std::make_unique<Src>();
            f->planeCount = 3;
            for (auto& p : f->planes) p.alloc(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const double v = scene(x + 4, y + 4) + (noise > 0 ? grain(rng) : 0.0);
                    f->planes[0].at(x, y) = T(std::lround(scale * std::clamp(v, 0.0, 255.0)));
                    f->planes[1].at(x, y) = T(chroma(rng));
                    f->planes[2].at(x, y) = T(chroma(rng));
                }
            f->position = 1000 + 100 * (i - 2);
            list.entries.push_back(f.get());
            sources.push_back(std::move(f));
        }
        frame.planeCount = 3;
        for (auto& p : frame.planes) {
            p.alloc(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) p.at(x, y) = T(3);
        }
        frame.sources = &list;
        frame.window = &window;
        frame.settings = &settings;
        progress.attach(frame);
        frame.position = position;
    }
    const Plane<T>& centre(int k) const { return sources[2]->planes[k]; }
    // The noiseless luma.
    Plane<T> truth(double scale) const
    {
        return kptest::planeOf<T>(W, H, [=](int x, int y) { return std::lround(scale * scene(x + 4, y + 4)); });
    }
};

// Mean absolute error of the rows of one parity against the true picture,
// away from the edges.
template <class T>
double rowError(const Plane<T>& p, const Plane<T>& truth, int parity)
{
    double sum = 0;
    int n = 0;
    for (int y = 6 + parity; y < p.height - 6; y += 2)
        for (int x = 6; x < p.width - 6; ++x, ++n) sum += std::abs(double(p.at(x, y)) - truth.at(x, y));
    return sum / n;
}

// The missing rows of one parity as means of the rows above and below.
template <class T>
Plane<T> lineAverage(const Plane<T>& truth, int missingParity)
{
    Plane<T> p = kptest::copyOf(truth);
    for (int y = missingParity; y + 1 < p.height; y += 2)
        for (int x = 0; x < p.width; ++x)
            if (y > 0) p.at(x, y) = T((truth.at(x, y - 1) + truth.at(x, y + 1)) / 2);
    return p;
}

TEST(DeinterlacedFrame16, StillDetailIsRecoveredInSixteenBitUnits)
{
    // A still window holds the missing lines in its other field: both depths
    // recover them far better than line averaging, and the 16-bit frame
    // (sigma scaled to 16-bit costs) as well as the 8-bit one, also when
    // every source carries its own noise (candidate costs of some levels).
    for (const double noise : {0.0, 3.0}) {
        SCOPED_TRACE(::testing::Message() << "noise " << noise);
        DeinterlaceWindow<std::uint8_t> d8(1.0, 1000, noise);
        DeinterlaceWindow<short> d16(128.0, 1000, noise);
        ASSERT_EQ(d8.frame.computeFrame(), 0);
        ASSERT_EQ(d16.frame.computeFrame(), 0);
        EXPECT_EQ(d16.progress.calls, 4) << "2 x 2 tiles, each asks once";
        // Position 1000 with the even field first: the even field is
        // current, the odd rows are missing.
        const double e8 = rowError(d8.frame.planes[0], d8.truth(1.0), 1);
        const double e16 = rowError(d16.frame.planes[0], d16.truth(128.0), 1) / 128.0;
        const double lines = rowError(lineAverage(d16.centre(0), 1), d16.truth(128.0), 1) / 128.0;
        EXPECT_LT(e16, 0.5 * lines);
        EXPECT_NEAR(e16, e8, 0.25 * e8 + 0.3);
    }
}

TEST(DeinterlacedFrame16, OtherFieldChromaIsTheSignedRoundedLineMean)
{
    // Position 1000: even field current, odd rows 1 .. H - 5 averaged;
    // position 1050: odd field current, even rows 2 .. H - 4 averaged. The
    // other rows of the other field keep the centre's values.
    for (const std::int64_t position : {1000, 1050}) {
        DeinterlaceWindow<short> d(128.0, position);
        ASSERT_EQ(d.frame.computeFrame(), 0);
        const int H = d.H, W = d.W, current = position == 1000 ? 0 : 1;
        for (int k = 1; k < 3; ++k)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const Plane<short>& c = d.centre(k);
                    long long want = c.at(x, y);
                    const bool averaged = y % 2 != current && y >= 1 + current && y <= H - 5 + current;
                    if (averaged) want = kptest::divideNearestEven(c.at(x, y - 1) + c.at(x, y + 1), 2);
                    ASSERT_EQ(d.frame.planes[k].at(x, y), want)
                        << "position " << position << " plane " << k << " at " << x << "," << y;
                }
    }
}

TEST(DeinterlacedFrame16, CallbackStopKeepsTheInsideAndRebuildsTheChroma)
{
    DeinterlaceWindow<short> d(128.0, 1000);
    d.progress.stopAt = 1;
    EXPECT_EQ(d.frame.computeFrame(), 4);
    EXPECT_EQ(d.progress.calls, 1);
    EXPECT_EQ(d.frame.planes[0].at(1, 20), d.centre(0).at(1, 20)) << "border strips copied";
    EXPECT_EQ(d.frame.planes[0].at(20, 1), d.centre(0).at(20, 1));
    EXPECT_EQ(d.frame.planes[0].at(20, 20), 3) << "no tile ran";
    EXPECT_EQ(d.frame.planes[1].at(5, 1),
              short(kptest::divideNearestEven(d.centre(1).at(5, 0) + d.centre(1).at(5, 2), 2)));
    DeinterlaceWindow<short> seven(128.0, 1000);
    seven.window.count = 7;
    EXPECT_EQ(seven.frame.computeFrame(), kp::kDeinterlaceWindow);
}

}  // namespace
