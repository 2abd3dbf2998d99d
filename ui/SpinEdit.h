#pragma once

#include <QLineEdit>

class QToolButton;

// An edit field with up and down buttons whose text may hold anything the user pastes: the value
// read is the number in the text, or the minimum when the text is not a number. Unlike QSpinBox
// it keeps an empty or odd text as it is and only pulls a number back into range on focus loss.
class SpinEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int value READ value WRITE setValue)

public:
    static constexpr int RepeatDelay = 400;
    static constexpr int RepeatInterval = 100;

    explicit SpinEdit(QWidget *parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setMinimum(int minimum) { minimum_ = minimum; }
    void setMaximum(int maximum) { maximum_ = maximum; }

    int value() const;
    // The value read, limited to minimum..maximum as losing the focus would make it; the text
    // stays as it is.
    int boundedValue() const { return clamp(value()); }
    void setValue(int value);
    void stepBy(int steps);

    QToolButton *upButton() const { return up_; }
    QToolButton *downButton() const { return down_; }

signals:
    // A typed key was refused (and the bell rung).
    void keyRefused();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *makeButton(Qt::ArrowType arrow, int step);
    bool isAcceptedText(const QString &text) const;
    int clamp(qint64 value) const;

    int minimum_ = 0;
    int maximum_ = 99;
    QToolButton *up_;
    QToolButton *down_;
};
