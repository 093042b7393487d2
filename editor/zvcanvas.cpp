#include "zvcanvas.h"

#include "zvresources.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QResizeEvent>
#include <algorithm>
#include <climits>

namespace {
constexpr double kMaxZoom = 4.0;
constexpr double kZoomTolerance = 0.001;

// The rectangle whose inclusive corners are the smaller and the larger
// coordinates of a and b, whichever way round they were given. (QRect's own
// normalized() treats a reversed rectangle as one of negative width and
// shifts its corners by one pixel.)
QRect spanning(QPoint a, QPoint b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}
}

int createCursorPixmap(QPixmap* pixmap, int size, int crossLength, int diameter)
{
    pixmap->fill(Qt::transparent);
    QPainter painter(pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const int c = size / 2;
    const int a = c - crossLength / 2;
    const int b = size - a - 1;
    const QPen pens[] = {
        QPen(QBrush(Qt::white), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin),
        QPen(QBrush(Qt::black), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin),
    };
    for (const QPen& pen : pens) {
        painter.setPen(pen);
        painter.drawLine(a, c, b, c);
        painter.drawLine(c, a, c, b);
        if (diameter > 0)
            painter.drawEllipse(c - diameter / 2, c - diameter / 2, diameter, diameter);
    }
    return 0;
}

ZvImage::ZvImage(QImage* image, QWidget* parent)
    : QFrame(parent), image(image)
{
    zvInitResources();
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
}

// --- coordinate transforms --------------------------------------------------

QPointF ZvImage::transformFromImageToDeviceCoordinates(const QPointF& p) const
{
    return QPointF(p.x() * zoom + origin.x(), p.y() * zoom + origin.y());
}

QPointF ZvImage::transformFromDeviceToImageCoordinates(const QPointF& p) const
{
    return QPointF((p.x() - origin.x()) / zoom, (p.y() - origin.y()) / zoom);
}

QPoint ZvImage::transformFromImageToDeviceCoordinates(const QPoint& p) const
{
    return QPoint(zvRoundHalfUp(p.x() * zoom) + origin.x(), zvRoundHalfUp(p.y() * zoom) + origin.y());
}

// A device point maps to the nearest image pixel, not the one it lies in.
QPoint ZvImage::transformFromDeviceToImageCoordinates(const QPoint& p) const
{
    return QPoint(zvRoundHalfUp((p.x() - origin.x()) / zoom), zvRoundHalfUp((p.y() - origin.y()) / zoom));
}

QRect ZvImage::transformFromImageToDeviceCoordinates(const QRect& r) const
{
    return QRect(transformFromImageToDeviceCoordinates(r.topLeft()),
                 transformFromImageToDeviceCoordinates(r.bottomRight()));
}

QRect ZvImage::transformFromDeviceToImageCoordinates(const QRect& r) const
{
    return QRect(transformFromDeviceToImageCoordinates(r.topLeft()),
                 transformFromDeviceToImageCoordinates(r.bottomRight()));
}

// --- zoom and origin --------------------------------------------------------

double ZvImage::getFitZoom() const
{
    if (image->width() <= 0 || image->height() <= 0)
        return 1.0;
    return std::min({double(height()) / image->height(), double(width()) / image->width(), 1.0});
}

QRect ZvImage::getViewImageRect() const
{
    const int x0 = std::max(origin.x(), 0);
    const int w = std::min(width() - x0, zvRoundHalfUp(image->width() * zoom));
    const int y0 = std::max(origin.y(), 0);
    const int h = std::min(height() - y0, zvRoundHalfUp(image->height() * zoom));
    return QRect(transformFromDeviceToImageCoordinates(QPoint(x0, y0)),
                 transformFromDeviceToImageCoordinates(QPoint(x0 + w - 1, y0 + h - 1)));
}

void ZvImage::emitViewRect()
{
    QRect visible = getViewImageRect();
    emit viewRectChanged(visible);
}

// A zoomed image smaller than the canvas is centred; a larger one always
// covers the canvas.
void ZvImage::confineOrig()
{
    const int zw = zvRoundHalfUp(image->width() * zoom);
    const int zh = zvRoundHalfUp(image->height() * zoom);
    int x = origin.x();
    int y = origin.y();
    if (width() > zw) {
        x = (width() - zw) / 2;
    } else {
        if (width() > x + zw)
            x = width() - zw;
        if (x > 0)
            x = 0;
    }
    if (height() > zh) {
        y = (height() - zh) / 2;
    } else {
        if (height() > y + zh)
            y = height() - zh;
        if (y > 0)
            y = 0;
    }
    origin = QPoint(x, y);
    emitViewRect();
}

void ZvImage::setZoom(double z)
{
    if (zoom >= z - kZoomTolerance && zoom <= z + kZoomTolerance)
        return;
    const double fit = getFitZoom();
    if (fit >= z)
        z = fit;
    z = std::min(z, kMaxZoom);
    if (!(z > 0.0))
        return; // a canvas without area has no meaningful zoom yet, and NaN none at all

    // Keep the centre of the visible part at the same device position.
    const QRect visible = getViewImageRect();
    const QPoint centre(zvRoundHalfUp((visible.left() + visible.right()) / 2.0),
                        zvRoundHalfUp((visible.top() + visible.bottom()) / 2.0));
    const QPoint dc = transformFromImageToDeviceCoordinates(centre);
    const double r = z / zoom;
    origin = dc + QPoint(zvRoundHalfUp((origin.x() - dc.x()) * r), zvRoundHalfUp((origin.y() - dc.y()) * r));
    zoom = z;
    confineOrig();
    update();
    emitViewRect();
    if (mode == BRUSH)
        setMyCursor(BRUSH, lineWidth);
}

void ZvImage::updateOrigPositionWithOffset(QPoint& offset)
{
    origin += QPoint(zvRoundHalfUp(offset.x() * zoom), zvRoundHalfUp(offset.y() * zoom));
    confineOrig();
    update();
}

void ZvImage::resizeEvent(QResizeEvent* event)
{
    const double fit = getFitZoom();
    if (fit > zoom)
        setZoom(fit);
    confineOrig();
    update();
    QFrame::resizeEvent(event);
}

// --- painting ---------------------------------------------------------------

void ZvImage::paintEvent(QPaintEvent* event)
{
    const QRect exposed = event->rect();
    const QRectF source(transformFromDeviceToImageCoordinates(QPointF(exposed.x(), exposed.y())),
                        transformFromDeviceToImageCoordinates(
                            QPointF(exposed.x() + exposed.width(), exposed.y() + exposed.height())));
    QPainter painter(this);
    painter.drawImage(QRectF(exposed), *image, source);

    if (selection.right() + 1 - selection.left() > 3 && selection.bottom() + 1 - selection.top() > 3) {
        const QRect frame = transformFromImageToDeviceCoordinates(selection);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine));
        painter.drawRect(frame);
        QPen dashed(QBrush(Qt::white), 1, Qt::CustomDashLine);
        dashed.setDashPattern({6, 5});
        painter.setPen(dashed);
        painter.drawRect(frame);
    }
}

