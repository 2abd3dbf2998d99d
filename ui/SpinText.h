#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tesilka {

// A spin field's text as a signed 32-bit whole number with an optional leading sign; nothing
// else counts as a number (no spaces, no decimal separator, nothing out of range).
std::optional<std::int32_t> ParseSpinText(std::string_view text);

} // namespace tesilka
