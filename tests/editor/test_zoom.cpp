// Zoom commands of the main window: the step sequence, the caps at 100% and
// 4.0, the fit zoom as floor, button states, shortcuts and keys, and the
// percentage label.
#include "mainwindowrig.h"

#include "zvcanvas.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace zvtest;

namespace {

class ZoomTest : public MainWindowTest {
protected:
    // Opens a window whose canvas fits the image at about the given zoom,
    // limited by the canvas height (or by the width when wide is set).
    MyMainWindow* openWithFit(double fit, bool wide = false)
    {
        open(300, 200);
        const QSize canvas = window->canvas()->size();
        if (wide)
            open(int(std::lround(canvas.width() / fit)), 50);
        else
            open(canvas.width(), int(std::lround(canvas.height() / fit)));
        EXPECT_EQ(window->canvas()->size(), canvas);
        EXPECT_NEAR(window->canvas()->getFitZoom(), fit, 0.0005);
        return window.get();
    }

    double zoom() const { return window->canvas()->getZoom(); }
    QString label() const { return window->zoomLabel->text(); }

    // Enabled states of out, in, fit and 100%.
    std::vector<bool> buttons() const
    {
        return {window->zoomOutButton->isEnabled(), window->zoomInButton->isEnabled(),
                window->zoomFitButton->isEnabled(), window->zoom100Button->isEnabled()};
    }
};

} // namespace

TEST_F(ZoomTest, ZoomInStepsFromTheFitAndStopsAtFour)
{
    MyMainWindow* w = openWithFit(0.3);
    EXPECT_NEAR(zoom(), 0.3, 0.0005);
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(label(), QStringLiteral(" 30.0%"));
    const double steps[] = {0.4243, 0.6, 0.8485, 1.0, 1.41421356, 2.0, 2.8284, 3.99999997};
    for (double expected : steps) {
        w->zoomInButton->click();
        EXPECT_NEAR(zoom(), expected, 0.001) << expected;
        EXPECT_EQ(label().size(), 6) << label().toStdString();
    }
    EXPECT_DOUBLE_EQ(zoom(), 1.41421356 * 1.41421356 * 1.41421356 * 1.41421356);
    EXPECT_FALSE(w->zoomInButton->isEnabled()) << "at least 3.9999";
    EXPECT_EQ(label(), QStringLiteral("400.0%"));
    key(w, Qt::Key_Equal); // the key still zooms once more, to exactly 4
    EXPECT_DOUBLE_EQ(zoom(), 4.0);
    key(w, Qt::Key_Equal);
    w->zoomIn();
    EXPECT_DOUBLE_EQ(zoom(), 4.0);
}

TEST_F(ZoomTest, StepAtOneIsCappedExactly)
{
    MyMainWindow* w = openWithFit(0.3);
    for (int i = 0; i < 4; ++i)
        w->zoomIn();
    EXPECT_EQ(zoom(), 1.0);
    EXPECT_EQ(label(), QStringLiteral("100.0%"));
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true, false}));
    w->zoomIn();
    EXPECT_EQ(label(), QStringLiteral("141.4%"));
}

TEST_F(ZoomTest, ZoomOutStepsBackToTheFit)
{
    MyMainWindow* w = openWithFit(0.3);
    for (int i = 0; i < 8; ++i)
        w->zoomIn();
    ASSERT_NEAR(zoom(), 3.99999997, 1e-7);
    const double steps[] = {2.8284, 2.0, 1.41421356, 1.0, 0.7071, 0.5, 0.3536};
    for (double expected : steps) {
        key(w, Qt::Key_Minus);
        EXPECT_NEAR(zoom(), expected, 0.001) << expected;
    }
    w->zoomOutButton->click(); // 0.25 is raised to the fit
    EXPECT_NEAR(zoom(), 0.3, 0.0005);
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false, true}));
    const double atFit = zoom();
    w->zoomOut();
    EXPECT_EQ(zoom(), atFit);
}

// Zooming out step by step from exactly 4 ends a hair above 1; the next step
// goes on below 1 instead of asking the canvas for 1 again.
TEST_F(ZoomTest, ZoomOutFromJustAboveOneGoesOn)
{
    MyMainWindow* w = openWithFit(0.3);
    for (int i = 0; i < 9; ++i)
        key(w, Qt::Key_Equal);
    ASSERT_DOUBLE_EQ(zoom(), 4.0);
    for (int i = 0; i < 4; ++i)
        w->zoomOut();
    EXPECT_GT(zoom(), 1.0);
    EXPECT_LT(zoom(), 1.001);
    EXPECT_FALSE(w->zoom100Button->isEnabled());
    w->zoomOut();
    EXPECT_NEAR(zoom(), 0.7071, 0.0001);
}

// From a fit of exactly one half, two steps end a hair below 1 (the step
// squared is not quite 2). Capping the next step at 1 would ask the canvas
// for a change it ignores, every time: zoom in must go on past 100%.
TEST_F(ZoomTest, ZoomInFromJustBelowOneGoesOn)
{
    MyMainWindow* w = openWithFit(0.5);
    EXPECT_DOUBLE_EQ(zoom(), 0.5);
    w->zoomIn();
    w->zoomIn();
    EXPECT_LT(zoom(), 1.0);
    EXPECT_GT(zoom(), 0.999);
    EXPECT_EQ(label(), QStringLiteral("100.0%"));
    EXPECT_TRUE(w->zoomInButton->isEnabled());
    w->zoomInButton->click();
    EXPECT_NEAR(zoom(), 1.41421356, 0.0001);
    key(w, Qt::Key_Equal);
    EXPECT_NEAR(zoom(), 2.0, 0.0001);
}

TEST_F(ZoomTest, LabelsArePaddedToSixCharacters)
{
    MyMainWindow* w = openWithFit(0.3);
    for (int i = 0; i < 8; ++i)
        w->zoomIn();
    for (int i = 0; i < 5; ++i)
        w->zoomOut();
    EXPECT_EQ(label(), QStringLiteral(" 70.7%"));
    w->zoomOut();
    EXPECT_EQ(label(), QStringLiteral(" 50.0%"));

    openWithFit(0.075, true);
    EXPECT_EQ(label(), QStringLiteral("  7.5%"));
}

TEST_F(ZoomTest, FitAndHundredPercentByButtonAndShortcut)
{
    MyMainWindow* w = openWithFit(0.3);
    key(w, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(zoom(), 1.0);
    EXPECT_FALSE(w->zoom100Button->isEnabled());
    key(w, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_NEAR(zoom(), 1.41421356, 1e-9);
    key(w, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(zoom(), 1.0);
    key(w, Qt::Key_0, Qt::ControlModifier);
    EXPECT_NEAR(zoom(), 0.3, 0.0005);
    EXPECT_FALSE(w->zoomFitButton->isEnabled());
    w->zoom100Button->click();
    w->zoomFitButton->click();
    EXPECT_NEAR(zoom(), 0.3, 0.0005);
}

// When the window grows, the canvas raises its zoom to the new fit; the
// buttons and the label follow.
TEST_F(ZoomTest, ControlsFollowTheCanvasWhenTheWindowGrows)
{
    MyMainWindow* w = openWithFit(0.3);
    w->resize(w->width() + 300, w->height() + 300);
    QTRY_VERIFY(w->canvas()->getFitZoom() > 0.35);
    EXPECT_DOUBLE_EQ(zoom(), w->canvas()->getFitZoom());
    EXPECT_EQ(label(), QStringLiteral("%1%").arg(zoom() * 100.0, 5, 'f', 1));
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false, true}));
}
