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
