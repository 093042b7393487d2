// The 3-D DCT denoiser object: planes, set-up, tables, the run, progress,
// cancellation, refusals and the tiled smoothing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "zvenhlib/Denoise3DCT.h"
#include "zvenhlib/ImBMAnn.h"
#include "zvenhlib/dct3d_tables.h"

namespace {

constexpr int kSize = 256;

// A synthetic photo plane: gradient, discs and stripes (values around
// 0..24000); the gradient restarts every 300 pixels so that larger planes
// stay within range.
std::unique_ptr<GIMG<short>> cleanPlane(int variant, int w = kSize, int h = kSize)
{
    auto p = std::make_unique<GIMG<short>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 6000 + 40.0 * (x % 300) + 20.0 * (y % 300) * (variant + 1);
            const double dx = x - 90 - 20 * variant, dy = y - 120;
            if (dx * dx + dy * dy < 50 * 50)
                v += 5000;
            if (x > 170 && (y / 6) % 2 == 0)
                v -= 3000;
            p->row(y)[x] = static_cast<short>(variant == 0 ? v : (v - 12000) / 2);
        }
    return p;
}

std::vector<short> pixels(const GIMG<short>& p)
{
    std::vector<short> v;
    for (int y = 0; y < p.roiHeight; ++y)
        v.insert(v.end(), p.roiRow(y), p.roiRow(y) + p.roiWidth);
    return v;
}

void addNoise(GIMG<short>& p, double sigma, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, sigma);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.row(y)[x] = static_cast<short>(std::lround(std::clamp(p.row(y)[x] + n(rng), -32768.0, 32767.0)));
}

// PSNR against a reference, peak 32768.
double psnr(const std::vector<short>& a, const std::vector<short>& b)
{
    double mse = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        mse += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    mse /= a.size();
    return 10.0 * std::log10(32768.0 * 32768.0 / std::max(mse, 1e-9));
}

const float kLayers[4] = {4.5f, 4.5f, 4.5f, 4.5f};

void setupFor(CDenoise3DCT& dn, double sigma, bool colour)
{
    const float unit = static_cast<float>(sigma / 32768.0);
    const float planes[4] = {unit, unit, unit, unit};
    dn.setup(colour, kLayers, planes, 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST(Denoise3DCT, AddLevelAcceptsUpToFourPlanesOfOneSize)
{
    CDenoise3DCT dn;
    EXPECT_THROW(dn.proc(), int);
    GIMG<short> narrow(255, 1000), other(300, 256);
    EXPECT_EQ(dn.addLevel(&narrow), 4);
    EXPECT_EQ(dn.planeCount(), 0);
    std::vector<std::unique_ptr<GIMG<short>>> planes;
    for (int i = 0; i < 4; ++i) {
        planes.push_back(cleanPlane(i % 2));
        EXPECT_EQ(dn.addLevel(planes.back().get()), 0);
        if (i == 0) {
            EXPECT_EQ(dn.addLevel(&other), 4);  // not plane 0's size
        }
    }
    EXPECT_EQ(dn.planeCount(), 4);
    auto fifth = cleanPlane(0);
    EXPECT_THROW(
        try { dn.addLevel(fifth.get()); } catch (int code) {
            EXPECT_EQ(code, 4);
            throw;
        },
        int);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dn.pyramid(i)->levelCount(), 3);
}

TEST(Denoise3DCT, SetupDerivesSmoothingStepsAndTables)
{
    struct Case {
        float luma, chroma, lumaStep, chromaStep;
    };
    for (Case c : {Case{0.0625f, 0.015625f, 10.0f, 11.125f}, Case{0.03125f, 0.1f, 7.125f, 24.0f}}) {
        CDenoise3DCT dn;
        const float planes[4] = {1, 1, 1, 1};
        dn.setup(true, kLayers, planes, 0.0f, 0.0f, c.luma, c.chroma);
        EXPECT_EQ(dn.mode, 2);
        EXPECT_FLOAT_EQ(dn.lumaSmoothStep, c.lumaStep);
        EXPECT_FLOAT_EQ(dn.chromaSmoothStep, c.chromaStep);
    }
    // Row 0 of the anchors as given, symmetric tables, linear blend between.
    const float row0Layer0Anchor05[8] = {0.298216f, 0.414296f, 0.535672f, 0.639363f,
                                         0.68248f,  0.671404f, 0.625045f, 0.584135f};
    CDenoise3DCT dn;
    const float planes[4] = {1, 1, 1, 1};
    dn.setup(false, kLayers, planes, 0.5f, 0.0f, 0.0f, 0.0f);
    for (int c = 0; c < 8; ++c)
        EXPECT_FLOAT_EQ(dn.thresholdTable[0][c], row0Layer0Anchor05[c]);
    for (int layer = 0; layer < 4; ++layer)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                EXPECT_EQ(dn.thresholdTable[layer][8 * r + c], dn.thresholdTable[layer][8 * c + r]);
                EXPECT_GT(dn.thresholdTable[layer][8 * r + c], 0.0f);
            }
    float a0[64], a2[64], quarter[64];
    dct3d::anchorTable(0, 0, a0);
    dct3d::anchorTable(0, 4, a2);
    EXPECT_NEAR(a0[63], 0.997697f, 1e-6f);
    EXPECT_NEAR(a2[63], 0.000039f, 1e-8f);
    dct3d::blendedTable(0, 0.25f, quarter);
    dct3d::anchorTable(0, 1, a2);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(quarter[i], 0.5f * (a0[i] + a2[i]), 1e-6f);
}

