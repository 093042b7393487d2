// The denoise, enhance and 2x stages: their tilings and settings, progress
// and cancellation, failures inside the tile loop, refusals, and the output
// of each member against the adapters called tile by tile.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kplib/src/denoise_zoom_settings.h"
#include "kplib/src/denoise_zoom_stages.h"
#include "kplib/src/frame_adapters.h"
#include "kplib/src/field_frames_rgb.h"
#include "kplib/src/frame_errors.h"
#include "kplib/src/stage_progress.h"
#include "kplib/src/zoom_adapters.h"

namespace {

using u8 = std::uint8_t;

constexpr u8 kUnusedByte = 0x5A;  // byte 3 of the window's frames

// A noisy picture panning one pixel a frame to the right and half a pixel
// down, held twice: colour at bytes 0..2 (the stages' layout) and at bytes
// 1..3 (the adapters' own).
struct Window {
    int W = 0, H = 0;
    std::vector<std::vector<u8>> rgbx, argb;
    std::vector<const u8*> rgbxFrames, argbFrames;
};

Window movingWindow(int W, int H, int count)
{
    Window w;
    w.W = W;
    w.H = H;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 5);
    w.rgbx.assign(count, std::vector<u8>(std::size_t(W) * H * 4, kUnusedByte));
    w.argb.assign(count, std::vector<u8>(std::size_t(W) * H * 4, 0xA5));
    for (int k = 0; k < count; ++k) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double u = x - k, v = y - 0.5 * k;
                    const double value = 128 + 60 * std::sin(0.23 * u + 0.11 * v + c) +
                                         40 * std::cos(0.07 * u * (c + 1) - 0.19 * v) + noise(rng);
                    const u8 b = u8(std::clamp(std::lround(value), 0L, 255L));
                    const std::size_t i = (std::size_t(y) * W + x) * 4;
                    w.rgbx[k][i + c] = b;
                    w.argb[k][i + 1 + c] = b;
                }
        w.rgbxFrames.push_back(w.rgbx[k].data());
        w.argbFrames.push_back(w.argb[k].data());
    }
    return w;
}

// The stage's output (colour at bytes 0..2, byte 3 left at `fill`) against
// the adapters' output (colour at bytes 1..3). The two buffers start from
// different bytes, so equal colour shows that every pixel was written.
void expectSamePicture(const std::vector<u8>& stage, u8 fill, const std::vector<u8>& reference)
{
    ASSERT_EQ(stage.size(), reference.size());
    for (std::size_t i = 0; i < stage.size() / 4; ++i) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(stage[4 * i + c], reference[4 * i + 1 + c]) << "pixel " << i << " byte " << c;
        ASSERT_EQ(stage[4 * i + 3], fill) << "byte 3 of pixel " << i << " written";
    }
}

struct Recorder {
    std::vector<int> values;
    int cancelAt = -1;  // 0-based call that answers 0
    static int call(void* user, int permille)
    {
        auto* r = static_cast<Recorder*>(user);
        r->values.push_back(permille);
        return int(r->values.size()) - 1 == r->cancelAt ? 0 : 1;
    }
};

// --- tilings and settings -----------------------------------------------------

