// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tesilka {

enum class CharClass { Letters, Digits, Signs };

// Membership is a property of the character, not of its place in the table.
bool IsMember(CharClass charClass, char c);

} // namespace tesilka
