// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

namespace tesilka {

inline constexpr std::size_t CharCount = 40;

// The learning order: characters are taken up from the front, so it must never be sorted.
inline constexpr std::array<char, CharCount> CharTable = {
    'K', 'M', 'R', 'S', 'U', 'A', 'P', 'T', 'L', 'O', //
    'W', 'I', 'N', 'J', 'E', 'F', '0', 'Y', 'V', 'G', //
    '5', '/', 'Q', '9', 'Z', 'H', '3', '8', 'B', '?', //
    '4', '2', '7', 'C', '1', 'D', '6', 'X', '=', '+', //
};

} // namespace tesilka