TEST(DenoiseZoomSettings, TileGridsOfTheParallelMembers)
{
    struct Case {
        bool zoom;
        int width, height, across, down, tileWidth, tileHeight;
    };
    for (const Case& c : {
             Case{false, 720, 576, 7, 6, 104, 98},  // 103 and 97 raised to even
             Case{true, 720, 576, 3, 4, 242, 146},
             Case{false, 100, 100, 2, 2, 52, 52},  // small grids become 2 x 2
             Case{true, 100, 100, 2, 2, 52, 52},
             Case{false, 5, 3, 2, 2, 4, 2},        // never wider than the frame before raising
             Case{true, 1000, 300, 5, 2, 202, 152},
             // The ends of the int range: INT_MAX / 96 = 22369621 tiles of
             // 96 + 1 raised to 98; sizes of 0 and below give 2 x 2 tiles
             // of no pixels (-1 raised to 0).
             Case{false, INT_MAX, INT_MAX, 22369621, 22369621, 98, 98},
             Case{true, INT_MAX, INT_MAX, 11184810, 16777215, 194, 130},
             Case{false, INT_MIN, -1, 2, 2, INT_MIN, 0},
             Case{true, 0, INT_MIN, 2, 2, 0, INT_MIN},
         }) {
        const kp::StageTiles t = c.zoom ? kp::zoom2XStageTiles(c.width, c.height)
                                        : kp::enhanceStageTiles(c.width, c.height);
        EXPECT_EQ(t.across, c.across) << c.width << "x" << c.height << " zoom " << c.zoom;
        EXPECT_EQ(t.down, c.down) << c.width << "x" << c.height << " zoom " << c.zoom;
        EXPECT_EQ(t.tileWidth, c.tileWidth) << c.width << "x" << c.height << " zoom " << c.zoom;
        EXPECT_EQ(t.tileHeight, c.tileHeight) << c.width << "x" << c.height << " zoom " << c.zoom;
        EXPECT_EQ(t.count(), std::int64_t{c.across} * c.down) << c.width << "x" << c.height << " zoom " << c.zoom;
        // The tiles cover the frame.
        if (c.width > 0 && c.height > 0) {
            EXPECT_GE(std::int64_t{t.across} * t.tileWidth, c.width);
            EXPECT_GE(std::int64_t{t.down} * t.tileHeight, c.height);
        }
    }
    // On INT_MAX x INT_MAX more tiles than an int counts, the last ones
    // starting past the frame (and past the int range).
    const kp::StageTiles huge = kp::enhanceStageTiles(INT_MAX, INT_MAX);
    EXPECT_EQ(huge.count(), 22369621LL * 22369621);
    EXPECT_EQ(huge.tileX(huge.count() - 1), 2192222760LL);  // 22369620 x 98
    EXPECT_EQ(huge.tileY(huge.count() - 1), 2192222760LL);
    // The last tile of 720 x 576 starts 96 columns and 86 rows before the edge.
    const kp::StageTiles t = kp::enhanceStageTiles(720, 576);
    EXPECT_EQ(720 - t.tileX(t.count() - 1), 96);
    EXPECT_EQ(576 - t.tileY(t.count() - 1), 86);
    EXPECT_EQ(t.tileX(8), 104);
    EXPECT_EQ(t.tileY(8), 98);
}

TEST(DenoiseZoomSettings, BlockWalksOfTheSequentialMembers)
{
    struct Case {
        int member;  // 0 enhance (count frames), 1 zoom, 2 deinterlace
        int count;
        int width, height;
        kp::StageWalk want;
    };
    auto walkOf = [](const Case& c) {
        switch (c.member) {
        case 0: return kp::enhanceSmoothWalk(c.width, c.height, c.count);
        case 1: return kp::zoom2XSmoothWalk(c.width, c.height);
        default: return kp::fuse9Walk(c.width, c.height);
        }
    };
    // Overlap 24 (7 frames) or 16 (3 frames); 720 / 48 = 15 blocks of 15 + 49
    // raised to 98, 720 / 64 = 11 blocks of 65 + 33.
    for (const Case& c : {
             Case{0, 7, 720, 576, {15, 12, 98, 98, 24, 24}},
             Case{0, 3, 720, 576, {11, 9, 98, 98, 16, 16}},
             Case{0, 7, 60, 40, {1, 1, 60, 40, 24, 24}},
             Case{1, 7, 720, 576, {5, 7, 198, 136, 26, 26}},
             Case{2, 5, 720, 576, {4, 5, 258, 268, 38, 76}},
             Case{2, 5, 101, 200, {1, 1, 102, 200, 38, 76}},
             // Windows the same-size members refuse have no walk: 19 frames
             // leave no core between the overlaps, the int ends overflow
             // the overlap, and even counts read a frame past the window.
             Case{0, 19, 720, 576, {}},
             Case{0, INT_MAX, 720, 576, {}},
             Case{0, INT_MIN, 720, 576, {}},
             Case{0, -1, 720, 576, {}},
             Case{0, 0, 720, 576, {}},
             Case{0, 8, 720, 576, {}},
             // Sizes at the ends of the int range.
             Case{0, 7, INT_MAX, INT_MAX, {44739242, 44739242, 98, 98, 24, 24}},
             Case{1, 7, INT_MAX, INT_MAX, {15339168, 28256363, 194, 130, 26, 26}},
             Case{2, 5, INT_MIN, -1, {1, 1, INT_MIN, 0, 38, 76}},
         }) {
        const kp::StageWalk w = walkOf(c);
        const std::string what = "member " + std::to_string(c.member) + " count " + std::to_string(c.count) + " " +
                                 std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(w.across, c.want.across) << what;
        EXPECT_EQ(w.down, c.want.down) << what;
        EXPECT_EQ(w.blockWidth, c.want.blockWidth) << what;
        EXPECT_EQ(w.blockHeight, c.want.blockHeight) << what;
        EXPECT_EQ(w.overlapX, c.want.overlapX) << what;
        EXPECT_EQ(w.overlapY, c.want.overlapY) << what;
        EXPECT_EQ(w.count(), std::int64_t{c.want.across} * c.want.down) << what;
    }
}

