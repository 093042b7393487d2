// The tiled deinterlace stage: its tile grid, the seven field-rate frames
// against independent whole-frame calls of the tile front end, progress and
// cancellation, refused field modes, out-of-memory paths, and the five-frame
// entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "kplib/src/deinterlace_frames.h"
#include "kplib/src/field_model.h"
#include "kplib/src/field_tiles.h"
#include "kplib/src/frame_errors.h"
#include "platform/zvp_alloc.h"
#include "tests/kplib/support/guarded_buffer.h"

namespace {

using U8 = std::uint8_t;

// Small frames with padded rows: 2 x 2 tiles, the last ones clipped.
constexpr int kW = 136, kH = 76;
constexpr int kStride = kW * 4 + 12;
constexpr U8 kPadding = 0xA5;

double scene(double x, double y)
{
    return 128 + 50 * std::sin(0.21 * x + 0.13 * y) + 35 * std::cos(0.17 * x - 0.29 * y + 0.7) +
           20 * std::sin(0.41 * x + 0.37 * y);
}

U8 toByte(double v) { return U8(std::lround(std::clamp(v, 0.0, 255.0))); }

using Frame = std::vector<U8>;

// Frame i of a scene moving (vx, vy) per frame: even rows at time i, odd
// rows half a frame later; the fourth byte carries the frame's number and
// the row padding a marker, neither of which is colour.
Frame interlacedFrame(int i, double vx, double vy, bool grey = false)
{
    Frame f(std::size_t(kStride) * kH, kPadding);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double t = i + (y % 2 ? 0.5 : 0.0);
            const double v = scene(x - vx * t, y - vy * t);
            U8* p = &f[std::size_t(y) * kStride + 4 * x];
            p[0] = toByte(v);
            p[1] = grey ? p[0] : toByte(0.8 * v + 20);
            p[2] = grey ? p[0] : toByte(255 - v);
            p[3] = U8(100 + i);
        }
    return f;
}

// Eight interlaced frames of a scene moving two columns and one row per
// field. The kernel estimates one whole-pixel field motion per plane it is
// given, so each tile finds its own; only when every tile finds the same
// motion as the whole frame does tiling leave the result unchanged, which a
// clean whole-pixel motion guarantees.
struct Window {
    std::vector<Frame> frames;
    explicit Window(double vx = 4.0, double vy = 2.0, bool grey = false)
    {
        for (int i = 0; i < 8; ++i)
            frames.push_back(interlacedFrame(i, vx, vy, grey));
    }
    std::vector<U8*> pointers()
    {
        std::vector<U8*> p;
        for (Frame& f : frames)
            p.push_back(f.data());
        return p;
    }
};

int runStage(Window& w, int fieldMode, kp::FrameProgressFn progress = nullptr, void* user = nullptr,
             float noiseY = 6.0f, int progressStart = 50, int progressEnd = 500)
{
    kp::NoiseEstimate noise;
    noise.y = noiseY;
    return kp::DeinterlaceFrames(w.pointers().data(), 8, kStride, kW, kH, noise, fieldMode, progress, user,
                                 progressStart, progressEnd);
}

// The whole frame as one tile, into a copy of the centre frame.
Frame wholeFrameReference(const std::vector<Frame>& input, int first, bool currentIsEven, bool topFieldFirst,
                          float sigma)
{
    const U8* window[5];
    const int strides[5] = {kStride, kStride, kStride, kStride, kStride};
    for (int i = 0; i < 5; ++i)
        window[i] = input[first + i].data();
    Frame out = input[first + 2];
    EXPECT_EQ(kp::deinterlaceTileARGB(window, strides, 5, out.data(), kStride, kW, kH, 0, 0, kW, kH, currentIsEven,
                                      topFieldFirst, 2, 0, sigma, 0.05f, 0.62f, 0),
              1);
    return out;
}

::testing::AssertionResult sameFrames(const Frame& a, const Frame& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            const std::size_t y = i / kStride, x = (i % kStride) / 4, c = i % 4;
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") byte " << c << ": " << +a[i]
                                                 << " vs " << +b[i];
        }
    return ::testing::AssertionSuccess();
}

