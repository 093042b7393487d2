// The engine binding: loading and its failure texts, how a compute request is
// filled, the mapping of the engine's answers and the progress relay. The
// stand-in engine answers what each case needs; the real engine checks the
// road end to end once it offers the compute.
#include "editortestkit.h"
#include "support/address_space.h"
#include "zvenginerun.h"
#include "zvimproc.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using zvtest::binPath;
using zvtest::RecordingWindow;
using zvtest::StubEngine;

namespace {

std::string loadError(const QString& path)
{
    try {
        ZvImProc binding(path);
    } catch (const char* text) {
        return text;
    }
    return {};
}

int threadCount()
{
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator()));
}

// Run before main in a child (this program again, ZV_BINDING_SCENARIO set).
// "threads": loading the real engine starts no thread, its BLAS pool
// included. "cap": with no room left to map the engine and its libraries,
// the load fails; the child prints the thrown text.
const bool kScenarioRan = [] {
    const char* scenario = std::getenv("ZV_BINDING_SCENARIO");
    if (scenario == nullptr)
        return false;
    const bool cap = std::strcmp(scenario, "cap") == 0;
    const int before = threadCount();
    if (cap && !zvtest::limitAddressSpace(std::size_t(2) << 20))
        std::_Exit(3);
    try {
        ZvImProc binding(QString::fromUtf8(ZV_ENGINE_PATH));
        std::_Exit(cap ? 4 : threadCount() == before ? 0 : 2);
    } catch (const char* text) {
        if (!cap)
            std::_Exit(1);
        std::fputs(text, stdout);
        std::fflush(stdout);
        std::_Exit(0);
    }
    return true;
}();

void startScenario(QProcess& child, const char* scenario)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZV_BINDING_SCENARIO"), QString::fromLatin1(scenario));
    env.remove(QStringLiteral("OPENBLAS_NUM_THREADS"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("/proc/self/exe"), {});
}

TEST(EngineBinding, LoadingTheEngineStartsNoThread)
{
    QProcess child;
    startScenario(child, "threads");
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "1: the engine did not load, 2: threads were started";
}

TEST(EngineBinding, EachMissingRequiredExportHasItsOwnText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"libzvstub_no_zvShowImageAlpha.so", "Failed to get zvShowImageAlpha function!"},
        {"libzvstub_no_zvMaskBBox.so", "Failed to get zvMaskBBox function!"},
        {"libzvstub_no_zvKeepCutToAlpha.so", "Failed to get MaskAlpha function!"},
        {"libzvstub_no_zvFloodFillAlpha.so", "Failed to get zvFloodFill function!"},
        {"libzvstub_no_zvScaleAlpha.so", "Failed to get zvScaleAlpha function!"},
        {"no_such_engine.so", "cannot load image processing engine"},
    };
    for (auto [file, text] : cases)
        EXPECT_EQ(loadError(binPath(file)), text) << file;
}

// An engine file that is there but that the loader refuses is no missing
// engine: the text goes on with the loader's own reason, as the system's
// loader gives it for that file.
TEST(EngineBinding, ARefusedEngineFileCarriesTheLoadersReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notElf = dir.filePath(QStringLiteral("libzviparvex20.so"));
    const QString truncated = dir.filePath(QStringLiteral("truncated/libzviparvex20.so"));
    {
        QFile file(notElf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no shared library\n");
        QFile stub(binPath("libzvstubengine.so"));
        ASSERT_TRUE(stub.open(QIODevice::ReadOnly));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("truncated")));
        QFile cut(truncated);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(stub.read(200));  // the ELF header and no more
    }
    for (const QString& path : {notElf, truncated}) {
        const std::string local = path.toLocal8Bit().toStdString();
        ASSERT_EQ(::dlopen(local.c_str(), RTLD_NOW), nullptr) << local;
        const std::string reason = ::dlerror();
        const std::string text = loadError(path);
        EXPECT_EQ(text.rfind("cannot load image processing engine: ", 0), 0u) << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text << "\nloader: " << reason;
    }
}

// Under an address-space cap that leaves no room to map the engine, the
// same: the text says why the loader refused it.
TEST(EngineBinding, AnEngineWithoutRoomToMapCarriesTheLoadersReason)
{
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(2) << 20);
    QProcess child;
    startScenario(child, "cap");
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    const std::string text = child.readAllStandardOutput().toStdString();
    ASSERT_EQ(child.exitCode(), 0) << "3: no cap could be set, 4: the engine loaded anyway; " << text;
    EXPECT_EQ(text.rfind("cannot load image processing engine: ", 0), 0u) << text;
    EXPECT_NE(text.find(ZV_ENGINE_PATH), std::string::npos) << text;
}

