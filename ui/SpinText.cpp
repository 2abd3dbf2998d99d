/*
 * Reads an optional sign, gathers the digits in 64 bits and checks the range only once the sign is
 * applied, so that -2147483648 is accepted though 2147483648 is not.
 */
#include "SpinText.h"

#include <limits>

namespace tesilka {

std::optional<std::int32_t> ParseSpinText(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    // Empty text or a lone sign has no digits.
    if (i == text.size())
        return std::nullopt;

    // One past the largest magnitude, so leading zeros never overflow the accumulator.
    constexpr std::int64_t limit = std::int64_t {std::numeric_limits<std::int32_t>::max()} + 2;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Held at 2147483649, a longer run of digits stays out of range under either sign.
        magnitude = std::min(magnitude * 10 + (c - '0'), limit);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min()
        || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace tesilka
