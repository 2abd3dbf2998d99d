// SPDX-License-Identifier: GPL-3.0-or-later
#include "Memo.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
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

} // namespace

Memo::Memo(QWidget *parent)
    : QPlainTextEdit(parent)
{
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
    if (text.isEmpty())
        return;
    const QTextCursor cursor = textCursor();
    // characterCount() counts the document's closing separator too.
    const qsizetype kept
        = document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    if (text.size() > MostCharacters - kept) {
        QApplication::beep();
        const QLocale czech(QLocale::Czech);
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tesilka"),
            QStringLiteral("Text se nevložil, je příliš dlouhý: pole pojme nejvýše %1 znaků, "
                           "vkládaný text jich má %2.")
                .arg(czech.toString(MostCharacters), czech.toString(text.size())),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("pasteTooLong"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open(); // not exec(): a drop must not be held up by it
        return;
    }
    insertPlainText(text);
    ensureCursorVisible();
}
