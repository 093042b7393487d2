// The 2x and deinterlaced frame computations over a hand-built window.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "kplib/src/frame_deinterlace.h"
#include "kplib/src/frame_zoom2x.h"
#include "support/frame_fixtures.h"

namespace {

using kp::InvalidPosition;
using Frame8 = kp::CFrameP<std::uint8_t>;

struct Source : Frame8 {
    int computeFrame() override { return 0; }
};

// Three planes of W x H; sample (x, y) of plane k is value(k, x, y).
template <class Value>
void fillFrame(Frame8& f, int W, int H, Value value)
{
    f.planeCount = 3;
    for (int k = 0; k < 3; ++k) {
        f.planes[k].alloc(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                f.planes[k].at(x, y) = std::uint8_t(value(k, x, y));
    }
}

// n sources of W x H at positions 1000, 1001, ...: luma a smooth ramp,
// chroma 100 + 10 i in source i.
struct Window {
    std::vector<std::unique_ptr<Source>> frames;
    kp::FrameList list;
    kptest::FixedWindow window;
    Window(int n, int W, int H)
    {
        window.count = n;
        window.period = 100;
        for (int i = 0; i < n; ++i) {
            auto f = std::make_unique<Source>();
            fillFrame(*f, W, H, [i](int k, int x, int y) { return k == 0 ? 40 + 3 * x + 2 * y : 100 + 10 * i; });
            f->position = 1000 + i;
            list.entries.push_back(f.get());
            frames.push_back(std::move(f));
        }
    }
};

// A frame of outW x outH, every sample 3, computed at `position` from a
// window of n sources of W x H, with a counting callback of its own.
template <class FrameT, class SettingsT>
struct Computing {
    Window w;
    SettingsT settings;
    FrameT frame;
    kptest::StopAtCall progress{4};
    Computing(int n, int W, int H, int outW, int outH, std::int64_t position) : w(n, W, H)
    {
        fillFrame(frame, outW, outH, [](int, int, int) { return 3; });
        frame.sources = &w.list;
        frame.window = &w.window;
        frame.settings = &settings;
        progress.attach(frame);
        frame.position = position;
    }
};

bool planeIs(const kp::Plane<std::uint8_t>& p, std::uint8_t v)
{
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) != v)
                return false;
    return true;
}

struct Zoom : Computing<kp::CFrame2XP<std::uint8_t>, kp::ZoomSettings> {
    Zoom() : Computing(7, 16, 16, 32, 32, 1003) {}
};

TEST(Zoom2XFrame, RefusesBadSetupBeforeAnyWork)
{
    {
        Zoom z;
        z.frame.callback = nullptr;
        EXPECT_EQ(z.frame.computeFrame(), kp::kFrameBadSetup);
        EXPECT_TRUE(planeIs(z.frame.planes[0], 3));
    }
    {
        Zoom z;
        z.w.frames[5]->planes[0].release();
        z.w.frames[5]->planeCount = 0;
        EXPECT_EQ(z.frame.computeFrame(), kp::kFrameBadSetup);
        EXPECT_EQ(z.progress.calls, 0);
        EXPECT_TRUE(planeIs(z.frame.planes[0], 3));
    }
    {
        Zoom z;
        z.w.window.count = 5;
        EXPECT_EQ(z.frame.computeFrame(), kp::kZoomWindowCount);
        EXPECT_TRUE(planeIs(z.frame.planes[0], 3));
    }
    // Planes the computation would read or write past their ends.
    const std::function<void(Zoom&)> misfits[] = {
        [](Zoom& z) { z.frame.planes[0].alloc(30, 32); },  // own luma not 2W x 2H
        [](Zoom& z) { z.frame.planes[2].alloc(16, 16); },  // own chroma not 2W x 2H
        [](Zoom& z) { z.w.frames[3]->planes[1].alloc(32, 32); },  // centre chroma larger than W x H
        [](Zoom& z) {  // a neighbour the median reads has no chroma
            z.settings.chromaMode = 2;
            z.w.frames[1]->planeCount = 1;
        },
    };
    for (const auto& misfit : misfits) {
        Zoom z;
        z.frame.processChroma = true;
        misfit(z);
        const bool lumaKept = z.frame.planes[0].width == 32;
        EXPECT_EQ(z.frame.computeFrame(), kp::kFrameBadSetup);
        EXPECT_EQ(z.progress.calls, 0);
        if (lumaKept) {
            EXPECT_TRUE(planeIs(z.frame.planes[0], 3));
        }
    }
    {  // a missing centre: no content, nothing written
        Zoom z;
        z.w.frames[3]->position = -1;
        EXPECT_EQ(z.frame.computeFrame(), 0);
        EXPECT_EQ(z.frame.position, InvalidPosition);
        EXPECT_TRUE(planeIs(z.frame.planes[0], 3));
    }
}

