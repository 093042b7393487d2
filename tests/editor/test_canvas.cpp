// The canvas: fit and zoom limits, centring and panning, the rounding of its
// coordinate transforms, brush, fill and selection input, cursors, and what
// it paints.
#include "windowtestkit.h"

#include "zvcanvas.h"
#include "zvimageview.h"

#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace zvtest;

namespace {

// Drives a shown ZvImage widget with synthetic mouse events and direct calls, then compares its
// state, its signals and its pixels with numbers worked out by hand. Apart from the cursor pixmap
// test, the tests build a CanvasRig, which owns the image and the widget, records what the widget
// emits and starts it at the fit zoom. Mouse positions are device pixels while strokes, fills and
// selections come back in image pixels, related by device = origin + zoom * image. A test that
// depends on the zoom or tool sets it before its first press, and expected values follow from the
// origin that results.
struct Segment {
    QPoint p0, p1;
    // A negative width marks the end of a stroke rather than a line: -1 normally, -2 once
    // setAutoComp(true) is in force. The code is the canvas's m_tmValue.
    int width, code;
};

// A canvas over its own image, shown at a given size, recording its signals.
struct CanvasRig {
    // Declared before the canvas, so it is built first and destroyed last; the canvas is given its
    // address.
    QImage image;
    std::unique_ptr<ZvImage> canvas;
    std::vector<Segment> segments;
    std::vector<std::pair<QPoint, int>> floods;
    std::vector<QRect> rois;
    // Tests compare the last entry or the change in size, not an absolute count, because showing
    // and zooming the canvas may add entries too.
    std::vector<QRect> viewRects;

    // The position colours repeat every 256 pixels, so column 256 looks like column 0; pixel
    // checks should stay below that. The canvas and the signal handlers keep addresses inside this
    // object, so a rig must not be moved after construction.
    CanvasRig(QSize imageSize, QSize canvasSize)
        : image(imageSize, QImage::Format_ARGB32)
    {
        // Each pixel's colour encodes its position, so a screenshot tells
        // which image pixel landed where.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, 200));
        canvas = std::make_unique<ZvImage>(&image, nullptr);
        canvas->resize(canvasSize);
        // The signals pass their arguments by non-const reference, so the handlers store copies
        // that stay valid after the emit returns.
        QObject::connect(canvas.get(), &ZvImage::drawAlphaLine, [this](QPoint& a, QPoint& b, int w, int c) {
            segments.push_back({a, b, w, c});
        });
        QObject::connect(canvas.get(), &ZvImage::drawAlphaFlood,
                         [this](QPoint& p, int c) { floods.emplace_back(p, c); });
        QObject::connect(canvas.get(), &ZvImage::setRoi, [this](QRect& r) { rois.push_back(r); });
        QObject::connect(canvas.get(), &ZvImage::viewRectChanged, [this](QRect& r) { viewRects.push_back(r); });
        canvas->show();
        // Waits for the window system to expose the widget, so that the zoom and origin are read
        // at the final size.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
        // Zero lies below every possible fit, so the clamp turns this request into the fit zoom.
        canvas->setZoom(0.0);
    }
};

} // namespace

TEST(Canvas, FitZoomNeverEnlargesAndCentresTheImage)
{
    // The fit is the smaller of the two side ratios, capped at 1. For 2000x1000 in 800x600 the
    // ratios are 0.4 and 0.6, so 0.4 wins; the image is then 400 high and the origin's y is (600 -
    // 400) / 2 = 100. A 300x200 image in 600x400 could double but stays at 1.
    struct Case {
        QSize image, canvas;
        double fit;
        QPoint origin;
        QRect visible;
    };
    // The visible rectangle's corners are the image pixels nearest to the
    // corner device pixels: 799 / 0.4 = 1997.5 gives 1998.
    const Case cases[] = {
        {{300, 200}, {600, 400}, 1.0, {150, 100}, {0, 0, 300, 200}},
        {{2000, 1000}, {800, 600}, 0.4, {0, 100}, {QPoint(0, 0), QPoint(1998, 998)}},
        {{600, 400}, {600, 400}, 1.0, {0, 0}, {0, 0, 600, 400}},
    };
    for (const Case& c : cases) {
        CanvasRig rig(c.image, c.canvas);
        EXPECT_DOUBLE_EQ(rig.canvas->getFitZoom(), c.fit) << c.image.width();
        EXPECT_DOUBLE_EQ(rig.canvas->getZoom(), c.fit);
        EXPECT_EQ(rig.canvas->getOrigin(), c.origin) << c.image.width();
        // The bottom edge works like the right one: the last of the 400 device rows gives 399 /
        // 0.4 = 997.5, which rounds to 998.
        EXPECT_EQ(rig.canvas->getViewImageRect(), c.visible);
    }
}

