// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractSpinBox>

// A spin field whose text may hold anything the user pastes or drops: the value read is the
// number in the text, however many digits it has, or the minimum when the text is not a number.
// Unlike QSpinBox it keeps an empty or odd text as it is and only pulls a number back into range
// when the focus moves to another control. Built on QAbstractSpinBox for Qt's spin-box drawing
// and accessibility.
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    // Qt's accessibility reads and sets the field through "value" and steps it by "stepSize"
    // (Qt 6.4 to 6.10) or "singleStep" (later). A screen reader's value is any real number: as a
    // double it reaches the field whole, to be bounded like any other.
    Q_PROPERTY(double value READ accessibleValue WRITE setAccessibleValue)
    Q_PROPERTY(int stepSize READ stepSize CONSTANT)
    Q_PROPERTY(int singleStep READ stepSize CONSTANT)

public:
    static constexpr int RepeatDelay = 400;
    static constexpr int RepeatInterval = 100;

    explicit SpinEdit(QWidget *parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setMinimum(int minimum) { minimum_ = minimum; }
    void setMaximum(int maximum) { maximum_ = maximum; }

    // The value read; a number beyond int's range reads as the nearest int.
    int value() const;
    void setValue(int value);
    // The value read, limited to minimum..maximum as losing the focus would make it; the text
    // stays as it is.
    int boundedValue() const;
    static constexpr int stepSize() { return 1; }
    void setText(const QString &text);
    void stepBy(int steps) override;

signals:
    // A typed key or an input method's text was refused (and the bell rung).
    void keyRefused();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double accessibleValue() const;
    void setAccessibleValue(double value);
    bool isAcceptedText(const QString &text) const;
    void refuse();
    int clamp(qint64 value) const;

    int minimum_ = 0;
    int maximum_ = 99;
};
