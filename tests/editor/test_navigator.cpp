// The navigator: thumbnail size and scale, the red frame of the visible part,
// the white selection frame, and pan offsets from drags; and the preview
// pane that holds the canvas.
#include "windowtestkit.h"

#include "zvcanvas.h"
#include "zvimageview.h"
#include "zvnavigator.h"

#include <QLabel>
#include <QTest>
#include <QPixmap>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

using namespace zvtest;

namespace {
const QRgb kGrey = qRgb(90, 90, 90);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

QImage greyImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(kGrey);
    return image;
}

QImage labelPicture(const NavView& nav)
{
    return nav.pictureLabel()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

TEST(Navigator, ThumbnailFitsTheBoxAndKeepsProportions)
{
    struct Case {
        QSize image;
        double scale;
        QSize thumbnail;
    };
    const Case cases[] = {
        {{3000, 2000}, 152.0 / 3000, {152, 102}},
        {{1000, 2000}, 0.07, {71, 140}},
        {{100, 100}, 1.4, {141, 140}}, // small images are enlarged
    };
    for (const Case& c : cases) {
        QImage image = greyImage(c.image.width(), c.image.height());
        NavView nav(&image, nullptr);
        EXPECT_DOUBLE_EQ(nav.getScale(), c.scale) << c.image.width();
        EXPECT_EQ(nav.thumbnailSize(), c.thumbnail) << c.image.width();
        EXPECT_EQ(nav.getVisibleRect(), QRect(QPoint(0, 0), QPoint(c.thumbnail.width() - 1, c.thumbnail.height() - 1)));
        EXPECT_EQ(nav.size(), QSize(154, 142));
        EXPECT_EQ(nav.pictureLabel()->objectName(), QStringLiteral("navViewLabel"));
    }
}

TEST(Navigator, DrawsTheVisiblePartInRedAndTheSelectionInWhite)
{
    QImage image = greyImage(3000, 2000);
    NavView nav(&image, nullptr);
    QRect visible(QPoint(0, 0), QPoint(2999, 1999));
    nav.displayImageRect(visible);
    EXPECT_EQ(nav.getVisibleRect(), QRect(QPoint(0, 0), QPoint(151, 101)));
    QImage picture = labelPicture(nav);
    EXPECT_EQ(picture.pixel(1, 50), kRed);
    EXPECT_EQ(picture.pixel(150, 50), kRed);
    EXPECT_EQ(picture.pixel(75, 1), kRed);
    EXPECT_EQ(picture.pixel(75, 100), kRed);
    EXPECT_EQ(picture.pixel(75, 50), kGrey);

    // A visible part in the middle: truncated scaling, frame one pixel inside.
    QRect middle(QPoint(1000, 500), QPoint(1999, 1499)); // -> (50, 25)-(101, 75)
    nav.displayImageRect(middle);
    EXPECT_EQ(nav.getVisibleRect(), QRect(QPoint(50, 25), QPoint(101, 75)));
    picture = labelPicture(nav);
    EXPECT_EQ(picture.pixel(51, 50), kRed);
    EXPECT_EQ(picture.pixel(100, 50), kRed);
    EXPECT_EQ(picture.pixel(1, 50), kGrey);
    EXPECT_EQ(picture.pixel(75, 50), kGrey);

    QRect selection(QPoint(300, 300), QPoint(899, 1199)); // -> (15, 15)-(45, 60)
    nav.setRoi(selection);
    EXPECT_EQ(nav.getSelectionRect(), QRect(QPoint(15, 15), QPoint(45, 60)));
    picture = labelPicture(nav);
    EXPECT_EQ(picture.pixel(15, 40), kWhite);
    EXPECT_EQ(picture.pixel(30, 15), kWhite);
    EXPECT_EQ(picture.pixel(30, 40), kGrey);

    QRect none;
    nav.setRoi(none);
    picture = labelPicture(nav);
    EXPECT_EQ(picture.pixel(15, 40), kGrey);
    EXPECT_EQ(picture.pixel(0, 0), kGrey) << "a cleared selection leaves no mark";
}

TEST(Navigator, DragsSendTruncatedPanOffsets)
{
    QImage image = greyImage(3000, 2000);
    NavView nav(&image, nullptr);
    std::vector<QPoint> offsets;
    QObject::connect(&nav, &NavView::moveOrig, [&](QPoint& p) { offsets.push_back(p); });
    press(&nav, {50, 50});
    drag(&nav, {60, 47}); // (-10 / s, 3 / s) with s = 152 / 3000
    drag(&nav, {60, 47});
    release(&nav, {60, 47});
    drag(&nav, {80, 80}); // not dragging any more
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(offsets[0], QPoint(-197, 59));
    EXPECT_EQ(offsets[1], QPoint(0, 0));

    // At a scale above 1 a one-pixel step is less than an image pixel: the
    // offset is 0, and the next step starts from the new position.
    QImage small = greyImage(100, 100);
    NavView enlarged(&small, nullptr);
    std::vector<QPoint> steps;
    QObject::connect(&enlarged, &NavView::moveOrig, [&](QPoint& p) { steps.push_back(p); });
    press(&enlarged, {20, 20});
    drag(&enlarged, {19, 20});
    drag(&enlarged, {18, 20});
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], QPoint(0, 0));
    EXPECT_EQ(steps[1], QPoint(0, 0));
    // A right-button press starts no drag.
    NavView other(&small, nullptr);
    int moves = 0;
    QObject::connect(&other, &NavView::moveOrig, [&](QPoint&) { ++moves; });
    sendMouse(&other, QEvent::MouseButtonPress, {20, 20}, Qt::RightButton, Qt::RightButton);
    sendMouse(&other, QEvent::MouseMove, {10, 20}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(moves, 0);
}

