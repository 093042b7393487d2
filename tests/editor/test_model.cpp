// The trimap and view model over host buffers (rows padded, as a host may
// hand them over). Its editing, snapshots, repaints and computes run through
// the real engine; what the model asks of the engine (the Glimbrush's grown
// box and margin, the compute region) and the engine failures it must answer
// are shown with the stand-in engine, which records requests and answers on
// demand.
#include "editortestkit.h"
#include "support/address_space.h"
#include "zvimagedata.h"
#include "zvimproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using zvtest::binPath;
using zvtest::RecordingWindow;
using zvtest::ScriptedDialogs;
using zvtest::StubEngine;

namespace {

class ModelBase : public ::testing::Test {
protected:
    static constexpr int kWidth = 30, kHeight = 20;

    void TearDown() override { gZvLib_p = nullptr; }

    bool loadEngine(const QString& path)
    {
        try {
            binding = std::make_unique<ZvImProc>(path);
        } catch (const char*) {
            return false;
        }
        gZvLib_p = binding.get();
        return true;
    }

    void setUpModel(int width, int height, int argbRowBytes, int maskRowBytes)
    {
        argb.assign(static_cast<size_t>(argbRowBytes) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* p = argb.data() + static_cast<size_t>(y) * argbRowBytes + 4 * x;
                p[0] = static_cast<unsigned char>(8 * x);
                p[1] = static_cast<unsigned char>(12 * y);
                p[2] = static_cast<unsigned char>(x < width / 2 ? 220 : 30);
                p[3] = 255;
            }
        maskBytes.assign(static_cast<size_t>(maskRowBytes) * height, 127);
        maskRowBytesInUse = maskRowBytes;
        model = std::make_unique<ZvImageData>(&window);
        QObject::connect(model.get(), &ZvImageData::updateView, [this](QRect& r) { repaints.push_back(r); });
        QObject::connect(model.get(), &ZvImageData::historyStatusChange, [this](int s) { statuses.push_back(s); });
        model->setup(width, height, argb.data(), argbRowBytes, maskBytes.data(), maskRowBytes);
    }

    unsigned char& maskAt(int x, int y) { return maskBytes[static_cast<size_t>(y) * maskRowBytesInUse + x]; }
    void fillMask(QRect r, unsigned char v)
    {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                maskAt(x, y) = v;
    }
    void forget()
    {
        repaints.clear();
        statuses.clear();
    }

    // The view the engine renders for the whole image in the model's mode,
    // with the binding's thresholds and the model's background.
    QImage expectedView()
    {
        QImage view = model->image->copy();
        if (model->viewMode >= 1 && model->viewMode <= 5)
            binding->showImageAlpha(view.bits(), static_cast<int>(view.bytesPerLine()), view.width(), view.height(),
                                    model->mask->bits(), static_cast<int>(model->mask->bytesPerLine()),
                                    binding->keepThr, binding->cutThr, model->viewMode, model->bgColor);
        return view;
    }