TEST(Canvas, ZoomRequestsAreClampedAndTinyChangesIgnored)
{
    CanvasRig rig({2000, 1000}, {800, 600});
    rig.canvas->setZoom(5.0);
    EXPECT_DOUBLE_EQ(rig.canvas->getZoom(), 4.0);
    rig.canvas->setZoom(0.1); // below the fit
    EXPECT_DOUBLE_EQ(rig.canvas->getZoom(), 0.4);
    rig.canvas->setZoom(2.0);
    // An ignored request must also be silent: a change of 0.0009 may neither emit a view rectangle
    // nor shift the origin.
    const size_t signalsBefore = rig.viewRects.size();
    const QPoint originBefore = rig.canvas->getOrigin();
    rig.canvas->setZoom(2.0009);
    EXPECT_DOUBLE_EQ(rig.canvas->getZoom(), 2.0);
    EXPECT_EQ(rig.viewRects.size(), signalsBefore);
    EXPECT_EQ(rig.canvas->getOrigin(), originBefore);
    rig.canvas->setZoom(0.0);
    EXPECT_DOUBLE_EQ(rig.canvas->getZoom(), 0.4);

    // Requests of any value end within the fit and 4; one that is not a
    // number changes nothing.
    const double inf = std::numeric_limits<double>::infinity(), big = std::numeric_limits<double>::max();
    // The order matters. High and low requests alternate, so a request that was wrongly ignored
    // would leave the previous limit behind and show up. The 2.0 entry comes just before the NaN
    // one so that the kept value is neither limit.
    const std::pair<double, double> extremes[] = {{1.5e9, 4.0}, {-1.5e9, 0.4}, {1e10, 4.0}, {-1e10, 0.4},
                                                  {big, 4.0},   {-big, 0.4},   {inf, 4.0},  {-inf, 0.4},
                                                  {1e-38, 0.4}, {2.0, 2.0},    {std::nan(""), 2.0}};
    for (const auto& [request, zoom] : extremes) {
        rig.canvas->setZoom(request);
        EXPECT_DOUBLE_EQ(rig.canvas->getZoom(), zoom) << request;
    }
}

// Device points beyond any zoomed image map to image coordinates saturated
// at the int range instead of past it.
TEST(Canvas, FarDevicePointsSaturateInImageCoordinates)
{
    CanvasRig rig({2000, 1000}, {800, 600});
    ASSERT_DOUBLE_EQ(rig.canvas->getZoom(), 0.4);
    // At zoom 0.4 the division gives about 5e9 and -5e9, both beyond the int range, so each
    // coordinate stops at its own end.
    EXPECT_EQ(rig.canvas->transformFromDeviceToImageCoordinates(QPoint(2000000000, -2000000000)),
              QPoint(INT_MAX, INT_MIN));
    EXPECT_EQ(zvRoundHalfUp(std::nan("")), 0);
    EXPECT_EQ(zvRoundHalfUp(-2.5), -2);
    // Rounding halves up gives exactly INT_MAX here, and the next line exactly INT_MIN, so neither
    // needs saturating. 2147483647.5 would round to one past INT_MAX and does.
    EXPECT_EQ(zvRoundHalfUp(2147483646.5), INT_MAX);
    EXPECT_EQ(zvRoundHalfUp(-2147483648.5), INT_MIN);
    EXPECT_EQ(zvRoundHalfUp(2147483647.5), INT_MAX);
    EXPECT_EQ(zvRoundHalfUp(-1e300), INT_MIN);
}