TEST(EngineBinding, LineDrawingIsOptionalAndStartStateIsNeutral)
{
    ZvImProc binding(binPath("libzvstub_no_zvDrawLine8u.so"));
    EXPECT_EQ(binding.drawLine8u, nullptr);
    EXPECT_NE(binding.scaleAlpha, nullptr);
    EXPECT_FALSE(binding.computed);
    EXPECT_FALSE(binding.hq);
    EXPECT_EQ(binding.keepThr, 255);
    EXPECT_EQ(binding.cutThr, 0);
}

class StubBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stub.load()) << "stand-in engine missing in " << ZV_BIN_DIR;
        binding = std::make_unique<ZvImProc>(binPath("libzvstubengine.so"));
    }

    StubEngine stub;
    std::unique_ptr<ZvImProc> binding;
    QImage image{40, 30, QImage::Format_ARGB32};
    QImage mask{37, 30, QImage::Format_Indexed8};  // rows padded to 40 bytes
    RecordingWindow window;
};

TEST_F(StubBinding, FillsTheRequestFromTheRegion)
{
    mask = QImage(40, 30, QImage::Format_Indexed8);
    struct Case {
        QRect region;
        bool local;
        bool hq;
        int left, top, roiWidth, roiHeight, margin;
    };
    const Case cases[] = {
        {QRect(QPoint(5, 6), QPoint(14, 20)), false, false, 5, 6, 10, 15, 0},
        {QRect(QPoint(5, 6), QPoint(14, 20)), true, true, 5, 6, 10, 15, 4},
        {QRect(QPoint(3, 3), QPoint(3, 3)), false, false, 3, 3, 1, 1, 0},       // one pixel
        {QRect(QPoint(-5, 20), QPoint(100, 60)), false, false, 0, 20, 40, 10, 0}, // clipped to the mask
    };
    for (const Case& c : cases) {
        binding->hq = c.hq;
        QRect region = c.region;
        EXPECT_EQ(binding->computeAlpha(region, &image, &mask, &window, c.local), kComputeDone);
        const KeepCutParams p = stub.lastKeepCut();
        EXPECT_EQ(p.image, image.bits());
        EXPECT_EQ(p.imageStride, 160);
        EXPECT_EQ(p.trimap, mask.bits());
        EXPECT_EQ(p.trimapStride, 40);
        EXPECT_EQ(p.width, 40);
        EXPECT_EQ(p.height, 30);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.roiWidth, c.roiWidth);
        EXPECT_EQ(p.roiHeight, c.roiHeight);
        EXPECT_EQ(p.margin, c.margin);
        EXPECT_EQ(p.progress, &progProc);
        EXPECT_EQ(p.user, static_cast<void*>(static_cast<ZvEditorWindow*>(&window)));
        EXPECT_EQ(stub.lastHighQuality(), c.hq ? 1 : 0);
    }
}

TEST_F(StubBinding, OnlyADoneComputeSucceedsAndSetsComputed)
{
    struct Case {
        int engine;
        int expected;
    };
    // 0 done; 1 too few marks; 3 region too large; memory running out (an
    // image buffer -898, the solver -875, the solver's arrays -870) is no
    // engine error; everything else is, the other failure codes included
    // (a damaged guard row -897, the solver's phases -879..-877).
    const Case cases[] = {{1, kComputeTooFewMarks},  {2, kComputeEngineError},    {3, kComputeRegionTooLarge},
                          {-1000, kComputeEngineError}, {-897, kComputeEngineError}, {7, kComputeEngineError},
                          {-875, kComputeOutOfMemory},  {-898, kComputeOutOfMemory}, {-870, kComputeOutOfMemory},
                          {-879, kComputeEngineError},  {-877, kComputeEngineError}, {-876, kComputeEngineError},
                          {0, kComputeDone},            {1, kComputeTooFewMarks},    {-1000, kComputeEngineError}};
    bool doneSeen = false;
    for (const Case& c : cases) {
        stub.setKeepCutResult(c.engine, 200);
        QRect region(0, 0, 37, 30);
        EXPECT_EQ(binding->computeAlpha(region, &image, &mask, &window, false), c.expected) << c.engine;
        doneSeen = doneSeen || c.engine == 0;
        EXPECT_EQ(binding->computed, doneSeen) << "after engine result " << c.engine;
    }
}

TEST_F(StubBinding, AnInvalidRegionCallsNothing)
{
    for (QRect region : {QRect(QPoint(10, 5), QPoint(9, 8)), QRect(QPoint(1, 5), QPoint(9, 4))}) {
        EXPECT_EQ(binding->computeAlpha(region, &image, &mask, &window, false), kComputeDone);
        EXPECT_EQ(stub.keepCutCalls(), 0);
        EXPECT_TRUE(window.progress.empty());
        EXPECT_FALSE(binding->computed);
    }
}

TEST_F(StubBinding, ProgressReachesTheWindowAndAlwaysEndsDone)
{
    stub.setProgressSteps(3);
    for (int engine : {0, -1000}) {
        window.progress.clear();
        stub.setKeepCutResult(engine, 200);
        QRect region(0, 0, 37, 30);
        binding->computeAlpha(region, &image, &mask, &window, false);
        const std::vector<std::pair<long, long>> expected = {{1, 3}, {2, 3}, {3, 3}, {100, 100}};
        EXPECT_EQ(window.progress, expected) << engine;
    }
    EXPECT_EQ(progProc(5, 9, nullptr), 1);
}

