// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CharClass.h"
#include "CharTable.h"

#include <array>

namespace tesilka {

// Which characters may occur (selected) and which of them come up more often (prioritized),
// by position in CharTable. The operations touch the selected row only.
struct CharSelection {
    std::array<bool, CharCount> selected {};
    std::array<bool, CharCount> prioritized {};

    void ClearAll();
    void SelectAll();
    // The class's first member by position decides: all members take its opposite state.
    void ToggleCharClass(CharClass charClass);
    // Selects positions 0..k and clears the rest; k = -1 (no list item) clears everything.
    void SelectFirst(int k);

    bool operator==(const CharSelection &) const = default;
};

} // namespace tesilka
