// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpinEdit.h"

#include "TypedKey.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace {

// A whole number with an optional sign and nothing else: no spaces, no decimal separator, no
// second sign. One with more digits than 64 bits hold reads as the nearest that they do, which
// lies beyond any bound all the same.
std::optional<qint64> ReadNumber(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const char *first = bytes.constData();
    const char *last = first + bytes.size();
    // from_chars takes a leading "-" only.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return std::nullopt;
    }
    qint64 number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (end != last || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        number = *first == '-' ? std::numeric_limits<qint64>::min()
                               : std::numeric_limits<qint64>::max();
    return number;
}

} // namespace

SpinEdit::SpinEdit(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    // A screen reader hears the new value however the text changed.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        QAccessibleValueChangeEvent event(this, exactValue());
        QAccessible::updateAccessibility(&event);
    });
    setValue(minimum_);
}

int SpinEdit::value() const
{
    return static_cast<int>(std::clamp<qint64>(ReadNumber(text()).value_or(minimum_),
        std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int SpinEdit::boundedValue() const
{
    return clamp(ReadNumber(text()).value_or(minimum_));
}

double SpinEdit::exactValue() const
{
    return static_cast<double>(ReadNumber(text()).value_or(minimum_));
}

void SpinEdit::setValue(int value)
{
    setText(QString::number(clamp(value)));
}

void SpinEdit::setText(const QString &text)
{
    lineEdit()->setText(text);
}

void SpinEdit::stepBy(int steps)
{
    setValue(clamp(qint64 {value()} + (steps > 0) - (steps < 0)));
}

// Both ways always step: from a text out of range or not a number either step lands inside.
QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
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

void SpinEdit::refuse()
{
    QApplication::beep();
    emit keyRefused();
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
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Not steps of ten: the field steps by one only.
        event->ignore();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        refuse();
        return;
    default:
        break;
    }
    // Only typed characters are filtered; editing keys and shortcuts (paste among them) pass.
    if (IsTypedKey(event) && !isAcceptedText(event->text())) {
        refuse();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

bool SpinEdit::event(QEvent *event)
{
    // Composed text (dead keys, compose, IBus) meets the rule of typed keys. QAbstractSpinBox
    // hands input method events to its line edit in event(), not in inputMethodEvent().
    if (event->type() == QEvent::InputMethod) {
        const QString commit = static_cast<QInputMethodEvent *>(event)->commitString();
        if (!commit.isEmpty() && !isAcceptedText(commit)) {
            refuse();
            QInputMethodEvent dropped; // ends the composition, leaving the text as it was
            QAbstractSpinBox::event(&dropped);
            event->accept();
            return true;
        }
    }
    return QAbstractSpinBox::event(event);
}

void SpinEdit::focusOutEvent(QFocusEvent *event)
{
    // Only moving to another control leaves the field: not another window coming to the front,
    // nor a popup or context menu opening over it.
    const bool left
        = event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    // A number out of range is pulled to the nearest bound; a text that is no number is left.
    if (const auto number = ReadNumber(text()); left && number) {
        if (*number < minimum_ || *number > maximum_)
            setValue(clamp(*number));
    }
    QAbstractSpinBox::focusOutEvent(event);
}

void SpinEdit::wheelEvent(QWheelEvent *event)
{
    // X11 and Windows turn the wheel sideways while Alt is held; here it still steps.
    if ((event->modifiers() & Qt::AltModifier) && event->angleDelta().y() == 0) {
        QWheelEvent turned(event->position(), event->globalPosition(),
            event->pixelDelta().transposed(), event->angleDelta().transposed(), event->buttons(),
            event->modifiers(), event->phase(), event->inverted(), event->source(),
            event->pointingDevice());
        QAbstractSpinBox::wheelEvent(&turned);
        event->setAccepted(turned.isAccepted());
        return;
    }
    QAbstractSpinBox::wheelEvent(event);
}
