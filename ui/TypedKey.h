// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeyEvent>

// A key whose text a line edit would insert, as opposed to an editing key or a shortcut. This is
// the test Qt's line edit applies before inserting a key's text: only Ctrl and Ctrl+Shift make a
// shortcut of a character; with Alt, AltGr (Ctrl+Alt), Meta or the keypad it is still typed.
inline bool IsTypedKey(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Joiners and direction marks, which some layouts type with Ctrl+Shift.
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse
        || (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}
