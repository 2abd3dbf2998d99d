// SPDX-License-Identifier: GPL-3.0-or-later
#include "Memo.h"

#include <QApplication>
#include <QMimeData>
#include <QTextDocument>

namespace {

// The most characters the memo holds after a paste or a drop: hundreds of practice texts, and
// far below what would take all the memory, as the document lays out text at some 90 bytes a
// character.
constexpr qsizetype MostCharacters = 1 << 20;

} // namespace

Memo::Memo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    QAccessible::installActivationObserver(this);
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int charsAdded) {
        if (charsAdded > 0)
            layOutInFont();
    });
    if (QAccessible::isActive())
        layOutInFont();
}

Memo::~Memo()
{
    QAccessible::removeActivationObserver(this);
}

void Memo::layOutInFont()
{
    if (laidOutInFont_)
        return;
    laidOutInFont_ = true;
    document()->setDefaultFont(font());
}

void Memo::changeEvent(QEvent *event)
{
    // QPlainTextEdit hands a new font to the document at once, which lays out its text anew.
    const bool fontChange
        = event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange;
    if (fontChange && !laidOutInFont_) {
        QAbstractScrollArea::changeEvent(event);
        return;
    }
    QPlainTextEdit::changeEvent(event);
}

void Memo::focusInEvent(QFocusEvent *event)
{
    layOutInFont();
    QPlainTextEdit::focusInEvent(event);
}

void Memo::dragEnterEvent(QDragEnterEvent *event)
{
    layOutInFont();
    QPlainTextEdit::dragEnterEvent(event);
}

void Memo::accessibilityActiveChanged(bool active)
{
    if (active)
        layOutInFont();
}

bool Memo::canInsertFromMimeData(const QMimeData *source) const
{
    return source && source->hasText();
}

void Memo::insertFromMimeData(const QMimeData *source)
{
    // Qt 6.4's text control reads the first format offered without asking whether there is
    // one: a clipboard that has no owner, or offers nothing, would end the program. It also
    // takes Markdown offered first as formatting, which a plain memo must not.
    if (!canInsertFromMimeData(source))
        return;
    const QString text = source->text();
    if (text.isEmpty())
        return;
    const QTextCursor cursor = textCursor();
    const qsizetype kept
        = document()->characterCount() - (cursor.selectionEnd() - cursor.selectionStart());
    if (text.size() > MostCharacters - kept) {
        QApplication::beep();
        return;
    }
    insertPlainText(text);
    ensureCursorVisible();
}
