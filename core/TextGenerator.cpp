// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextGenerator.h"

#include <chrono>
#include <cstddef>

namespace tesilka {

// Turns a selection into a pool in which repeated characters act as weights, then draws evenly
// from it to make grouped text. With weight 10 a prioritized character has 11 copies, so it comes
// up 11 times as often as a plain one. The overload without an engine seeds one from ClockSeed and
// hands over to the other.
std::string BuildPool(const CharSelection &selection, std::int32_t weight)
{
    std::string pool;
    pool.reserve(CharCount * (1 + (weight > 0 ? static_cast<std::size_t>(weight) : 0)));
    for (std::size_t i = 0; i < CharCount; ++i) {
        if (!selection.selected[i])
            continue;
        pool += CharTable[i];
        if (selection.prioritized[i] && weight > 0)
            pool.append(static_cast<std::size_t>(weight), CharTable[i]);
    }
    return pool;
}

std::string GenerateText(std::string_view pool, std::int32_t count, std::mt19937 &engine)
{
    // An empty pool must stop here, as pool.size() - 1 would wrap round below.
    if (pool.empty() || count <= 0)
        return {};

    const auto n = static_cast<std::size_t>(count);
    // A count of 12 gives 12 + 2 = 14 slots; a count of 5 gives 6, ending in a space.
    std::string text(n + n / GroupLength, ' ');
    std::uniform_int_distribution<std::size_t> draw(0, pool.size() - 1);
    // The spaces are already in place: every sixth slot is simply stepped over.
    char *out = text.data();
    int group = 1;
    for (std::size_t i = 0; i < n; ++i) {
        *out++ = pool[draw(engine)];
        if (group == GroupLength) {
            ++out;
            group = 1;
        } else {
            ++group;
        }
    }
    return text;
}

std::string GenerateText(std::string_view pool, std::int32_t count)
{
    std::mt19937 engine(ClockSeed());
    return GenerateText(pool, count, engine);
}

std::uint32_t ClockSeed()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks);
}

} // namespace tesilka