// Pan offsets beyond the int range saturate; an image without pixels gives
// a thumbnail without area and offsets of 0.
TEST(Navigator, ExtremeDragsAndEmptyImagesStayInRange)
{
    QImage image = greyImage(3000, 2000);
    NavView nav(&image, nullptr);
    std::vector<QPoint> offsets;
    QObject::connect(&nav, &NavView::moveOrig, [&](QPoint& p) { offsets.push_back(p); });
    press(&nav, {1000000000, 1000000000});
    drag(&nav, {-1000000000, -1000000000}); // 2e9 / s, s = 152 / 3000
    drag(&nav, {1000000000, 1000000000});
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(offsets[0], QPoint(INT_MAX, INT_MAX));
    EXPECT_EQ(offsets[1], QPoint(INT_MIN, INT_MIN));

    QImage empty;
    NavView none(&empty, nullptr);
    EXPECT_EQ(none.thumbnailSize().width() * none.thumbnailSize().height(), 0);
    std::vector<QPoint> steps;
    QObject::connect(&none, &NavView::moveOrig, [&](QPoint& p) { steps.push_back(p); });
    press(&none, {20, 20});
    drag(&none, {10, 20});
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], QPoint(0, 0));
}

// The navigator follows the canvas and pans it: dragging right moves the
// visible part to the right.
TEST(Navigator, FollowsAndPansTheCanvas)
{
    QImage image = greyImage(3000, 2000);
    ImageView pane(&image, nullptr);
    NavView nav(&image, nullptr);
    ZvImage* canvas = pane.canvas;
    QObject::connect(canvas, &ZvImage::viewRectChanged, &nav, &NavView::displayImageRect);
    QObject::connect(&nav, &NavView::moveOrig, canvas, &ZvImage::updateOrigPositionWithOffset);
    EXPECT_EQ(canvas->objectName(), QStringLiteral("previewImage_p"));
    EXPECT_EQ(pane.minimumSize(), QSize(690, 520));
    EXPECT_EQ(canvas->minimumSize(), QSize(667, 469));
    pane.resize(690, 520);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    canvas->setZoom(1.0);
    const QRect before = canvas->getViewImageRect();
    EXPECT_EQ(nav.getVisibleRect().left(), int(before.left() * nav.getScale()));
    press(&nav, {70, 50});
    drag(&nav, {80, 50});
    const QRect after = canvas->getViewImageRect();
    EXPECT_EQ(after.left() - before.left(), 197);
    EXPECT_EQ(nav.getVisibleRect().left(), int(after.left() * nav.getScale()));
}
