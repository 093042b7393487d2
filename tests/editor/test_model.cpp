// The trimap and view model over host buffers, driven through the stand-in
// engine whose brush, fill, preview and compute have exact, simple results
// (see stubengine.cpp): what each slot writes, which rectangle it repaints,
// when it takes a snapshot and what it asks the engine to compute.
#include "editortestkit.h"
#include "zvimagedata.h"
#include "zvimproc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using zvtest::binPath;
using zvtest::RecordingWindow;
using zvtest::ScriptedDialogs;
using zvtest::StubEngine;

namespace {

class Model : public ::testing::Test {
protected:
    static constexpr int kWidth = 30, kHeight = 20;
    static constexpr int kArgbRowBytes = 4 * kWidth + 8, kMaskRowBytes = kWidth + 6;

    void SetUp() override
    {
        ASSERT_TRUE(stub.load());
        binding = std::make_unique<ZvImProc>(binPath("libzvstubengine.so"));
        gZvLib_p = binding.get();
        setUpModel(kWidth, kHeight, kArgbRowBytes, kMaskRowBytes);
    }
    void TearDown() override { gZvLib_p = nullptr; }

    void setUpModel(int width, int height, int argbRowBytes, int maskRowBytes)
    {
        argb.assign(static_cast<size_t>(argbRowBytes) * height, 0x40);
        maskBytes.assign(static_cast<size_t>(maskRowBytes) * height, 127);
        model = std::make_unique<ZvImageData>(&window);
        QObject::connect(model.get(), &ZvImageData::updateView, [this](QRect& r) { repaints.push_back(r); });
        QObject::connect(model.get(), &ZvImageData::historyStatusChange, [this](int s) { statuses.push_back(s); });
        model->setup(width, height, argb.data(), argbRowBytes, maskBytes.data(), maskRowBytes);
        maskRowBytesInUse = maskRowBytes;
    }

    unsigned char& maskAt(int x, int y) { return maskBytes[static_cast<size_t>(y) * maskRowBytesInUse + x]; }
    QRgb viewAt(int x, int y) const { return model->view->pixel(x, y); }
    void forget()
    {
        repaints.clear();
        statuses.clear();
    }

    StubEngine stub;
    std::unique_ptr<ZvImProc> binding;
    RecordingWindow window;
    std::vector<unsigned char> argb, maskBytes;
    int maskRowBytesInUse = 0;
    std::unique_ptr<ZvImageData> model;
    std::vector<QRect> repaints;
    std::vector<int> statuses;
};

TEST_F(Model, SetupWrapsTheHostBuffersAndRendersTheWholeView)
{
    EXPECT_EQ(model->mask->constBits(), maskBytes.data());
    EXPECT_EQ(model->image->constBits(), argb.data());
    EXPECT_EQ(model->mask->bytesPerLine(), kMaskRowBytes);
    EXPECT_EQ(model->roi, QRect(0, 0, kWidth, kHeight));
    EXPECT_TRUE(repaints.empty());
    EXPECT_EQ(statuses, std::vector<int>{0});
    EXPECT_EQ(viewAt(0, 0), 0xFF00007Fu);
    EXPECT_EQ(viewAt(kWidth - 1, kHeight - 1), 0xFF00007Fu);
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
            EXPECT_EQ(maskAt(region.left(), region.top()), byte) << code;
            EXPECT_EQ(maskAt(region.right(), region.bottom()), byte) << code;
            if (selected) {
                EXPECT_EQ(maskAt(3, 3), 77);
                EXPECT_EQ(maskAt(10, 7), 77);
            }
            EXPECT_EQ(maskAt(kWidth, 0), 77) << "row padding untouched";
            EXPECT_EQ(repaints, std::vector<QRect>{region});
            ASSERT_EQ(statuses.size(), 1u);
            EXPECT_EQ(viewAt(region.left(), region.top()), 0xFF000000u | byte);
        }
    }
}

