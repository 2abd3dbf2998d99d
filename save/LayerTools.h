// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace tesilka {

// Letters for a temporary's name that no one guesses: lower case and digits alone, since some
// file systems tell no case apart.
inline std::string RandomLetters(std::size_t count)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string letters(count, ' ');
    for (char &letter : letters)
        letter = Letters[pick(random)];
    return letters;
}

// A system's sentence for an error without the spaces, line breaks and period it may end with.
template<typename Text> Text Trimmed(Text text)
{
    while (!text.empty()
        && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace tesilka
