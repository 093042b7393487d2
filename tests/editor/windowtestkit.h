#pragma once
// Helpers for the widget tests of the editor window: synthetic mouse events,
// pixel reads of a grabbed widget, a fresh settings store per test, and a
// dialog service that answers colour, About and modal dialogs as well.
#include "editortestkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>

namespace zvtest {

// Sends one mouse event straight to the widget (no window system in between,
// so the button state is exactly what the test says).
inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* w, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
}
inline void drag(QWidget* w, QPoint p)
{
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
}
inline void release(QWidget* w, QPoint p)
{
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

// Types a key at the widget. A key that is a button's shortcut clicks the
// button after a short animation (a 100 ms timer, much later on a loaded
// machine): the button stays down until then, so wait until no button of the
// window is down (at most 10 s) after the usual 250 ms.
inline void key(QWidget* widget, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(widget, k, modifiers);
    QTest::qWait(250);
    const QWidget* window = widget->window();
    const bool settled = QTest::qWaitFor(
        [window] {
            for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
                if (button->isDown())
                    return false;
            return true;
        },
        10000);
    EXPECT_TRUE(settled) << "a button was still down 10 s after the key";
}

// What a user sees of the widget, as a plain RGB32 image in widget pixels.
inline QImage screenshot(QWidget* widget)
{
    QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shot;
}

// A settings store of the editor's names, emptied for the test. The store
// lies in a folder of this test process alone, so test programs running in
// parallel never see each other's values.
inline void freshSettings()
{
    static QTemporaryDir folder;
    static const bool placed = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        return true;
    }();
    (void)placed;
    QCoreApplication::setOrganizationName(QStringLiteral("ZarvoLabs"));
    QCoreApplication::setApplicationName(QStringLiteral("zarvoparvex"));
    QSettings().clear();
}

// ScriptedDialogs plus the dialogs the window opens: a colour answer, the
// About texts and modal dialogs, each recorded.
struct WindowDialogs : ScriptedDialogs {
    QColor colour;  // invalid: the colour dialog is cancelled
    QColor initialColour;
    int colourDialogs = 0;
    QString aboutTitle;
    QString aboutText;
    QList<QDialog*> dialogs;
    std::function<void(QDialog&)> onDialog;  // acts on a modal dialog before it "closes"
    QList<bool> hadIconPixmap;

    QAbstractButton* exec(QMessageBox& box) override
    {
        hadIconPixmap << !box.iconPixmap().isNull();
        return ScriptedDialogs::exec(box);
    }
    int exec(QDialog& dialog) override
    {
        dialogs << &dialog;
        if (onDialog)
            onDialog(dialog);
        return dialog.result();
    }
    QColor getColor(const QColor& initial, QWidget*) override
    {
        ++colourDialogs;
        initialColour = initial;
        return colour;
    }
    void about(QWidget*, const QString& title, const QString& text) override
    {
        aboutTitle = title;
        aboutText = text;
    }
};

} // namespace zvtest
