// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpinEditAccessible.h"

#include "SpinEdit.h"

#include <algorithm>
#include <cmath>

SpinEditAccessible::SpinEditAccessible(SpinEdit *spin)
    : QAccessibleWidget(spin, QAccessible::SpinBox)
{
}

QAccessibleInterface *SpinEditAccessible::create(const QString &className, QObject *object)
{
    if (className == QLatin1String("SpinEdit"))
        return new SpinEditAccessible(static_cast<SpinEdit *>(object));
    return nullptr;
}

SpinEdit *SpinEditAccessible::spin() const
{
    return static_cast<SpinEdit *>(widget());
}

void *SpinEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

// A text beyond int's range is still told as it is; one that is no number reads as the minimum.
QVariant SpinEditAccessible::currentValue() const
{
    return spin()->exactValue();
}

// A screen reader's value is any real number: it reaches the field whole, bounded.
void SpinEditAccessible::setCurrentValue(const QVariant &value)
{
    const double number = value.toDouble();
    if (std::isnan(number))
        return;
    const int minimum = spin()->minimum();
    const double bounded
        = std::clamp<double>(number, minimum, std::max(minimum, spin()->maximum()));
    spin()->setValue(static_cast<int>(std::lround(bounded)));
}

QVariant SpinEditAccessible::maximumValue() const
{
    return spin()->maximum();
}

QVariant SpinEditAccessible::minimumValue() const
{
    return spin()->minimum();
}

QVariant SpinEditAccessible::minimumStepSize() const
{
    return SpinEdit::stepSize();
}

QString SpinEditAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return spin()->text();
    return QAccessibleWidget::text(t);
}
