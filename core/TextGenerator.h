// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CharSelection.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace tesilka {

inline constexpr int GroupLength = 5;

// Every selected character once, in table order; a selected and prioritized one `weight` more
// times. A weight of 0 or less adds no extra copies.
std::string BuildPool(const CharSelection &selection, std::int32_t weight);

// `count` characters drawn uniformly from `pool` with repetition, a space after every fifth.
// An empty pool or a count of 0 or less gives the empty text.
std::string GenerateText(std::string_view pool, std::int32_t count, std::mt19937 &engine);

// As above, on an engine freshly seeded from the clock, so that each press gives new text.
std::string GenerateText(std::string_view pool, std::int32_t count);

// The low 32 bits of the high-resolution clock: it advances far more often than once a millisecond.
std::uint32_t ClockSeed();

} // namespace tesilka
