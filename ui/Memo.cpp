// SPDX-License-Identifier: GPL-3.0-or-later
#include "Memo.h"

#include <QTextDocument>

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