    std::unique_ptr<ZvImProc> binding;
    RecordingWindow window;
    std::vector<unsigned char> argb, maskBytes;
    int maskRowBytesInUse = 0;
    std::unique_ptr<ZvImageData> model;
    std::vector<QRect> repaints;
    std::vector<int> statuses;
};

// ---- with the real engine --------------------------------------------------------

class Model : public ModelBase {
protected:
    void SetUp() override
    {
        if (!loadEngine(QString::fromUtf8(ZV_ENGINE_PATH)))
            GTEST_SKIP() << "engine library not usable";
        setUpModel(kWidth, kHeight, 4 * kWidth + 8, kWidth + 6);
    }
};

TEST_F(Model, SetupWrapsTheHostBuffersAndRendersTheWholeView)
{
    EXPECT_EQ(model->mask->constBits(), maskBytes.data());
    EXPECT_EQ(model->image->constBits(), argb.data());
    EXPECT_EQ(model->mask->bytesPerLine(), kWidth + 6);
    EXPECT_EQ(model->roi, QRect(0, 0, kWidth, kHeight));
    EXPECT_TRUE(repaints.empty());
    EXPECT_EQ(statuses, std::vector<int>{0});
    EXPECT_EQ(*model->view, expectedView());
}

// Host rows whose length is not a multiple of 4 bytes would put 32-bit
// pixels off their boundaries: the model reads such an image from an aligned
// copy, pixel for pixel the host's, and still edits the host's mask in place.
TEST_F(Model, HostRowsOffWordBoundariesAreReadFromAnAlignedCopy)
{
    for (const int pad : {3, 1, 2}) {
        SCOPED_TRACE(pad);
        const int rowBytes = 4 * kWidth + pad;
        setUpModel(kWidth, kHeight, rowBytes, kWidth + 6);
        ASSERT_FALSE(model->image->isNull());
        EXPECT_NE(model->image->constBits(), argb.data());
        EXPECT_EQ(model->image->bytesPerLine() % 4, 0);
        for (int y = 0; y < kHeight; ++y)
            ASSERT_EQ(std::memcmp(model->image->constScanLine(y), argb.data() + std::size_t(y) * rowBytes, 4 * kWidth),
                      0)
                << "row " << y;
        EXPECT_EQ(model->mask->constBits(), maskBytes.data());
        EXPECT_EQ(*model->view, expectedView());
    }
}

// In a child process: sets a 2000 x 1500 model up with `room` bytes of
// address space to spare, writes what setup said and whether the host's mask
// kept its bytes, and exits.
[[noreturn]] void setUpHugeAndReport(std::size_t room)
{
    const int w = 2000, h = 1500;
    std::vector<unsigned char> hostImage(std::size_t(4) * w * h, 0x40), hostMask(std::size_t(w) * h, 127);
    if (!zvtest::limitAddressSpace(room))
        std::_Exit(2);
    RecordingWindow window;
    ZvImageData big(&window);
    std::string said = "no failure";
    try {
        big.setup(w, h, hostImage.data(), 4 * w, hostMask.data(), w);
    } catch (const std::string& text) {
        said = text;
    }
    const bool untouched = std::all_of(hostMask.begin(), hostMask.end(), [](unsigned char v) { return v == 127; });
    std::fprintf(stderr, "%s; mask %s\n", said.c_str(), untouched ? "untouched" : "written");
    std::_Exit(0);
}

// The view and the undo steps are image-sized: when either cannot be had,
// setup says so in a text (which ends the editor with status 2 and that
// message) and the host's mask is left as it was.
TEST_F(Model, AllocationFailuresAreReportedAndLeaveTheMaskAlone)
{
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(64) << 20);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::size_t room;  // bytes left beyond what the process maps
        const char* says;
    } cases[] = {
        {std::size_t(4) << 20, "not enough memory for the view of the 2000 x 1500 image"},
        {std::size_t(18) << 20, "not enough memory for the undo steps of the 2000 x 1500 image"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(setUpHugeAndReport(c.room), ::testing::ExitedWithCode(0),
                    std::string(c.says) + "; mask untouched");
    }
}

TEST_F(Model, ViewUsesTheThresholdsBackgroundAndModeOfTheMoment)
{
    fillMask(QRect(0, 0, 10, kHeight), 250);
    fillMask(QRect(20, 0, 10, kHeight), 3);
    // The thresholds keep only their low bytes: 501 is 245, -251 is 5.
    model->setTrimapThreshold(245 + 256, 5 - 256);
    ASSERT_EQ(binding->keepThr, 245);
    ASSERT_EQ(binding->cutThr, 5);
    model->bgColor[0] = 10;
    model->bgColor[1] = 200;
    model->bgColor[2] = 30;
    for (int mode : {3, 4, 5, 1, 0, 2}) {
        QRect all(0, 0, kWidth, kHeight);
        model->modeChange(all, mode);
        EXPECT_EQ(*model->view, expectedView()) << "mode " << mode;
    }
    QRect null;
    forget();
    model->requestUpdate(null);
    EXPECT_EQ(repaints, std::vector<QRect>{QRect(0, 0, kWidth, kHeight)});
    QRect part(2, 2, 5, 5);
    model->modeChange(part, 2);  // the current mode: nothing happens
    EXPECT_EQ(repaints.size(), 1u);
}

