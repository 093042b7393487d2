#include "zvmenubutton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {
constexpr int kArrowSize = 7;
constexpr int kArrowGap = 4;
}

ZvMenuButton::ZvMenuButton(QWidget* parent) : QToolButton(parent) {}

void ZvMenuButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QString text = option.text;
    // The panel alone: no corner indicator and no text of the style's.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    // Text and arrow as one group, centred in the button.
    const int textWidth = option.fontMetrics.horizontalAdvance(text);
    const int left = (width() - (textWidth + kArrowGap + kArrowSize)) / 2;
    painter.drawItemText(QRect(left, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, option.palette,
                         isEnabled(), text, QPalette::ButtonText);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = QRect(left + textWidth + kArrowGap, (height() - kArrowSize) / 2 + 1, kArrowSize, kArrowSize);
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}