TEST(Zoom2XFrame, CallbackStopEndsTheLoopWithItsValue)
{
    Zoom z;
    z.progress.stopAt = 1;
    EXPECT_EQ(z.frame.computeFrame(), 4);
    EXPECT_EQ(z.progress.calls, 1);
    EXPECT_TRUE(planeIs(z.frame.planes[0], 3));  // no tile ran
}

TEST(Zoom2XFrame, ComputesEveryTileAndZoomsChromaByTheMedian)
{
    Zoom z;
    z.frame.processChroma = true;
    z.settings.chromaMode = 1;
    z.w.frames[2]->planes[1].at(5, 6) = 10;
    z.w.frames[3]->planes[1].at(5, 6) = 200;
    z.w.frames[4]->planes[1].at(5, 6) = 30;
    ASSERT_EQ(z.frame.computeFrame(), 0);
    EXPECT_EQ(z.progress.calls, 16);  // 4 x 4 tiles, each asks once
    EXPECT_EQ(z.frame.planes[1].at(10, 12), 30);
    // A smooth ramp zooms to about the ramp at half steps.
    for (int y = 2; y < 28; y += 5)
        for (int x = 2; x < 28; x += 5)
            EXPECT_NEAR(z.frame.planes[0].at(x, y), 40 + 1.5 * x + 1.0 * y, 3) << x << "," << y;
    // The last row and column repeat their neighbours.
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(z.frame.planes[0].at(k, 31), z.frame.planes[0].at(k, 30));
        EXPECT_EQ(z.frame.planes[0].at(31, k), z.frame.planes[0].at(30, k));
    }

    Zoom bad;
    bad.frame.processChroma = true;
    bad.settings.chromaMode = 9;
    EXPECT_EQ(bad.frame.computeFrame(), kp::kZoomChromaMode);
    EXPECT_TRUE(planeIs(bad.frame.planes[1], 3));
    EXPECT_FALSE(planeIs(bad.frame.planes[0], 3));  // the luma is finished
}

struct Deinterlace : Computing<kp::CFrameDIP<std::uint8_t>, kp::DeinterlaceSettings> {
    Deinterlace() : Computing(5, 16, 10, 16, 10, 1000) {}
};

TEST(DeinterlacedFrame, FieldChoiceFollowsThePositionInItsPeriod)
{
    struct Case {
        std::int64_t position;
        bool firstOnly;
        int order;
        bool currentIsEven;
        int period = 100;
    } cases[] = {{1000, false, 0, true}, {1025, false, 0, true}, {1075, false, 0, true}, {1050, false, 0, false},
                 {1074, false, 0, false}, {1050, true, 0, true}, {1000, false, 1, false}, {1050, false, 1, true},
                 // No positive period: no second field, every position is a first one.
                 {1050, false, 0, true, 0}, {1050, false, 1, false, 0}, {INT64_MIN, false, 0, true, -1},
                 {1050, false, 0, true, INT_MIN}, {INT64_MAX, false, 0, true, INT_MAX}};
    for (const Case& c : cases) {
        const kp::FieldChoice f = kp::chooseField(c.position, c.period, c.firstOnly, c.order);
        EXPECT_EQ(f.currentIsEven, c.currentIsEven) << c.position << " period " << c.period;
        EXPECT_EQ(f.topFieldFirst, c.order == 0);
    }
}

