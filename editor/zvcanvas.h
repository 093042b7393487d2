#pragma once
// ZvImage: the zoomable picture widget of the editor. It draws the model's
// view image at a zoom factor and origin, and turns mouse input into the
// model's brush, fill and selection requests. It owns no picture data: the
// view image is the document, and only dirty rectangles are repainted.
#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <cmath>

#include "platform/zvp_round.h"

class QPixmap;

// Nearest integer with halves rounded upward (-2.5 gives -2, 2.5 gives 3).
// Pixel positions on the canvas depend on this rule for negative halves too.
// Saturated at the int range; not a number gives 0.
inline int zvRoundHalfUp(double v)
{
    return zvp::truncSaturate<int>(std::floor(v + 0.5));
}

// Draws the brush cursor: a crosshair of crossLength through the centre of a
// size x size pixmap and a circle of the given device diameter, white under
// black so it shows on any picture. Returns 0.
int createCursorPixmap(QPixmap* pixmap, int size, int crossLength, int diameter);

class ZvImage : public QFrame
{
    Q_OBJECT
public:
    enum MMODE { NONE = 0, BRUSH = 1, FILL = 2, SELECT = 3, PAN = 4 };

    ZvImage(QImage* image, QWidget* parent);

    // Written directly by the main window.
    int mode = BRUSH;     // MMODE
    int lineWidth = 0;    // brush half width in image pixels
    int m_tmValue = 0;    // trimap code: 0 CUT, 1 KEEP, 2 COMPUTE

    void setZoom(double z);
    double getZoom() const { return zoom; }
    double getFitZoom() const;
    QPoint getOrigin() const { return origin; }
    QRect getSelection() const { return selection; }
    bool isAutoComp() const { return autoComp != 0; }
    void setLineWidth(int w);
    void setMyCursor(int mode, int n);
    void setSelection(QRect deviceRect);
    QRect getViewImageRect() const;
    void confineOrig();

    QPointF transformFromImageToDeviceCoordinates(const QPointF& p) const;
    QPointF transformFromDeviceToImageCoordinates(const QPointF& p) const;
    QPoint transformFromImageToDeviceCoordinates(const QPoint& p) const;
    QPoint transformFromDeviceToImageCoordinates(const QPoint& p) const;
    QRect transformFromImageToDeviceCoordinates(const QRect& r) const;
    QRect transformFromDeviceToImageCoordinates(const QRect& r) const;

signals:
    void setRoi(QRect& rect);
    void viewRectChanged(QRect& rect);
    void drawAlphaLine(QPoint& p0, QPoint& p1, int width, int c);
    void drawAlphaFlood(QPoint& pos, int trValue);

public slots:
    void updateView(QRect& rect);
    void updateOrigPositionWithOffset(QPoint& offset);
    void setAutoComp(bool bAuto);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void emitViewRect();
    QRect imageRect() const { return QRect(0, 0, image->width(), image->height()); }

    int autoComp = 0;
    bool leftPressed = false;  // the left button went down on this canvas
    QPoint lastPos;        // device
    QPoint lastImagePos;   // image
    double zoom = 1.0;
    QPoint origin;         // device position of image pixel (0, 0)
    QImage* image;         // the model's view image, not owned
    QRect selection;       // image pixels; null when there is none
};
