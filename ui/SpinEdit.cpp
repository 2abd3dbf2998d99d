#include "SpinEdit.h"

#include "SpinText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int ButtonWidth = 15;
}

SpinEdit::SpinEdit(QWidget *parent)
    : QLineEdit(parent)
    , up_(makeButton(Qt::UpArrow, 1))
    , down_(makeButton(Qt::DownArrow, -1))
{
    setTextMargins(0, 0, ButtonWidth, 0);
    setValue(minimum_);
}

QToolButton *SpinEdit::makeButton(Qt::ArrowType arrow, int step)
{
    auto *button = new QToolButton(this);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(RepeatDelay);
    button->setAutoRepeatInterval(RepeatInterval);
    button->setCursor(Qt::ArrowCursor);
    // An auto-repeating button signals `pressed` at the press and again at every repeat.
    connect(button, &QToolButton::pressed, this, [this, step] {
        setFocus(Qt::MouseFocusReason);
        stepBy(step);
    });
    return button;
}

int SpinEdit::value() const
{
    return tesilka::ParseSpinText(text().toStdString()).value_or(minimum_);
}

void SpinEdit::setValue(int value)
{
    setText(QString::number(clamp(value)));
}

void SpinEdit::stepBy(int steps)
{
    setValue(clamp(qint64 {value()} + steps));
}

int SpinEdit::clamp(qint64 value) const
{
    return static_cast<int>(std::clamp<qint64>(value, minimum_, std::max(minimum_, maximum_)));
}

bool SpinEdit::isAcceptedText(const QString &text) const
{
    const QString decimal = locale().decimalPoint();
    for (const QChar c : text) {
        if ((c < u'0' || c > u'9') && c != u'+' && c != u'-' && !decimal.contains(c))
            return false;
    }
    return true;
}

void SpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(1);
        return;
    case Qt::Key_Down:
        stepBy(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        QApplication::beep();
        emit keyRefused();
        return;
    default:
        break;
    }
    // Only typed characters are filtered; editing keys and shortcuts (paste among them) pass.
    const QString text = event->text();
    const bool typed = !text.isEmpty() && text.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typed && !isAcceptedText(text)) {
        QApplication::beep();
        emit keyRefused();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent *event)
{
    // A number out of range is pulled to the nearest bound; a text that is no number is left.
    if (const auto number = tesilka::ParseSpinText(text().toStdString())) {
        if (*number < minimum_ || *number > maximum_)
            setValue(*number);
    }
    QLineEdit::focusOutEvent(event);
}

void SpinEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const int top = height() / 2;
    up_->setGeometry(width() - ButtonWidth, 0, ButtonWidth, top);
    down_->setGeometry(width() - ButtonWidth, top, ButtonWidth, height() - top);
}