TEST(DeinterlaceTileGrid, FollowsTheTileRules)
{
    struct Case {
        int width, height, nx, ny, tileWidth, tileHeight;
    };
    const Case cases[] = {
        {200, 100, 2, 2, 102, 52},   // 101 made even, 51 raised to a multiple of 4
        {200, 400, 2, 3, 102, 136},  // 134 -> 136
        {200, 412, 2, 3, 102, 140},  // 138 -> 140
        {720, 576, 5, 4, 146, 148},  // 145 -> 146 and 145 -> 148
        {-200, -100, 2, 2, 102, 52}, // signs are ignored
        {5, 3, 2, 2, 4, 4},          // the whole frame bounds a tile before rounding
        // The ends of the int range: INT_MIN counts as INT_MAX.
        {INT_MAX, 100, 16777215, 2, 130, 52},
        {INT_MIN, -100, 16777215, 2, 130, 52},
        {100, INT_MIN, 2, 16777215, 52, 132},
    };
    for (const Case& c : cases) {
        const kp::DeinterlaceTileGrid g = kp::deinterlaceTileGrid(c.width, c.height);
        EXPECT_EQ(g.nx, c.nx) << c.width << "x" << c.height;
        EXPECT_EQ(g.ny, c.ny) << c.width << "x" << c.height;
        EXPECT_EQ(g.tileWidth, c.tileWidth) << c.width << "x" << c.height;
        EXPECT_EQ(g.tileHeight, c.tileHeight) << c.width << "x" << c.height;
    }
    // 16777215^2 tiles are more than an int counts: held at INT_MAX, and
    // the entries refuse the grid.
    EXPECT_EQ(kp::deinterlaceTileGrid(INT_MAX, INT_MIN).count(), INT_MAX);
    EXPECT_FALSE(kp::deinterlaceTileGrid(INT_MAX, INT_MIN).countable());
    EXPECT_EQ(kp::deinterlaceTileGrid(INT_MAX, 200).count(), 2 * 16777215);
    EXPECT_TRUE(kp::deinterlaceTileGrid(INT_MAX, 200).countable());
    // The last tiles of an INT_MAX frame start past it: 16777214 x 130 and
    // 16777214 x 132 do not fit an int.
    const kp::DeinterlaceTileGrid wide = kp::deinterlaceTileGrid(INT_MAX, 100);
    EXPECT_EQ(wide.tileX(wide.nx - 1), 2181037820LL);
    EXPECT_EQ(wide.tileY(wide.nx), 52);
    const kp::DeinterlaceTileGrid tall = kp::deinterlaceTileGrid(100, INT_MAX);
    EXPECT_EQ(tall.tileX(1), 52);
    EXPECT_EQ(tall.tileY(tall.count() - 1), 2214592248LL);
}

TEST(DeinterlaceTileGrid, TilesCoverEveryFrameAndStartOnEvenRows)
{
    for (int size = 4; size <= 700; ++size) {
        const kp::DeinterlaceTileGrid g = kp::deinterlaceTileGrid(size, size);
        ASSERT_GE(g.nx * g.tileWidth, size) << size;
        ASSERT_GE(g.ny * g.tileHeight, size) << size;
        ASSERT_EQ(g.tileHeight % 2, 0) << size;
    }
}

struct ProgressLog {
    std::vector<int> values;
    bool otherThread = false;
    std::thread::id caller = std::this_thread::get_id();
    int cancelAt = 0;  // answer 0 on this call (1-based), 0 never
    static int record(void* user, int permille)
    {
        auto* log = static_cast<ProgressLog*>(user);
        log->values.push_back(permille);
        log->otherThread |= std::this_thread::get_id() != log->caller;
        return int(log->values.size()) == log->cancelAt ? 0 : 1;
    }
};

TEST(DeinterlaceFrames, EachOutputFrameIsItsWindowDeinterlacedAsOneTile)
{
    // Current field of output frame k, for the two field orders: each centre
    // frame's earlier field, then its later one.
    const bool evenFirst[7] = {true, false, true, false, true, false, true};
    for (const int fieldMode : {3, 2}) {
        Window w;
        const std::vector<Frame> input = w.frames;
        ProgressLog log;
        // Noise 9 is clamped to a strength of 8.
        ASSERT_EQ(runStage(w, fieldMode, &ProgressLog::record, &log, 9.0f), 1);
        EXPECT_EQ(log.values, (std::vector<int>{114, 178, 242, 306, 370, 434, 498}));
        EXPECT_FALSE(log.otherThread) << "progress reported from a worker thread";
        const bool tff = fieldMode == 3;
        for (int k = 0; k < 7; ++k) {
            const bool currentIsEven = tff ? evenFirst[k] : !evenFirst[k];
            EXPECT_TRUE(sameFrames(w.frames[k], wholeFrameReference(input, k / 2, currentIsEven, tff, 8.0f)))
                << "fieldMode " << fieldMode << ", frame " << k;
        }
        EXPECT_TRUE(sameFrames(w.frames[7], input[7])) << "frame 7 is only read";
    }
}

