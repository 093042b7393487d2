/*
 * Passes each question on to a Qt static helper or to the dialog's own event loop, through virtual
 * methods that a replacement can override. makeBox only builds a box; the caller then runs it
 * through instance().exec, which is where an installed service gets its chance to answer.
 * gInstalled is the one piece of shared state and is read and written without a lock.
 */
#include "zvdialogs.h"

#include "zvresources.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QPixmap>

namespace {
ZvDialogs* gInstalled = nullptr;
}

ZvDialogs::~ZvDialogs() = default;

ZvDialogs& ZvDialogs::instance()
{
    static ZvDialogs real;
    return gInstalled ? *gInstalled : real;
}

void ZvDialogs::install(ZvDialogs* service)
{
    gInstalled = service;
}

QMessageBox* ZvDialogs::makeBox(const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton)
{
    // The icon is a Qt resource, so the resources are initialised before the pixmap is loaded; a
    // path that cannot be found would give a null pixmap and a box without an icon.
    zvInitResources();
    auto* box = new QMessageBox();
    box->setIconPixmap(QPixmap(QString::fromLatin1(kZvAppIcon)));
    box->setText(text);
    box->setStandardButtons(buttons);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    return box;
}

QAbstractButton* ZvDialogs::exec(QMessageBox& box)
{
    box.exec();
    // The button belongs to the box, so the pointer is valid only while the box lives.
    return box.clickedButton();
}

int ZvDialogs::exec(QDialog& dialog)
{
    return dialog.exec();
}

QString ZvDialogs::getSaveFileName(QWidget* parent, const QString& caption,
                                   const QString& suggested, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

QString ZvDialogs::getExistingDirectory(QWidget* parent, const QString& caption,
                                        const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

QColor ZvDialogs::getColor(const QColor& initial, QWidget* parent)
{
    return QColorDialog::getColor(initial, parent);
}

void ZvDialogs::about(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::about(parent, title, text);
}

bool ZvDialogs::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void ZvDialogs::inform(const QString& text)
{
    QMessageBox* box = makeBox(text);
    // Run through the service, not box->exec(), so that a replacement can answer; without a parent
    // to own it, the box is deleted here.
    instance().exec(*box);
    delete box;
}