TEST_F(Model, BrushSegmentStaysInTheSelectionButRepaintsItsWholeDirtyBox)
{
    QRect selection(QPoint(10, 5), QPoint(19, 14));
    model->setRoi(selection);
    forget();
    struct Case {
        QPoint p0, p1;
        int halfWidth;
        QRect dirty;
    };
    const Case cases[] = {
        {{8, 9}, {12, 9}, 1, QRect(QPoint(5, 6), QPoint(15, 12))},
        {{15, 10}, {15, 10}, 0, QRect(QPoint(13, 8), QPoint(17, 12))},
        {{1, 1}, {2, 3}, 3, QRect(QPoint(0, 0), QPoint(7, 8))},          // clipped to the image
        {{28, 18}, {29, 19}, 2, QRect(QPoint(24, 14), QPoint(29, 19))},  // not to the selection
    };
    for (const Case& c : cases) {
        std::fill(maskBytes.begin(), maskBytes.end(), 127);
        forget();
        QPoint p0 = c.p0, p1 = c.p1;
        model->drawAlphaLine(p0, p1, c.halfWidth, 1);
        EXPECT_EQ(repaints, std::vector<QRect>{c.dirty});
        EXPECT_TRUE(statuses.empty()) << "no snapshot per segment";
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool painted = selection.contains(x, y) && x >= std::min(c.p0.x(), c.p1.x()) - c.halfWidth &&
                                     x <= std::max(c.p0.x(), c.p1.x()) + c.halfWidth &&
                                     y >= std::min(c.p0.y(), c.p1.y()) - c.halfWidth &&
                                     y <= std::max(c.p0.y(), c.p1.y()) + c.halfWidth;
                ASSERT_EQ(maskAt(x, y), painted ? 255 : 127) << x << "," << y;
            }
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

TEST_F(Model, GlimbrushComputesTheGrownChangeBoxWithTheContextMargin)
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

TEST_F(Model, GlimbrushWithNothingChangedOnTheReleaseRowDoesNothing)
{
    maskAt(5, 2) = 255;  // changed, but not on the release row's band
    forget();
    QPoint p(20, 10);
    model->drawAlphaLine(p, p, -2, 1);
    EXPECT_EQ(stub.keepCutCalls(), 0);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(repaints.empty());
    EXPECT_EQ(maskAt(5, 2), 255);
}

TEST_F(Model, FloodFillRepaintsTheChangedBoxAndSnapshotsOnlyWhenSomethingChanged)
{
    QRect selection(QPoint(10, 5), QPoint(25, 15));
    model->setRoi(selection);
    forget();

    QPoint outside(5, 5);
    stub.setFloodBox(0, 0, 3, 3);
    model->drawAlphaFlood(outside, 1);
    EXPECT_EQ(maskAt(10, 5), 127);
    EXPECT_TRUE(statuses.empty());

    QPoint inside(12, 8);
    stub.setFloodBox(0, 0, 0, 0);
    model->drawAlphaFlood(inside, 1);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(repaints.empty());

    stub.setFloodBox(2, 3, 4, 5);
    model->drawAlphaFlood(inside, 0);
    EXPECT_EQ(statuses, std::vector<int>{1});
    EXPECT_EQ(repaints, std::vector<QRect>{QRect(12, 8, 4, 5)});
    EXPECT_EQ(maskAt(12, 8), 0);
    EXPECT_EQ(maskAt(15, 12), 0);
    EXPECT_EQ(maskAt(16, 12), 127);
}

TEST_F(Model, ComputeShowsTheRightBoxAndStillSnapshotsAndRefreshes)
{
    struct Case {
        int engine;
        const char* box;  // null: none
        int viewMode;
    };
    const Case cases[] = {
        {0, nullptr, 1},
        {1, "<h3>Cannot Compute</h3>", 3},
        {-1000, "<h3>Unknow Engine Error</h3>", 5},
        {3, "<h3>Unknow Engine Error</h3>", 0},
    };
    for (const Case& c : cases) {
        ScriptedDialogs dialogs;
        QRect all(0, 0, kWidth, kHeight);
        model->modeChange(all, c.viewMode);
        stub.setKeepCutResult(c.engine, 200);
        forget();
        model->compute(0);
        if (c.box) {
            ASSERT_EQ(dialogs.texts.size(), 1) << c.engine;
            EXPECT_TRUE(dialogs.texts[0].startsWith(QString::fromUtf8(c.box))) << dialogs.texts[0].toStdString();
        } else {
            EXPECT_TRUE(dialogs.texts.isEmpty());
        }
        EXPECT_EQ(statuses.size(), 1u) << c.engine;
        if (c.viewMode == 0)
            EXPECT_TRUE(repaints.empty());
        else
            EXPECT_EQ(repaints, std::vector<QRect>{all});
    }
    // Other commands do nothing.
    forget();
    model->compute(1);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(Model, ComputeWorksOnTheSelectionOrTheWholeImage)
{
    model->compute(0);
    KeepCutParams request = stub.lastKeepCut();
    EXPECT_EQ(QRect(request.left, request.top, request.roiWidth, request.roiHeight), QRect(0, 0, kWidth, kHeight));
    EXPECT_EQ(request.margin, 0);
    EXPECT_EQ(maskAt(kWidth - 1, kHeight - 1), 200);

    QRect selection(QPoint(3, 4), QPoint(8, 9));
    model->setRoi(selection);
    model->compute(0);
    request = stub.lastKeepCut();
    EXPECT_EQ(QRect(request.left, request.top, request.roiWidth, request.roiHeight), selection);
    EXPECT_TRUE(binding->computed);
    EXPECT_EQ(window.progress.back(), std::make_pair(100L, 100L));
}

TEST_F(Model, ViewRequestsAndModeChanges)
{
    QRect null;
    model->requestUpdate(null);
    EXPECT_EQ(repaints, std::vector<QRect>{QRect(0, 0, kWidth, kHeight)});

    forget();
    QRect part(2, 2, 5, 5);
    model->modeChange(part, 1);  // the current mode
    EXPECT_TRUE(repaints.empty());
    model->modeChange(part, 0);  // the photograph alone
    EXPECT_EQ(repaints, std::vector<QRect>{part});
    EXPECT_EQ(viewAt(2, 2), 0x40404040u);
    EXPECT_EQ(viewAt(7, 7), 0xFF00007Fu) << "outside the rectangle the old rendering stays";

    // A selection outside the image means none.
    QRect away(100, 100, 5, 5);
    model->setRoi(away);
    EXPECT_EQ(model->region(), QRect(0, 0, kWidth, kHeight));
}

TEST_F(Model, UndoAndRedoRestoreTheMaskAndRepaintEverything)
{
    model->setAlpha(1);
    forget();
    model->historyRequest(2);
    EXPECT_EQ(maskAt(0, 0), 127);
    EXPECT_EQ(statuses, std::vector<int>{2});
    EXPECT_EQ(repaints, std::vector<QRect>{QRect(0, 0, kWidth, kHeight)});
    forget();
    model->historyRequest(2);  // nothing more to undo: no repaint
    EXPECT_TRUE(repaints.empty());
    EXPECT_EQ(statuses, std::vector<int>{2});
    model->historyRequest(3);
    EXPECT_EQ(maskAt(kWidth - 1, kHeight - 1), 255);
    EXPECT_EQ(viewAt(kWidth - 1, kHeight - 1), 0xFF0000FFu);
    model->historyRequest(0);
    EXPECT_EQ(statuses.back(), 0);
}

} // namespace
