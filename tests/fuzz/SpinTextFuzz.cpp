// Every text must read without a crash or undefined behaviour, and as a plain reference reads it.
#include "SpinText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::optional<std::int32_t> Reference(std::string text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    // A sign on its own is empty by now and is rejected here, as is a second sign.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Leading zeros must not count towards the length check below. The minimum keeps one digit:
    // "000" becomes "0".
    text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
    if (text.size() > 10)
        return std::nullopt;
    const long long magnitude = std::stoll(text);
    const long long value = negative ? -magnitude : magnitude;
    // Compared in the wider type after the sign is applied, so -2147483648 passes and 2147483648
    // does not.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (tesilka::ParseSpinText(text) != Reference(text))
        std::abort();
    return 0;
}
