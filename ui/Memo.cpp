// SPDX-License-Identifier: GPL-3.0-or-later
#include "Memo.h"

#include "TypedKey.h"

#include <QApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Asked once: a clipboard whose owner never answers costs one wait for each question, and
// hasText() asks twice (text, then links).
bool OffersText(const QMimeData *source)
{
    if (!source)
        return false;
    const QStringList formats = source->formats();
    return formats.contains(QStringLiteral("text/plain"))
        || formats.contains(QStringLiteral("text/uri-list"));
}

// The characters text makes in the document: a surrogate pair is one, and so is a CR LF, which
// goes in as one line break.
qsizetype Characters(QStringView text)
{
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if ((text[i - 1].isHighSurrogate() && text[i].isLowSurrogate())
            || (text[i - 1] == u'\r' && text[i] == u'\n')) {
            --count;
            ++i;
        }
    }
    return count;
}

// What a key types: a line edit's typed keys, a line break, and a tab where it does not move
// the focus. Empty for a key that types nothing.
QString Typed(const QKeyEvent &event, bool tabTypes)
{
    if (event.matches(QKeySequence::InsertParagraphSeparator)
        || event.matches(QKeySequence::InsertLineSeparator))
        return QString(QChar::ParagraphSeparator);
    if (IsTypedKey(&event) || (tabTypes && event.text() == u'\t'))
        return event.text();
    return {};
}

} // namespace

Memo::Memo(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

bool Memo::admits(const QTextCursor &over, QStringView text)
{
    const qsizetype kept = Characters(document()->toRawText()) - Characters(over.selectedText());
    const qsizetype adding = Characters(text);
    if (adding <= MostCharacters - kept)
        return true;
    refused_ = true;
    QApplication::beep();
    const QLocale czech(QLocale::Czech);
    const QString message
        = QStringLiteral("Text se nevložil, je příliš dlouhý: pole pojme nejvýše %1 znaků, "
                         "vkládaný text jich má %2.")
              .arg(czech.toString(MostCharacters), czech.toString(adding));
    // One box however many keys are pressed before it is up.
    auto *box
        = findChild<QMessageBox *>(QStringLiteral("pasteTooLong"), Qt::FindDirectChildrenOnly);
    if (!box || !box->isVisible()) {
        box = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Tesilka"), message, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("pasteTooLong"));
        box->setAttribute(Qt::WA_DeleteOnClose);
    }
    box->setText(message);
    box->open(); // not exec(): a drop must not be held up by it
    return false;
}

bool Memo::canInsertFromMimeData(const QMimeData *source) const
{
    return OffersText(source);
}

void Memo::insertFromMimeData(const QMimeData *source)
{
    // Qt 6.4's text control reads the first format offered without asking whether there is
    // one: a clipboard that has no owner, or offers nothing, would end the program. It also
    // takes Markdown offered first as formatting, which a plain memo must not.
    if (!OffersText(source))
        return;
    const QString text = source->text();
    if (text.isEmpty() || !admits(textCursor(), text))
        return;
    insertPlainText(text);
    ensureCursorVisible();
}

void Memo::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly()) {
        const QString typed = Typed(*event, !tabChangesFocus());
        if (!typed.isEmpty() && !admits(textCursor(), typed))
            return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void Memo::inputMethodEvent(QInputMethodEvent *event)
{
    // What the commit replaces around the cursor is not counted off: at the limit, such a
    // commit may be refused where it would just have fitted, never taken where it would not.
    if (!isReadOnly() && !event->commitString().isEmpty()
        && !admits(textCursor(), event->commitString())) {
        // What is being composed stays as the input method shows it.
        QInputMethodEvent composing(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&composing);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void Memo::dropEvent(QDropEvent *event)
{
    // A move inside the memo takes the dragged text out before it puts it in again: asked
    // first, so that a move refused takes nothing out. Qt's text control starts its drags
    // from the viewport.
    const bool inside = event->source() == this || event->source() == viewport();
    const bool move = inside && event->dropAction() == Qt::MoveAction;
    refused_ = move && !isReadOnly() && OffersText(event->mimeData())
        && !admits(textCursor(), event->mimeData()->text());
    if (!refused_)
        QPlainTextEdit::dropEvent(event);
    if (refused_) {
        // Not taken, so not moved: the text stays where it was dragged from, in any program.
        QDragLeaveEvent leave;
        QPlainTextEdit::dragLeaveEvent(&leave);
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
    refused_ = false;
}
