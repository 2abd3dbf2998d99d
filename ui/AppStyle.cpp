// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStyle.h"

#include "PrefixComboBox.h"
#include "SpinEdit.h"

#include <QGroupBox>
#include <QImageReader>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <qdrawutil.h>

const QString AppStyle::GroupBoxFrameImage
    = QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");

AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
    QStyleHintReturn *returnData) const
{
    // The list shows a fixed number of items at a time in a plain scrolling list; Fusion would
    // open a menu as tall as all the items instead.
    if (hint == SH_ComboBox_Popup && qobject_cast<const PrefixComboBox *>(widget))
        return 0;
    // Holding a spin button repeats its step after RepeatDelay, then every RepeatInterval.
    if (qobject_cast<const SpinEdit *>(widget)) {
        if (hint == SH_SpinBox_ClickAutoRepeatThreshold)
            return SpinEdit::RepeatDelay;
        if (hint == SH_SpinBox_ClickAutoRepeatRate)
            return SpinEdit::RepeatInterval;
        // Ctrl would step by ten (wheel, buttons): the field steps by one only.
        if (hint == SH_SpinBox_StepModifier)
            return Qt::NoModifier;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
    QPainter *painter, const QWidget *widget) const
{
    if (element == PE_FrameGroupBox)
        drawGroupBoxFrame(option, painter, widget);
    else
        QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// Fusion reads its frame picture on every paint without naming its format, which makes Qt load
// every image plugin to ask whether it reads the file. Read once here, as PNG; drawn as Fusion
// draws it.
void AppStyle::drawGroupBoxFrame(
    const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    if (groupBoxFrame_.isNull()) {
        QImageReader reader(GroupBoxFrameImage, "png");
        reader.setAutoDetectImageFormat(false);
        groupBoxFrame_ = QPixmap::fromImage(reader.read());
    }
    // Fusion's margins: the title's height, or the larger radio indicator, and 3 pixels more;
    // only those 3 when there is neither title nor check box.
    constexpr int topMarginBelowTitle = 3;
    int topMargin = topMarginBelowTitle;
    auto *groupBox = qobject_cast<const QGroupBox *>(widget);
    if (!groupBox || groupBox->isCheckable() || !groupBox->title().isEmpty()) {
        topMargin += qMax(
            baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height());
    }
    qDrawBorderPixmap(
        painter, option->rect.adjusted(0, topMargin, 0, 0), QMargins(6, 6, 6, 6), groupBoxFrame_);
}