TEST_F(Model, ResetFillWritesTheCodesByteIntoTheRegion)
{
    const std::pair<int, unsigned char> codes[] = {{1, 255}, {2, 127}, {0, 0}, {5, 0}};
    const QRect selection(QPoint(4, 3), QPoint(9, 7));
    for (auto [code, byte] : codes) {
        for (bool selected : {false, true}) {
            std::fill(maskBytes.begin(), maskBytes.end(), 77);
            QRect roi = selected ? selection : QRect();
            model->setRoi(roi);
            forget();
            model->setAlpha(code);
            const QRect region = selected ? selection : QRect(0, 0, kWidth, kHeight);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    ASSERT_EQ(maskAt(x, y), region.contains(x, y) ? byte : 77) << code << " at " << x << "," << y;
            EXPECT_EQ(maskAt(kWidth, 0), 77) << "row padding untouched";
            EXPECT_EQ(repaints, std::vector<QRect>{region});
            EXPECT_EQ(statuses.size(), 1u);
            EXPECT_EQ(model->view->copy(region), expectedView().copy(region));
        }
    }
}

TEST_F(Model, BrushSegmentStaysInTheSelectionButRepaintsItsWholeDirtyBox)
{
    QRect selection(QPoint(10, 5), QPoint(19, 14));
    model->setRoi(selection);
    struct Case {
        QPoint p0, p1;
        int halfWidth;
        QRect dirty;
        QPoint painted;  // a pixel of the stroke inside the selection
    };
    const Case cases[] = {
        {{8, 9}, {12, 9}, 1, QRect(QPoint(5, 6), QPoint(15, 12)), {11, 9}},
        {{15, 10}, {15, 10}, 0, QRect(QPoint(13, 8), QPoint(17, 12)), {15, 10}},
        {{18, 3}, {18, 13}, 3, QRect(QPoint(13, 0), QPoint(23, 18)), {18, 5}},
        {{28, 18}, {29, 19}, 2, QRect(QPoint(24, 14), QPoint(29, 19)), {-1, -1}},  // clipped to the image only
    };
    for (const Case& c : cases) {
        std::fill(maskBytes.begin(), maskBytes.end(), 127);
        forget();
        QPoint p0 = c.p0, p1 = c.p1;
        model->drawAlphaLine(p0, p1, c.halfWidth, 1);
        EXPECT_EQ(repaints, std::vector<QRect>{c.dirty});
        EXPECT_TRUE(statuses.empty()) << "no snapshot per segment";
        if (c.painted.x() >= 0) {
            EXPECT_EQ(maskAt(c.painted.x(), c.painted.y()), 255);
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (!selection.contains(x, y)) {
                    ASSERT_EQ(maskAt(x, y), 127) << "painted outside the selection at " << x << "," << y;
                }
            }
        EXPECT_EQ(model->view->copy(c.dirty), expectedView().copy(c.dirty));
    }
}

TEST_F(Model, StrokeEndAlwaysTakesASnapshot)
{
    QPoint p(3, 3);
    model->drawAlphaLine(p, p, -1, 0);
    model->drawAlphaLine(p, p, -1, 0);
    EXPECT_EQ(statuses, (std::vector<int>{0, 1, 1}));
    EXPECT_TRUE(repaints.empty());
}