TEST(DeinterlaceFrames, StillSceneComesBackAsTheProgressiveFrame)
{
    // All fields of a still grey scene are rows of one picture: every frame
    // weaves back to it, each pixel its own luma converted back, and keeps
    // the fourth byte of its centre frame. The first and last rows can be
    // missing lines at the frame's edge, where a spatial candidate competes.
    Window w(0.0, 0.0, true);
    const Frame still = w.frames[0];
    ASSERT_EQ(runStage(w, 3), 1);
    for (int k = 0; k < 7; ++k)
        for (int y = 1; y + 1 < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const U8* p = &still[std::size_t(y) * kStride + 4 * x];
                const U8* q = &w.frames[k][std::size_t(y) * kStride + 4 * x];
                U8 rgb[3];
                kp::fieldcolour::toRGB(kp::fieldcolour::luma(p[0], p[1], p[2]), 128, 128, rgb[0], rgb[1], rgb[2]);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(q[c], rgb[c]) << "frame " << k << " at " << x << "," << y;
                ASSERT_EQ(q[3], 100 + k / 2 + 2) << "frame " << k << " at " << x << "," << y;
            }
    for (int k = 0; k < 7; ++k)
        for (int y = 0; y < kH; ++y)
            for (int i = kW * 4; i < kStride; ++i)
                ASSERT_EQ(w.frames[k][std::size_t(y) * kStride + i], kPadding) << "row padding written";
}

TEST(DeinterlaceFrames, CancelLeavesTheFramesUntouched)
{
    Window w;
    const std::vector<Frame> input = w.frames;
    ProgressLog log;
    log.cancelAt = 3;
    EXPECT_EQ(runStage(w, 3, &ProgressLog::record, &log), 0);
    EXPECT_EQ(log.values, (std::vector<int>{114, 178, 242}));
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(sameFrames(w.frames[k], input[k])) << "frame " << k;
    // Spans of the whole int range, either way: sevenths of the span
    // (4294967295 / 7 = 613566756), each point within it.
    struct Span {
        int start, end;
        std::vector<int> values;
    };
    const Span spans[] = {{INT_MIN, INT_MAX, {INT_MIN + 613566756, INT_MIN + 2 * 613566756}},
                          {INT_MAX, INT_MIN, {INT_MAX - 613566756, INT_MAX - 2 * 613566756}}};
    for (const Span& span : spans) {
        ProgressLog cancelled;
        cancelled.cancelAt = 2;
        EXPECT_EQ(runStage(w, 3, &ProgressLog::record, &cancelled, 6.0f, span.start, span.end), 0);
        EXPECT_EQ(cancelled.values, span.values);
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(sameFrames(w.frames[k], input[k])) << "frame " << k;
}

TEST(DeinterlaceFrames, FieldModesWithoutWorkAllocateNothing)
{
    struct Case {
        int fieldMode, result;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {4, 1}, {5, 5}, {-1, -1}};
    Window w;
    const std::vector<Frame> input = w.frames;
    // Any allocation would fail and turn the result into -1.
    zvp::ScopedAllocFailure system(zvp::AllocKind::System), image(zvp::AllocKind::Image);
    for (const Case& c : cases) {
        ProgressLog log;
        EXPECT_EQ(runStage(w, c.fieldMode, &ProgressLog::record, &log), c.result) << "fieldMode " << c.fieldMode;
        EXPECT_TRUE(log.values.empty()) << "fieldMode " << c.fieldMode;
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(sameFrames(w.frames[k], input[k])) << "frame " << k;
}

TEST(DeinterlaceFrames, OutOfMemoryLeavesTheFramesUntouched)
{
    // The result frames (system allocator) or the tiles' work planes (image
    // allocator, thrown on worker threads) cannot be had.
    for (const zvp::AllocKind kind : {zvp::AllocKind::System, zvp::AllocKind::Image}) {
        Window w;
        const std::vector<Frame> input = w.frames;
        ProgressLog log;
        {
            zvp::ScopedAllocFailure failing(kind);
            EXPECT_EQ(runStage(w, 2, &ProgressLog::record, &log), -1);
        }
        EXPECT_TRUE(log.values.empty());
        for (int k = 0; k < 8; ++k)
            EXPECT_TRUE(sameFrames(w.frames[k], input[k])) << "frame " << k;
    }
}

TEST(Deinterlace5FramesY, BuildsTheChosenFieldOfTheCentreFrame)
{
    struct Case {
        int oddFieldFirst, earlierField;
        bool currentIsEven, topFieldFirst;
    };
    const Case cases[] = {{0, 1, true, true}, {0, 0, false, true}, {1, 1, false, false}, {1, 0, true, false}};
    const Window w;
    const U8* frames[5];
    for (int i = 0; i < 5; ++i)
        frames[i] = w.frames[i + 1].data();
    for (const Case& c : cases) {
        // The output starts as a copy of the centre frame so that the
        // reference (written into one too) matches the untouched fourth bytes.
        Frame out = w.frames[3];
        ASSERT_EQ(kp::deinterlace5Frames_Y(frames, 5, kStride, kW, kH, out.data(), kStride, c.oddFieldFirst,
                                           c.earlierField, 6.5f),
                  1);
        EXPECT_TRUE(sameFrames(out, wholeFrameReference(w.frames, 1, c.currentIsEven, c.topFieldFirst, 6.5f)))
            << "oddFieldFirst " << c.oddFieldFirst << ", earlierField " << c.earlierField;
    }
    Frame untouched(std::size_t(kStride) * kH, 7);
    EXPECT_EQ(kp::deinterlace5Frames_Y(frames, 4, kStride, kW, kH, untouched.data(), kStride, 0, 1, 6.5f), 0);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](U8 v) { return v == 7; }));
}