TEST(Denoise3DCT, DenoisesNoisyPlanesAndKeepsCleanOnesInColourAndGreyOrder)
{
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour order" : "grey order");
        std::vector<std::unique_ptr<GIMG<short>>> planes;
        std::vector<std::vector<short>> clean;
        for (int i = 0; i < 3; ++i) {
            planes.push_back(cleanPlane(i == 0 ? 0 : i));
            clean.push_back(pixels(*planes.back()));
        }
        // A clean image at a low strength stays close to itself; colour order
        // drops the finest chroma detail by design.
        {
            CDenoise3DCT dn;
            for (auto& p : planes)
                ASSERT_EQ(dn.addLevel(p.get()), 0);
            setupFor(dn, 100.0, colour);
            ASSERT_EQ(dn.proc(), CDenoise3DCT::kDone);
            for (int i = 0; i < 3; ++i)
                EXPECT_GT(psnr(pixels(*planes[i]), clean[i]), i == 0 ? 50.0 : colour ? 35.0 : 45.0) << "plane " << i;
        }
        // Noise of deviation 1500 (about 12 in 8-bit units) is mostly removed.
        const double sigma = 1500.0;
        for (int i = 0; i < 3; ++i) {
            auto fresh = cleanPlane(i == 0 ? 0 : i);
            planes[i].swap(fresh);
            addNoise(*planes[i], sigma, 20 + i);
        }
        const double before = psnr(pixels(*planes[0]), clean[0]);
        CDenoise3DCT dn;
        for (auto& p : planes)
            ASSERT_EQ(dn.addLevel(p.get()), 0);
        setupFor(dn, sigma, colour);
        ASSERT_EQ(dn.proc(), CDenoise3DCT::kDone);
        for (int i = 0; i < 3; ++i) {
            const std::vector<short> out = pixels(*planes[i]);
            EXPECT_GT(psnr(out, clean[i]), before + 6.0) << "plane " << i;
            // No pixel keeps the tile walk's unwritten mark, the border included.
            for (short v : out)
                ASSERT_NE(v, -32768);
        }
    }
}

struct ProgressLog {
    DnProgress* progress;
    std::vector<int> spans;
    int cancelAfter = -1;  // calls answered 1 before the callback cancels
};

int logProgress(int, int, void* user)
{
    auto* log = static_cast<ProgressLog*>(user);
    if (log->spans.empty() || log->spans.back() != log->progress->span)
        log->spans.push_back(log->progress->span);
    if (log->cancelAfter == 0)
        return 0;
    --log->cancelAfter;
    return 1;
}

TEST(Denoise3DCT, ProgressSharesTheSpanAmongTheSteps)
{
    std::vector<std::unique_ptr<GIMG<short>>> planes;
    CDenoise3DCT dn;
    for (int i = 0; i < 3; ++i) {
        planes.push_back(cleanPlane(i));
        dn.addLevel(planes.back().get());
    }
    setupFor(dn, 500.0, true);
    DnProgress progress;
    ProgressLog log{&progress, {}};
    progress.span = 390 * 100;  // large enough that every step kicks by at least 1
    progress.total = 1 << 30;
    progress.callback = logProgress;
    progress.user = &log;
    dn.progress = &progress;
    ASSERT_EQ(dn.proc(), CDenoise3DCT::kDone);
    EXPECT_EQ(log.spans, (std::vector<int>{39000, 1000, 4000, 12000, 4000, 18000}));
}

