// The main window over the real engine: paint KEEP and CUT marks, compute,
// and look at what each preview shows; OK then scales the host mask.
#include "windowtestkit.h"

#include "mymainwindow.h"
#include "zvcanvas.h"
#include "zvimagedata.h"
#include "zvimproc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zvtest;

namespace {

// Left half a warm yellow subject, right half a dark blue background.
constexpr int kWidth = 240, kHeight = 160;
const QRgb kSubject = qRgb(220, 200, 40);
const QRgb kBackground = qRgb(30, 40, 120);

class EngineWindowTest : public ::testing::Test {
protected:
    WindowDialogs dialogs;
    std::vector<unsigned int> argb;
    std::vector<unsigned char> mask;
    std::unique_ptr<MyMainWindow> window;

    void SetUp() override
    {
        freshSettings();
        try {
            gZvLib_p = new ZvImProc(QString::fromUtf8(ZV_ENGINE_PATH));
        } catch (const char* text) {
            GTEST_SKIP() << "the engine library cannot be bound: " << text;
        }
        argb.resize(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                argb[size_t(y) * kWidth + x] = x < kWidth / 2 ? kSubject : kBackground;
        mask.assign(size_t(kWidth) * kHeight, 127);
        window = std::make_unique<MyMainWindow>(kWidth, kHeight, reinterpret_cast<unsigned char*>(argb.data()),
                                                kWidth * 4, mask.data(), kWidth);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        delete gZvLib_p;
        gZvLib_p = nullptr;
    }

    // A horizontal stroke over image rows top..bottom between columns x0, x1.
    void stroke(int toolId, int x0, int x1, int y)
    {
        window->toolButton(toolId)->click();
        ZvImage* canvas = window->canvas();
        press(canvas, canvas->transformFromImageToDeviceCoordinates(QPoint(x0, y)));
        drag(canvas, canvas->transformFromImageToDeviceCoordinates(QPoint(x1, y)));
        release(canvas, canvas->transformFromImageToDeviceCoordinates(QPoint(x1, y)));
    }

    QRgb seen(int x, int y) const
    {
        ZvImage* canvas = window->canvas();
        return screenshot(canvas).pixel(canvas->transformFromImageToDeviceCoordinates(QPoint(x, y)));
    }

    unsigned char maskAt(int x, int y) const { return mask[size_t(y) * kWidth + x]; }
};

} // namespace

TEST_F(EngineWindowTest, ComputeThenPreviewsShowTheCutOut)
{
    MyMainWindow* w = window.get();
    w->brushSizeSlider->setValue(21); // half width 10
    for (int y = 15; y < kHeight; y += 20) {
        stroke(0, 10, 70, y);    // KEEP on the subject
        stroke(1, 170, 230, y);  // CUT on the background
    }
    ASSERT_EQ(maskAt(40, 15), 255);
    ASSERT_EQ(maskAt(200, 15), 0);

    // Trimap preview before the compute: the photo darkened to 7/8 with a
    // strong tint by class.
    EXPECT_EQ(seen(40, 15), qRgb(192, 255, 35));   // KEEP: green + 85
    EXPECT_EQ(seen(200, 15), qRgb(111, 35, 105));  // CUT: red + 85
    EXPECT_EQ(seen(120, 15), qRgb(26, 35, 190));   // COMPUTE: blue + 85

    w->computeButton->click();
    if (!gZvLib_p->computed)
        GTEST_SKIP() << "the engine did not compute (result boxes: " << dialogs.texts.join(" | ").toStdString() << ")";
    EXPECT_FALSE(w->progressBar->isVisible());
    EXPECT_TRUE(w->glimbrushBox->isChecked());
    EXPECT_GT(maskAt(100, 80), 200) << "inside the subject";
    EXPECT_LT(maskAt(140, 80), 55) << "on the background";

    const QImage trimapShot = screenshot(w);
    trimapShot.save(QDir(QString::fromUtf8(ZV_BIN_DIR)).filePath(QStringLiteral("zv-window-after-compute.png")));
    // Computed alpha near the marks gets the weak tint of its class.
    const QRgb keptSide = seen(100, 80), cutSide = seen(140, 80);
    EXPECT_GT(qGreen(keptSide), 175 + 20) << "greenish";
    EXPECT_GT(qRed(cutSide), 26 + 20) << "reddish";

    key(w, Qt::Key_4); // Keep: the subject over the grey background
    EXPECT_EQ(seen(40, 15), qRgb(219, 199, 40));
    EXPECT_EQ(seen(200, 15), qRgb(100, 100, 100));
    key(w, Qt::Key_5); // Cut: the other way round
    EXPECT_EQ(seen(40, 15), qRgb(100, 100, 100));
    EXPECT_EQ(seen(200, 15), qRgb(30, 40, 120));
    key(w, Qt::Key_3); // Mask: alpha as grey
    EXPECT_EQ(seen(40, 15), qRgb(255, 255, 255));
    EXPECT_EQ(seen(200, 15), qRgb(0, 0, 0));
    key(w, Qt::Key_1); // Image: the photo alone
    EXPECT_EQ(seen(40, 15), kSubject);
    EXPECT_EQ(seen(200, 15), kBackground);
    screenshot(w).save(QDir(QString::fromUtf8(ZV_BIN_DIR)).filePath(QStringLiteral("zv-window-image-preview.png")));

    // OK applies the hardness to the computed pixels only.
    const unsigned char before = maskAt(118, 80);
    w->okButton->click();
    EXPECT_EQ(w->result, 0);
    EXPECT_EQ(maskAt(40, 15), 255);
    EXPECT_EQ(maskAt(200, 15), 0);
    if (before > 5 && before < 245) {
        const int scaled = std::min(254, std::max(1, ((before - 5) * 34 + 16) / 32));
        EXPECT_NEAR(maskAt(118, 80), scaled, 1);
    }
}
