// The preferences dialog: loading the two switches, OK storing 1 or 0, and
// rejection storing nothing.
#include "windowtestkit.h"

#include "zvpreferences.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using namespace zvtest;

// Each row writes its stored values, builds the dialog, clicks the boxes it names, presses OK and
// reads both keys back. With nothing stored both boxes start checked, so OK alone writes 1 and 1;
// with 0 and 0 stored and one click on the tooltip box it writes 1 and 0.
TEST(Preferences, LoadsTheSwitchesAndOkStoresOneOrZero)
{
    struct Case {
        QVariant storedTooltip, storedUpdate; // invalid: absent
        bool tooltipChecked, updateChecked;
        bool clickTooltip, clickUpdate;
        int tooltipAfter, updateAfter;
    };
    const Case cases[] = {
        {{}, {}, true, true, false, false, 1, 1},
        {2, 1, false, true, false, false, 0, 1}, // 2 reads as unchecked
        {0, 0, false, false, true, false, 1, 0},
        {1, 1, true, true, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        freshSettings();
        // A default QVariant is invalid, so a row can leave a key out of the settings, which is a
        // different case from storing 0.
        if (c.storedTooltip.isValid())
            QSettings().setValue("ENABLE_TOOLTIP", c.storedTooltip);
        if (c.storedUpdate.isValid())
            QSettings().setValue("ENABLE_AUTOUPD", c.storedUpdate);
        // The stored values must be in place before this line, since the boxes are checked right
        // after construction.
        ZvPreferencesDialog dialog;
        EXPECT_EQ(dialog.tooltipBox->isChecked(), c.tooltipChecked);
        EXPECT_EQ(dialog.autoUpdateBox->isChecked(), c.updateChecked);
        if (c.clickTooltip)
            QTest::mouseClick(dialog.tooltipBox, Qt::LeftButton);
        if (c.clickUpdate)
            QTest::mouseClick(dialog.autoUpdateBox, Qt::LeftButton);
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(QSettings().value("ENABLE_TOOLTIP").toInt(), c.tooltipAfter);
        EXPECT_EQ(QSettings().value("ENABLE_AUTOUPD").toInt(), c.updateAfter);
    }
}

TEST(Preferences, CancelAndEscStoreNothing)
{
    // Cancel and Esc are separate ways to reject, so both go through the same steps from fresh
    // settings.
    for (bool useEsc : {false, true}) {
        freshSettings();
        QSettings().setValue("ENABLE_TOOLTIP", 1);
        ZvPreferencesDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Both boxes are toggled before rejecting: a dialog that stored on each click would leave
        // 0 for the tooltip key and create the other one.
        QTest::mouseClick(dialog.tooltipBox, Qt::LeftButton);
        QTest::mouseClick(dialog.autoUpdateBox, Qt::LeftButton);
        if (useEsc)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(QSettings().value("ENABLE_TOOLTIP").toInt(), 1);
        // Only contains() shows that the key is still absent, because toInt() returns 0 for a
        // missing key as well as for a stored 0.
        EXPECT_FALSE(QSettings().contains("ENABLE_AUTOUPD"));
    }
}

TEST(Preferences, IsAModalTitledDialogWithoutCloseButton)
{
    freshSettings();
    ZvPreferencesDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("ZvPreferencesDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(dialog.groupBox->title(), QStringLiteral("Misc."));
    EXPECT_EQ(dialog.tooltipBox->text(), QStringLiteral("Enable Tooltips"));
    EXPECT_EQ(dialog.autoUpdateBox->text(), QStringLiteral("Enable Auto-Update"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    // CustomizeWindowHint turns off the default title bar hints, so the title hint has to be set
    // explicitly and the close button stays away unless asked for.
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
}
