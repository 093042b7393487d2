// The frame graph walk: reuse, recycling, failures and invalidation.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "kplib/src/frame_graph.h"

namespace {

using kp::Frame;
using kp::FrameList;
using kp::FrameWindow;
using kp::InvalidPosition;

// Source frame that counts its computations and can be told to fail.
struct CountingFrame : Frame {
    int computed = 0;
    int result = 0;
    bool throwNext = false;
    int computeFrame() override
    {
        ++computed;
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("no memory");
        }
        return result;
    }
};

// Targets p - half .. p + half, one apart.
struct CentredWindow : FrameWindow {
    int half = 3;
    int calls = 0;
    int result = 0;
    explicit CentredWindow(int slots)
    {
        count = slots;
        half = slots / 2;
    }
    int setPosition(std::int64_t p) override
    {
        ++calls;
        for (int i = 0; i < count; ++i)
            targets[i] = p - half + i;
        return result;
    }
};

struct Graph {
    std::vector<std::unique_ptr<CountingFrame>> sources;
    FrameList list;
    CentredWindow window;
    CountingFrame top;
    Graph(int slots, int spares) : window(slots)
    {
        for (int i = 0; i < slots + spares; ++i) {
            sources.push_back(std::make_unique<CountingFrame>());
            list.entries.push_back(sources.back().get());
        }
        top.sources = &list;
        top.window = &window;
    }
    int totalComputed() const
    {
        int n = 0;
        for (const auto& s : sources)
            n += s->computed;
        return n;
    }
    void expectSlotsAt(std::int64_t p) const
    {
        for (int i = 0; i < window.count; ++i)
            EXPECT_EQ(list.entries[i]->position, p - window.half + i) << "slot " << i;
    }
};

TEST(FrameGraph, MovingByOneRecyclesOneSourceAndByTenRecomputesAll)
{
    Graph g(7, 1);
    ASSERT_EQ(g.top.update(100), 0);
    EXPECT_EQ(g.totalComputed(), 7);
    g.expectSlotsAt(100);
    const Frame* leaving = g.list.entries[0];

    ASSERT_EQ(g.top.update(101), 0);
    EXPECT_EQ(g.totalComputed(), 8);  // only the new latest target
    g.expectSlotsAt(101);
    EXPECT_EQ(g.list.entries[7], leaving);  // the frame at 97 became the spare
    EXPECT_EQ(g.top.computed, 2);

    ASSERT_EQ(g.top.update(111), 0);
    EXPECT_EQ(g.totalComputed(), 15);
    g.expectSlotsAt(111);
}

TEST(FrameGraph, SamePositionOrWithinToleranceDoesNothing)
{
    Graph g(3, 1);
    g.top.tolerance = 2;
    ASSERT_EQ(g.top.update(50), 0);
    for (std::int64_t p : {50, 52, 48}) {
        EXPECT_EQ(g.top.update(p), 0);
        EXPECT_EQ(g.window.calls, 1);
        EXPECT_EQ(g.top.computed, 1);
        EXPECT_EQ(g.top.position, 50);
    }
}

// Positions and tolerances at the ends of the int64 range: distances too
// large for an int64 are beyond every tolerance, a negative tolerance
// matches nothing, and the recycling ranks such frames as farthest.
TEST(FrameGraph, PositionsAndTolerancesAtTheEndsOfTheRange)
{
    constexpr std::int64_t kMax = INT64_MAX, kMin = INT64_MIN;
    CountingFrame lone;
    for (std::int64_t tolerance : {std::int64_t{0}, std::int64_t{5}, kMax}) {
        lone.tolerance = tolerance;
        lone.position = InvalidPosition;
        const int before = lone.computed;
        ASSERT_EQ(lone.update(kMax), 0);
        ASSERT_EQ(lone.update(kMin), 0);
        ASSERT_EQ(lone.update(kMax), 0);
        EXPECT_EQ(lone.computed - before, 3) << tolerance;
        EXPECT_EQ(lone.position, kMax);
    }
    for (std::int64_t tolerance : {std::int64_t{-1}, kMin}) {
        lone.tolerance = tolerance;
        const int before = lone.computed;
        ASSERT_EQ(lone.update(kMax), 0);  // the same position, yet not within a negative tolerance
        EXPECT_EQ(lone.computed - before, 1) << tolerance;
    }
    Graph g(3, 2);
    ASSERT_EQ(g.top.update(10), 0);
    g.list.entries[3]->position = kMin + 1;
    g.list.entries[4]->position = kMax - 1000;
    ASSERT_EQ(g.top.update(kMax - 10), 0);
    g.expectSlotsAt(kMax - 10);
    ASSERT_EQ(g.top.update(kMin + 10), 0);
    g.expectSlotsAt(kMin + 10);
}

