// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpinEditAccessible.h"

#include "SpinEdit.h"

#include <QFontMetrics>
#include <QLineEdit>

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

QLineEdit *SpinEditAccessible::edit() const
{
    return spin()->lineEdit();
}

void *SpinEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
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

// The text interface reads the line edit as it is, whether or not it holds a number: an empty
// field is an empty text, though its value reads as the minimum.

void SpinEditAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !edit()->hasSelectedText())
        return;
    *startOffset = edit()->selectionStart();
    *endOffset = edit()->selectionEnd();
}

int SpinEditAccessible::selectionCount() const
{
    return edit()->hasSelectedText() ? 1 : 0;
}

// The line edit has one selection: a new one takes its place.
void SpinEditAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void SpinEditAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        edit()->deselect();
}

void SpinEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const int size = characterCount();
    startOffset = std::clamp(startOffset, 0, size);
    endOffset = std::clamp(endOffset, 0, size);
    edit()->setSelection(startOffset, endOffset - startOffset);
}

int SpinEditAccessible::cursorPosition() const
{
    return edit()->cursorPosition();
}

void SpinEditAccessible::setCursorPosition(int position)
{
    edit()->setCursorPosition(position);
}

QString SpinEditAccessible::text(int startOffset, int endOffset) const
{
    if (startOffset < 0 || endOffset < startOffset)
        return {};
    return edit()->text().mid(startOffset, endOffset - startOffset);
}

int SpinEditAccessible::characterCount() const
{
    return static_cast<int>(edit()->text().size());
}

// Measured from the caret, which the line edit places with its scrolling and margins; the
// caret stands in the middle of the rectangle it reports.
QRect SpinEditAccessible::characterRect(int offset) const
{
    const QString character = text(offset, offset + 1);
    if (character.isEmpty())
        return {};
    const QString all = edit()->text();
    const QFontMetrics metrics(edit()->font());
    const QRectF caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    const int x = qRound(caret.center().x()) + metrics.horizontalAdvance(all.left(offset))
        - metrics.horizontalAdvance(all.left(edit()->cursorPosition()));
    const QRect rect(
        x, qRound(caret.top()), metrics.horizontalAdvance(character), qRound(caret.height()));
    return rect.translated(edit()->mapToGlobal(QPoint(0, 0)));
}

int SpinEditAccessible::offsetAtPoint(const QPoint &point) const
{
    return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
}

// The line edit scrolls to show its caret: the caret at the end, then at the start of the range
// shows as much of it as fits.
void SpinEditAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    edit()->setCursorPosition(endIndex);
    edit()->setCursorPosition(startIndex);
}

// A line edit's text has no attributes.
QString SpinEditAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

void SpinEditAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void SpinEditAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

// A screen reader's edit goes in as a paste does, through the line edit's insert: no filter of
// characters, the line edit's length limit, a number out of range kept until the focus leaves,
// and a step in the undo history.
void SpinEditAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    const int size = characterCount();
    startOffset = std::clamp(startOffset, 0, size);
    endOffset = std::clamp(endOffset, startOffset, size);
    if (startOffset == endOffset && text.isEmpty())
        return;
    if (startOffset == endOffset)
        edit()->setCursorPosition(startOffset);
    else
        edit()->setSelection(startOffset, endOffset - startOffset);
    edit()->insert(text);
}
