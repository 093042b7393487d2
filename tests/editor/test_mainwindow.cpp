// The main window against the stand-in engine: start state, tools, previews,
// fills, history, compute and the Glimbrush switch-on, hardness, brush size,
// progress and re-entrancy, keys and shortcuts, the tool-tip filter, help and
// menu commands, and the hand-back through OK and Cancel with its settings.
#include "mainwindowrig.h"

#include "zvcanvas.h"
#include "zvenginerun.h"
#include "zvimagedata.h"
#include "zvnavigator.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QApplication>

#include <gtest/gtest.h>

#include <thread>

using namespace zvtest;

namespace {
// Shared by the OK tests, which compare the whole string with the recorded dialog text, so a
// change of wording or a dropped space between the two literals fails them.
const QString kReminder = QStringLiteral(
    "<h3>Reminder</h3><p>You have not processed your mask yet. Please select the Compute Mask command to complete "
    "your mask before pressing OK in the main window.");
}

TEST_F(MainWindowTest, StartsWithTrimapPreviewComputeBrushAndHistoryOff)
{
    MyMainWindow* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zarvo Parvex 2"));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Preview id 0 is Trimap and tool id 2 is the COMPUTE brush. Ids are not the order of the
    // keys: Image has id 1 but key 1, Trimap has id 0 but key 2.
    EXPECT_EQ(w->previewGroup->checkedId(), 0);
    EXPECT_EQ(w->toolGroup->checkedId(), 2);
    EXPECT_FALSE(w->undoButton->isEnabled());
    EXPECT_FALSE(w->redoButton->isEnabled());
    EXPECT_FALSE(w->glimbrushBox->isEnabled());
    EXPECT_FALSE(w->glimbrushBox->isChecked());
    EXPECT_EQ(w->canvas()->mode, int(ZvImage::BRUSH));
    // The canvas codes are 0 for CUT, 1 for KEEP and 2 for COMPUTE. They are not the bytes in the
    // mask, which are 0, 255 and 127.
    EXPECT_EQ(w->canvas()->m_tmValue, 2);
    // The half width fits (size - 1) / 2 in whole numbers: 29 / 2 gives 14 for the default size of
    // 30.
    EXPECT_EQ(w->canvas()->lineWidth, 14); // default brush size 30
    EXPECT_EQ(w->brushSizeLabel->text(), QStringLiteral("30"));
    EXPECT_EQ(w->hardnessValueLabel->text(), QStringLiteral("10"));
    // Both thresholds follow from the hardness of 10: keep is 255 - 10 = 245, cut is 10 / 2 = 5.
    EXPECT_EQ(gZvLib_p->keepThr, 245);
    EXPECT_EQ(gZvLib_p->cutThr, 5);
    EXPECT_EQ(w->computeButton->text(), QStringLiteral("Draft quality"));
    // A result of -1 means the session is still open. Later tests see 0 after OK and 1 after
    // Cancel, so -1 also proves that a refused command did not end the window.
    EXPECT_EQ(w->result, -1);
    EXPECT_FALSE(w->progressBar->isVisible());
    // A small image fits at 100%: only zoom in is possible.
    EXPECT_FALSE(w->zoomOutButton->isEnabled());
    EXPECT_FALSE(w->zoomFitButton->isEnabled());
    EXPECT_FALSE(w->zoom100Button->isEnabled());
    EXPECT_TRUE(w->zoomInButton->isEnabled());
    EXPECT_EQ(w->zoomLabel->text(), QStringLiteral("100.0%"));
    // The navigator shows the whole (small) image.
    EXPECT_EQ(w->navigator()->thumbnailSize(), QSize(152, 102));
    // The window may read its settings at start but must not store defaults, or a session that is
    // never closed through OK or Cancel would leave traces.
    EXPECT_FALSE(QSettings().contains("brushSize")) << "nothing is written before OK or Cancel";
}