TEST(Denoise3DCT, CancelledRunReturnsRecomposedPlanes)
{
    for (int cancelAfter : {0, 3}) {
        SCOPED_TRACE(cancelAfter);
        std::vector<std::unique_ptr<GIMG<short>>> planes;
        std::vector<std::vector<short>> clean;
        CDenoise3DCT dn;
        for (int i = 0; i < 3; ++i) {
            planes.push_back(cleanPlane(i));
            clean.push_back(pixels(*planes.back()));
            dn.addLevel(planes.back().get());
        }
        setupFor(dn, 100.0, true);
        DnProgress progress;
        ProgressLog log{&progress, {}, cancelAfter};
        progress.span = 39000;
        progress.total = 1 << 30;
        progress.callback = logProgress;
        progress.user = &log;
        dn.progress = &progress;
        EXPECT_EQ(dn.proc(), CDenoise3DCT::kCancelled);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dn.pyramid(i)->levelCount(), 0);
            if (cancelAfter == 0) {
                EXPECT_EQ(pixels(*planes[i]), clean[i]);  // nothing ran: exact
            } else {
                EXPECT_GT(psnr(pixels(*planes[i]), clean[i]), 50.0);
            }
        }
    }
}

TEST(Denoise3DCT, RefusalsAndPartialPlaneSets)
{
    // A second run finds consumed pyramids and is refused, the planes untouched.
    auto luma = cleanPlane(0), chroma = cleanPlane(1);
    const std::vector<short> lumaClean = pixels(*luma), chromaClean = pixels(*chroma);
    CDenoise3DCT dn;
    dn.addLevel(luma.get());
    dn.addLevel(chroma.get());
    setupFor(dn, 100.0, true);
    ASSERT_EQ(dn.proc(), CDenoise3DCT::kDone);
    // Two planes: no chroma step runs, yet both come back recomposed.
    EXPECT_GT(psnr(pixels(*luma), lumaClean), 50.0);
    EXPECT_GT(psnr(pixels(*chroma), chromaClean), 50.0);
    const std::vector<short> after = pixels(*luma);
    EXPECT_THROW(dn.proc(), int);
    EXPECT_EQ(pixels(*luma), after);

    // The finest step needs the luma pyramid at exactly one level.
    auto fresh = cleanPlane(0);
    CDenoise3DCT early;
    early.addLevel(fresh.get());
    setupFor(early, 100.0, false);
    EXPECT_THROW(
        try { early.dnLayer0G(); } catch (int code) {
            EXPECT_EQ(code, 7);
            throw;
        },
        int);
}

TEST(Denoise3DCT, GridSmoothingKeepsValuesBeyondTheOldClipRange)
{
    // Two flat halves at +-0.9 of full scale (about 29491): smoothing keeps them.
    GIMG<short> plane(300, 280);
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < 300; ++x)
            plane.row(y)[x] = x < 150 ? 29491 : -29491;
    CDenoise3DCT dn;
    EXPECT_EQ(dn.dnSmoothGrid(&plane, 0.0002f, 8.0f), CDenoise3DCT::kProcessed);
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_NEAR(plane.row(y)[x], x < 150 ? 29491 : -29491, 2) << x << "," << y;
}

TEST(Denoise3DCT, GridSmoothingRefusesSpatialStepsTheGridCannotTake)
{
    auto plane = cleanPlane(0, 300, 280);
    const std::vector<short> before = pixels(*plane);
    CDenoise3DCT dn;
    for (float step : {1.5f, 0.0f, -4.0f, std::nanf("")}) {
        EXPECT_EQ(dn.dnSmoothGrid(plane.get(), 0.01f, step), CDenoise3DCT::kNotRun) << step;
        EXPECT_EQ(pixels(*plane), before) << step;
    }
    // A huge step is clamped before it becomes an int: one grid cell a tile.
    EXPECT_EQ(dn.dnSmoothGrid(plane.get(), 0.01f, 3e9f), CDenoise3DCT::kProcessed);
}

TEST(Denoise3DCT, WaveletStepReportsOneWhenDoneAndZeroWhenCancelled)
{
    auto plane = cleanPlane(0, 300, 280);
    const std::vector<short> before = pixels(*plane);
    CDenoise3DCT dn;
    DnProgress progress;
    ProgressLog log{&progress, {}, 0};
    progress.span = 1000;
    progress.total = 1000;
    progress.callback = logProgress;
    progress.user = &log;
    dn.progress = &progress;
    EXPECT_EQ(dn.dnPlaneWavelet(plane.get(), 0.01f, 0.02f), 0);
    EXPECT_EQ(pixels(*plane), before);
    dn.progress = nullptr;
    EXPECT_EQ(dn.dnPlaneWavelet(plane.get(), 0.0f, 0.0f), 1);
    EXPECT_GT(psnr(pixels(*plane), before), 50.0);
}