TEST(DenoiseZoomSettings, KernelSettingsFollowNoiseAndStrength)
{
    for (auto [strength, slots] : {std::pair{0.4f, 2}, {0.5f, 3}, {1.0f, 3}, {1.4999f, 3}, {1.5f, 4}})
        EXPECT_EQ(kp::stageSlotCount(strength), slots) << strength;

    struct Case {
        kp::NoiseEstimate noise;
        float strength;
        float level;    // same size
        float zoom[4];  // 2x
    };
    for (const Case& c : {
             Case{{4, 2, 2}, 0.5f, 4, {3, 6, 6, 6}},       // comb 6; the clamp and the raise to comb
             Case{{4, 2, 2}, 2.0f, 12, {12, 12, 12, 12}},  // no clamp
             Case{{20, 0, 0}, 0.4f, 8, {8, 20, 20, 20}},   // comb above the product
             Case{{1, 1, 0}, 1.0f, 4, {1.5f, 4, 4, 4}},    // comb 1.5: the clamp wins
         }) {
        const kp::EnhanceSettings e = kp::enhanceSettings(c.noise, c.strength);
        const int o = kp::stageSlotCount(c.strength);
        EXPECT_FLOAT_EQ(e.level, c.level) << c.strength;
        EXPECT_EQ(e.slots[0], o);
        EXPECT_EQ(e.slots[1], o);
        EXPECT_FLOAT_EQ(e.baseWeight, 0.5f / float(o + 1));
        EXPECT_EQ(e.chromaWeight, 1.0f);
        EXPECT_EQ(e.balance, 0.62f);
        const kp::Zoom2XSettings z = kp::zoom2XSettings(c.noise, c.strength);
        for (int p = 0; p < 4; ++p) {
            EXPECT_FLOAT_EQ(z.level[p], c.zoom[p]) << c.strength << " phase " << p;
            EXPECT_EQ(z.baseWeight[p], 0.003921569f);
            EXPECT_EQ(z.chromaWeight[p], 1.0f);
            EXPECT_EQ(z.balance[p], 0.62f);
        }
        EXPECT_EQ(z.slots[0], o);
        EXPECT_EQ(z.slots[1], o);
    }
}

// --- progress, cancellation and failures of the tile loop -----------------------

TEST(StageProgress, StepsAndClamp)
{
    {
        // 500 .. 900 over 42 tiles: step 9, last value 878.
        Recorder r;
        kp::StageProgress p(&Recorder::call, &r, 500, 900, 42);
        EXPECT_EQ(p.step(), 9);
        for (int i = 0; i < 42; ++i)
            ASSERT_TRUE(p.advance());
        ASSERT_EQ(r.values.size(), 42u);
        for (int k = 0; k < 42; ++k)
            EXPECT_EQ(r.values[k], 500 + 9 * (k + 1));
    }
    {
        // 2000 tiles over 850: step 1 (not 0), values stop at 900 and are
        // never repeated.
        Recorder r;
        kp::StageProgress p(&Recorder::call, &r, 50, 900, 2000);
        EXPECT_EQ(p.step(), 1);
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(p.advance());
        ASSERT_EQ(r.values.size(), 850u);
        EXPECT_EQ(r.values.front(), 51);
        EXPECT_EQ(r.values.back(), 900);
        for (std::size_t k = 1; k < r.values.size(); ++k)
            ASSERT_LT(r.values[k - 1], r.values[k]);
        EXPECT_EQ(p.value(), 900);
    }
    {
        // A cancelling answer is the last call; a null callback is never called.
        Recorder r;
        r.cancelAt = 1;
        kp::StageProgress p(&Recorder::call, &r, 0, 100, 10);
        EXPECT_TRUE(p.advance());
        EXPECT_FALSE(p.advance());
        EXPECT_FALSE(p.advance());
        EXPECT_EQ(r.values, (std::vector<int>{10, 20}));
        kp::StageProgress silent(nullptr, &r, 0, 100, 10);
        EXPECT_TRUE(silent.advance());
    }
}

