/*
 * Runs a text-to-number parser over a table: plain signed decimal text that fits 32 bits must give
 * its value, and malformed or too large text must give an empty optional.
 */
#include "SpinText.h"

#include <gtest/gtest.h>

#include <optional>

using tesilka::ParseSpinText;

TEST(ParseSpinText, NumbersAndNonNumbers)
{
    struct Case {
        const char *text;
        std::optional<std::int32_t> value;
    };
    for (const Case &c : {
             // 2147483647 and -2147483648 are still accepted; one further either way gives
             // nullopt, not a clamped value. The minimum is a subtraction because 2147483648 does
             // not fit an int.
             Case {"150", 150}, Case {"+7", 7}, Case {"-12", -12}, Case {"0", 0}, Case {"-0", 0},
             Case {"0000000000000000000042", 42}, Case {"2147483647", 2147483647},
             Case {"-2147483648", -2147483647 - 1}, Case {"2147483648", std::nullopt},
             Case {"-2147483649", std::nullopt}, Case {"99999999999999999999999", std::nullopt},
             Case {"", std::nullopt}, Case {"+", std::nullopt}, Case {"-", std::nullopt},
             Case {"1.5", std::nullopt}, Case {"1,5", std::nullopt}, Case {" 12", std::nullopt},
             Case {"12 ", std::nullopt}, Case {"+-1", std::nullopt}, Case {"1-", std::nullopt},
             Case {"0x10", std::nullopt},
             Case {"\xd9\xa3", std::nullopt}, // an Arabic-Indic digit is not a digit here
         }) {
        EXPECT_EQ(ParseSpinText(c.text), c.value) << '"' << c.text << '"';
    }
}
