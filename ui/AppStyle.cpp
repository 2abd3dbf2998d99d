// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStyle.h"

#include "PrefixComboBox.h"
#include "SpinEdit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QImageReader>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

const QString AppStyle::GroupBoxFrameImage
    = QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");

namespace {

// Fusion's frame picture has 6-pixel borders.
constexpr int GroupBoxFrameMargin = 6;
// Enough for a look in each state of both grids.
constexpr std::size_t IndicatorLooks = 8;
// A grid's worth of captions, each checked or not, with room to spare.
constexpr std::size_t CheckBoxLooks = 128;
// Buttons and the list in their states (hovered, pressed, focused), at their two heights.
constexpr std::size_t ButtonPanelLooks = 16;

// What any of Fusion's drawings of an option depends on besides the pixels beneath.
struct OptionLook {
    qint64 palette;
    double dpi;
    quint32 state;
    qint32 width, height, direction;
};
static_assert(sizeof(OptionLook) == 32, "no padding to leave undefined");

// Fusion shows the focus only once the keyboard has moved it: until then a check box with the
// focus looks as one without.
quint32 VisibleState(QStyle::State state)
{
    if (!state.testFlag(QStyle::State_KeyboardFocusChange))
        state.setFlag(QStyle::State_HasFocus, false);
    return quint32(state);
}

OptionLook LookOf(const QStyleOption *option)
{
    return {option->palette.cacheKey(), option->fontMetrics.fontDpi(), VisibleState(option->state),
        option->rect.width(), option->rect.height(), qint32(option->direction)};
}

template<typename T> QByteArray Bytes(const T &value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

// A whole check box as QCheckBox paints it: its indicator, caption and focus frame.
struct CheckBoxLook {
    OptionLook option;
    qint64 icon;
    qint32 iconWidth, iconHeight;
    quint32 features;
    qint32 underlineShortcut, deviceDpi;
};
static_assert(sizeof(CheckBoxLook) == 64, "no padding to leave undefined");

// A button's panel as Fusion draws it, at any width.
struct PanelLook {
    OptionLook option;
    quint32 features;
    quint32 unused = 0;
};
static_assert(sizeof(PanelLook) == 40, "no padding to leave undefined");

} // namespace

AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    , indicators_(IndicatorLooks)
    , checkBoxes_(CheckBoxLooks)
    , buttonPanels_(ButtonPanelLooks)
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
    const bool spinHint = hint == SH_SpinBox_ClickAutoRepeatThreshold
        || hint == SH_SpinBox_ClickAutoRepeatRate || hint == SH_SpinBox_StepModifier;
    if (spinHint && qobject_cast<const SpinEdit *>(widget)) {
        if (hint == SH_SpinBox_ClickAutoRepeatThreshold)
            return SpinEdit::RepeatDelay;
        if (hint == SH_SpinBox_ClickAutoRepeatRate)
            return SpinEdit::RepeatInterval;
        // Ctrl would step by ten (wheel, buttons): the field steps by one only.
        return Qt::NoModifier;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
    QPainter *painter, const QWidget *widget) const
{
    if (element == PE_FrameGroupBox) {
        drawGroupBoxFrame(option, painter, widget);
    } else if (element == PE_IndicatorCheckBox) {
        // 80 indicators over the same group background, in two or three looks.
        indicators_.paint(painter, option->rect, {Bytes(LookOf(option)), {}, {}},
            [&](QPainter *onto) { QProxyStyle::drawPrimitive(element, option, onto, widget); });
    } else if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
               element == PE_PanelButtonCommand && button
               && !button->features.testFlag(QStyleOptionButton::Flat)) {
        // Shaded from top to bottom, the same in every column between its rounded ends.
        OptionLook look = LookOf(option);
        look.width = 0;
        const PanelLook panel {look, quint32(button->features)};
        buttonPanels_.paint(
            painter, option->rect, Bytes(panel), [&](QPainter *onto, const QRect &rect) {
                QStyleOptionButton narrow = *button;
                narrow.rect = rect;
                QProxyStyle::drawPrimitive(element, &narrow, onto, widget);
            });
    } else {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    // The two grids hold the same captions over the same background. A check box paints
    // itself within its own rectangle, the only one its drawing is kept for.
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (element != CE_CheckBox || !button || !qobject_cast<const QCheckBox *>(widget)
        || option->rect != widget->rect()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const CheckBoxLook look {LookOf(option), button->icon.cacheKey(), button->iconSize.width(),
        button->iconSize.height(), quint32(button->features),
        styleHint(SH_UnderlineShortcut, option, widget, nullptr), painter->device()->logicalDpiY()};
    checkBoxes_.paint(painter, option->rect, {Bytes(look), button->text, painter->font()},
        [&](QPainter *onto) { QProxyStyle::drawControl(element, option, onto, widget); });
}

// Fusion reads its frame picture on every paint without naming its format, which makes Qt load
// every image plugin to ask whether it reads the file. Read once here, as PNG.
const BorderPicture &AppStyle::groupBoxFrame() const
{
    if (!groupBoxFrame_) {
        QImageReader reader(GroupBoxFrameImage, "png");
        reader.setAutoDetectImageFormat(false);
        groupBoxFrame_.emplace(reader.read(), GroupBoxFrameMargin);
    }
    return *groupBoxFrame_;
}

// Drawn as Fusion draws it.
void AppStyle::drawGroupBoxFrame(
    const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    // Fusion's margins: the title's height, or the larger radio indicator, and 3 pixels more;
    // only those 3 when there is neither title nor check box.
    constexpr int topMarginBelowTitle = 3;
    int topMargin = topMarginBelowTitle;
    auto *groupBox = qobject_cast<const QGroupBox *>(widget);
    if (!groupBox || groupBox->isCheckable() || !groupBox->title().isEmpty()) {
        topMargin += qMax(
            baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height());
    }
    groupBoxFrame().draw(painter, option->rect.adjusted(0, topMargin, 0, 0));
}
