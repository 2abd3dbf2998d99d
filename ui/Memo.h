// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPlainTextEdit>

// A plain text edit into which what is pasted or dropped goes as plain text, only where there
// is text to take and only as much as it can lay out at once.
class Memo : public QPlainTextEdit {
    Q_OBJECT

public:
    // The most characters the memo holds after a paste or a drop. A line without spaces is laid
    // out in time that grows with the square of its length: at this length a paste of one such
    // line and a key pressed after it take some 60 and 30 ms, where 1 Mi characters took half a
    // minute. Practice texts are at most 1,200 characters.
    static constexpr qsizetype MostCharacters = 32768;

    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};
