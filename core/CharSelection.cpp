// SPDX-License-Identifier: GPL-3.0-or-later
#include "CharSelection.h"

#include <cstddef>

namespace tesilka {

// Sets selection flags in bulk: the whole row, one class found through IsMember, or a leading run.
void CharSelection::ClearAll()
{
    selected.fill(false);
}

void CharSelection::SelectAll()
{
    selected.fill(true);
}

void CharSelection::ToggleCharClass(CharClass charClass)
{
    bool newState = false;
    bool memberMet = false;
    for (std::size_t i = 0; i < CharCount; ++i) {
        if (!IsMember(charClass, CharTable[i]))
            continue;
        if (!memberMet) {
            // For Digits this is '0', at position 16.
            newState = !selected[i];
            memberMet = true;
        }
        selected[i] = newState;
    }
}

void CharSelection::SelectFirst(int k)
{
    // The cast keeps the comparison signed; as unsigned, k = -1 would select everything.
    for (std::size_t i = 0; i < CharCount; ++i)
        selected[i] = static_cast<int>(i) <= k;
}

} // namespace tesilka
