#pragma once
// The bottom bar's menu button: a flat text button that opens its menu at
// once, with the drop-down arrow drawn right after its text. The style's own
// indicator for such a button is a small arrow in the bottom-right corner,
// which on a wide text-only button sits apart from everything it belongs to.
#include <QToolButton>

class ZvMenuButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ZvMenuButton(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