// The engine runs on another thread while the caller's event loop goes on:
// timers fire, the figures arrive in order on the caller's thread, and a
// silence longer than a moment is reported as busy.
TEST_F(StubBinding, EngineRunsOffTheCallingThreadWhileEventsFlow)
{
    stub.setProgressSteps(2);
    stub.setKeepCutPause(2 * ZvEngineRun::kQuietMs);
    int ticks = 0;
    bool runningDuringTicks = true;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        runningDuringTicks = runningDuringTicks && ZvEngineRun::active();
    });
    ticker.start(50);
    QRect region(0, 0, 37, 30);
    EXPECT_EQ(binding->computeAlpha(region, &image, &mask, &window, false), kComputeDone);
    ticker.stop();
    EXPECT_EQ(stub.keepCutThreadWasCaller(), 0);
    EXPECT_GE(ticks, 10) << "about 1.8 s of engine time";
    EXPECT_TRUE(runningDuringTicks);
    EXPECT_FALSE(ZvEngineRun::active());
    const std::vector<std::pair<long, long>> expected = {{-1, -1}, {1, 2}, {-1, -1}, {2, 2}, {-1, -1}, {100, 100}};
    EXPECT_EQ(window.progress, expected);
}

// The real engine, loaded the way the editor loads it (from the program's
// own folder): a trimap with too few marks, then a proper one.
TEST(EngineBindingReal, ComputesWithTheRealEngine)
{
    std::unique_ptr<ZvImProc> binding;
    try {
        binding = std::make_unique<ZvImProc>();
    } catch (const char* text) {
        GTEST_SKIP() << "engine not usable yet: " << text;
    }
    const int w = 64, h = 48;
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? qRgb(230, 40, 40) : qRgb(20, 30, 200));
    QImage mask(w, h, QImage::Format_Indexed8);
    mask.fill(127);
    RecordingWindow window;
    QRect region(0, 0, w, h);
    EXPECT_EQ(binding->computeAlpha(region, &image, &mask, &window, false), kComputeTooFewMarks);
    EXPECT_FALSE(binding->computed);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask.scanLine(y)[x] = x < 20 ? 255 : x >= 44 ? 0 : 127;
    EXPECT_EQ(binding->computeAlpha(region, &image, &mask, &window, false), kComputeDone);
    EXPECT_TRUE(binding->computed);
    EXPECT_EQ(window.progress.back(), std::make_pair(100L, 100L));
    // Known pixels keep their values; computed ones follow the colour edge.
    EXPECT_EQ(mask.scanLine(10)[5], 255);
    EXPECT_EQ(mask.scanLine(10)[60], 0);
    EXPECT_GE(mask.scanLine(10)[28], 200);
    EXPECT_LE(mask.scanLine(10)[36], 55);
}

// The binding reaches the engine through the engine's own declarations: the
// box export takes its full argument list, counts included.
TEST(EngineBindingReal, BoxExportTakesTheEnginesArguments)
{
    static_assert(std::is_same_v<decltype(ZvImProc::maskBBox), decltype(&zvMaskBBox)>);
    static_assert(std::is_same_v<decltype(ZvImProc::keepCutToAlpha), decltype(&zvKeepCutToAlpha)>);
    static_assert(std::is_same_v<decltype(ZvImProc::showImageAlpha), decltype(&zvShowImageAlpha)>);
    static_assert(std::is_same_v<decltype(ZvImProc::floodFillAlpha), decltype(&zvFloodFillAlpha)>);
    static_assert(std::is_same_v<decltype(ZvImProc::drawLine8u), decltype(&zvDrawLine8u)>);
    static_assert(std::is_same_v<decltype(ZvImProc::scaleAlpha), decltype(&zvScaleAlpha)>);
    std::unique_ptr<ZvImProc> binding;
    try {
        binding = std::make_unique<ZvImProc>(QString::fromUtf8(ZV_ENGINE_PATH));
    } catch (const char* text) {
        GTEST_SKIP() << "engine not usable yet: " << text;
    }
    // One COMPUTE byte at (40, 50) of an all-KEEP 100 x 100 trimap.
    std::vector<unsigned char> trimap(100 * 100, 255);
    trimap[50 * 100 + 40] = 127;
    int left = -1, width = -1, top = -1, height = -1, keep = -1, cut = -1;
    EXPECT_EQ(binding->maskBBox(0, trimap.data(), 100, 100, 100, &left, &width, &top, &height, &keep, &cut, 0, 255,
                                0),
              1);
    EXPECT_EQ(std::vector<int>({left, width, top, height, keep, cut}), std::vector<int>({28, 25, 38, 25, 624, 0}));
}

} // namespace