TEST(Canvas, ZoomKeepsTheCentreOfTheVisiblePart)
{
    CanvasRig rig({2000, 1000}, {800, 600});
    rig.canvas->setZoom(1.0);
    const QRect visible = rig.canvas->getViewImageRect();
    EXPECT_EQ(visible.width(), 800);
    EXPECT_EQ(visible.height(), 600);
    // The visible columns are 600 to 1399, and QRect::center() halves their sum in integers,
    // giving 999. Hence the tolerance of one pixel.
    const QPoint centre = visible.center();
    EXPECT_NEAR(centre.x(), 1000, 1);
    EXPECT_NEAR(centre.y(), 500, 1);
    EXPECT_EQ(rig.viewRects.back(), visible);
}

// Device-to-image rounds halves upward, also below zero, where the toolkit's
// own rounding would go down.
TEST(Canvas, TransformsRoundHalvesUpward)
{
    CanvasRig rig({100, 100}, {600, 400});
    rig.canvas->setZoom(2.0);
    // The doubled image is 200x200, so the margins are (600 - 200) / 2 and (400 - 200) / 2. The
    // table below depends on this origin.
    ASSERT_EQ(rig.canvas->getOrigin(), QPoint(200, 100));
    const std::tuple<QPoint, QPoint> toImage[] = {
        {{195, 95}, {-2, -2}}, // -2.5 -> -2
        {{205, 105}, {3, 3}},  //  2.5 ->  3
        {{199, 101}, {0, 1}},  // -0.5 ->  0, 0.5 -> 1
        {{203, 97}, {2, -1}},  //  1.5 ->  2, -1.5 -> -1
    };
    for (const auto& [device, expected] : toImage)
        EXPECT_EQ(rig.canvas->transformFromDeviceToImageCoordinates(device), expected) << device.x();
    EXPECT_EQ(rig.canvas->transformFromImageToDeviceCoordinates(QPoint(-3, 7)), QPoint(194, 114));
    // A rectangle is mapped corner by corner, so its far corner is the first device pixel of the
    // last image pixel: 3 * 2 + 200 = 206, not 207. Code that needs the whole zoomed pixel has to
    // widen the result, as the repaint test at the end checks.
    EXPECT_EQ(rig.canvas->transformFromImageToDeviceCoordinates(QRect(QPoint(1, 2), QPoint(3, 4))),
              QRect(QPoint(202, 104), QPoint(206, 108)));
    const QPointF f = rig.canvas->transformFromDeviceToImageCoordinates(QPointF(201.0, 99.0));
    EXPECT_DOUBLE_EQ(f.x(), 0.5);
    EXPECT_DOUBLE_EQ(f.y(), -0.5);
    // Fractional points are not rounded either way.
    const QPointF d = rig.canvas->transformFromImageToDeviceCoordinates(QPointF(0.25, -1.75));
    EXPECT_DOUBLE_EQ(d.x(), 200.5);
    EXPECT_DOUBLE_EQ(d.y(), 96.5);
}

TEST(Canvas, PanningStopsAtTheEdgesAndNarrowImagesStayCentred)
{
    CanvasRig rig({2000, 1000}, {800, 600});
    rig.canvas->mode = ZvImage::PAN;
    rig.canvas->setZoom(1.0);
    const QPoint start = rig.canvas->getOrigin();
    press(rig.canvas.get(), {400, 300});
    drag(rig.canvas.get(), {450, 280});
    // The origin starts at (-600, -200) and moves by the pointer's own offset, to (-550, -220).
    EXPECT_EQ(rig.canvas->getOrigin(), start + QPoint(50, -20));
    drag(rig.canvas.get(), {1150, 980}); // far past the top-left corner
    release(rig.canvas.get(), {1150, 980});
    EXPECT_EQ(rig.canvas->getOrigin(), QPoint(0, 0));
    QPoint far(-5000, -5000);
    rig.canvas->updateOrigPositionWithOffset(far);
    // The far limit puts the image's last column and row on the canvas's last ones, here an origin
    // of (-1200, -400).
    EXPECT_EQ(rig.canvas->getOrigin(), QPoint(800 - 2000, 600 - 1000));

    CanvasRig narrow({300, 2000}, {600, 400});
    narrow.canvas->mode = ZvImage::PAN;
    narrow.canvas->setZoom(1.0);
    QPoint sideways(100, -30);
    narrow.canvas->updateOrigPositionWithOffset(sideways);
    // At zoom 1 the image is 300 wide in a 600 wide canvas, so there is nothing to pan sideways
    // and x stays at (600 - 300) / 2 = 150, whatever offset is asked for.
    EXPECT_EQ(narrow.canvas->getOrigin().x(), 150);
}

