/*
 * Builds the pane in its constructor, as a layout filled by a single canvas that draws the given
 * view image, and afterwards forwards changed rectangles to that canvas.
 */
#include "zvimageview.h"

#include "zvcanvas.h"

#include <QVBoxLayout>

ImageView::ImageView(QImage* view, QWidget* parent)
    : QWidget(parent)
{
    setupUi(view);
}

void ImageView::setupUi(QImage* view)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ImageView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(690, 520);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(1);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    // The pane is the canvas's parent and so deletes it.
    canvas = new ZvImage(view, this);
    canvas->setObjectName(QStringLiteral("previewImage_p"));
    canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    canvas->setMinimumSize(667, 469);
    verticalLayout->addWidget(canvas);
}

void ImageView::updateImageView(QRect& rect)
{
    canvas->updateView(rect);
}
