// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractSpinBox>

// A spin field whose text may hold anything the user pastes or drops: the value read is the
// number in the text, however many digits it has, or the minimum when the text is not a number.
// Unlike QSpinBox it keeps an empty or odd text as it is and only pulls a number back into range
// when the focus moves to another control. Built on QAbstractSpinBox for Qt's spin-box drawing;
// a screen reader sees it through SpinEditAccessible.
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)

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
    // The number in the text however large, or the minimum when the text is not a number.
    double exactValue() const;
    static constexpr int stepSize() { return 1; }
    void setText(const QString &text);
    // One step of one each time, whatever count a modifier (Ctrl) or the wheel asks for.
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
    // Its text interface works on the line edit.
    friend class SpinEditAccessible;

    bool isAcceptedText(const QString &text) const;
    void refuse();
    int clamp(qint64 value) const;

    int minimum_ = 0;
    int maximum_ = 99;
};
