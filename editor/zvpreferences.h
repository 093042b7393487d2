#pragma once
// ZvPreferencesDialog: the two switches kept in the settings store, tool tips
// ("ENABLE_TOOLTIP") and the automatic update check ("ENABLE_AUTOUPD").
// OK stores both as 1 or 0; any rejection stores nothing.
#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QVBoxLayout;

class ZvPreferencesDialog : public QDialog
{
    Q_OBJECT
public:
    ZvPreferencesDialog();

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QDialogButtonBox* buttonBox = nullptr;
    QGroupBox* groupBox = nullptr;
    QCheckBox* tooltipBox = nullptr;
    QCheckBox* autoUpdateBox = nullptr;

public slots:
    void okClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    QVBoxLayout* dialogLayout = nullptr;
    QVBoxLayout* groupLayout = nullptr;
};