TEST_F(Model, GlimbrushWithNothingChangedOnTheReleaseRowDoesNothing)
{
    ScriptedDialogs dialogs;
    fillMask(QRect(0, 0, 8, kHeight), 255);
    fillMask(QRect(22, 0, 8, kHeight), 0);
    model->historyRequest(1);
    maskAt(5, 2) = 0;  // changed, but not in the release row's band
    forget();
    const std::vector<unsigned char> before = maskBytes;
    QPoint p(20, 10);
    model->drawAlphaLine(p, p, -2, 1);
    EXPECT_EQ(maskBytes, before);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(repaints.empty());
    EXPECT_TRUE(dialogs.texts.isEmpty());
}

TEST_F(Model, FloodFillRepaintsTheChangedBoxAndSnapshotsOnlyWhenSomethingChanged)
{
    // KEEP everywhere but a COMPUTE block inside the selection.
    std::fill(maskBytes.begin(), maskBytes.end(), 255);
    const QRect block(QPoint(12, 7), QPoint(16, 11));
    fillMask(block, 127);
    QRect selection(QPoint(10, 5), QPoint(25, 15));
    model->setRoi(selection);
    forget();

    QPoint outside(5, 5);
    model->drawAlphaFlood(outside, 0);
    EXPECT_EQ(maskAt(5, 5), 255);
    EXPECT_TRUE(statuses.empty());

    QPoint alreadyKeep(20, 8);
    model->drawAlphaFlood(alreadyKeep, 1);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(repaints.empty());

    QPoint inBlock(14, 9);
    model->drawAlphaFlood(inBlock, 0);
    EXPECT_EQ(statuses, std::vector<int>{1});
    EXPECT_EQ(repaints, std::vector<QRect>{block});
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(maskAt(x, y), block.contains(x, y) ? 0 : 255) << x << "," << y;
}

TEST_F(Model, ComputeThroughTheEngine)
{
    // Big enough for the engine's smallest undecided area.
    const int w = 64, h = 48;
    setUpModel(w, h, 4 * w + 12, w + 3);
    ScriptedDialogs dialogs;
    // Nothing marked: the engine cannot compute; the box shows, and the
    // model still snapshots (an undo step that changes nothing) and refreshes.
    forget();
    model->compute(0);
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_TRUE(dialogs.texts[0].startsWith(QStringLiteral("<h3>Cannot Compute</h3>")));
    EXPECT_EQ(statuses, std::vector<int>{1});
    EXPECT_EQ(repaints, std::vector<QRect>{QRect(0, 0, w, h)});
    EXPECT_FALSE(binding->computed);
    EXPECT_EQ(std::count(maskBytes.begin(), maskBytes.end(), 127), static_cast<long>(maskBytes.size()));

    fillMask(QRect(0, 0, 20, h), 255);
    fillMask(QRect(44, 0, 20, h), 0);
    forget();
    model->compute(0);
    EXPECT_EQ(dialogs.texts.size(), 1) << dialogs.texts.last().toStdString();
    EXPECT_TRUE(binding->computed);
    EXPECT_EQ(window.progress.back(), std::make_pair(100L, 100L));
    EXPECT_EQ(maskAt(5, 5), 255);
    EXPECT_EQ(maskAt(60, 5), 0);
    EXPECT_GE(maskAt(30, 20), 1);
    EXPECT_LE(maskAt(30, 20), 254);
    EXPECT_EQ(*model->view, expectedView());
    EXPECT_EQ(statuses.size(), 1u);
}

TEST_F(Model, UndoAndRedoRestoreTheMaskAndRepaintEverything)
{
    model->setAlpha(1);
    forget();
    model->historyRequest(2);
    EXPECT_EQ(maskAt(0, 0), 127);
    EXPECT_EQ(statuses, std::vector<int>{2});
    EXPECT_EQ(repaints, std::vector<QRect>{QRect(0, 0, kWidth, kHeight)});
    EXPECT_EQ(*model->view, expectedView());
    forget();
    model->historyRequest(2);  // nothing more to undo: no repaint
    EXPECT_TRUE(repaints.empty());
    EXPECT_EQ(statuses, std::vector<int>{2});
    model->historyRequest(3);
    EXPECT_EQ(maskAt(kWidth - 1, kHeight - 1), 255);
    EXPECT_EQ(*model->view, expectedView());
    model->historyRequest(0);
    EXPECT_EQ(statuses.back(), 0);
}