// Every button of the window as the user meets it: tool tip, shortcut,
// icon, size and whether it stays pressed.
TEST_F(MainWindowTest, ButtonsCarryTheirTipsShortcutsIconsAndSizes)
{
    MyMainWindow* w = open();
    struct Case {
        QAbstractButton* button;
        const char* tip;
        const char* key; // empty: none
        QSize size;
        bool checkable;
    };
    const QSize tool(32, 32), zoom(20, 20);
    // Each row pairs a button with what the user sees. The tip names the key in its own spelling,
    // such as Ctrl-Enter, while the key column holds the spelling QKeySequence parses, here
    // Ctrl+Return; both have to change together.
    const Case cases[] = {
        {w->toolButton(0), "(Q) KEEP brush", "Q", tool, true},
        {w->toolButton(1), "(W) CUT brush", "W", tool, true},
        {w->toolButton(2), "(E) COMPUTE brush", "E", tool, true},
        {w->toolButton(3), "(A) Flood Fill to KEEP", "A", tool, true},
        {w->toolButton(4), "(S) Flood Fill to CUT", "S", tool, true},
        {w->toolButton(5), "(D) Flood fill to COMPUTE", "D", tool, true},
        {w->toolButton(6), "(M) Select an area of interest", "M", tool, true},
        {w->toolButton(7), "(H) Pan the image", "H", tool, true},
        {w->resetButton(0), "Fill All with KEEP", "", tool, false},
        {w->resetButton(1), "Fill All with CUT", "", tool, false},
        {w->resetButton(2), "Fill All with COMPUTE", "", tool, false},
        {w->undoButton, "(Ctrl-Z) Undo", "Ctrl+Z", tool, false},
        {w->redoButton, "(Ctrl-Shift-Z) Redo", "Ctrl+Shift+Z", tool, false},
        {w->zoomOutButton, "(-) Zoom out of the image.", "Ctrl+-", zoom, false},
        {w->zoomInButton, "(+) Zoom into the image.", "Ctrl+=", zoom, false},
        {w->zoomFitButton, "(Ctrl-0) Fit image to window.", "Ctrl+0", zoom, false},
        {w->zoom100Button, "(Ctrl-Alt-0) Zoom to 100%", "Ctrl+Alt+0", zoom, false},
        {w->okButton, "(Ctrl-Enter) Close Zarvo Parvex and apply the extraction.", "Ctrl+Return", {92, 27}, false},
        {w->cancelButton, "(Esc) Cancel Parvex and do not save changes.", "Esc", {92, 27}, false},
        {w->menuButton, "More options", "O", {92, 25}, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.tip;
        EXPECT_EQ(c.button->toolTip(), QString::fromLatin1(c.tip)) << name;
        // An empty key string parses to an empty QKeySequence, which equals the shortcut of a
        // button that has none, so the three reset buttons need no branch of their own.
        EXPECT_EQ(c.button->shortcut(), QKeySequence(QString::fromLatin1(c.key))) << name;
        EXPECT_EQ(c.button->size(), c.size) << name;
        EXPECT_EQ(c.button->isCheckable(), c.checkable) << name;
        // The size doubles as the test for an icon button: the 32 by 32 rows must have a picture,
        // while the zoom and text buttons are not checked for one.
        if (c.size == tool) {
            EXPECT_FALSE(c.button->icon().isNull()) << name;
        }
    }
    EXPECT_EQ(w->okButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(w->cancelButton->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(w->menuButton->text(), QStringLiteral("Menu..."));

    struct Preview {
        int id;
        const char* text;
        const char* tip;
        const char* help;
        const char* key;
    };
    // The rows run in key order 1 to 5, and the first column maps each to its button id. Sorting
    // by id would not change the test, but mixing up the first two ids would.
    const Preview previews[] = {
        {1, "Image", "(1) Original image view.", "Displays the original image without any selections, fills, or masks", "Ctrl+1"},
        {0, "Trimap", "(2) Trimap image view.", "Displays the Green (keep), Red (cut), and Blue (compute) color selections.", "Ctrl+2"},
        {2, "Mask", "(3) Mask view.", "Displays the results of your mask after you have processed your selections.", "Ctrl+3"},
        {3, "Keep", "(4) View of the kept image elements.", "Displays the results of your keep selection after processing.", "Ctrl+4"},
        {4, "Cut", "(5) View of the removed image elements.", "Displays the results of your cut selection after processing.", "Ctrl+5"},
    };
    for (const Preview& p : previews) {
        QToolButton* button = w->previewButton(p.id);
        EXPECT_EQ(button->text(), QString::fromLatin1(p.text));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(p.tip)) << p.text;
        EXPECT_EQ(button->whatsThis(), QString::fromLatin1(p.help)) << p.text;
        EXPECT_EQ(button->shortcut(), QKeySequence(QString::fromLatin1(p.key))) << p.text;
        EXPECT_EQ(button->height(), 24) << p.text;
        EXPECT_TRUE(button->isCheckable()) << p.text;
    }
    EXPECT_EQ(w->brushSizeSlider->toolTip(), QStringLiteral("Change the brush size"));
    EXPECT_EQ(w->hardnessSlider->toolTip(), QStringLiteral("Adjust the hardness of the edges on the mask"));
    EXPECT_EQ(w->glimbrushBox->text(), QStringLiteral("Zarvo Glimbrush"));
    EXPECT_EQ(w->brushesGroup->title(), QStringLiteral("Brushes"));
    EXPECT_EQ(w->fillsGroup->title(), QStringLiteral("Fills"));
    EXPECT_EQ(w->resetsGroup->title(), QStringLiteral("Reset"));
    EXPECT_EQ(w->computeGroup->title(), QStringLiteral("Compute"));
}

TEST_F(MainWindowTest, PreviewButtonsAndKeysChooseViewModes)
{
    MyMainWindow* w = open();
    std::vector<int> modes;
    // Connected after open(), so changes made while the window starts are not recorded. The signal
    // also carries the area to redraw, here the whole 300 by 200 image.
    QObject::connect(w, &MyMainWindow::modeChange, [&](QRect& r, int m) {
        EXPECT_EQ(r, QRect(0, 0, 300, 200));
        modes.push_back(m);
    });
    struct Case {
        int id;
        Qt::Key key;
        int viewMode;
    };
    // Button ids: Trimap 0, Image 1, Mask 2, Keep 3, Cut 4; keys 1..5 are
    // Image, Trimap, Mask, Keep, Cut.
    const Case cases[] = {{1, Qt::Key_1, 0}, {2, Qt::Key_3, 5}, {3, Qt::Key_4, 3}, {4, Qt::Key_5, 4}, {0, Qt::Key_2, 1}};
    for (const Case& c : cases) {
        w->previewButton(c.id)->click();
        EXPECT_EQ(w->imageData()->viewMode, c.viewMode);
        // Going back to Trimap between the three ways in makes each of them do the switch itself.
        // Without it, the key checks would pass on the state the click had left.
        w->previewButton(0)->click();
        key(w, c.key, Qt::ControlModifier); // the button's shortcut
        EXPECT_EQ(w->previewGroup->checkedId(), c.id);
        EXPECT_EQ(w->imageData()->viewMode, c.viewMode);
        w->previewButton(0)->click();
        key(w, c.key); // the window's key handler
        EXPECT_EQ(w->imageData()->viewMode, c.viewMode) << c.key;
    }
    // The first click in the loop is Image, so the first recorded mode has to be 0. This shows
    // that the signal is sent with the change and carries the new mode.
    EXPECT_EQ(modes.front(), 0);
    // A key typed while a button has the focus reaches the key handler too.
    w->okButton->setFocus();
    key(w->okButton, Qt::Key_1);
    EXPECT_EQ(w->imageData()->viewMode, 0);
}

TEST_F(MainWindowTest, ImagePreviewDisablesEditingUntilLeft)
{
    MyMainWindow* w = open();
    // The value 3 switches both history buttons on without a real edit. Image preview then has
    // something to disable, and the end of the test can see both come back.
    w->setEnableUndoReDo(3);
    EXPECT_TRUE(w->undoButton->isEnabled());
    w->previewButton(1)->click();
    // The select tool and the history buttons are listed one by one beside the group boxes. The
    // pan tool is left out, as it must stay usable in the Image preview.
    for (QWidget* off : std::initializer_list<QWidget*>{w->brushesGroup, w->fillsGroup, w->resetsGroup,
                                                          w->computeGroup, w->toolButton(6), w->undoButton,
                                                          w->redoButton})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    EXPECT_TRUE(w->toolButton(7)->isEnabled());
    EXPECT_EQ(w->canvas()->mode, int(ZvImage::NONE));
    // Panning still works there, painting does not come back with Space.
    w->spaceKey(true);
    // Space has to return to the mode that was active before it, here NONE. Restoring from the
    // checked tool instead, still the COMPUTE brush, would allow painting on the original image.
    EXPECT_EQ(w->canvas()->mode, int(ZvImage::PAN));
    w->spaceKey(false);
    EXPECT_EQ(w->canvas()->mode, int(ZvImage::NONE));
    // Any preview other than Image should give editing back. Mask is used here, and the brush
    // returns because its button stayed checked all along.
    w->previewButton(2)->click();
    EXPECT_TRUE(w->undoButton->isEnabled());
    EXPECT_TRUE(w->redoButton->isEnabled());
    EXPECT_EQ(w->canvas()->mode, int(ZvImage::BRUSH));
}

TEST_F(MainWindowTest, ToolKeysSetTheCanvasToolAndCode)
{
    MyMainWindow* w = open();
    struct Case {
        Qt::Key key;
        int id, mode, code;
    };
    // The columns are key, button id, canvas mode and mask code. Modes are 1 brush, 2 fill, 3
    // select and 4 pan, so A, the flood fill to KEEP, gives mode 2 with code 1. M and H follow D
    // and expect its code 2, so the order of the rows matters.
    const Case cases[] = {
        {Qt::Key_Q, 0, 1, 1}, {Qt::Key_W, 1, 1, 0}, {Qt::Key_E, 2, 1, 2}, {Qt::Key_A, 3, 2, 1},
        {Qt::Key_S, 4, 2, 0}, {Qt::Key_D, 5, 2, 2}, {Qt::Key_M, 6, 3, 2}, {Qt::Key_H, 7, 4, 2},
    };
    for (const Case& c : cases) {
        key(w, c.key);
        EXPECT_EQ(w->toolGroup->checkedId(), c.id) << c.id;
        EXPECT_EQ(w->canvas()->mode, c.mode) << c.id;
        EXPECT_EQ(w->canvas()->m_tmValue, c.code) << c.id;
        EXPECT_EQ(w->toolMode, c.mode);
    }
    // Space pans while held and restores the checked tool.
    key(w, Qt::Key_S);
    // The tool under test is the flood fill to CUT, whose mode 2 and code 0 both differ from the
    // start state. A release that fell back to the default brush would therefore show.
    EXPECT_TRUE(w->spaceKey(true));
    EXPECT_EQ(w->canvas()->mode, int(ZvImage::PAN));
    // The pan is temporary and must not move the checked button, since that button is what tells
    // the release which tool to bring back.
    EXPECT_EQ(w->toolGroup->checkedId(), 4);
    EXPECT_TRUE(w->spaceKey(false));
    EXPECT_EQ(w->canvas()->mode, int(ZvImage::FILL));
    EXPECT_EQ(w->canvas()->m_tmValue, 0);
}

TEST_F(MainWindowTest, HardnessAndBrushSizeFromSettingsAndKeys)
{
    struct Case {
        int storedGain, shownGain, keep, cut;
        int storedSize, shownSize, halfWidth;
    };
    // The first four numbers are hardness stored, hardness shown, keep and cut; the last three are
    // size stored, size shown and half width. Hardness 7 gives 255 - 7 = 248 and 7 / 2 = 3.
    // Out-of-range values are clamped: -20 to 0, 150 to 100, and a size of 250 to 100, with half
    // width 99 / 2 = 49.
    const Case cases[] = {
        {10, 10, 245, 5, 1, 1, 0},       {7, 7, 248, 3, 2, 2, 0},         {100, 100, 155, 50, 30, 30, 14},
        {-20, 0, 255, 0, 250, 100, 49}, {150, 100, 155, 50, 100, 100, 49},
    };
    for (const Case& c : cases) {
        // Order matters: clear the settings, store the row's values, then open the window, because
        // the stored values must be there when it starts. Clearing keeps one row's values out of
        // the next.
        freshSettings();
        QSettings().setValue("COMPUTE_GAIN", c.storedGain);
        QSettings().setValue("brushSize", c.storedSize);
        MyMainWindow* w = open(300, 200, false);
        EXPECT_EQ(gZvLib_p->keepThr, c.keep) << c.storedGain;
        EXPECT_EQ(gZvLib_p->cutThr, c.cut) << c.storedGain;
        EXPECT_EQ(w->hardnessValueLabel->text(), QString::number(c.shownGain));
        EXPECT_EQ(w->canvas()->lineWidth, c.halfWidth) << c.storedSize;
        EXPECT_EQ(w->brushSizeLabel->text(), QString::number(c.shownSize));
    }
    MyMainWindow* w = open();
    // Moving the slider must reach the engine's thresholds at once, without a compute or a
    // restart: 255 - 100 = 155 and 100 / 2 = 50.
    w->hardnessSlider->setValue(100);
    EXPECT_EQ(gZvLib_p->keepThr, 155);
    EXPECT_EQ(gZvLib_p->cutThr, 50);
    w->brushSizeSlider->setValue(3);
    // The start values 3 and 98 lie two away from the ends of the range, so one press of each
    // bracket key has to land exactly on 1 and on 100.
    key(w, Qt::Key_BracketLeft);
    EXPECT_EQ(w->brushSizeSlider->value(), 1);
    w->brushSizeSlider->setValue(98);
    key(w, Qt::Key_BracketRight);
    EXPECT_EQ(w->brushSizeSlider->value(), 100);
    EXPECT_EQ(w->canvas()->lineWidth, 49);
}

TEST_F(MainWindowTest, BrushStrokesPaintUndoAndRedo)
{
    MyMainWindow* w = open();
    ZvImage* canvas = w->canvas();
    // Size 1 has half width 0, so the stroke is a single pixel row and the pixel checks below can
    // be exact.
    w->brushSizeSlider->setValue(1);
    key(w, Qt::Key_Q); // KEEP brush
    // The image is shown at 100%, so ten device pixels are ten image pixels: the drag runs from
    // (20, 30) to (30, 30).
    const QPoint at = canvas->transformFromImageToDeviceCoordinates(QPoint(20, 30));
    press(canvas, at);
    drag(canvas, at + QPoint(10, 0));
    release(canvas, at + QPoint(10, 0));
    EXPECT_EQ(maskAt(20, 30), 255);
    EXPECT_EQ(maskAt(30, 30), 255);
    // The end point belongs to the stroke and the pixel after it does not. The byte 127 there is
    // the COMPUTE mark the mask starts with.
    EXPECT_EQ(maskAt(31, 30), 127);
    EXPECT_TRUE(w->undoButton->isEnabled());
    EXPECT_FALSE(w->redoButton->isEnabled());
    // The stand-in renders the mask byte as blue: the stroke shows at once.
    EXPECT_EQ(qBlue(screenshot(canvas).pixel(at + QPoint(5, 0))), 255);
    // Twenty pixels below the one-pixel stroke the view must still show the untouched 127.
    // Otherwise a repaint that filled too much would pass the check before.
    EXPECT_EQ(qBlue(screenshot(canvas).pixel(at + QPoint(5, 20))), 127);

    key(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(maskAt(25, 30), 127);
    // The stroke from press to release is one history step, so a single undo empties the undo side
    // and fills the redo side.
    EXPECT_FALSE(w->undoButton->isEnabled());
    EXPECT_TRUE(w->redoButton->isEnabled());
    EXPECT_EQ(qBlue(screenshot(canvas).pixel(at + QPoint(5, 0))), 127);
    key(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(maskAt(25, 30), 255);
    EXPECT_TRUE(w->undoButton->isEnabled());
}

TEST_F(MainWindowTest, ResetFillsTheSelectionOrTheWholeImage)
{
    MyMainWindow* w = open();
    struct Case {
        int id;
        unsigned char byte;
    };
    // The buttons write 255 for KEEP, 0 for CUT and 127 for COMPUTE, checked at two opposite
    // corners and in the view. The COMPUTE row has to stay last: the selection checks below expect
    // 127 outside the filled area.
    for (const Case& c : {Case{0, 255}, Case{1, 0}, Case{2, 127}}) {
        w->resetButton(c.id)->click();
        EXPECT_EQ(maskAt(0, 0), c.byte);
        EXPECT_EQ(maskAt(299, 199), c.byte);
        EXPECT_EQ(qBlue(screenshot(w->canvas()).pixel(w->canvas()->transformFromImageToDeviceCoordinates(QPoint(150, 100)))), c.byte);
    }
    // Drag a selection, then fill: only the selection changes; Ctrl+D clears it.
    key(w, Qt::Key_M);
    ZvImage* canvas = w->canvas();
    press(canvas, canvas->transformFromImageToDeviceCoordinates(QPoint(10, 10)));
    drag(canvas, canvas->transformFromImageToDeviceCoordinates(QPoint(50, 40)));
    release(canvas, canvas->transformFromImageToDeviceCoordinates(QPoint(50, 40)));
    w->resetButton(1)->click();
    // Both corners of the dragged selection count as inside: (10, 10) and (50, 40) turn to 0,
    // while (51, 40) and (9, 10), one pixel outside, keep 127.
    EXPECT_EQ(maskAt(10, 10), 0);
    EXPECT_EQ(maskAt(50, 40), 0);
    EXPECT_EQ(maskAt(51, 40), 127);
    EXPECT_EQ(maskAt(9, 10), 127);
    // With Ctrl the key clears the selection; D alone picks the flood fill to COMPUTE. After
    // clearing, the next reset must reach the far corner of the image again.
    key(w, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(canvas->getSelection().isNull());
    w->resetButton(0)->click();
    EXPECT_EQ(maskAt(299, 199), 255);
}

TEST_F(MainWindowTest, FirstSuccessfulComputeSwitchesTheGlimbrushOnOnce)
{
    MyMainWindow* w = open();
    // The first argument is the engine's return code, where non-zero means failure; the second is
    // the byte it writes into the mask on success.
    stub.setKeepCutResult(1, 0); // too few marks
    key(w, Qt::Key_Return);
    // A refused compute still reaches the engine and counts as a call, so the later totals in this
    // test include it. It must not use up the one-time switch-on.
    EXPECT_EQ(stub.keepCutCalls(), 1);
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_TRUE(dialogs.texts[0].startsWith(QStringLiteral("<h3>Cannot Compute</h3>")));
    EXPECT_FALSE(w->glimbrushBox->isEnabled());

    stub.setKeepCutResult(0, 200);
    w->computeButton->click();
    EXPECT_TRUE(gZvLib_p->computed);
    EXPECT_TRUE(w->glimbrushBox->isEnabled());
    EXPECT_TRUE(w->glimbrushBox->isChecked());
    EXPECT_TRUE(w->canvas()->isAutoComp());
    EXPECT_EQ(maskAt(150, 100), 200);
    EXPECT_EQ(stub.lastHighQuality(), 0);
    // A compute of the whole image has no surroundings to take in, so its margin is 0. The local
    // compute further down uses 4.
    EXPECT_EQ(stub.lastKeepCut().margin, 0);

    // A brush stroke now ends with a local compute around it, with margin.
    ZvImage* canvas = w->canvas();
    w->brushSizeSlider->setValue(1);
    // Mask bytes are addressed as row times stride plus column, here (60, 50). The stride is the
    // row length in bytes and may exceed the image width, so the width cannot replace it.
    mask[size_t(50) * maskStride + 60] = 127;
    const QPoint at = canvas->transformFromImageToDeviceCoordinates(QPoint(60, 50));
    stub.setProgressSteps(2);
    bool busyDuringLocalCompute = false;
    // A zero timer fires the next time the event loop runs. It is set before the stroke, so
    // reading true means that the loop ran inside the local compute and that the window counted
    // itself busy there.
    QTimer::singleShot(0, [&] { busyDuringLocalCompute = w->isBusy(); });
    press(canvas, at);
    release(canvas, at);
    EXPECT_TRUE(busyDuringLocalCompute);
    EXPECT_FALSE(w->isBusy());
    // The three calls are the refused compute, the full compute and this local one, which shows
    // that the stroke starts exactly one.
    EXPECT_EQ(stub.keepCutCalls(), 3);
    EXPECT_EQ(stub.lastKeepCut().margin, 4);
    EXPECT_EQ(stub.lastKeepCut().left, 0) << "60 - 64, clipped";
    // The area reaches 64 pixels to each side of the stroke. The left edge 60 - 64 = -4 is clipped
    // to column 0, the right edge is column 124, and columns 0 to 124 make 125.
    EXPECT_EQ(stub.lastKeepCut().roiWidth, 60 + 64 + 1);

    QTest::mouseClick(w->glimbrushBox, Qt::LeftButton);
    EXPECT_FALSE(w->canvas()->isAutoComp());
    w->computeButton->click();
    EXPECT_EQ(stub.keepCutCalls(), 4);
    // The one-time switch-on must not overrule the user: a box they have clicked off stays off
    // through further computes.
    EXPECT_FALSE(w->glimbrushBox->isChecked()) << "later computes leave the box alone";
}

TEST_F(MainWindowTest, ComputeMenuChoosesQuality)
{
    MyMainWindow* w = open();
    const QList<QAction*> entries = w->computeMenu->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Draft quality (fast)"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("High quality (slow)"));
    // Choosing an entry does two things: it sets the quality for later computes and starts one at
    // once, hence the call count of 1.
    entries[1]->trigger();
    EXPECT_EQ(stub.keepCutCalls(), 1);
    EXPECT_EQ(stub.lastHighQuality(), 1);
    EXPECT_EQ(w->computeButton->text(), QStringLiteral("High quality"));
    EXPECT_EQ(w->computeButton->toolTip(),
              QStringLiteral("(Enter) Compute high quality mask for the whole image based on current trimap"));
    // Qt replaces a button's shortcut when its text is set, and this text has no mnemonic. Enter
    // therefore has to be assigned again after every change of label, or it stops working once a
    // quality is chosen.
    EXPECT_EQ(w->computeButton->shortcut(), QKeySequence(Qt::Key_Return));
    entries[0]->trigger();
    EXPECT_EQ(stub.lastHighQuality(), 0);
    EXPECT_EQ(w->computeButton->text(), QStringLiteral("Draft quality"));
    // High quality is chosen again so that the stored value differs from the default. Cancel
    // throws away the mask but still writes the settings.
    entries[1]->trigger();
    w->cancelButton->click();
    EXPECT_TRUE(QSettings().value("COMPUTE_MODE").toBool());
}

// While the engine works the event loop runs; commands that arrive that way
// are ignored and deferred work waits for the end.
TEST_F(MainWindowTest, ProgressShowsDuringComputeAndCommandsWait)
{
    MyMainWindow* w = open();
    stub.setProgressSteps(4);
    stub.setKeepCutPause(100); // the first figure after 100 ms
    bool sawBusy = false, sawBar = false, deferredRanEarly = false, deferredRan = false;
    // The timer is set before the click because click() returns only after the compute. At 150 ms
    // it lands after the engine's first figure at 100 ms, when the bar should be visible and the
    // window busy.
    QTimer::singleShot(150, [&] {
        sawBusy = w->isBusy();
        sawBar = w->progressBar->isVisible();
        // Called directly rather than through a click, so the command's own check for a running
        // compute is tested and not the discarding of input.
        w->cancelClicked(); // must not end the window mid-compute
        w->runWhenIdle([&] {
            deferredRan = true;
            deferredRanEarly = w->isBusy();
        });
    });
    w->computeButton->click();
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(sawBar);
    EXPECT_FALSE(w->progressBar->isVisible());
    EXPECT_FALSE(w->isBusy());
    EXPECT_EQ(w->result, -1);
    EXPECT_TRUE(w->isVisible());
    // Deferred work must not run inside the click that ends the compute. It comes with a later
    // pass of the event loop, which the next line waits for, and by then the window must be idle.
    EXPECT_FALSE(deferredRan);
    QTRY_VERIFY(deferredRan);
    EXPECT_FALSE(deferredRanEarly);
    // With no compute running, the same call runs its work before returning, so the flag can be
    // checked without waiting.
    w->runWhenIdle([&] { deferredRan = false; });
    EXPECT_FALSE(deferredRan) << "runs at once when idle";
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets the event go on to the widget, so counting does not stop the painting
    // it counts.
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// During a compute the window keeps painting, the bar shows the busy
// indicator while the engine is silent, and keys and clicks are discarded:
// not acted on then, and not later either. Esc and Ctrl+Return above all
// must leave the session and its marks alone.
TEST_F(MainWindowTest, InputDuringAComputeIsDiscardedAndTheWindowKeepsPainting)
{
    MyMainWindow* w = open();
    ZvImage* canvas = w->canvas();
    w->brushSizeSlider->setValue(5);
    stub.setKeepCutResult(0, 200);
    stub.setProgressSteps(2);
    stub.setKeepCutPause(2 * ZvEngineRun::kQuietMs); // silent stretches, 1.8 s in all
    PaintCounter counter;
    canvas->installEventFilter(&counter);
    // Both start at -1, so if the timers never fired during the compute, the comparison -1 > -1
    // would fail instead of passing unnoticed.
    int paintsBefore = -1, paintsAfterUpdate = -1;
    bool busyIndicator = false;
    QTimer::singleShot(100, [&] {
        // The input covers each route: leaving by Esc, Ctrl+Return and the Cancel button, a change
        // of tool and of preview by key, and a whole stroke on the canvas.
        QTest::keyClick(w, Qt::Key_Escape);
        QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Q); // KEEP brush
        QTest::keyClick(w, Qt::Key_1); // Image preview
        QTest::mouseClick(w->cancelButton, Qt::LeftButton);
        QTest::mousePress(canvas, Qt::LeftButton, {}, {20, 20});
        QTest::mouseMove(canvas, {60, 40});
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, {60, 40});
        // The count is taken before update(), which only asks for a repaint. A higher count at 500
        // ms shows that the paint event was delivered while the engine was still working.
        paintsBefore = counter.paints;
        canvas->update();
    });
    QTimer::singleShot(500, [&] {
        paintsAfterUpdate = counter.paints;
        // A progress bar whose maximum is 0 is how Qt shows work of unknown length. Visibility
        // alone would not tell it from a bar showing a figure.
        busyIndicator = w->progressBar->isVisible() && w->progressBar->maximum() == 0;
    });
    w->computeButton->click();
    EXPECT_GT(paintsAfterUpdate, paintsBefore) << "the canvas repainted while the engine worked";
    EXPECT_TRUE(busyIndicator);
    EXPECT_FALSE(w->progressBar->isVisible());
    QTest::qWait(300); // anything held back would act now
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->result, -1);
    EXPECT_EQ(w->toolGroup->checkedId(), 2);
    EXPECT_EQ(w->previewGroup->checkedId(), 0);
    EXPECT_TRUE(dialogs.texts.isEmpty()) << "no Reminder box";
    for (int x = 0; x < 300; x += 7)
        ASSERT_EQ(maskAt(x, 100), 200) << "the computed mask, no stroke over it";
    // Afterwards the keys act again.
    key(w, Qt::Key_Escape);
    // This ends the test because it closes the window. It also shows that the discarding of input
    // was lifted when the compute ended.
    EXPECT_EQ(w->result, 1);
}

// The engine may report progress from a worker thread of a parallel loop:
// such calls must leave the widgets alone.
TEST_F(MainWindowTest, ProgressFromAnotherThreadIsIgnored)
{
    MyMainWindow* w = open();
    std::thread worker([w] { w->doProgressProc(10, 100); });
    // Joining before the check makes sure that the call has been made, so a hidden bar means it
    // was ignored and not that it was still to come.
    worker.join();
    EXPECT_FALSE(w->progressBar->isVisible());
    // The same figures from the window's own thread do show the bar, so the thread is what made
    // the difference. A figure equal to the total hides it again.
    w->doProgressProc(10, 100);
    EXPECT_TRUE(w->progressBar->isVisible());
    EXPECT_EQ(w->progressBar->value(), 10);
    w->doProgressProc(100, 100);
    EXPECT_FALSE(w->progressBar->isVisible());
}

TEST_F(MainWindowTest, OkBeforeComputeRemindsAndWritesNothing)
{
    MyMainWindow* w = open();
    key(w, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(dialogs.texts[0], kReminder);
    EXPECT_TRUE(dialogs.hadIconPixmap[0]);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->result, -1);
    // A refused OK is not an exit, so it must not store the settings that a successful OK or a
    // Cancel does.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    // Closing by any other way is ignored.
    w->close();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowTest, OkAfterComputeScalesTheMaskAndWritesSettings)
{
    MyMainWindow* w = open();
    stub.setKeepCutResult(0, 200);
    w->computeButton->click();
    // The compute filled the mask with 200. Setting one byte to 0 and one to 255 afterwards gives
    // the scaling a sample of both ends, which it must keep, next to a 200 that it turns into 128.
    mask[0] = 0;
    mask[1] = 255;
    w->brushSizeSlider->setValue(41);
    w->hardnessSlider->setValue(33);
    // Moving the sliders changes the session only. The values are stored at OK, which the reads at
    // the end of the test confirm.
    EXPECT_FALSE(QSettings().contains("brushSize"));
    w->okButton->click();
    EXPECT_EQ(w->result, 0);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(maskAt(0, 0), 0);
    EXPECT_EQ(maskAt(1, 0), 255);
    EXPECT_EQ(maskAt(150, 100), 128); // the stand-in's scaling of every other byte
    // The last byte of the first row lies beyond the image width. It must still hold its first
    // value of 127, so neither the compute nor the scaling may run over whole strides.
    EXPECT_EQ(mask[size_t(maskStride) - 1], 127) << "row padding is not the mask's";
    QSettings settings;
    EXPECT_EQ(settings.value("brushSize").toInt(), 41);
    EXPECT_EQ(settings.value("COMPUTE_GAIN").toInt(), 33);
    EXPECT_FALSE(settings.value("COMPUTE_MODE").toBool());
    EXPECT_FALSE(settings.value("geometry").toByteArray().isEmpty());
}

// Undoing every compute leaves nothing computed: OK reminds as before any
// compute, and a compute after that leaves the Glimbrush box as it is.
TEST_F(MainWindowTest, OkAfterUndoingEveryComputeReminds)
{
    MyMainWindow* w = open();
    stub.setKeepCutResult(0, 200);
    w->computeButton->click();
    ASSERT_TRUE(w->glimbrushBox->isChecked());
    // A compute is a history step like a stroke. Undoing it must take back the mask bytes and also
    // the note that a mask has been computed, which OK relies on.
    key(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(maskAt(150, 100), 127);
    key(w, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(dialogs.texts[0], kReminder);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(maskAt(150, 100), 127) << "no scaling without a computed mask";

    w->computeButton->click();
    // If the second compute counted as the first, a switch-on done by toggling would turn the
    // checked box off. Undo therefore must not reset the one-time switch-on.
    EXPECT_TRUE(w->glimbrushBox->isChecked()) << "switched on once, not clicked off";
    key(w, Qt::Key_Z, Qt::ControlModifier);
    // Redo has to restore the computed state along with the bytes. OK then goes through without a
    // second Reminder and scales 200 to 128.
    key(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    w->okButton->click();
    EXPECT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(w->result, 0);
    EXPECT_EQ(maskAt(150, 100), 128);
}

TEST_F(MainWindowTest, EscCancelsAndSettingsComeBackNextRun)
{
    MyMainWindow* w = open();
    w->brushSizeSlider->setValue(12);
    w->hardnessSlider->setValue(60);
    key(w, Qt::Key_Escape);
    EXPECT_EQ(w->result, 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(maskAt(10, 10), 127) << "Cancel leaves the mask alone";

    // A second window on the same settings stands for the next run. Cancel stored size 12, giving
    // half width 11 / 2 = 5, and hardness 60, giving 255 - 60 = 195 and 60 / 2 = 30.
    MyMainWindow* next = open();
    EXPECT_EQ(next->brushSizeSlider->value(), 12);
    EXPECT_EQ(next->canvas()->lineWidth, 5);
    EXPECT_EQ(next->hardnessSlider->value(), 60);
    EXPECT_EQ(gZvLib_p->keepThr, 195);
    EXPECT_EQ(gZvLib_p->cutThr, 30);
}

TEST_F(MainWindowTest, ExitDuringDownloadAsksFirst)
{
    MyMainWindow* w = open();
    FakeUpdater::downloading = true;
    // The faked dialog picks its button by label, so the text must match with the ampersand that
    // marks the mnemonic.
    dialogs.answer = QStringLiteral("&No");
    w->cancelButton->click();
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(dialogs.texts[0], QStringLiteral("Downloading updates"));
    EXPECT_EQ(dialogs.informativeTexts[0],
              QStringLiteral("The plug-in is downloading updates, exiting the plug-in now will abort the download.\n"
                             "Do you want to stop the download and exit the plug-in now?"));
    EXPECT_TRUE(w->isVisible());
    // Answering No keeps both the window and the download; the cancel count would show a download
    // stopped before the question was answered.
    EXPECT_EQ(FakeUpdater::cancels, 0);

    // OK before any compute: the download question first, then the Reminder.
    dialogs.answer = QStringLiteral("&Yes");
    w->okButton->click();
    EXPECT_EQ(FakeUpdater::cancels, 1);
    // Three boxes in all: the question answered No, the question answered Yes, and then the
    // Reminder at index 2. The download is already cancelled by then, although the window stays
    // open.
    ASSERT_EQ(dialogs.texts.size(), 3);
    EXPECT_EQ(dialogs.texts[2], kReminder);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(MainWindowTest, UpdateChecksGoToTheUpdateManager)
{
    MyMainWindow* w = open();
    // A check's progress shows the bar but does not lock the commands: a
    // reply that never comes must not keep the user from leaving.
    w->doProgressProc(10, 100);
    EXPECT_TRUE(w->progressBar->isVisible());
    EXPECT_FALSE(w->isBusy());
    w->doProgressProc(100, 100);
    EXPECT_FALSE(w->progressBar->isVisible());
    ASSERT_NE(w->updateManager(), nullptr);
    EXPECT_TRUE(w->doPreProcessing(true));
    EXPECT_TRUE(w->doPreProcessing(false));
    w->mainMenu->actions()[1]->trigger();
    // Three requests were made, but just two checks are recorded, first true and then false. Both
    // the number and the order are part of the check.
    EXPECT_EQ(FakeUpdater::checks, (std::vector<bool>{true, false}));
}

TEST_F(MainWindowTest, MenuEntriesHelpPagesAndAbout)
{
    MyMainWindow* w = open();
    const QList<QAction*> entries = w->mainMenu->actions();
    ASSERT_EQ(entries.size(), 10);
    // An empty text marks a separator, at positions 2 and 4. The null at position 5 means that
    // this entry is not compared, though it counts towards the ten.
    const char* texts[] = {"Preferences...", "Check for Update...", "", "Set Background Color ...", "", nullptr,
                           "Users Guide...", "Tech Support...", "Product Info...", "About..."};
    for (int i = 0; i < 10; ++i) {
        if (texts[i] == nullptr)
            continue;
        EXPECT_EQ(entries[i]->text(), QString::fromLatin1(texts[i])) << i;
        EXPECT_EQ(entries[i]->isSeparator(), *texts[i] == 0) << i;
        // The keys belong to the window and its buttons, so the menu entries must not carry any of
        // their own.
        EXPECT_TRUE(entries[i]->shortcut().isEmpty()) << i;
    }
    entries[6]->trigger();
    entries[7]->trigger();
    entries[8]->trigger();
    // The rig records the addresses instead of opening them, so they can be compared in the order
    // the entries were triggered.
    ASSERT_EQ(dialogs.urls.size(), 3);
    EXPECT_TRUE(dialogs.urls[0].isLocalFile());
    EXPECT_TRUE(dialogs.urls[0].toLocalFile().endsWith(QStringLiteral("/Zarvo Labs/Parvex 2/Docs/UsersGuide.pdf")));
    EXPECT_EQ(dialogs.urls[1], QUrl(QStringLiteral("https://" ZV_MAKER_HOST "/support")));
    EXPECT_EQ(dialogs.urls[2], QUrl(QStringLiteral("https://" ZV_MAKER_HOST "/parvex")));
    entries[9]->trigger();
    EXPECT_EQ(dialogs.aboutTitle, QStringLiteral("About Zarvo Parvex"));
    EXPECT_TRUE(dialogs.aboutText.startsWith(QStringLiteral("<h3>Zarvo Parvex V2.0.5</h3><p>")));
    // The opening checked above is 31 characters long, so a size over 33 shows that more text
    // follows it.
    EXPECT_GT(dialogs.aboutText.size(), 33);

    // Preferences run modally; OK there stores the switches.
    dialogs.onDialog = [](QDialog& d) { QMetaObject::invokeMethod(&d, "okClicked"); };
    // The dialog runs modally inside trigger(), so the hook has to be set beforehand to press OK
    // from within. It calls the slot by name and needs no knowledge of the dialog's type.
    entries[0]->trigger();
    EXPECT_EQ(dialogs.dialogs.size(), 1);
    EXPECT_EQ(QSettings().value("ENABLE_TOOLTIP").toInt(), 1);
}

TEST_F(MainWindowTest, KeyOOpensTheMainMenu)
{
    MyMainWindow* w = open();
    QWidget* shown = nullptr;
    // The timer is set before the key press because an open menu can run its own event loop and
    // hold up the caller. Closing the popup from the timer lets the test go on.
    QTimer::singleShot(300, [&] {
        shown = QApplication::activePopupWidget();
        if (shown)
            shown->close();
    });
    key(w, Qt::Key_O);
    QTRY_VERIFY(shown != nullptr);
    EXPECT_EQ(shown, w->mainMenu);
}

TEST_F(MainWindowTest, BackgroundColourReachesTheKeepPreview)
{
    MyMainWindow* w = open();
    int repaints = 0;
    QObject::connect(w, &MyMainWindow::requestUpdate, [&](QRect&) { ++repaints; });
    dialogs.colour = QColor(10, 20, 30);
    w->doChangeBGColor();
    EXPECT_EQ(dialogs.initialColour, QColor(Qt::gray));
    // The pointer is read again after later changes, so the checks rely on the colour being
    // updated in place in the same array.
    const unsigned char* bg = w->imageData()->bgColor;
    EXPECT_EQ(std::vector<int>(bg, bg + 3), (std::vector<int>{10, 20, 30}));
    // The Trimap preview does not use the background colour, so a change there is stored without a
    // redraw. Once Keep is shown, the same command must ask for exactly one.
    EXPECT_EQ(repaints, 0) << "only the Keep preview re-renders at once";
    w->previewButton(3)->click();
    dialogs.colour = QColor(40, 50, 60);
    w->doChangeBGColor();
    EXPECT_EQ(repaints, 1);
    dialogs.colour = QColor(); // cancelled
    // An invalid QColor is what a cancelled colour dialog returns. The old colour must stay and no
    // redraw may be asked for.
    w->doChangeBGColor();
    EXPECT_EQ(std::vector<int>(bg, bg + 3), (std::vector<int>{40, 50, 60}));
    EXPECT_EQ(repaints, 1);
}

TEST_F(MainWindowTest, TooltipsFollowThePreferenceAtOnce)
{
    MyMainWindow* w = open();
    QToolButton* keep = w->toolButton(0);
    EXPECT_EQ(keep->toolTip(), QStringLiteral("(Q) KEEP brush"));
    auto hover = [&](QWidget* target) {
        QToolTip::hideText(); // fades out: wait until it is gone
        // Waits at most 200 times 10 ms, two seconds, so a tip that will not fade cannot hang the
        // test. A tip left from the last widget would otherwise be read as the new one.
        for (int i = 0; i < 200 && QToolTip::isVisible(); ++i)
            QTest::qWait(10);
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
        // The help event is sent directly, so it passes the event filters at once and the result
        // can be read without waiting for the usual hover delay.
        QApplication::sendEvent(target, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(keep), QStringLiteral("(Q) KEEP brush"));
    QSettings().setValue("ENABLE_TOOLTIP", 0);
    // The setting is changed behind the window's back, so the filter has to read it for each tip.
    // The list mixes tool, preview, zoom and text buttons with a slider, since each of them must
    // be covered.
    for (QWidget* watched : std::initializer_list<QWidget*>{keep, w->okButton, w->hardnessSlider, w->zoomInButton,
                                                              w->previewButton(2), w->menuButton})
        EXPECT_EQ(hover(watched), QString()) << watched->objectName().toStdString();
    QSettings().setValue("ENABLE_TOOLTIP", 2); // any non-zero value shows them
    EXPECT_EQ(hover(w->okButton), QStringLiteral("(Ctrl-Enter) Close Zarvo Parvex and apply the extraction."));
    QToolTip::hideText();
}

// What the user sees after painting: the preview pane draws the view image,
// the navigator frames the visible part in red, a selection shows dashed.
TEST_F(MainWindowTest, ScreenshotShowsCanvasNavigatorAndSelection)
{
    // The image must be larger than the canvas at 100%; otherwise the navigator would show it
    // whole and there would be no smaller frame to look for.
    MyMainWindow* w = open(1600, 1200);
    w->zoom100Button->click();
    key(w, Qt::Key_M);
    ZvImage* canvas = w->canvas();
    press(canvas, {40, 40});
    drag(canvas, {140, 120});
    release(canvas, {140, 120});
    const QImage shot = screenshot(w);
    shot.save(QDir(QString::fromUtf8(ZV_BIN_DIR)).filePath(QStringLiteral("zv-window-selection.png")));
    const QPoint canvasAt = canvas->mapTo(w, QPoint(0, 0));
    // The point lies below the selection, which ends at row 120, so neither its edge nor its
    // inside can affect the colour.
    EXPECT_EQ(qBlue(shot.pixel(canvasAt + QPoint(90, 200))), 127) << "stand-in view of the COMPUTE mask";
    std::string dashes;
    // Reads 40 pixels along the top edge of the selection. Pixels that are neither pure white nor
    // pure black become '?', so a blended or missing line cannot match.
    for (int x = 40; x < 80; ++x) {
        const QRgb p = shot.pixel(canvasAt + QPoint(x, 40));
        dashes += p == qRgb(255, 255, 255) ? 'W' : p == qRgb(0, 0, 0) ? 'B' : '?';
    }
    // Five black pixels followed by six white ones may start anywhere in the sample, so the check
    // does not depend on where the dash pattern begins.
    EXPECT_NE(dashes.find("BBBBBWWWWWW"), std::string::npos) << dashes;
    // The red frame is inside the thumbnail, not around it.
    const QRect visible = w->navigator()->getVisibleRect();
    EXPECT_LT(visible.width(), 152);
    QLabel* thumb = w->navigator()->pictureLabel();
    // Converting to RGB32 gives each pixel full alpha, so it can be compared directly with the
    // values from qRgb.
    const QImage nav = thumb->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    // One pixel inside the left edge must be red and three pixels beyond the right edge must not,
    // which places the frame around the visible part and not around the thumbnail.
    EXPECT_EQ(nav.pixel(visible.left() + 1, visible.center().y()), qRgb(255, 0, 0));
    EXPECT_NE(nav.pixel(visible.right() + 3, visible.center().y()), qRgb(255, 0, 0));
}

// The menu button's drop-down arrow follows its text; the button's corner,
// where the style would put its own indicator, stays empty.
TEST_F(MainWindowTest, MenuButtonArrowSitsRightAfterItsText)
{
    MyMainWindow* w = open();
    const QImage shot = screenshot(w->menuButton);
    // Takes one point near the left edge as the background for the whole button. This needs a
    // flat, borderless face, as a border line along the top would mark every column as inked.
    const QRgb background = shot.pixel(1, shot.height() / 2);
    std::vector<bool> inked(shot.width(), false);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            inked[x] = inked[x] || shot.pixel(x, y) != background;
    // The rightmost run of inked columns is the arrow: narrow, apart from the
    // text by a small gap, and close to it.
    int end = shot.width() - 1;
    // Scans from the right in three steps: skip blank columns to the end of the arrow, follow its
    // inked columns to the start, then skip the gap to the last column of the text. The bounds
    // stop at column 0 if nothing is drawn.
    while (end > 0 && !inked[end])
        --end;
    int start = end;
    while (start > 0 && inked[start - 1])
        --start;
    int textEnd = start - 1;
    while (textEnd > 0 && !inked[textEnd])
        --textEnd;
    const int textWidth = w->menuButton->fontMetrics().horizontalAdvance(w->menuButton->text());
    EXPECT_LE(end - start + 1, 9) << "arrow columns " << start << ".." << end;
    // The gap counts the blank columns between the two: with the text ending at column 60 and the
    // arrow starting at 64, it is 64 - 60 - 1 = 3.
    EXPECT_GE(start - textEnd - 1, 2) << "a gap between text and arrow";
    EXPECT_LE(start - textEnd - 1, 8) << "the arrow follows the text";
    // Centred text ends at half of button width plus text width. With a width of 92 and a text of
    // 50, that is 71, so the arrow must end before column 85.
    EXPECT_LT(end, (shot.width() + textWidth) / 2 + 14) << "nothing further right, the corner included";
}
