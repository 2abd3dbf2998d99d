// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPlainTextEdit>

class QTextCursor;

// A plain text edit that takes only as much text as it can lay out at once, however the text
// comes in, and takes what is pasted or dropped as plain text, only where there is text to take.
class Memo : public QPlainTextEdit {
    Q_OBJECT

public:
    // The most characters (code points) the memo holds. A line without spaces is laid out in
    // time that grows with the square of its length; docs/performance.md has what this much
    // costs. Practice texts are at most 1,200 characters.
    static constexpr qsizetype MostCharacters = 16384;

    explicit Memo(QWidget *parent = nullptr);

    // Whether text may take the place of what the cursor selects. Text that would take the
    // memo past its limit is refused whole, and the user told so. Every way in asks this, so
    // every state the undo history holds was within the limit: undo and redo stay within it.
    bool admits(const QTextCursor &over, QStringView text);

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Set when admits() refuses: how dropEvent() learns that Qt's own drop took nothing.
    bool refused_ = false;
};