TEST_F(Model, ASelectionOutsideTheImageMeansNone)
{
    QRect away(100, 100, 5, 5);
    model->setRoi(away);
    EXPECT_EQ(model->region(), QRect(0, 0, kWidth, kHeight));
    QRect partly(QPoint(25, 15), QPoint(40, 40));
    model->setRoi(partly);
    EXPECT_EQ(model->roi, QRect(QPoint(25, 15), QPoint(29, 19)));
}

// ---- what the model asks of the engine, with the stand-in ---------------------

class ModelRequests : public ModelBase {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stub.load());
        ASSERT_TRUE(loadEngine(binPath("libzvstubengine.so")));
        setUpModel(kWidth, kHeight, 4 * kWidth + 8, kWidth + 6);
    }
    StubEngine stub;
};

TEST_F(ModelRequests, GlimbrushComputesTheGrownChangeBoxWithTheContextMargin)
{
    setUpModel(400, 300, 1600, 400);
    struct Case {
        int boxWidth;
        int growth;
    };
    const Case cases[] = {{1, 64}, {32, 64}, {33, 66}, {41, 82}, {42, 82}, {120, 82}};
    for (const Case& c : cases) {
        model->historyRequest(1);  // the snapshot the box is measured against
        const int x0 = 150, y = 150;
        for (int x = x0; x < x0 + c.boxWidth; ++x)
            maskAt(x, y) = 255;
        const QRect savedRoi = model->roi;
        QPoint p(x0, y);
        const int callsBefore = stub.keepCutCalls();
        model->drawAlphaLine(p, p, -2, 1);
        ASSERT_EQ(stub.keepCutCalls(), callsBefore + 1) << c.boxWidth;
        const KeepCutParams request = stub.lastKeepCut();
        EXPECT_EQ(request.left, x0 - c.growth) << c.boxWidth;
        EXPECT_EQ(request.roiWidth, c.boxWidth + 2 * c.growth) << c.boxWidth;
        EXPECT_EQ(request.top, y - 64);
        EXPECT_EQ(request.roiHeight, 1 + 2 * 64);
        EXPECT_EQ(request.margin, 4);
        EXPECT_EQ(model->roi, savedRoi);
        EXPECT_FALSE(model->localCompute);
    }
    // Near the corner the grown box is clipped to the mask.
    model->historyRequest(1);
    maskAt(2, 1) = 0;
    QPoint corner(2, 1);
    model->drawAlphaLine(corner, corner, -2, 0);
    const KeepCutParams request = stub.lastKeepCut();
    EXPECT_EQ(QRect(request.left, request.top, request.roiWidth, request.roiHeight), QRect(0, 0, 67, 66));
}

// The computed state belongs to the snapshots: undoing back past the first
// done compute clears it, redo brings it back, and edits after a compute
// keep it.
TEST_F(ModelRequests, ComputedStateFollowsUndoAndRedo)
{
    ScriptedDialogs dialogs;
    stub.setKeepCutResult(1, 0);
    model->compute(0);  // too few marks: nothing computed, still an undo step
    stub.setKeepCutResult(0, 200);
    model->compute(0);
    ASSERT_TRUE(binding->computed);
    model->setAlpha(1);  // an edit after the compute
    struct Step {
        int cmd;
        unsigned char pixel;
        bool computed;
    };
    // The ring holds the start, the refused compute, the compute and the
    // edit: the second undo lands on the refusal's snapshot.
    const Step steps[] = {{2, 200, true}, {2, 127, false}, {2, 127, false}, {3, 127, false},
                          {3, 200, true}, {3, 255, true},  {2, 200, true}};
    for (const Step& s : steps) {
        model->historyRequest(s.cmd);
        EXPECT_EQ(maskAt(4, 4), s.pixel) << "after " << (s.cmd == 2 ? "undo" : "redo");
        EXPECT_EQ(binding->computed, s.computed) << "after " << (s.cmd == 2 ? "undo" : "redo");
    }
    // A new edit on the computed state keeps it.
    model->setAlpha(0);
    model->historyRequest(2);
    EXPECT_TRUE(binding->computed);
}

