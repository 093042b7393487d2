#pragma once
// One replaceable door for everything that waits on the user outside the main
// window: message boxes, file and colour dialogs, modal dialogs and the
// desktop's opening of files and web pages. The editor calls these instead of
// the toolkit's static helpers, so a test can install its own service and
// answer each box without a modal loop.
#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QUrl>

class QAbstractButton;
class QDialog;
class QWidget;

class ZvDialogs
{
public:
    virtual ~ZvDialogs();

    // The service in use: the installed one, else the real one.
    static ZvDialogs& instance();
    // Installs a replacement (not owned); nullptr goes back to the real one.
    static void install(ZvDialogs* service);

    // A box as the editor shows them: no parent, the application icon,
    // the given text and standard buttons.
    static QMessageBox* makeBox(const QString& text,
                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Runs the box modally; returns the button that closed it (nullptr when
    // the box was closed another way).
    virtual QAbstractButton* exec(QMessageBox& box);
    // Runs a dialog modally; returns its result code.
    virtual int exec(QDialog& dialog);
    virtual QString getSaveFileName(QWidget* parent, const QString& caption,
                                    const QString& suggested, const QString& filter);
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption,
                                         const QString& start);
    // An invalid colour means the user cancelled.
    virtual QColor getColor(const QColor& initial, QWidget* parent);
    virtual void about(QWidget* parent, const QString& title, const QString& text);
    virtual bool openUrl(const QUrl& url);

    // Shows a one-button box built by makeBox.
    static void inform(const QString& text);
};

// Resource path of the icon every box of the editor carries.
inline constexpr const char* kZvAppIcon = ":/resources/myApp_icon.png";
