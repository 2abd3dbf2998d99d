// SPDX-License-Identifier: GPL-3.0-or-later
#include "CharClass.h"

namespace tesilka {

// Tests the character itself by ranges and listed signs, so lower-case letters belong to no class.
bool IsMember(CharClass charClass, char c)
{
    switch (charClass) {
    case CharClass::Letters:
        return c >= 'A' && c <= 'Z';
    case CharClass::Digits:
        return c >= '0' && c <= '9';
    case CharClass::Signs:
        return c == '+' || c == '/' || c == '=' || c == '?';
    }
    return false;
}

} // namespace tesilka