void ZvImage::updateView(QRect& rect)
{
    // The corners map to the top-left device pixel of their image pixels;
    // reach one zoomed pixel further so the last column and row are repainted
    // too when the zoom is above 1.
    const int pixel = int(std::ceil(zoom));
    const QRect image = spanning(rect.topLeft(), rect.bottomRight());
    update(transformFromImageToDeviceCoordinates(image).adjusted(0, 0, pixel, pixel));
}

// --- tools ------------------------------------------------------------------

void ZvImage::setAutoComp(bool bAuto)
{
    autoComp = bAuto ? 1 : 0;
}

void ZvImage::setLineWidth(int w)
{
    lineWidth = w;
    if (mode == BRUSH)
        setMyCursor(BRUSH, w);
}

void ZvImage::setMyCursor(int newMode, int /*n*/)
{
    unsetCursor();
    switch (newMode) {
    case BRUSH: {
        // Formed in double and held below INT_MAX - 4: a half width near the
        // int range doubled past it, and its device size left the int range.
        int d = zvp::truncSaturate<int>(std::min((2.0 * lineWidth + 1.0) * zoom, double(INT_MAX - 4)));
        int size = d + 4;
        if (d <= 9) {
            d = 0;
            size = 10;
        }
        QPixmap pixmap(size, size);
        createCursorPixmap(&pixmap, size, 10, d);
        setCursor(QCursor(pixmap));
        break;
    }
    case FILL: {
        const char* names[] = {":/resources/fillcursor_red.png", ":/resources/fillcursor_green.png",
                               ":/resources/fillcursor_blue.png"};
        if (m_tmValue >= 0 && m_tmValue <= 2) {
            QPixmap pixmap(QString::fromLatin1(names[m_tmValue]));
            if (!pixmap.isNull())
                setCursor(QCursor(pixmap, 9, 19));
        }
        break;
    }
    case SELECT:
        setCursor(Qt::CrossCursor);
        break;
    case PAN:
        setCursor(Qt::OpenHandCursor);
        break;
    default:
        break;
    }
}