TEST(FrameGraph, InvalidSpareIsRecycledBeforeTheFarthestValidFrame)
{
    Graph g(3, 2);
    ASSERT_EQ(g.top.update(10), 0);  // slots at 9, 10, 11; spares invalid
    g.list.entries[4]->position = 40;  // a far valid spare behind the invalid one
    const Frame* invalidSpare = g.list.entries[3];
    ASSERT_EQ(g.top.update(11), 0);
    EXPECT_EQ(g.list.entries[2], invalidSpare);
    EXPECT_EQ(g.list.entries[2]->position, 12);
    EXPECT_EQ(g.list.entries[4]->position, 40);
}

TEST(FrameGraph, LastSlotWithoutSpareIsRecomputedInPlace)
{
    Graph g(3, 0);
    ASSERT_EQ(g.top.update(10), 0);
    ASSERT_EQ(g.top.update(11), 0);
    g.expectSlotsAt(11);
    EXPECT_EQ(g.totalComputed(), 4);
}

TEST(FrameGraph, FailuresLeaveTheFrameInvalidAndReturnTheCode)
{
    {  // the window refuses: no source is touched
        Graph g(3, 1);
        g.window.result = 5;
        EXPECT_EQ(g.top.update(10), 5);
        EXPECT_EQ(g.top.position, InvalidPosition);
        EXPECT_EQ(g.totalComputed(), 0);
        EXPECT_EQ(g.top.computed, 0);
    }
    {  // a source fails at slot 2: later slots stay as they were
        Graph g(7, 1);
        g.sources[2]->result = 9;
        EXPECT_EQ(g.top.update(10), 9);
        EXPECT_EQ(g.top.position, InvalidPosition);
        EXPECT_EQ(g.top.computed, 0);
        for (int i = 3; i < 8; ++i)
            EXPECT_EQ(g.sources[i]->computed, 0);
    }
    {  // no content is not a failure
        CountingFrame leaf;
        leaf.result = kp::kNoContent;
        EXPECT_EQ(leaf.update(3), 0);
        EXPECT_FALSE(leaf.valid());
    }
    {  // a window larger than its list is refused, not read past the list
        Graph g(3, 0);
        g.window.count = 5;
        EXPECT_EQ(g.top.update(10), kp::kFrameBadSetup);
        EXPECT_FALSE(g.top.valid());
    }
}

TEST(FrameGraph, ThrowingComputationLeavesTheFrameInvalidSoItIsRecomputed)
{
    CountingFrame leaf;
    leaf.throwNext = true;
    EXPECT_THROW(leaf.update(7), std::runtime_error);
    EXPECT_FALSE(leaf.valid());
    EXPECT_EQ(leaf.update(7), 0);
    EXPECT_EQ(leaf.computed, 2);
    EXPECT_EQ(leaf.position, 7);
}

// A source that throws leaves its parent's content stale too: the parent
// must not keep the new position, or the next update to it would do nothing.
TEST(FrameGraph, ThrowingSourceLeavesItsParentInvalidSoBothAreRecomputed)
{
    Graph g(3, 1);
    ASSERT_EQ(g.top.update(10), 0);
    g.sources[3]->throwNext = true;  // the spare, recycled for target 12
    EXPECT_THROW(g.top.update(11), std::runtime_error);
    EXPECT_FALSE(g.top.valid());
    EXPECT_FALSE(g.sources[3]->valid());
    EXPECT_EQ(g.top.update(11), 0);
    g.expectSlotsAt(11);
    EXPECT_EQ(g.top.computed, 2);
    EXPECT_EQ(g.top.position, 11);
}

TEST(FrameGraph, InvalidateReachesSparesAndTheirSources)
{
    Graph inner(3, 1);
    ASSERT_EQ(inner.top.update(5), 0);
    Graph g(3, 2);
    ASSERT_EQ(g.top.update(20), 0);
    g.list.entries[4] = &inner.top;  // a spare that has sources of its own
    g.top.invalidate();
    EXPECT_FALSE(g.top.valid());
    for (Frame* f : g.list.entries)
        EXPECT_FALSE(f->valid());
    for (Frame* f : inner.list.entries)
        EXPECT_FALSE(f->valid());
}

}  // namespace