TEST(StageProgress, ParallelLoopReportsInOrderAndRunsEveryTile)
{
    Recorder r;
    kp::StageProgress p(&Recorder::call, &r, 500, 900, 42);
    std::vector<std::atomic<int>> runs(42);
    EXPECT_EQ(kp::runStageTiles(42, p, [&](int t) { runs[t]++; }), 1);
    for (int t = 0; t < 42; ++t)
        EXPECT_EQ(runs[t].load(), 1) << t;
    ASSERT_EQ(r.values.size(), 42u);
    for (int k = 0; k < 42; ++k)
        EXPECT_EQ(r.values[k], 509 + 9 * k);
}

TEST(StageProgress, CancelAtTheFirstCallSkipsTheRest)
{
    const int tiles = 400;
    Recorder r;
    r.cancelAt = 0;
    kp::StageProgress p(&Recorder::call, &r, 0, 1000, tiles);
    std::atomic<int> ran{0};
    EXPECT_EQ(kp::runStageTiles(tiles, p, [&](int) { ran++; }), 0);
    EXPECT_EQ(r.values, std::vector<int>{2}) << "not called after the cancel";
    // Each thread finishes at most the tile it had started (and one that
    // raced the flag); skipped tiles are still counted.
    EXPECT_LE(ran.load(), 2 * omp_get_max_threads() + 1);
    EXPECT_EQ(p.value(), 800);
}

TEST(StageProgress, TileFailureIsRethrownAfterTheLoop)
{
    const int tiles = 400;
    Recorder r;
    kp::StageProgress p(&Recorder::call, &r, 0, 1000, tiles);
    std::atomic<int> ran{0};
    EXPECT_THROW(kp::runStageTiles(tiles, p,
                                   [&](int t) {
                                       ran++;
                                       if (t % 3 == 0)
                                           throw kp::MemoryException();
                                   }),
                 kp::MemoryException);
    // Every third tile throws, so the run stops almost at once; how many
    // quick tiles other threads start before they see the stop depends on
    // timing (exception unwinding is slow), but never nearly all of them.
    EXPECT_LT(ran.load(), tiles / 4) << "tiles after the failure are skipped";
    EXPECT_FALSE(p.running());
    EXPECT_LE(r.values.size(), std::size_t(ran.load())) << "no progress reported once a tile failed";
}

// --- the parallel members -------------------------------------------------------

const kp::NoiseEstimate kNoise{5.0f, 3.0f, 2.0f};  // comb 7.5

TEST(DenoiseZoomStages, EnhanceEqualsTheAdapterTileByTile)
{
    const int W = 100, H = 100, count = 7;
    const Window w = movingWindow(W, H, count);
    const float strength = 1.0f, sharpen = 1.1f;

    // Four tiles of 52 x 52 with slots {3, 3}, level max(4, 7.5), base
    // weight 0.5 / 4, chroma weight 1, balance 0.62.
    std::vector<u8> reference(std::size_t(W) * H * 4, 0x11);
    const int strides[7] = {4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W}, slots[2] = {3, 3};
    for (int y = 0; y < H; y += 52)
        for (int x = 0; x < W; x += 52)
            ASSERT_EQ(kp::tileEnhance_8u_AC4(0, w.argbFrames.data(), strides, W, H, count, x, y, 52, 52,
                                             reference.data(), 4 * W, slots, 0, 7.5f, sharpen, 0.125f, 1.0f, 0.62f),
                      1);

    std::vector<u8> out(std::size_t(W) * H * 4, 0xEE);
    Recorder r;
    ASSERT_EQ(kp::denoiseAndEnhance_v5(w.rgbxFrames.data(), count, 4 * W, W, H, out.data(), 4 * W, kNoise,
                                       &Recorder::call, &r, 500, 900, strength, sharpen),
              1);
    expectSamePicture(out, 0xEE, reference);
    EXPECT_EQ(r.values, (std::vector<int>{600, 700, 800, 900}));
    for (const auto& f : w.rgbx)
        for (std::size_t i = 3; i < f.size(); i += 4)
            ASSERT_EQ(f[i], kUnusedByte) << "frames are only read";
}

