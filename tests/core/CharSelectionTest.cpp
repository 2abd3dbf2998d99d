// SPDX-License-Identifier: GPL-3.0-or-later
#include "CharSelection.h"

#include "Selections.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tesilka;

namespace {

// Read back in table order.
std::string Selected(const CharSelection &s)
{
    std::string out;
    for (std::size_t i = 0; i < CharCount; ++i)
        if (s.selected[i])
            out += CharTable[i];
    return out;
}

// The letters in table order, with the digits and signs between them left out.
const std::string AllLetters = "KMRSUAPTLOWINJEFYVGQZHBCDX";
const std::string AllChars(CharTable.begin(), CharTable.end());

} // namespace

TEST(CharTable, HoldsEachLetterDigitAndSignOnceInLearningOrder)
{
    EXPECT_EQ(AllChars, "KMRSUAPTLOWINJEF0YVG5/Q9ZH38B?427C1D6X=+");
    int letters = 0, digits = 0, signs = 0;
    for (char c : CharTable) {
        // The first and last occurrence coincide only if the character appears once.
        EXPECT_EQ(AllChars.find(c), AllChars.rfind(c)) << c;
        letters += IsMember(CharClass::Letters, c);
        digits += IsMember(CharClass::Digits, c);
        signs += IsMember(CharClass::Signs, c);
    }
    EXPECT_EQ(letters, 26);
    EXPECT_EQ(digits, 10);
    EXPECT_EQ(signs, 4);
    // The length is given so that the final zero byte is part of the string; without it the
    // constructor would stop there. Lower-case letters belong to no class either.
    for (char c : std::string("az !.,-\0", 8))
        EXPECT_FALSE(IsMember(CharClass::Letters, c) || IsMember(CharClass::Digits, c)
            || IsMember(CharClass::Signs, c))
            << int(c);
}

// One toggle: the characters selected before and after it. Both pass through MakeSelection, so
// they may be written in any order.
struct ToggleCase {
    const char *name;
    std::string before;
    CharClass charClass;
    std::string after;
};

void PrintTo(const ToggleCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<ToggleCase> &p)
{
    return p.param.name;
}

class ToggleCharClassTest : public ::testing::TestWithParam<ToggleCase> { };

TEST_P(ToggleCharClassTest, FirstMemberByPositionDecidesForTheWholeClass)
{
    const ToggleCase &c = GetParam();
    // The priority row holds members of all three classes, so a toggle that touched it would show
    // whichever class is under test.
    CharSelection s = MakeSelection(c.before, "KM05/+");
    s.ToggleCharClass(c.charClass);
    // Expected text takes the same route through Selected, which puts it in table order:
    // "K0123456789" is compared as "K0594..." would never be typed by hand.
    EXPECT_EQ(Selected(s), Selected(MakeSelection(c.after)));
    EXPECT_EQ(s.prioritized, MakeSelection({}, "KM05/+").prioritized);
}

// The class member that stands first in the table decides: K for letters, 0 for digits, "/" for
// signs. If it is set, the whole class is cleared; if not, the whole class is set. With "MXZ05" K
// is clear, so all letters become selected although M, X and Z already were, and 0 and 5 stay.
INSTANTIATE_TEST_SUITE_P(Cases, ToggleCharClassTest,
    ::testing::Values(ToggleCase {"LettersFromStart", "", CharClass::Letters, AllLetters},
        ToggleCase {"LettersTwice", AllLetters, CharClass::Letters, ""},
        ToggleCase {"LettersKSelectedClearsAll", "K", CharClass::Letters, ""},
        ToggleCase {
            "LettersKClearOthersSetSelectsAll", "MXZ05", CharClass::Letters, AllLetters + "05"},
        ToggleCase {"LettersKeepDigitsAndSigns", "K0/+", CharClass::Letters, "0/+"},
        ToggleCase {"DigitsZeroDecides", "K09", CharClass::Digits, "K"},
        ToggleCase {"DigitsZeroClear", "K9", CharClass::Digits, "K0123456789"},
        ToggleCase {"DigitsAfterSelectAll", AllChars, CharClass::Digits, AllLetters + "/?=+"},
        ToggleCase {"SignsFromStart", "", CharClass::Signs, "/?=+"},
        ToggleCase {"SignsSlashSelectedClearsAll", "/KM", CharClass::Signs, "KM"},
        ToggleCase {"SignsSlashClearOthersSet", "?=5", CharClass::Signs, "/?=+5"}),
    CaseName);

TEST(CharSelection, SignsTouchExactlyTheirFourPositions)
{
    // Starting from all clear shows that no other flag gets set; starting from all set shows that
    // none gets cleared.
    for (bool start : {false, true}) {
        CharSelection s;
        s.selected.fill(start);
        s.selected[21] = false; // "/" clear: the signs become selected
        const CharSelection before = s;
        s.ToggleCharClass(CharClass::Signs);
        for (std::size_t i = 0; i < CharCount; ++i) {
            // The table positions of "/", "?", "=" and "+".
            const bool sign = i == 21 || i == 29 || i == 38 || i == 39;
            EXPECT_EQ(s.selected[i], sign ? true : before.selected[i]) << i;
        }
    }
}

TEST(CharSelection, SelectFirstRewritesTheWholeRow)
{
    struct Case {
        std::string before;
        int k;
        std::string after;
    };
    // The argument is the index of the last character to select, so 15 gives sixteen characters, K
    // to F, and -1 gives none. What was selected before does not survive: "X+" with 0 leaves just
    // "K".
    for (const Case &c :
        {Case {"", 0, "K"}, Case {"", 15, "KMRSUAPTLOWINJEF"}, Case {"", 39, AllChars},
            Case {"KMR", -1, ""}, Case {AllChars, 2, "KMR"}, Case {"X+", 0, "K"}}) {
        CharSelection s = MakeSelection(c.before, "X+");
        s.SelectFirst(c.k);
        EXPECT_EQ(Selected(s), Selected(MakeSelection(c.after))) << "k=" << c.k;
        EXPECT_EQ(s.prioritized, MakeSelection({}, "X+").prioritized);
    }
}

TEST(CharSelection, ClearAllAndSelectAllLeaveThePriorityRow)
{
    const std::function<void(CharSelection &)> ops[] = {
        [](CharSelection &s) { s.ClearAll(); },
        [](CharSelection &s) { s.SelectAll(); },
    };
    // Parallel to ops: entry 0 belongs to ClearAll, entry 1 to SelectAll.
    const std::string expected[] = {"", AllChars};
    for (int op = 0; op < 2; ++op) {
        CharSelection s = MakeSelection("KMR0", "MQ+");
        ops[op](s);
        EXPECT_EQ(Selected(s), expected[op]);
        EXPECT_EQ(s.prioritized, MakeSelection({}, "MQ+").prioritized);
    }
}