// Records every kick's increment (the change of `current`).
struct KickLog {
    DnProgress* progress;
    int last = 0;
    std::vector<int> increments;
};

int logKick(int current, int, void* user)
{
    auto* log = static_cast<KickLog*>(user);
    log->increments.push_back(current - log->last);
    log->last = current;
    return 1;
}

TEST(Denoise3DCT, CoarseStepsKickPerTileAndFineStepsPerPairOfTiles)
{
    // A 640 x 640 grey plane: tiles of about 128 pixels give level 3
    // (80 x 80) 1 tile, level 2 (160 x 160) 2 x 2, level 1 (320 x 320) 3 x 3
    // and level 0 (640 x 640) 5 x 5. With span 100 per step:
    //   dnBaseLayer, dnLayer2: a kick per tile of (int)(100 / tiles);
    //   dnLayer1G: a kick per pair of (int)(200 / 9) = 22, 5 pairs (the
    //     last one a single tile);
    //   dnLayer0G: a kick per pair of (int)(188 / 25) = 7, 13 pairs, then
    //     (int)(100 x 0.1) = 10 after plane 0 is rebuilt.
    auto plane = cleanPlane(0, 640, 640);
    addNoise(*plane, 300.0, 3);
    CDenoise3DCT dn;
    ASSERT_EQ(dn.addLevel(plane.get()), 0);
    setupFor(dn, 300.0, false);
    DnProgress progress;
    KickLog log{&progress, 0, {}};
    progress.total = 1 << 30;
    progress.callback = logKick;
    progress.user = &log;
    dn.progress = &progress;
    const struct {
        const char* step;
        int (CDenoise3DCT::*run)();
        std::vector<int> increments;
    } steps[] = {
        {"dnBaseLayer", &CDenoise3DCT::dnBaseLayer, {100}},
        {"dnLayer2", &CDenoise3DCT::dnLayer2, std::vector<int>(4, 25)},
        {"dnLayer1G", &CDenoise3DCT::dnLayer1G, std::vector<int>(5, 22)},
        {"dnLayer0G", &CDenoise3DCT::dnLayer0G, [] {
             std::vector<int> v(13, 7);
             v.push_back(10);
             return v;
         }()},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        log.increments.clear();
        progress.span = 100;
        ASSERT_EQ((dn.*s.run)(), CDenoise3DCT::kDone);
        EXPECT_EQ(log.increments, s.increments);
    }
}

// Spans at the ends of the int range, handed to the steps directly: twice
// INT_MAX over one tile has no int, and the counter meets increments it
// cannot add in 32 bits. Every kick holds the counter in the int range and at
// or below the total, and the run completes.
TEST(Denoise3DCT, SpansAtTheEndsOfTheIntRangeKeepTheCounterInRange)
{
    const struct {
        int span;
        int last;  // the counter after the steps
    } cases[] = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "span " << c.span);
        auto plane = cleanPlane(0);
        CDenoise3DCT dn;
        ASSERT_EQ(dn.addLevel(plane.get()), 0);
        setupFor(dn, 100.0, false);
        DnProgress progress;
        KickLog log{&progress, 0, {}};
        progress.total = INT_MAX;
        progress.callback = logKick;
        progress.user = &log;
        dn.progress = &progress;
        for (auto step : {&CDenoise3DCT::dnBaseLayer, &CDenoise3DCT::dnLayer2, &CDenoise3DCT::dnLayer1G,
                          &CDenoise3DCT::dnLayer0G}) {
            progress.span = c.span;
            ASSERT_EQ((dn.*step)(), CDenoise3DCT::kDone);
        }
        EXPECT_EQ(progress.current, c.last);
        EXPECT_GE(log.increments.size(), 4u);
        EXPECT_EQ(dn.pyramid(0)->levelCount(), 0);
    }
}