TEST(DenoiseZoomStages, Zoom2XEqualsTheAdapterTileByTile)
{
    const int W = 100, H = 100, count = 7;
    const Window w = movingWindow(W, H, count);
    const float strength = 0.5f, sharpen = 1.2f;

    // Four tiles of 52 x 52; slots {3, 3}; levels {3.75, 7.5, 7.5, 7.5}.
    std::vector<u8> reference(std::size_t(4) * W * H * 4, 0x11);
    const int strides[7] = {4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W}, slots[2] = {3, 3};
    const float level[4] = {3.75f, 7.5f, 7.5f, 7.5f};
    const float base[4] = {0.003921569f, 0.003921569f, 0.003921569f, 0.003921569f};
    const float chroma[4] = {1, 1, 1, 1}, balance[4] = {0.62f, 0.62f, 0.62f, 0.62f};
    for (int y = 0; y < H; y += 52)
        for (int x = 0; x < W; x += 52)
            ASSERT_EQ(kp::tileZoom2X_8u_AC4(w.argbFrames.data(), strides, W, H, count, x, y, 52, 52, sharpen,
                                            reference.data(), 8 * W, level, base, chroma, slots, balance, 0),
                      1);

    std::vector<u8> out(reference.size(), 0xEE);
    Recorder r;
    ASSERT_EQ(kp::denoiseAnd2X_v5(w.rgbxFrames.data(), count, 4 * W, W, H, out.data(), 8 * W, kNoise,
                                  &Recorder::call, &r, 50, 900, strength, sharpen),
              1);
    expectSamePicture(out, 0xEE, reference);
    EXPECT_EQ(r.values, (std::vector<int>{262, 474, 686, 898}));
}

TEST(DenoiseZoomStages, CancelledAtTheFirstCall)
{
    const int W = 100, H = 100;
    const Window w = movingWindow(W, H, 7);
    for (bool zoom : {false, true}) {
        std::vector<u8> out(std::size_t(zoom ? 4 : 1) * W * H * 4, 0xEE);
        Recorder r;
        r.cancelAt = 0;
        const int result =
            zoom ? kp::denoiseAnd2X_v5(w.rgbxFrames.data(), 7, 4 * W, W, H, out.data(), 8 * W, kNoise,
                                       &Recorder::call, &r, 500, 900, 1.0f, 1.2f)
                 : kp::denoiseAndEnhance_v5(w.rgbxFrames.data(), 7, 4 * W, W, H, out.data(), 4 * W, kNoise,
                                            &Recorder::call, &r, 500, 900, 1.0f, 1.1f);
        EXPECT_EQ(result, 0) << zoom;
        EXPECT_EQ(r.values, std::vector<int>{600}) << zoom;
    }
}

