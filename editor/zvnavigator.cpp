/*
 * Scales the photograph once into a thumbnail, then redraws frames over a copy of it whenever the
 * canvas view or the selection changes. The constructor settles the scale and the pixmap before
 * setupUi creates the label, and draw needs all of them. Rectangles arrive in image pixels and are
 * kept in thumbnail pixels. Drags go the other way: they are divided by the scale and sent out
 * through moveOrig.
 */
#include "zvnavigator.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>

#include "platform/zvp_round.h"

namespace {
constexpr double kBoxWidth = 152.0;
constexpr double kBoxHeight = 140.0;
}

NavView::NavView(QImage* image, QWidget* parent)
    : QFrame(parent)
{
    imageSize = image->size();
    // The smaller ratio wins, so the whole image fits the box. A 3040 x 1400 image gives 0.05 and
    // 0.1, so the scale is 0.05 and the thumbnail is 152 wide and 70 + 1 = 71 high. The added 1
    // keeps a very thin image at least one pixel across.
    const double s1 = kBoxWidth / image->width();
    const double s2 = kBoxHeight / image->height();
    int thumbWidth;
    int thumbHeight;
    if (s1 > s2) {
        scale = s2;
        thumbWidth = zvp::truncSaturate<int>(s2 * image->width() + 1.0);
        thumbHeight = int(kBoxHeight);
    } else {
        scale = s1;
        thumbWidth = int(kBoxWidth);
        thumbHeight = zvp::truncSaturate<int>(s1 * image->height() + 1.0);
    }
    thumbnail = new QPixmap(thumbWidth, thumbHeight);
    {
        QPainter painter(thumbnail);
        painter.drawImage(QRect(0, 0, thumbWidth, thumbHeight), *image,
                          QRect(0, 0, image->width(), image->height()));
    }
    setupUi(this);
    visibleRect = QRect(QPoint(0, 0), QPoint(thumbWidth - 1, thumbHeight - 1));
    draw();
}

NavView::~NavView()
{
    delete thumbnail;
}

QSize NavView::thumbnailSize() const
{
    return thumbnail->size();
}

void NavView::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("NavView"));
    frame->resize(154, 142);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setMinimumSize(152, 140);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    label = new QLabel(frame);
    label->setObjectName(QStringLiteral("navViewLabel"));
    label->setGeometry(QRect(0, 0, 152, 140));
    label->setMinimumSize(138, 130);
    label->setAlignment(Qt::AlignCenter);
}

void NavView::draw()
{
    // Painting detaches this copy, so the frames never get into the thumbnail itself.
    QPixmap picture = *thumbnail;
    {
        QPainter painter(&picture);
        painter.setBrush(Qt::NoBrush);
        if (selectionRect.isValid()) {
            painter.setPen(QPen(QBrush(Qt::white), 1, Qt::SolidLine));
            painter.drawRect(selectionRect);
        }
        painter.setPen(QPen(QBrush(Qt::red), 2, Qt::SolidLine));
        // The 2-pixel pen straddles the outline; the inset of one keeps a full-size frame inside
        // the pixmap.
        painter.drawRect(visibleRect.adjusted(1, 1, -1, -1));
    }
    label->clear();
    label->setBackgroundRole(QPalette::Dark);
    label->setAutoFillBackground(true);
    label->setPixmap(picture);
}

QRect NavView::scaled(const QRect& r) const
{
    // QRect's right and bottom are inclusive, so corners are scaled rather than sizes: at 0.1,
    // columns 100 to 299 become 10 to 29.
    return QRect(QPoint(zvp::truncSaturate<int>(r.left() * scale), zvp::truncSaturate<int>(r.top() * scale)),
                 QPoint(zvp::truncSaturate<int>(r.right() * scale), zvp::truncSaturate<int>(r.bottom() * scale)));
}

void NavView::displayImageRect(QRect& rect_ic)
{
    visibleRect = scaled(rect_ic);
    draw();
}

void NavView::setRoi(QRect& rect)
{
    // A cleared selection stays cleared: scaling its corners would turn it
    // into a one-pixel frame at the thumbnail's corner.
    selectionRect = rect.isValid() ? scaled(rect) : QRect();
    draw();
}

void NavView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    lastPos = event->position().toPoint();
    dragging = true;
}

void NavView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = false;
}

void NavView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !dragging)
        return;
    const QPoint pos = event->position().toPoint();
    // Last minus current, so the offset runs against the drag: at scale 0.1, moving 5 pixels right
    // gives x = -50.
    QPoint offset(zvp::truncSaturate<int>((lastPos.x() - pos.x()) / scale),
                  zvp::truncSaturate<int>((lastPos.y() - pos.y()) / scale));
    emit moveOrig(offset);
    lastPos = pos;
}
