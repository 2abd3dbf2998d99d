// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CharSelection.h"

#include <string>

// A selection written as the characters whose flags are set; order does not matter.
inline tesilka::CharSelection MakeSelection(
    const std::string &selected, const std::string &prioritized = {})
{
    tesilka::CharSelection s;
    for (std::size_t i = 0; i < tesilka::CharCount; ++i) {
        s.selected[i] = selected.find(tesilka::CharTable[i]) != std::string::npos;
        s.prioritized[i] = prioritized.find(tesilka::CharTable[i]) != std::string::npos;
    }
    return s;
}