TEST(DenoiseZoomStages, RefusedWindowsWriteNothing)
{
    const int W = 100, H = 100;
    const Window w = movingWindow(W, H, 9);
    std::vector<const u8*> ten(w.rgbxFrames);
    ten.push_back(w.rgbxFrames[0]);
    std::vector<const u8*> withNull(w.rgbxFrames.begin(), w.rgbxFrames.begin() + 7);
    withNull[5] = nullptr;
    std::vector<u8> out(std::size_t(4) * W * H * 4, 0xEE);
    Recorder r;
    using Stage = int (*)(const unsigned char* const*, int, int, int, int, unsigned char*, int,
                          const kp::NoiseEstimate&, kp::FrameProgressFn, void*, int, int, float, float);
    struct Case {
        Stage stage;
        const u8* const* frames;
        int count, width;
        const char* why;
    };
    const Stage enhance = kp::denoiseAndEnhance_v5, zoom = kp::denoiseAnd2X_v5;
    const Stage enhanceSmooth = kp::denoiseAndEnhanceSmooth, zoomSmooth = kp::denoiseAnd2XSmooth;
    for (const Case& c : {
             Case{enhance, ten.data(), 10, W, "more frames than the window holds"},
             Case{enhance, ten.data(), 0, W, "no frame"},
             Case{enhance, ten.data(), -3, W, "negative count"},
             Case{enhance, ten.data(), 8, W, "even count: the window would read a ninth frame"},
             Case{enhance, ten.data(), 1, W, "a window the adapter refuses"},
             Case{enhance, withNull.data(), 7, W, "a missing frame"},
             Case{enhance, ten.data(), 7, 0, "empty frame"},
             Case{zoom, ten.data(), 10, W, "more frames than the window holds"},
             Case{zoom, ten.data(), 5, W, "the 2x window is seven frames"},
             Case{zoom, withNull.data(), 7, W, "a missing frame"},
             Case{enhanceSmooth, ten.data(), 10, W, "more frames than the window holds"},
             Case{enhanceSmooth, ten.data(), 4, W, "even count"},
             Case{enhanceSmooth, ten.data(), 7, 48, "no wider than twice the overlap"},
             Case{zoomSmooth, ten.data(), 9, W, "the 2x window is seven frames"},
             Case{zoomSmooth, ten.data(), 7, 52, "no wider than twice the overlap"},
         }) {
        EXPECT_EQ(c.stage(c.frames, c.count, 4 * W, c.width, H, out.data(), 8 * W, kNoise, &Recorder::call, &r, 0,
                          1000, 1.0f, 1.1f),
                  0)
            << c.why;
    }
    EXPECT_EQ(kp::deinterlace5FramesFuse9(ten.data(), 4, 4 * W, 180, 160, out.data(), 4 * W, 0, 1, 4.0f), 0);
    EXPECT_EQ(kp::deinterlace5FramesFuse9(ten.data(), 5, 4 * W, 76, 160, out.data(), 4 * W, 0, 1, 4.0f), 0);
    EXPECT_TRUE(r.values.empty());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](u8 v) { return v == 0xEE; }));
}

// Frames whose rows lie 0 bytes apart: one real row stands for any height.
// Every size below is refused before a frame or the output is touched.
TEST(DenoiseZoomStages, GridsPastTheIntRangeAreRefusedUntouched)
{
    constexpr int kRowPixels = 49344;
    std::vector<std::vector<u8>> rows(7, std::vector<u8>(std::size_t(4) * kRowPixels, 0x40));
    std::vector<const u8*> frames;
    for (const auto& r : rows)
        frames.push_back(r.data());
    using Stage = int (*)(const unsigned char* const*, int, int, int, int, unsigned char*, int,
                          const kp::NoiseEstimate&, kp::FrameProgressFn, void*, int, int, float, float);
    struct Case {
        Stage stage;
        int width, height;
        const char* why;
    };
    const Stage enhance = kp::denoiseAndEnhance_v5, zoom = kp::denoiseAnd2X_v5;
    const Stage enhanceSmooth = kp::denoiseAndEnhanceSmooth, zoomSmooth = kp::denoiseAnd2XSmooth;
    for (const Case& c : {
             Case{enhance, 9312, INT_MAX, "97 x 22369621 tiles"},
             Case{zoom, kRowPixels, INT_MAX / 2, "257 x 8388607 tiles"},
             Case{zoom, INT_MAX / 2 + 1, 4, "a 2x output wider than INT_MAX"},
             Case{zoom, 4, INT_MAX / 2 + 1, "a 2x output higher than INT_MAX"},
             Case{enhanceSmooth, 2550, INT_MAX, "a walk of 51 x 42949673 blocks"},
             Case{zoomSmooth, 22200, INT_MAX / 2, "a walk of 157 x 13765921 blocks"},
             Case{zoomSmooth, INT_MAX / 2 + 1, 60, "a 2x output wider than INT_MAX"},
         }) {
        std::vector<u8> out(64, 0xEE);
        Recorder r;
        EXPECT_EQ(c.stage(frames.data(), 7, 0, c.width, c.height, out.data(), 0, kNoise, &Recorder::call, &r, 0, 1000,
                          1.0f, 1.1f),
                  0)
            << c.why;
        EXPECT_TRUE(r.values.empty()) << c.why;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](u8 v) { return v == 0xEE; })) << c.why;
    }
}

}  // namespace