// A pan drag moves the image exactly as far as the pointer, whatever the zoom
// and however the drag is split into mouse events.
TEST(Canvas, PanningFollowsThePointerAtEveryZoomAndStepSize)
{
    for (double zoom : {4.0, 2.8284, 1.0, 0.7071}) {
        for (int step : {1, 7, 10}) {
            // A new rig for each combination starts from the centred origin, so no earlier drag
            // uses up the room to pan.
            CanvasRig rig({2000, 1600}, {600, 400}); // room to pan either way
            ZvImage* c = rig.canvas.get();
            c->mode = ZvImage::PAN;
            c->setZoom(zoom);
            const QPoint start = c->getOrigin();
            QPoint at(300, 200);
            press(c, at);
            for (int moved = 0; moved < 60; moved += step) {
                // The last step is cut so that x moves 60 in total: a step of 7 gives eight moves
                // of 7 and one of 4. The vertical half is an integer division, so a step of 1
                // moves sideways only and a step of 7 moves y by -3.
                at += QPoint(std::min(step, 60 - moved), -std::min(step, 60 - moved) / 2);
                drag(c, at);
            }
            release(c, at);
            // Compares the whole drag, so a rounding error in each event would add up, most
            // clearly over the 60 single-pixel moves.
            EXPECT_EQ(c->getOrigin() - start, at - QPoint(300, 200)) << "zoom " << zoom << ", step " << step;
        }
    }
}

TEST(Canvas, BrushStrokesBecomeSegmentsAndEndWithTheGlimbrushFlag)
{
    CanvasRig rig({300, 200}, {600, 400}); // zoom 1, origin (150, 100)
    ZvImage* c = rig.canvas.get();
    c->mode = ZvImage::BRUSH;
    c->lineWidth = 3;
    c->m_tmValue = 1;

    press(c, {160, 110}, Qt::ShiftModifier); // nothing painted yet: from (0, 0)
    press(c, {170, 120});
    drag(c, {180, 125});
    drag(c, {190, 130});
    release(c, {190, 130});
    c->setAutoComp(true);
    press(c, {200, 140});
    release(c, {205, 140});

    // Device points minus the origin (150, 100). A plain press paints a dot from a point to
    // itself, each move joins the previous point to the new one, and a release adds a zero-length
    // end marker at its own position, as (55, 40) shows against the press at (50, 40).
    const std::vector<std::tuple<QPoint, QPoint, int>> expected = {
        {{0, 0}, {10, 10}, 3},   {{20, 20}, {20, 20}, 3}, {{20, 20}, {30, 25}, 3},
        {{30, 25}, {40, 30}, 3}, {{40, 30}, {40, 30}, -1}, {{50, 40}, {50, 40}, 3},
        {{55, 40}, {55, 40}, -2},
    };
    ASSERT_EQ(rig.segments.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rig.segments[i].p0, std::get<0>(expected[i])) << i;
        EXPECT_EQ(rig.segments[i].p1, std::get<1>(expected[i])) << i;
        EXPECT_EQ(rig.segments[i].width, std::get<2>(expected[i])) << i;
        EXPECT_EQ(rig.segments[i].code, 1);
    }
    // A Shift-click continues from the last painted point (a release paints
    // nothing).
    press(c, {210, 150}, Qt::ShiftModifier);
    // The start is the press at (50, 40), not the later release at (55, 40).
    EXPECT_EQ(rig.segments.back().p0, QPoint(50, 40));
    EXPECT_EQ(rig.segments.back().p1, QPoint(60, 50));
}