TEST(DeinterlacedFrame, RefusesBadSetupBeforeAnyWork)
{
    auto refused = [](Deinterlace& d) {
        EXPECT_EQ(d.frame.computeFrame(), kp::kFrameBadSetup);
        EXPECT_EQ(d.progress.calls, 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(planeIs(d.frame.planes[k], 3));
    };
    {
        Deinterlace d;
        d.w.window.period = 0;
        refused(d);
    }
    {
        Deinterlace d;
        d.frame.callback = nullptr;
        refused(d);
    }
    {
        Deinterlace d;
        d.w.frames[1]->planes[0].alloc(8, 10);
        refused(d);
    }
    {  // a present neighbour without planes
        Deinterlace d;
        d.w.frames[3]->planeCount = 0;
        refused(d);
    }
    {
        Deinterlace d;
        d.w.window.count = 7;
        EXPECT_EQ(d.frame.computeFrame(), kp::kDeinterlaceWindow);
    }
}

TEST(DeinterlacedFrame, FramesOfOneOrTwoRowsAreRefusedAndThreeRowsRun)
{
    using D = Computing<kp::CFrameDIP<std::uint8_t>, kp::DeinterlaceSettings>;
    for (int h : {1, 2}) {
        D d(5, 16, h, 16, h, 1000);
        EXPECT_EQ(d.frame.computeFrame(), kp::kFrameBadSetup) << h;
        EXPECT_EQ(d.progress.calls, 0);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(planeIs(d.frame.planes[k], 3)) << h;
    }
    D d(5, 16, 3, 16, 3, 1000);
    EXPECT_EQ(d.frame.computeFrame(), 0);
    EXPECT_TRUE(planeIs(d.frame.planes[1], 120));
}

TEST(DeinterlacedFrame, CallbackStopStillRebuildsTheChroma)
{
    Deinterlace d;
    d.progress.stopAt = 1;
    const Frame8& centre = *d.w.frames[2];
    EXPECT_EQ(d.frame.computeFrame(), 4);
    // Luma: the centre's border strips, the old inside.
    EXPECT_EQ(d.frame.planes[0].at(0, 5), centre.planes[0].at(0, 5));
    EXPECT_EQ(d.frame.planes[0].at(8, 1), centre.planes[0].at(8, 1));
    EXPECT_EQ(d.frame.planes[0].at(8, 5), 3);
    EXPECT_TRUE(planeIs(d.frame.planes[1], 120));
}

TEST(DeinterlacedFrame, ChromaOfTheOtherFieldIsTheRoundedLineMean)
{
    Deinterlace d;
    Frame8& centre = *d.w.frames[2];
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
            centre.planes[1].at(x, y) = std::uint8_t(y * 25 + x);  // odd sums: halves to even
    ASSERT_EQ(d.frame.computeFrame(), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool averaged = y == 1 || y == 3 || y == 5;
            int expected = centre.planes[1].at(x, y);
            if (averaged) {
                const int s = centre.planes[1].at(x, y - 1) + centre.planes[1].at(x, y + 1);
                expected = (s / 2) + ((s & 1) && ((s / 2) & 1));
            }
            EXPECT_EQ(d.frame.planes[1].at(x, y), expected) << x << "," << y;
        }
    // A still ramp deinterlaces to about itself inside the frame.
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 14; ++x)
            EXPECT_NEAR(d.frame.planes[0].at(x, y), centre.planes[0].at(x, y), 3) << x << "," << y;
}

// At the ends of a video the neighbours beyond it hold nothing: no position
// and no planes. The frame is still computed (spatial candidates only).
TEST(ComputingFrames, MissingNeighboursWithoutPlanesAreComputedNotRefused)
{
    Zoom z;
    z.frame.processChroma = true;
    z.settings.chromaMode = 2;
    for (int i : {0, 1}) {
        z.w.frames[i]->position = InvalidPosition;
        for (auto& p : z.w.frames[i]->planes)
            p.release();
        z.w.frames[i]->planeCount = 0;
    }
    EXPECT_EQ(z.frame.computeFrame(), 0);
    EXPECT_FALSE(planeIs(z.frame.planes[0], 3));
    EXPECT_FALSE(planeIs(z.frame.planes[1], 3));

    Deinterlace d;
    d.w.frames[0]->position = InvalidPosition;
    for (auto& p : d.w.frames[0]->planes)
        p.release();
    d.w.frames[0]->planeCount = 0;
    EXPECT_EQ(d.frame.computeFrame(), 0);
    EXPECT_EQ(d.frame.planes[0].at(8, 5), d.w.frames[2]->planes[0].at(8, 5));  // a still ramp's current row
}

int throwingCallback(void* user)
{
    if (++static_cast<kptest::StopAtCall*>(user)->calls == 2)
        throw std::runtime_error("host gave up");
    return 0;
}

// A callback that throws on one thread must not end the process: the
// exception comes out of computeFrame and no tile starts after it.
TEST(ComputingFrames, ThrowingCallbackComesOutOfTheTileLoop)
{
    Zoom z;
    z.frame.callback = throwingCallback;
    EXPECT_THROW(z.frame.computeFrame(), std::runtime_error);
    EXPECT_EQ(z.progress.calls, 2);

    Deinterlace d;
    d.frame.callback = throwingCallback;
    EXPECT_THROW(d.frame.computeFrame(), std::runtime_error);
    EXPECT_EQ(d.progress.calls, 2);
}

}  // namespace