namespace {

// --- the sequential members -----------------------------------------------------

// The walk of the sequential members written out by hand: blocks of bw x bh
// whose cores start at multiples of the step (block size less twice the
// overlap), the frame's edge pixels repeated where a block leaves it; each
// block packed, handed to `process` (which returns the result block) and
// its core copied into a packed picture of scale x the frame's size.
template <class Process>
std::vector<u8> walkByHand(const Window& w, int count, int bw, int bh, int ovx, int ovy, int scale, Process process)
{
    const int W = w.W, H = w.H, stepX = bw - 2 * ovx, stepY = bh - 2 * ovy;
    std::vector<u8> picture(std::size_t(scale * W) * scale * H * 3);
    std::vector<std::vector<u8>> blocks(count, std::vector<u8>(std::size_t(bw) * bh * 3));
    std::vector<u8*> ptrs;
    for (auto& b : blocks)
        ptrs.push_back(b.data());
    for (int cy = 0; cy < H; cy += stepY)
        for (int cx = 0; cx < W; cx += stepX) {
            for (int k = 0; k < count; ++k)
                for (int y = 0; y < bh; ++y)
                    for (int x = 0; x < bw; ++x) {
                        const int sx = std::clamp(cx - ovx + x, 0, W - 1), sy = std::clamp(cy - ovy + y, 0, H - 1);
                        for (int c = 0; c < 3; ++c)
                            blocks[k][(std::size_t(y) * bw + x) * 3 + c] =
                                w.rgbx[k][(std::size_t(sy) * W + sx) * 4 + c];
                    }
            const u8* result = process(ptrs.data());
            for (int y = scale * cy; y < scale * std::min(H, cy + stepY); ++y)
                for (int x = scale * cx; x < scale * std::min(W, cx + stepX); ++x)
                    for (int c = 0; c < 3; ++c)
                        picture[(std::size_t(y) * scale * W + x) * 3 + c] =
                            result[(std::size_t(y - scale * (cy - ovy)) * scale * bw + x - scale * (cx - ovx)) * 3 +
                                   c];
        }
    return picture;
}

// The stage's output against a packed RGB picture; byte 3 left at `fill`.
// `written(x, y)` says which pixels the run should have written (the others
// keep `fill`).
template <class Written>
void expectPicture(const std::vector<u8>& out, const std::vector<u8>& rgb, int W, int H, u8 fill, Written written)
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * W + x;
            ASSERT_EQ(out[4 * i + 3], fill) << "byte 3 written at " << x << "," << y;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out[4 * i + c], written(x, y) ? rgb[3 * i + c] : fill) << x << "," << y << " byte " << c;
        }
}

TEST(DenoiseZoomWalks, EnhanceSmoothFollowsItsWalkAndStopsWhenCancelled)
{
    // 120 x 100, seven frames: overlap 24, blocks of 110 x 100, cores of
    // 62 x 52 (the last column 58, the last row 48).
    const int W = 120, H = 100;
    const Window w = movingWindow(W, H, 7);
    const int slots[2] = {3, 3};
    const float smoothing[2] = {4.5f, 4.5f};
    const std::vector<u8> reference = walkByHand(w, 7, 110, 100, 24, 24, 1, [&](u8* const* blocks) {
        EXPECT_EQ(kp::frameEnhanceSmooth_8u_C3(blocks, 3, 110, 100, slots, smoothing, 7.5f, 1.1f, 0.125f, 1.0f, 0.62f,
                                               0),
                  1);
        return blocks[3];
    });

    std::vector<u8> out(std::size_t(W) * H * 4, 0xEE);
    Recorder r;
    ASSERT_EQ(kp::denoiseAndEnhanceSmooth(w.rgbxFrames.data(), 7, 4 * W, W, H, out.data(), 4 * W, kNoise,
                                          &Recorder::call, &r, 0, 1000, 1.0f, 1.1f),
              1);
    expectPicture(out, reference, W, H, 0xEE, [](int, int) { return true; });
    EXPECT_EQ(r.values, (std::vector<int>{250, 500, 750, 1000}));  // 2 x 2 blocks

    std::fill(out.begin(), out.end(), 0xEE);
    Recorder cancel;
    cancel.cancelAt = 0;
    EXPECT_EQ(kp::denoiseAndEnhanceSmooth(w.rgbxFrames.data(), 7, 4 * W, W, H, out.data(), 4 * W, kNoise,
                                          &Recorder::call, &cancel, 0, 1000, 1.0f, 1.1f),
              0);
    EXPECT_EQ(cancel.values, std::vector<int>{250});
    expectPicture(out, reference, W, H, 0xEE, [](int x, int y) { return x < 62 && y < 52; });
}