TEST(Canvas, OtherButtonsAndToolsSendNoStrokes)
{
    CanvasRig rig({300, 200}, {600, 400});
    ZvImage* c = rig.canvas.get();
    c->mode = ZvImage::BRUSH;
    press(c, {160, 110});
    // A right press changes nothing, not even the start of the next move.
    sendMouse(c, QEvent::MouseButtonPress, {250, 250}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    sendMouse(c, QEvent::MouseButtonRelease, {250, 250}, Qt::RightButton, Qt::LeftButton);
    drag(c, {170, 110});
    ASSERT_EQ(rig.segments.size(), 2u);
    // The move still starts at the left press, (10, 10). Had the right press at (250, 250) been
    // taken as a point, it would start at (100, 150).
    EXPECT_EQ(rig.segments[1].p0, QPoint(10, 10));
    // Moves without the left button held paint nothing.
    sendMouse(c, QEvent::MouseMove, {180, 110}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(rig.segments.size(), 2u);
    for (int mode : {int(ZvImage::FILL), int(ZvImage::SELECT), int(ZvImage::PAN), int(ZvImage::NONE)}) {
        c->mode = mode;
        press(c, {200, 150});
        release(c, {200, 150});
    }
    EXPECT_EQ(rig.segments.size(), 2u);
}

TEST(Canvas, FillClicksInsideTheImageOnly)
{
    CanvasRig rig({300, 200}, {600, 400}); // image spans device 150..449 x 100..299
    ZvImage* c = rig.canvas.get();
    c->mode = ZvImage::FILL;
    c->m_tmValue = 2;
    press(c, {150, 100});
    // The last pixel inside: 449 - 150 = 299 and 299 - 100 = 199. The presses after it map to
    // (-50, -50) and to x = 310, and must send nothing.
    press(c, {449, 299});
    press(c, {100, 50});  // outside
    press(c, {460, 200}); // outside
    ASSERT_EQ(rig.floods.size(), 2u);
    EXPECT_EQ(rig.floods[0], std::make_pair(QPoint(0, 0), 2));
    EXPECT_EQ(rig.floods[1], std::make_pair(QPoint(299, 199), 2));
}

TEST(Canvas, SelectionDragsNeedMoreThanThreePixelsAndPressesClear)
{
    CanvasRig rig({300, 200}, {600, 400});
    ZvImage* c = rig.canvas.get();
    c->mode = ZvImage::SELECT;
    press(c, {200, 200});
    drag(c, {150 + 20, 100 + 30}); // up and left: normalized
    // The press maps to (50, 100) and the pointer to (20, 30), so the corners have to be swapped
    // to give a rectangle with positive width and height.
    EXPECT_EQ(c->getSelection(), QRect(QPoint(20, 30), QPoint(50, 100)));
    EXPECT_EQ(rig.rois.back(), QRect(QPoint(20, 30), QPoint(50, 100)));
    EXPECT_EQ(rig.rois.back(), c->getSelection());
    drag(c, {100, 50}); // beyond the image: clipped
    EXPECT_EQ(c->getSelection(), QRect(QPoint(0, 0), QPoint(50, 100)));
    release(c, {100, 50});

    press(c, {300, 200});
    // A press drops the old selection at once and announces it with a null rectangle, before any
    // drag.
    EXPECT_TRUE(c->getSelection().isNull());
    EXPECT_TRUE(rig.rois.back().isNull());
    // Columns 150 to 152 count as 3 because both ends are included. The height of 61 does not
    // help: one side that is too short is enough to refuse the selection.
    drag(c, {302, 260}); // 3 pixels wide
    EXPECT_TRUE(c->getSelection().isNull());
    drag(c, {304, 260}); // 5 pixels wide
    EXPECT_EQ(c->getSelection(), QRect(QPoint(150, 100), QPoint(154, 160)));
    c->setSelection(QRect());
    EXPECT_TRUE(c->getSelection().isNull());
}

TEST(Canvas, BrushCursorFollowsWidthAndZoom)
{
    CanvasRig rig({300, 200}, {600, 400});
    ZvImage* c = rig.canvas.get();
    c->mode = ZvImage::BRUSH;
    // Each entry is half width, zoom and expected pixmap side. The side is (2 * half + 1) * zoom +
    // 4 when the brush shows as a circle: 14 at zoom 2 gives 29 * 2 + 4 = 62, and 2 at zoom 4
    // gives 5 * 4 + 4 = 24. A half width of 4 at zoom 1 covers only 9 pixels and gets the 10 pixel
    // cross.
    const std::tuple<int, double, int> cases[] = {
        {0, 1.0, 10}, {4, 1.0, 10}, {5, 1.0, 15}, {14, 1.0, 33}, {14, 2.0, 62}, {2, 4.0, 24},
        // Half widths of 0 or less, to the end of the int range: the plain cross.
        {-1, 1.0, 10}, {INT_MIN / 2, 4.0, 10}, {INT_MIN, 4.0, 10},
    };
    for (const auto& [half, zoom, size] : cases) {
        c->setZoom(zoom);
        c->setLineWidth(half);
        EXPECT_EQ(c->cursor().pixmap().size(), QSize(size, size)) << half << " at " << zoom;
    }
    c->setMyCursor(ZvImage::SELECT, -1);
    EXPECT_EQ(c->cursor().shape(), Qt::CrossCursor);
    c->setMyCursor(ZvImage::PAN, -1);
    EXPECT_EQ(c->cursor().shape(), Qt::OpenHandCursor);
    c->m_tmValue = 0;
    c->setMyCursor(ZvImage::FILL, 0);
    EXPECT_EQ(c->cursor().pixmap().size(), QSize(20, 20));
    // The click point lies in the pixmap's bottom row, near its middle, so the picture stands
    // above the pixel that is filled.
    EXPECT_EQ(c->cursor().hotSpot(), QPoint(9, 19));
}

TEST(Canvas, CursorPixmapDrawsCrosshairAndCircle)
{
    QPixmap pixmap(33, 33);
    // A 33 pixel square with a crosshair of 10 and a circle of 29 around (16, 16), the proportions
    // of a half width of 14 at zoom 1.
    EXPECT_EQ(createCursorPixmap(&pixmap, 33, 10, 29), 0);
    const QImage img = pixmap.toImage();
    // The first two points lie outside the circle. The others lie inside it but off the crosshair,
    // so they catch a filled disc or arms that are too long.
    for (const QPoint& clear : {QPoint(0, 0), QPoint(3, 3), QPoint(8, 8), QPoint(24, 16), QPoint(16, 24)})
        EXPECT_EQ(qAlpha(img.pixel(clear)), 0) << clear.x() << "," << clear.y();
    for (const QPoint& line : {QPoint(16, 16), QPoint(12, 16), QPoint(20, 16), QPoint(16, 12), QPoint(16, 20)}) {
        EXPECT_EQ(qAlpha(img.pixel(line)), 255) << line.x() << "," << line.y();
        EXPECT_LT(qGray(img.pixel(line)), 128) << "black line";
    }
    // The circle's four extremes, 14 pixels from the centre. The bound is only half opaque, which
    // leaves room for blended edge pixels.
    for (const QPoint& edge : {QPoint(2, 16), QPoint(30, 16), QPoint(16, 2), QPoint(16, 30)})
        EXPECT_GT(qAlpha(img.pixel(edge)), 128) << edge.x() << "," << edge.y();

    QPixmap small(10, 10);
    createCursorPixmap(&small, 10, 10, 0); // the crosshair alone
    const QImage cross = small.toImage();
    EXPECT_EQ(qAlpha(cross.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(cross.pixel(5, 5)), 255);
}

TEST(Canvas, PaintsTheZoomedImageOverTheDarkBackground)
{
    CanvasRig rig({100, 100}, {600, 400});
    rig.canvas->setZoom(2.0); // origin (200, 100)
    const QImage shot = screenshot(rig.canvas.get());
    const QRgb dark = rig.canvas->palette().color(QPalette::Dark).rgb();
    EXPECT_EQ(shot.pixel(10, 10), dark);
    // The image covers device columns 200 to 399, so 199 and 400 are the nearest background
    // columns on either side.
    EXPECT_EQ(shot.pixel(199, 150), dark);
    EXPECT_EQ(shot.pixel(400, 150), dark);
    // Every image pixel must fill its 2x2 device block with its exact colour, so any smoothing
    // between neighbours fails.
    for (const QPoint& p : {QPoint(0, 0), QPoint(7, 3), QPoint(99, 99), QPoint(42, 17)})
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                EXPECT_EQ(shot.pixel(200 + 2 * p.x() + dx, 100 + 2 * p.y() + dy), rig.image.pixel(p))
                    << p.x() << "," << p.y();
}

TEST(Canvas, SelectionShowsAsWhiteDashesOverBlack)
{
    CanvasRig rig({300, 200}, {600, 400});
    ZvImage* c = rig.canvas.get();
    c->mode = ZvImage::SELECT;
    press(c, {160, 110});
    drag(c, {260, 190});
    release(c, {260, 190});
    ASSERT_EQ(c->getSelection(), QRect(QPoint(10, 10), QPoint(110, 90)));
    const QImage shot = screenshot(c);
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    // Along the top edge: runs of 6 white and 5 black.
    std::string row;
    // Any colour other than the two pen colours becomes '?', so blended or missing dashes show in
    // the failure text.
    for (int x = 160; x < 210; ++x)
        row += shot.pixel(x, 110) == white ? 'W' : shot.pixel(x, 110) == black ? 'B' : '?';
    // Starts at the first black pixel because the pattern need not begin at the corner. Three
    // periods of 11 make the 33 characters compared, and the 50 sampled pixels leave room for a
    // leading white run.
    const size_t firstBlack = row.find('B');
    ASSERT_NE(firstBlack, std::string::npos) << row;
    EXPECT_EQ(row.substr(firstBlack, 33), "BBBBBWWWWWWBBBBBWWWWWWBBBBBWWWWWW") << row;
    const QRgb leftEdge = shot.pixel(160, 150);
    EXPECT_TRUE(leftEdge == white || leftEdge == black);
    EXPECT_EQ(shot.pixel(200, 150), rig.image.pixel(50, 50)) << "no fill inside";

    // Three image pixels or less: nothing drawn.
    press(c, {300, 300});
    drag(c, {302, 350});
    // This was the corner of the previous outline; seeing the image there shows that the press
    // removed the old dashes as well.
    EXPECT_EQ(screenshot(c).pixel(160, 110), rig.image.pixel(10, 10));
}

// A repaint request for an image rectangle covers its last pixel completely
// when the zoom is above 1, asked of the canvas itself or through the
// preview pane that holds it.
TEST(Canvas, RepaintRequestsCoverWholeZoomedPixels)
{
    CanvasRig rig({100, 100}, {600, 400});
    QImage paneImage = rig.image;
    ImageView pane(&paneImage, nullptr);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // Adds up the areas of the paint events sent to the watched canvas. Returning false lets the
    // canvas go on to handle each event.
    struct PaintSpy : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    };
    struct Route {
        const char* name;
        ZvImage* canvas;
        std::function<void(QRect&)> request;
    };
    const Route routes[] = {{"canvas", rig.canvas.get(), [&](QRect& r) { rig.canvas->updateView(r); }},
                            {"pane", pane.canvas, [&](QRect& r) { pane.updateImageView(r); }}};
    for (const Route& route : routes) {
        route.canvas->setZoom(4.0);
        PaintSpy spy;
        // Lets the full repaint caused by setZoom finish before the spy listens; otherwise its
        // region would cover everything and hide what the request itself repaints.
        QCoreApplication::processEvents();
        route.canvas->installEventFilter(&spy);
        const QPoint origin = route.canvas->getOrigin();
        QRect pixel(QPoint(40, 40), QPoint(40, 40));
        route.request(pixel);
        QCoreApplication::processEvents();
        route.canvas->removeEventFilter(&spy);
        // Image pixel 40 at zoom 4 begins 160 device pixels from the origin and is 4 wide and
        // high. Mapping its corners alone would give a single device pixel.
        const QRect device(origin + QPoint(160, 160), QSize(4, 4));
        EXPECT_TRUE(spy.region.contains(device))
            << route.name << ": " << spy.region.boundingRect().x() << "," << spy.region.boundingRect().width();
        // The image's first pixel was not asked for, so a request that simply repaints the whole
        // canvas fails here.
        EXPECT_FALSE(spy.region.contains(QRect(origin, QSize(4, 4)))) << route.name;
    }
}
