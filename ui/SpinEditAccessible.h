// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

class SpinEdit;

// What a screen reader finds in a SpinEdit: a spin button with its label, its value and bounds
// and a step of one. Installed as a factory, so that nothing rests on the
// property names Qt's own spin-box accessibility reads.
class SpinEditAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpinEditAccessible(SpinEdit *spin);

    // For QAccessible::installFactory.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;
    QString text(QAccessible::Text t) const override;

private:
    SpinEdit *spin() const;
};
