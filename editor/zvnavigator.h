#pragma once
// NavView: a fixed-size thumbnail of the photograph with a red frame around
// the part the canvas shows and a white frame around the selection. Dragging
// in it pans the canvas. The thumbnail is made once from the host's photo and
// never shows the trimap or the mask.
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>

class QImage;
class QLabel;
class QPixmap;

class NavView : public QFrame
{
    Q_OBJECT
public:
    NavView(QImage* image, QWidget* parent);
    ~NavView() override;

    void draw();
    void setupUi(QFrame* frame);

    double getScale() const { return scale; }
    QSize thumbnailSize() const;
    QRect getVisibleRect() const { return visibleRect; }
    QRect getSelectionRect() const { return selectionRect; }
    QLabel* pictureLabel() const { return label; }

signals:
    void moveOrig(QPoint& p);

public slots:
    void displayImageRect(QRect& rect_ic);
    void setRoi(QRect& rect);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect scaled(const QRect& r) const;

    double scale = 1.0;
    QSize imageSize;
    QRect visibleRect;    // thumbnail pixels
    QRect selectionRect;  // thumbnail pixels
    QPoint lastPos;
    bool dragging = false;
    QLabel* label = nullptr;
    QPixmap* thumbnail = nullptr;
};
