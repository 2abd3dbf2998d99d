// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStyle.h"

#include "PrefixComboBox.h"
#include "SpinEdit.h"

#include <QPalette>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace {

// WCAG 2.1's relative luminance and contrast ratio.
double Luminance(const QColor &c)
{
    const auto channel
        = [](float v) { return v <= 0.04045F ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Mixed(const QColor &from, const QColor &to, int percent)
{
    const auto mix = [percent](int a, int b) { return a + (b - a) * percent / 100; };
    return QColor(
        mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// What a control's boundary should reach against the face (WCAG 2.1, 1.4.11), and what text
// must keep on the fields.
constexpr double EdgeWanted = 3.0;
constexpr double TextLeast = 4.5;
// Below this a face is dark: white text stands out from it more than black.
constexpr double DarkFace = 0.179;

// On a dark face Fusion's edges, drawn a shade darker than the face, hardly show, and the
// fields' fill is what can set a box or a field apart. The fill moves towards the text's
// colour until it stands out from the face, as long as the text stays readable on it.
QColor VisibleBase(const QColor &base, const QColor &text, const QColor &face)
{
    if (Luminance(face) >= DarkFace || Contrast(base, face) >= EdgeWanted)
        return base;
    QColor best = base;
    for (int percent = 1; percent <= 100; ++percent) {
        const QColor candidate = Mixed(base, text, percent);
        if (Contrast(text, candidate) < TextLeast)
            break;
        if (Contrast(candidate, face) > Contrast(best, face))
            best = candidate;
        if (Contrast(best, face) >= EdgeWanted)
            break;
    }
    return best;
}

} // namespace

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

void AppStyle::polish(QPalette &palette)
{
    QProxyStyle::polish(palette);
    const QColor base = VisibleBase(palette.color(QPalette::Active, QPalette::Base),
        palette.color(QPalette::Active, QPalette::Text),
        palette.color(QPalette::Active, QPalette::Window));
    palette.setColor(QPalette::Active, QPalette::Base, base);
    // Some themes draw an inactive window's text and arrows dimmer; the window starts
    // inactive under some desktops, and its spin arrows would look disabled until clicked.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        palette.setBrush(QPalette::Inactive, r, palette.brush(QPalette::Active, r));
    }
}
