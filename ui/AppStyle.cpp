// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStyle.h"

#include "PrefixComboBox.h"
#include "SpinEdit.h"

#include <QStyleFactory>

AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
    QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_ComboBox_Popup:
        // The list shows a fixed number of items at a time in a plain scrolling list; Fusion
        // would open a menu as tall as all the items instead. Other lists (the save dialog's)
        // open as Fusion opens them.
        if (qobject_cast<const PrefixComboBox *>(widget))
            return 0;
        break;
    // Every spin box of the program is a SpinEdit. A spin box reads its timings while it is
    // still being built, before it is one, so these hold for any.
    case SH_SpinBox_ClickAutoRepeatThreshold:
        return SpinEdit::RepeatDelay;
    case SH_SpinBox_ClickAutoRepeatRate:
        return SpinEdit::RepeatInterval;
    case SH_SpinBox_StepModifier:
        // Ctrl would step by ten (wheel, buttons): the fields step by one only.
        return Qt::NoModifier;
    default:
        break;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
