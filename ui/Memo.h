// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPlainTextEdit>

// A plain text edit into which what is pasted or dropped goes as plain text, only where there
// is text to take and only as much as it can lay out at once.
class Memo : public QPlainTextEdit {
    Q_OBJECT

public:
    // The most characters the memo holds after a paste or a drop. A line without spaces is laid
    // out in time that grows with the square of its length: on a loaded eight-core machine a
    // paste of one such line of this length took 41 to 129 ms and a key pressed after it 22 to
    // 55 ms, where 32 Ki characters took up to 276 and 153 ms and 1 Mi half a minute. Text with
    // spaces costs a quarter of that. Practice texts are at most 1,200 characters.
    static constexpr qsizetype MostCharacters = 16384;

    explicit Memo(QWidget *parent = nullptr);

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};
