// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrefixComboBoxAccessible.h"

#include "PrefixComboBox.h"

#include <QAbstractItemView>

#include <algorithm>

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
// Presents the drop-down list to assistive technology under one of two roles, chosen at compile
// time by the Qt version. AsSpinButton switches the role, the value interface and the source of
// the name together, so these must stay in step. What is read comes from the item shown; a value
// set from outside goes through the list's choose() and thus counts as the user's pick, and the
// menu and press actions open or close the popup. The text side is read only.
constexpr bool AsSpinButton = true;
#else
constexpr bool AsSpinButton = false;
#endif

} // namespace

PrefixComboBoxAccessible::PrefixComboBoxAccessible(PrefixComboBox *list)
    : QAccessibleWidget(list, AsSpinButton ? QAccessible::SpinBox : QAccessible::ComboBox)
{
}

QAccessibleInterface *PrefixComboBoxAccessible::create(const QString &className, QObject *object)
{
    // The cast is unchecked and rests on this name: Qt passes the names of the object's own class
    // and its bases.
    if (className == QLatin1String("PrefixComboBox"))
        return new PrefixComboBoxAccessible(static_cast<PrefixComboBox *>(object));
    return nullptr;
}

PrefixComboBox *PrefixComboBoxAccessible::list() const
{
    return static_cast<PrefixComboBox *>(widget());
}

QString PrefixComboBoxAccessible::shown() const
{
    return list()->currentText();
}

void *PrefixComboBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    // The value methods exist in both builds but are offered only for the spin button.
    if (type == QAccessible::ValueInterface && AsSpinButton)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

// Only the open list: where a screen reader looks for the selected item.
int PrefixComboBoxAccessible::childCount() const
{
    return 1;
}

QAccessibleInterface *PrefixComboBoxAccessible::child(int index) const
{
    return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
}

int PrefixComboBoxAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Must mirror child(): the view is child 0, and anything else, null included, is -1.
    return child && child->object() == list()->view() ? 0 : -1;
}

QAccessible::State PrefixComboBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = list()->view()->isVisible();
    state.collapsed = !state.expanded;
    // The item can be changed only by choosing another, not by editing its text.
    state.editable = false;
    state.readOnly = true;
    return state;
}

// A combo box's name is the item shown, as Qt gives it on Linux, and its label comes as a
// relation; a spin button is named by its label, as the spin fields are.
QString PrefixComboBoxAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value || (t == QAccessible::Name && !AsSpinButton))
        return shown();
    return QAccessibleWidget::text(t);
}

// Items "8", "10", "12" give 8, 10, 12; a word at index 2 gives its place, 3. With no item
// current, index -1 gives 0.
double PrefixComboBoxAccessible::number(int index) const
{
    bool ok = false;
    const double n = list()->itemText(index).toDouble(&ok);
    return ok ? n : index + 1;
}

QVariant PrefixComboBoxAccessible::currentValue() const
{
    return number(list()->currentIndex());
}

// The first item with exactly this number wins. Among 8, 10 and 12, a value of 9 matches none and
// changes nothing.
void PrefixComboBoxAccessible::setCurrentValue(const QVariant &value)
{
    for (int i = 0; i < list()->count(); ++i) {
        if (number(i) == value.toDouble()) {
            list()->choose(i);
            return;
        }
    }
}

// The range runs from the first item's number to the last's, which presumes items in ascending
// order.
QVariant PrefixComboBoxAccessible::maximumValue() const
{
    return number(list()->count() - 1);
}

QVariant PrefixComboBoxAccessible::minimumValue() const
{
    return number(0);
}

QVariant PrefixComboBoxAccessible::minimumStepSize() const
{
    return 1;
}

QStringList PrefixComboBoxAccessible::actionNames() const
{
    return QStringList {showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void PrefixComboBoxAccessible::doAction(const QString &actionName)
{
    // Both actions toggle the popup, so pressing again closes it.
    if (actionName == showMenuAction() || actionName == pressAction()) {
        if (list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

void PrefixComboBoxAccessible::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
}

int PrefixComboBoxAccessible::selectionCount() const
{
    return 0;
}

// The text only mirrors the item shown, so requests to select in it or move a cursor are ignored.
void PrefixComboBoxAccessible::addSelection(int, int) { }

void PrefixComboBoxAccessible::removeSelection(int) { }

void PrefixComboBoxAccessible::setSelection(int, int, int) { }

int PrefixComboBoxAccessible::cursorPosition() const
{
    return 0;
}

void PrefixComboBoxAccessible::setCursorPosition(int) { }

// A negative end means the end of the text. Start is clamped first because it is the lower bound
// for end: in a text of 5 characters, (2, -1) gives the last three, and (4, 1) becomes (4, 4),
// which is empty.
QString PrefixComboBoxAccessible::text(int startOffset, int endOffset) const
{
    const QString text = shown();
    startOffset = std::clamp(startOffset, 0, int(text.size()));
    endOffset
        = endOffset < 0 ? int(text.size()) : std::clamp(endOffset, startOffset, int(text.size()));
    return text.mid(startOffset, endOffset - startOffset);
}

// The item is one short word: a character is a character, any larger unit the whole item.
QString PrefixComboBoxAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    const int size = int(shown().size());
    // The offset just past the last character counts as outside, so an empty item has no valid
    // offset at all.
    if (offset < 0 || offset >= size) {
        *startOffset = *endOffset = -1;
        return {};
    }
    if (boundaryType == QAccessible::CharBoundary) {
        *startOffset = offset;
        *endOffset = offset + 1;
    } else {
        *startOffset = 0;
        *endOffset = size;
    }
    return text(*startOffset, *endOffset);
}

QString PrefixComboBoxAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    // Only characters have a neighbour: any larger unit is the whole item, with nothing before it.
    if (boundaryType == QAccessible::CharBoundary && offset > 0)
        return textAtOffset(offset - 1, boundaryType, startOffset, endOffset);
    *startOffset = *endOffset = -1;
    return {};
}

QString PrefixComboBoxAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    // No end check is needed: from the last character, offset + 1 equals the size, and
    // textAtOffset answers with -1 and an empty string.
    if (boundaryType == QAccessible::CharBoundary)
        return textAtOffset(offset + 1, boundaryType, startOffset, endOffset);
    *startOffset = *endOffset = -1;
    return {};
}

int PrefixComboBoxAccessible::characterCount() const
{
    return int(shown().size());
}

// No character geometry is offered; offsetAtPoint matches this by finding no character anywhere.
QRect PrefixComboBoxAccessible::characterRect(int) const
{
    return {};
}

int PrefixComboBoxAccessible::offsetAtPoint(const QPoint &) const
{
    return -1;
}

void PrefixComboBoxAccessible::scrollToSubstring(int, int) { }

// One run without attributes covers the whole item; an offset outside it gets -1 for both ends.
QString PrefixComboBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    if (offset < 0 || offset >= *endOffset)
        *startOffset = *endOffset = -1;
    return {};
}