TEST_F(ModelRequests, ComputeWorksOnTheSelectionOrTheWholeImage)
{
    model->compute(0);
    KeepCutParams request = stub.lastKeepCut();
    EXPECT_EQ(QRect(request.left, request.top, request.roiWidth, request.roiHeight), QRect(0, 0, kWidth, kHeight));
    EXPECT_EQ(request.margin, 0);

    QRect selection(QPoint(3, 4), QPoint(8, 9));
    model->setRoi(selection);
    model->compute(0);
    request = stub.lastKeepCut();
    EXPECT_EQ(QRect(request.left, request.top, request.roiWidth, request.roiHeight), selection);
    forget();
    model->compute(1);  // other commands do nothing
    EXPECT_EQ(stub.keepCutCalls(), 2);
    EXPECT_TRUE(statuses.empty());
}

// Failures and refusals show their box and still snapshot: an engine
// failure the unknown-error box, too few marks the one that asks for more, a
// region too large for the memory, or memory running out during the
// compute, the one that says what to do instead.
TEST_F(ModelRequests, EngineFailuresShowTheirBoxAndStillSnapshot)
{
    struct Case {
        int engine;
        int viewMode;
        const char* title;
    };
    const Case cases[] = {{-1000, 5, "<h3>Unknow Engine Error</h3>"},
                          {3, 1, "<h3>Region Too Large</h3>"},
                          {1, 3, "<h3>Cannot Compute</h3>"},
                          {-897, 0, "<h3>Unknow Engine Error</h3>"},
                          {-875, 2, "<h3>Region Too Large</h3>"}};
    for (const Case& c : cases) {
        ScriptedDialogs dialogs;
        QRect all(0, 0, kWidth, kHeight);
        model->modeChange(all, c.viewMode);
        stub.setKeepCutResult(c.engine, 200);
        forget();
        model->compute(0);
        ASSERT_EQ(dialogs.texts.size(), 1) << c.engine;
        EXPECT_TRUE(dialogs.texts[0].startsWith(QLatin1String(c.title))) << dialogs.texts[0].toStdString();
        if (c.engine == 3 || c.engine == -875) {
            EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("select a smaller region")));
            EXPECT_FALSE(dialogs.texts[0].contains(QStringLiteral("support")));
        }
        EXPECT_EQ(statuses, std::vector<int>{1}) << c.engine;
        EXPECT_FALSE(binding->computed);
        if (c.viewMode == 0) {
            EXPECT_TRUE(repaints.empty());
        } else {
            EXPECT_EQ(repaints, std::vector<QRect>{all});
        }
    }
}

// A refused Glimbrush compute still records its stroke: one undo takes the
// stroke back, and nothing before it.
TEST_F(ModelRequests, RefusedGlimbrushComputeKeepsTheStrokeAsOneUndoStep)
{
    ScriptedDialogs dialogs;
    model->setAlpha(0);  // an earlier edit that must survive the undo
    stub.setKeepCutResult(1, 0);
    maskAt(10, 10) = 255;  // the stroke
    QPoint p(10, 10);
    forget();
    model->drawAlphaLine(p, p, -2, 1);
    ASSERT_EQ(stub.keepCutCalls(), 1);
    EXPECT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(statuses, std::vector<int>{1});
    model->historyRequest(2);
    EXPECT_EQ(maskAt(10, 10), 0);
    EXPECT_EQ(maskAt(0, 0), 0);
}

} // namespace
