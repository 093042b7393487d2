#pragma once
// ImageView: the preview pane, a margin-free column that holds the canvas
// and gives it its minimum size.
#include <QRect>
#include <QWidget>

class QImage;
class QVBoxLayout;
class ZvImage;

class ImageView : public QWidget
{
    Q_OBJECT
public:
    ImageView(QImage* view, QWidget* parent);

    void setupUi(QImage* view);
    void setupConnections() {}

    ZvImage* canvas = nullptr;
    QVBoxLayout* verticalLayout = nullptr;

signals:
    void requestUpdate(QRect& rect);
    void modeChange(QRect& rect, int mode);

public slots:
    void updateImageView(QRect& rect);
};
