/*
 * Builds a modal dialog with two check boxes, fills them from QSettings and writes them back on
 * OK. The constructor must run setupUi first, because that creates the boxes the settings are
 * loaded into. Cancel goes straight to QDialog::reject and so bypasses the code that stores. A
 * language change sets the window and group titles again through retranslateUi.
 */
#include "zvpreferences.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QSettings>
#include <QVBoxLayout>

namespace {
// Translations are looked up by this context plus the source text, so changing either one loses
// the existing translation and shows the source text.
const char* const kContext = "ZvPreferencesDialog";
}

ZvPreferencesDialog::ZvPreferencesDialog()
    : QDialog(nullptr, Qt::WindowFlags())
{
    setupUi(this);
    QSettings settings;
    // A missing key counts as 1, so both boxes start checked; any stored value that does not read
    // as 1 unchecks its box.
    tooltipBox->setChecked(settings.value("ENABLE_TOOLTIP", 1).toInt() == 1);
    autoUpdateBox->setChecked(settings.value("ENABLE_AUTOUPD", 1).toInt() == 1);
}

void ZvPreferencesDialog::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ZvPreferencesDialog"));
    // CustomizeWindowHint drops the default title bar hints, so only the title is asked for and no
    // close button.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialog->setModal(true);

    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    groupBox = new QGroupBox(dialog);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupLayout = new QVBoxLayout(groupBox);
    tooltipBox = new QCheckBox(QCoreApplication::translate(kContext, "Enable Tooltips"), groupBox);
    tooltipBox->setObjectName(QStringLiteral("tooltipBox"));
    autoUpdateBox = new QCheckBox(QCoreApplication::translate(kContext, "Enable Auto-Update"), groupBox);
    autoUpdateBox->setObjectName(QStringLiteral("autoUpdateBox"));
    groupLayout->addWidget(tooltipBox);
    groupLayout->addWidget(autoUpdateBox);

    dialogLayout = new QVBoxLayout(dialog);
    dialogLayout->addWidget(groupBox);
    dialogLayout->addWidget(buttonBox);

    // Needs groupBox to exist already, since it sets that title too.
    retranslateUi(dialog);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &ZvPreferencesDialog::okClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

void ZvPreferencesDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate(kContext, "Preferences"));
    groupBox->setTitle(QCoreApplication::translate(kContext, "Misc."));
}

void ZvPreferencesDialog::okClicked()
{
    QSettings settings;
    // Writes 0 first and then 1 over it when the box is checked, so the key ends up as one of the
    // two.
    settings.setValue("ENABLE_TOOLTIP", 0);
    if (tooltipBox->isChecked())
        settings.setValue("ENABLE_TOOLTIP", 1);
    settings.setValue("ENABLE_AUTOUPD", 0);
    if (autoUpdateBox->isChecked())
        settings.setValue("ENABLE_AUTOUPD", 1);
    accept();
}

void ZvPreferencesDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
}