TEST(DenoiseZoomWalks, Zoom2XSmoothEqualsTheWholeFrameZoom)
{
    // 140 x 130: one block counted, so the first report reaches the end; the
    // walk's three further blocks (cores of 88 x 78) report nothing more.
    const int W = 140, H = 130;
    const Window w = movingWindow(W, H, 7);
    std::vector<std::vector<u8>> packedFrames;
    std::vector<const u8*> ptrs;
    for (int k = 0; k < 7; ++k) {
        std::vector<u8> p(std::size_t(W) * H * 3);
        for (std::size_t i = 0; i < std::size_t(W) * H; ++i)
            for (int c = 0; c < 3; ++c)
                p[3 * i + c] = w.rgbx[k][4 * i + c];
        packedFrames.push_back(std::move(p));
    }
    for (auto& f : packedFrames)
        ptrs.push_back(f.data());
    const int slots[2] = {3, 3};
    const float level[4] = {7.5f, 7.5f, 7.5f, 7.5f}, base[4] = {0.003921569f, 0.003921569f, 0.003921569f, 0.003921569f};
    const float chroma[4] = {1, 1, 1, 1}, balance[4] = {0.62f, 0.62f, 0.62f, 0.62f};
    const float sigmas[4] = {4.5f, 4.5f, 4.5f, 4.5f};
    std::vector<u8> reference(std::size_t(4) * W * H * 3);
    ASSERT_EQ(kp::frameZoom2XSmooth_8u_C3(ptrs.data(), 3, W, H, reference.data(), 1.2f, level, base, chroma, slots,
                                          balance, sigmas, sigmas, 0),
              1);

    std::vector<u8> out(std::size_t(4) * W * H * 4, 0xEE);
    Recorder r;
    ASSERT_EQ(kp::denoiseAnd2XSmooth(w.rgbxFrames.data(), 7, 4 * W, W, H, out.data(), 8 * W, kNoise, &Recorder::call,
                                     &r, 0, 1000, 1.0f, 1.2f),
              1);
    expectPicture(out, reference, 2 * W, 2 * H, 0xEE, [](int, int) { return true; });
    EXPECT_EQ(r.values, std::vector<int>{1000});
}

TEST(DenoiseZoomWalks, FiveFrameDeinterlaceFollowsItsWalkForEachFieldChoice)
{
    // 180 x 208: blocks of 180 x 208 overlapping by 38 columns and 76 rows,
    // cores of 104 x 56.
    const int W = 180, H = 208;
    const Window w = movingWindow(W, H, 5);
    struct Case {
        int oddFieldFirst, earlierField, currentIsEven;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{0, 0, 0}, Case{1, 0, 1}, Case{1, 1, 0}}) {
        const float smoothing[2] = {4.0f, 4.0f};
        const std::vector<u8> reference = walkByHand(w, 5, 180, 208, 38, 76, 1, [&](u8* const* blocks) {
            EXPECT_EQ(kp::deinterlaceFrameRGB_Fuse9(blocks, 180, 208, c.currentIsEven, c.oddFieldFirst == 0, 2,
                                                    smoothing, 0, 4.0f, 0.05f, 1.0f, 0.62f),
                      1);
            return blocks[2];
        });
        std::vector<u8> out(std::size_t(W) * H * 4, 0xEE);
        ASSERT_EQ(kp::deinterlace5FramesFuse9(w.rgbxFrames.data(), 5, 4 * W, W, H, out.data(), 4 * W,
                                              c.oddFieldFirst, c.earlierField, 4.0f),
                  1);
        SCOPED_TRACE(testing::Message() << "oddFieldFirst " << c.oddFieldFirst << " earlierField " << c.earlierField);
        expectPicture(out, reference, W, H, 0xEE, [](int, int) { return true; });
    }
}

}  // namespace