void ZvImage::setSelection(QRect deviceRect)
{
    QRect repaint;
    if (!selection.isNull())
        repaint = transformFromImageToDeviceCoordinates(selection);
    if (!deviceRect.isNull())
        repaint = repaint.united(spanning(deviceRect.topLeft(), deviceRect.bottomRight()));
    repaint.adjust(-8, -8, 8, 8);

    if (deviceRect.isNull()) {
        selection = QRect();
    } else {
        // A rectangle dragged up or left has its corners swapped first.
        const QRect dragged = transformFromDeviceToImageCoordinates(deviceRect);
        selection = spanning(dragged.topLeft(), dragged.bottomRight()) & imageRect();
        if (selection.width() <= 3 || selection.height() <= 3)
            selection = QRect();
    }
    QRect roi = selection;
    emit setRoi(roi);
    update(repaint);
}

// --- mouse ------------------------------------------------------------------

void ZvImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    leftPressed = true;
    switch (mode) {
    case BRUSH: {
        QPoint p = transformFromDeviceToImageCoordinates(pos);
        QPoint start = (event->modifiers() & Qt::ShiftModifier) ? lastImagePos : p;
        emit drawAlphaLine(start, p, lineWidth, m_tmValue);
        lastImagePos = p;
        break;
    }
    case FILL: {
        QPoint p = transformFromDeviceToImageCoordinates(pos);
        if (imageRect().contains(p))
            emit drawAlphaFlood(p, m_tmValue);
        break;
    }
    case SELECT:
        setSelection(QRect());
        break;
    default:
        break;
    }
    lastPos = pos;
}

void ZvImage::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !leftPressed)
        return;
    const QPoint pos = event->position().toPoint();
    switch (mode) {
    case BRUSH: {
        QPoint a = transformFromDeviceToImageCoordinates(lastPos);
        QPoint b = transformFromDeviceToImageCoordinates(pos);
        emit drawAlphaLine(a, b, lineWidth, m_tmValue);
        lastPos = pos;
        lastImagePos = b;
        break;
    }
    case SELECT:
        setSelection(QRect(lastPos, pos));
        break;
    case PAN:
        // Moved in device pixels: the grabbed image point stays under the
        // pointer at every zoom. A detour through image pixels would round
        // each event, losing slow drags and overshooting fast ones.
        origin += pos - lastPos;
        confineOrig();
        update();
        lastPos = pos;
        break;
    default:
        break;
    }
}

void ZvImage::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of a press this canvas never saw (discarded while the
    // engine ran) ends no stroke.
    if (event->button() != Qt::LeftButton || !leftPressed)
        return;
    leftPressed = false;
    const QPoint pos = event->position().toPoint();
    if (mode == BRUSH) {
        QPoint p = transformFromDeviceToImageCoordinates(pos);
        QPoint q = p;
        emit drawAlphaLine(p, q, autoComp ? -2 : -1, m_tmValue);
    }
    lastPos = pos;
}