// Frames of a few rows, each ending at an inaccessible page: one or two rows
// are refused with the frames and output untouched; from three rows on both
// entries run and keep the fourth bytes.
TEST(DeinterlaceFrames, FramesOfFewRows)
{
    const int sizes[][2] = {{40, 1}, {40, 2}, {1, 2}, {1, 3}, {5, 3}, {40, 3}, {3, 4}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const bool refused = h < 3;
        std::vector<std::unique_ptr<kptest::GuardedHost>> frames;
        std::vector<U8*> pointers;
        for (int i = 0; i < 8; ++i) {
            frames.push_back(std::make_unique<kptest::GuardedHost>(w, h, 4, 4 * w));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 4 * w; ++x) frames[i]->row(y)[x] = U8(x % 4 == 3 ? 100 + i : toByte(scene(x / 4 + i, y)));
            pointers.push_back(frames[i]->row(0));
        }
        auto snapshot = [&] {
            std::vector<U8> all;
            for (auto& f : frames) all.insert(all.end(), f->row(0), f->row(0) + f->buffer.size());
            return all;
        };
        const std::vector<U8> before = snapshot();

        kptest::GuardedHost out(w, h, 4, 4 * w);
        std::fill(out.row(0), out.row(0) + out.buffer.size(), U8(7));
        const U8* five[5] = {pointers[1], pointers[2], pointers[3], pointers[4], pointers[5]};
        EXPECT_EQ(kp::deinterlace5Frames_Y(five, 5, 4 * w, w, h, out.row(0), 4 * w, 0, 1, 6.5f), refused ? 0 : 1)
            << w << "x" << h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(out.row(y)[4 * x + 3], 7) << w << "x" << h;
                if (refused) {
                    ASSERT_EQ(out.row(y)[4 * x], 7) << w << "x" << h;
                }
            }

        const kp::NoiseEstimate noise{};
        EXPECT_EQ(kp::DeinterlaceFrames(pointers.data(), 8, 4 * w, w, h, noise, 3, nullptr, nullptr, 0, 7),
                  refused ? -1 : 1)
            << w << "x" << h;
        if (refused) {
            EXPECT_TRUE(snapshot() == before) << w << "x" << h;
        } else {
            for (int k = 0; k < 7; ++k)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) ASSERT_EQ(frames[k]->row(y)[4 * x + 3], 100 + k / 2 + 2);
        }
    }
}

// Rows 0 bytes apart: one real row stands for a frame of INT_MAX rows.
// 129 x 16777215 tiles are more than an int counts; both entries refuse
// them before reading, allocating or writing anything.
TEST(DeinterlaceFrames, GridsPastTheIntRangeAreRefusedUntouched)
{
    const int w = 129 * 128, h = INT_MAX;
    std::vector<Frame> rows(8, Frame(std::size_t(4) * w, 0x40));
    std::vector<U8*> pointers;
    for (Frame& r : rows)
        pointers.push_back(r.data());
    const kp::NoiseEstimate noise{};
    ProgressLog log;
    EXPECT_EQ(kp::DeinterlaceFrames(pointers.data(), 8, 0, w, h, noise, 3, &ProgressLog::record, &log, 0, 7), -1);
    EXPECT_TRUE(log.values.empty());
    Frame out(64, 7);
    EXPECT_EQ(kp::deinterlace5Frames_Y(pointers.data(), 5, 0, w, h, out.data(), 0, 0, 1, 6.5f), 0);
    for (const Frame& r : rows)
        EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](U8 v) { return v == 0x40; }));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](U8 v) { return v == 7; }));
}

TEST(Deinterlace5FramesY, OutOfMemoryInATileReachesTheCaller)
{
    // Thrown on worker threads, the failure comes out of the call itself.
    const Window w;
    const U8* frames[5];
    for (int i = 0; i < 5; ++i)
        frames[i] = w.frames[i].data();
    Frame out(std::size_t(kStride) * kH);
    zvp::ScopedAllocFailure failing(zvp::AllocKind::Image);
    EXPECT_THROW(kp::deinterlace5Frames_Y(frames, 5, kStride, kW, kH, out.data(), kStride, 0, 1, 6.5f),
                 kp::MemoryException);
}

}  // namespace
