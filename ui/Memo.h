// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QPlainTextEdit>

// A plain text edit that lays its text out in its own font only once there is something to lay
// out: text, the focus (and with it the cursor), a drag, or a screen reader, which asks where the
// cursor and the characters are. Until then the document keeps the font the memo was created
// with, which the window has already loaded; an empty memo without a cursor looks the same in
// any font. font() is the memo's own font throughout. What is pasted or dropped goes in as plain
// text, and only where there is text to take.
class Memo : public QPlainTextEdit, private QAccessible::ActivationObserver {
    Q_OBJECT

public:
    explicit Memo(QWidget *parent = nullptr);
    ~Memo() override;

protected:
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void accessibilityActiveChanged(bool active) override;
    void layOutInFont();

    bool laidOutInFont_ = false;
};