TEST(Denoise3DCT, ChromaStepsReportWhetherTheyRan)
{
    // Colour order: dnChromaLayer1 after dnLayer1G; grey order:
    // dnChromaLayer0 after dnLayer0G. Each gives 1 when it ran and 0 when
    // the object holds too few planes for it.
    for (bool colour : {true, false}) {
        for (int planeCount : {3, 2}) {
            SCOPED_TRACE(testing::Message() << (colour ? "colour" : "grey") << ", " << planeCount << " planes");
            std::vector<std::unique_ptr<GIMG<short>>> planes;
            CDenoise3DCT dn;
            for (int i = 0; i < planeCount; ++i) {
                planes.push_back(cleanPlane(i));
                ASSERT_EQ(dn.addLevel(planes.back().get()), 0);
            }
            setupFor(dn, 100.0, colour);
            ASSERT_EQ(dn.dnBaseLayer(), CDenoise3DCT::kDone);
            ASSERT_EQ(dn.dnLayer2(), CDenoise3DCT::kDone);
            ASSERT_EQ(dn.dnLayer1G(), CDenoise3DCT::kDone);
            const int expected = planeCount == 3 ? 1 : 0;
            if (colour) {
                EXPECT_EQ(dn.dnChromaLayer1(), expected);
                EXPECT_EQ(dn.dnLayer0G(), CDenoise3DCT::kDone);
            } else {
                EXPECT_EQ(dn.dnLayer0G(), CDenoise3DCT::kDone);
                EXPECT_EQ(dn.dnChromaLayer0(), expected);
            }
            if (planeCount == 3) {
                for (int i = 1; i < 3; ++i)
                    EXPECT_EQ(dn.pyramid(i)->levelCount(), 0) << "plane " << i << " rebuilt";
            }
        }
    }
}

// A NaN strength or level has no table to blend: the set-up refuses it and
// keeps what it had. An infinite level selects the end anchor like any level
// above 2.
TEST(Denoise3DCT, SetupRefusesNaNSettings)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float planes[4] = {1, 1, 1, 1};
    const float nanStrengths[4] = {4.5f, nan, 4.5f, 4.5f};
    const float infStrengths[4] = {4.5f, 4.5f, inf, 4.5f};
    struct Case {
        const char* what;
        const float* layers;
        const float* planeStrengths;
        float level, gain, luma, chroma;
    } cases[] = {
        {"level", kLayers, planes, nan, 0, 0, 0},
        {"layer strength", nanStrengths, planes, 0.5f, 0, 0, 0},
        {"plane strength", kLayers, infStrengths, 0.5f, 0, 0, 0},
        {"gain", kLayers, planes, 0.5f, nan, 0, 0},
        {"luma smoothing", kLayers, planes, 0.5f, 0, inf, 0},
        {"chroma smoothing", kLayers, planes, 0.5f, 0, 0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDenoise3DCT dn;
        ASSERT_EQ(dn.setup(false, kLayers, planes, 1.0f, 0.0f, 0.0f, 0.0f), CDenoise3DCT::kDone);
        float before[4][64];
        std::memcpy(before, dn.thresholdTable, sizeof before);
        EXPECT_EQ(dn.setup(true, c.layers, c.planeStrengths, c.level, c.gain, c.luma, c.chroma),
                  CDenoise3DCT::kBadSetting);
        EXPECT_EQ(dn.mode, 1);
        EXPECT_EQ(std::memcmp(before, dn.thresholdTable, sizeof before), 0);
        EXPECT_FLOAT_EQ(dn.layerStrength[1], 4.5f);
        EXPECT_FLOAT_EQ(dn.planeStrength[2], 1.0f);
    }
    CDenoise3DCT dn;
    EXPECT_EQ(dn.setup(false, kLayers, planes, inf, 0.0f, 0.0f, 0.0f), CDenoise3DCT::kDone);
    float top[64], bottom[64];
    dct3d::anchorTable(3, 4, top);
    EXPECT_EQ(std::memcmp(top, dn.thresholdTable[3], sizeof top), 0);
    // The table blend on its own takes NaN as the bottom anchor.
    float blended[64];
    dct3d::blendedTable(3, nan, blended);
    dct3d::anchorTable(3, 0, bottom);
    EXPECT_EQ(std::memcmp(bottom, blended, sizeof bottom), 0);
}

// matchTrees is public: a forest the matcher refuses fails the run with
// -302 before any tile is matched, and the planes come back recomposed as
// they went in.
TEST(Denoise3DCT, TreeCountsTheMatcherRefusesFailTheMatching)
{
    for (const int trees : {0, -1, INT_MIN, INT_MAX}) {
        auto luma = cleanPlane(0);
        const std::vector<short> before = pixels(*luma);
        CDenoise3DCT dn;
        ASSERT_EQ(dn.addLevel(luma.get()), 0);
        setupFor(dn, 100.0, false);
        dn.matchTrees[3] = trees;
        try {
            dn.proc();
            ADD_FAILURE() << "ran with " << trees << " trees";
        } catch (int code) {
            EXPECT_EQ(code, CDenoise3DCT::kMatchFailed) << trees;
        }
        EXPECT_EQ(pixels(*luma), before) << trees;
    }
}

}  // namespace
