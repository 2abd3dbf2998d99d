// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoAccessible.h"

#include "Memo.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

// Exposes the memo to assistive technology as multi-line editable text, with offsets counted in
// document positions. Reads and selection changes go through the memo's text cursor or through
// cursorOver, which clamps outside offsets into the text. Every edit made here, whether setText,
// insertText or deleteText, ends in replaceText, the one place that checks read-only and asks the
// memo's admits before touching the document. Points and rectangles are translated between the
// screen and the memo's viewport.
MemoAccessible::MemoAccessible(Memo *memo)
    : QAccessibleWidget(memo, QAccessible::EditableText)
{
}

QAccessibleInterface *MemoAccessible::Create(const QString &className, QObject *object)
{
    // Asked once for each class up the object's hierarchy: answering only for the memo's own
    // name leaves every other class, and the memo's bases, to Qt.
    if (className != QLatin1String(Memo::staticMetaObject.className()))
        return nullptr;
    if (auto *memo = qobject_cast<Memo *>(object))
        return new MemoAccessible(memo);
    return nullptr;
}

Memo *MemoAccessible::memo() const
{
    return static_cast<Memo *>(widget());
}

void *MemoAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The result leaves as void *, so each cast must pick its base first: with several bases, each
    // interface sits at its own address within the object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State MemoAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.readOnly = memo()->isReadOnly();
    state.editable = !state.readOnly;
    return state;
}

QString MemoAccessible::text(QAccessible::Text t) const
{
    // The value is the whole text; other kinds, such as the name, stay with the base class.
    if (t == QAccessible::Value)
        return memo()->toPlainText();
    return QAccessibleWidget::text(t);
}

void MemoAccessible::setText(QAccessible::Text t, const QString &text)
{
    // Replaces the full range through replaceText, so a refused text leaves the old one whole.
    if (t == QAccessible::Value)
        replaceText(0, characterCount(), text);
    else
        QAccessibleWidget::setText(t, text);
}

// The anchor goes to start and the position to end, so a reversed pair still covers the same text.
// This cursor is separate from the memo's own: moving or editing with it doesn't select anything
// on screen until it is passed to setTextCursor.
QTextCursor MemoAccessible::cursorOver(int start, int end) const
{
    const int count = characterCount();
    QTextCursor cursor(memo()->document());
    cursor.setPosition(std::clamp(start, 0, count));
    cursor.setPosition(std::clamp(end, 0, count), QTextCursor::KeepAnchor);
    return cursor;
}

// There is at most one selection, index 0; any other index, or no selection, yields 0 and 0. The
// offsets come out in ascending order even if the user selected backwards.
void MemoAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = memo()->textCursor();
    if (selectionIndex != 0 || !cursor.hasSelection())
        return;
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

int MemoAccessible::selectionCount() const
{
    return memo()->textCursor().hasSelection() ? 1 : 0;
}

// The memo holds a single selection, so adding one replaces what was selected.
void MemoAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void MemoAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    // textCursor() returns a copy, so the change shows only once it is set back. Clearing keeps
    // the position, and the caret stays where it was.
    QTextCursor cursor = memo()->textCursor();
    cursor.clearSelection();
    memo()->setTextCursor(cursor);
}

void MemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    memo()->setTextCursor(cursorOver(startOffset, endOffset));
}

// This is the moving end of a selection: after setSelection(0, 5, 2) it is 2, while selection()
// reports 2 to 5.
int MemoAccessible::cursorPosition() const
{
    return memo()->textCursor().position();
}

// An empty range at the position also drops any selection.
void MemoAccessible::setCursorPosition(int position)
{
    memo()->setTextCursor(cursorOver(position, position));
}

QString MemoAccessible::text(int startOffset, int endOffset) const
{
    // The document separates lines with U+2029; the text a reader gets, like the file, with \n.
    return cursorOver(startOffset, endOffset)
        .selectedText()
        .replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// An empty memo gives 0, which keeps the clamping range in cursorOver valid.
int MemoAccessible::characterCount() const
{
    // characterCount() counts the document's closing separator too.
    return memo()->document()->characterCount() - 1;
}

QRect MemoAccessible::characterRect(int offset) const
{
    if (offset < 0 || offset >= characterCount())
        return {};
    QTextCursor cursor = cursorOver(offset, offset);
    // Taken before the cursor is extended, since cursorRect follows the position and would then
    // give the far side of the character.
    const QRect at = memo()->cursorRect(cursor);
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const int width = memo()->fontMetrics().horizontalAdvance(cursor.selectedText());
    const QPoint topLeft = memo()->viewport()->mapToGlobal(at.topLeft());
    // At least one pixel wide, so that a character without an advance of its own still has a
    // rectangle.
    return {topLeft, QSize(std::max(width, 1), at.height())};
}

int MemoAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = memo()->viewport()->mapFromGlobal(point);
    // cursorForPosition would answer with the nearest character even for a point outside, so such
    // points are turned away first.
    if (!memo()->viewport()->rect().contains(local))
        return -1;
    return memo()->cursorForPosition(local).position();
}

void MemoAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    const QTextCursor start = cursorOver(startIndex, startIndex);
    const QTextCursor end = cursorOver(endIndex, endIndex);
    const QRect shown = memo()->viewport()->rect();
    // Both ends already in view means no scrolling, which spares the user a needless jump.
    if (shown.contains(memo()->cursorRect(start)) && shown.contains(memo()->cursorRect(end)))
        return;
    // The plain text edit's vertical scroll bar counts lines: put the first line of the
    // substring at the top. Moving the text cursor instead would lose the user's selection.
    const QTextBlock block = start.block();
    int line = block.firstLineNumber();
    if (const QTextLayout *layout = block.layout()) {
        const QTextLine inBlock = layout->lineForTextPosition(start.positionInBlock());
        if (inBlock.isValid())
            line += inBlock.lineNumber();
    }
    memo()->verticalScrollBar()->setValue(line);
}

QString MemoAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // Plain text in the memo's one font and colours: a single run over the whole text, named
    // as screen readers read it (CSS-like pairs).
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    const QFont font = memo()->document()->defaultFont();
    const auto rgb = [](const QColor &color) {
        return QStringLiteral("rgb(%1,%2,%3)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue());
    };
    // pointSizeF() is -1 for a font sized in pixels, hence the second form.
    const QString size = font.pointSizeF() > 0 ? QString::number(font.pointSizeF()) + "pt"_L1
                                               : QString::number(font.pixelSize()) + "px"_L1;
    const QPalette palette = memo()->palette();
    // All strings go into one arg() call, which substitutes in a single pass: a percent sign and
    // digit in a font family name is not taken for a placeholder.
    return QStringLiteral("font-family:\"%1\";font-size:%2;font-style:%3;font-weight:%4;"
                          "color:%5;background-color:%6;")
        .arg(font.family(), size,
            font.style() == QFont::StyleNormal       ? "normal"_L1
                : font.style() == QFont::StyleItalic ? "italic"_L1
                                                     : "oblique"_L1,
            font.bold() ? "bold"_L1 : "normal"_L1, rgb(palette.color(QPalette::Text)),
            rgb(palette.color(QPalette::Base)));
}

void MemoAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void MemoAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

// An empty range inserts, an empty text deletes. The admits check needs the clamped cursor, since
// it judges the text together with the range it replaces; on refusal nothing changes and the
// caller gets no signal.
void MemoAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    QTextCursor cursor = cursorOver(startOffset, endOffset);
    if (!memo()->isReadOnly() && memo()->admits(cursor, text))
        cursor.insertText(text);
}
