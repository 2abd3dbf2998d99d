// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextGenerator.h"

#include "Selections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <thread>

using namespace tesilka;

namespace {

// Each character gets one entry for being selected and ten for its priority, so the pool holds 40
// runs of 11.
std::string FullPool()
{
    CharSelection all;
    all.selected.fill(true);
    all.prioritized.fill(true);
    return BuildPool(all, 10);
}

// Pearson's statistic of observed character counts against the pool's exact proportions.
double ChiSquare(const std::string &pool, const std::string &text)
{
    std::map<char, double> expectedShare, observed;
    // Repeats in the pool add up: for "KKM" K gets a share of 2/3 and M of 1/3.
    for (char c : pool)
        expectedShare[c] += 1.0 / static_cast<double>(pool.size());
    double drawn = 0;
    for (char c : text) {
        // Spaces only separate the groups and are not draws, so they must not count towards the
        // total.
        if (c == ' ')
            continue;
        observed[c] += 1;
        drawn += 1;
    }
    double chi = 0;
    // Runs over the pool's characters, so one that was never drawn still adds its full expected
    // count. A character from outside the pool adds no term of its own, which is why the caller
    // checks for those separately. A text without draws would divide zero by zero.
    for (const auto &[c, share] : expectedShare) {
        const double e = share * drawn;
        chi += (observed[c] - e) * (observed[c] - e) / e;
    }
    return chi;
}

} // namespace

TEST(BuildPool, FollowsTablePositionAndWeight)
{
    struct Case {
        std::string selected, prioritized;
        std::int32_t weight;
        std::string pool;
    };
    // A selected character appears once, plus weight more times if it is prioritized: with weight
    // 3, K appears 1 + 3 = 4 times. A zero or negative weight adds nothing and does not remove the
    // first entry.
    for (const Case &c : {
             Case {"KM", "K", 1, "KKM"},
             Case {"KM", "K", 3, "KKKKM"},
             Case {"MK", "M", 2, "KMMM"}, // table order, not the order ticked
             Case {"M", "K", 5, "M"}, // prioritized but not selected adds nothing
             Case {"KM", "K", 0, "KM"},
             Case {"KM", "KM", -7, "KM"},
             Case {"", "KMR", 10, ""},
             Case {"+K", "+", 1, "K++"},
         }) {
        EXPECT_EQ(BuildPool(MakeSelection(c.selected, c.prioritized), c.weight), c.pool)
            << c.selected << "/" << c.prioritized << " w=" << c.weight;
    }

    const std::string full = FullPool();
    // Fatal, because substr below throws if its start lies past the end.
    ASSERT_EQ(full.size(), 440u);
    for (std::size_t i = 0; i < CharCount; ++i)
        EXPECT_EQ(full.substr(i * 11, 11), std::string(11, CharTable[i]));
}

TEST(GenerateText, GroupsOfFiveForEveryCountUpToAThousand)
{
    const std::string pool = "KKMR";
    std::mt19937 engine(12345);
    for (std::int32_t n = 0; n <= 1000; ++n) {
        const std::string text = GenerateText(pool, n, engine);
        // A space follows each complete group, including the last: 10 characters give 12 bytes,
        // while 7 give 8.
        ASSERT_EQ(text.size(), std::size_t(n + n / 5)) << "n=" << n;
        for (std::size_t j = 0; j < text.size(); ++j) {
            // Five characters and their space make a period of six, so the spaces fall at 5, 11,
            // 17 and so on.
            if (j % 6 == 5)
                ASSERT_EQ(text[j], ' ') << "n=" << n << " at " << j;
            else
                ASSERT_NE(pool.find(text[j]), std::string::npos) << "n=" << n << " at " << j;
        }
    }
}

TEST(GenerateText, ExactTextsForSmallCountsAndOneCharacter)
{
    struct Case {
        std::int32_t n;
        const char *text;
    };
    // With a single character in the pool the random numbers cannot affect the text, so it can be
    // compared exactly.
    std::mt19937 engine(1);
    for (const Case &c : {Case {-5, ""}, Case {0, ""}, Case {1, "Q"}, Case {5, "QQQQQ "},
             Case {7, "QQQQQ QQ"}, Case {10, "QQQQQ QQQQQ "}}) {
        EXPECT_EQ(GenerateText("Q", c.n, engine), c.text) << "n=" << c.n;
    }
}

TEST(GenerateText, EmptyPoolGivesEmptyTextRatherThanReadingOutOfRange)
{
    std::mt19937 engine(7);
    EXPECT_EQ(GenerateText("", 150, engine), "");
    EXPECT_EQ(GenerateText("", 150), "");
}

TEST(GenerateText, SameSeedSameText)
{
    // Two engines are needed, since the first call advances the one it uses.
    std::mt19937 a(99), b(99);
    const std::string pool = FullPool();
    EXPECT_EQ(GenerateText(pool, 1000, a), GenerateText(pool, 1000, b));
}

TEST(GenerateText, DrawsFollowThePoolProportions)
{
    // 10.83 and 72.05 are the 0.1 % points of chi-square with 1 and 39 degrees of freedom.
    // A generator that skips the last index, reads past the end or favours low indexes fails
    // these by a wide margin; a correct one passes for these fixed seeds.
    struct Case {
        std::string pool;
        double limit;
    };
    // "KKM" has two distinct characters and so one degree of freedom; the full pool has 40 and so
    // 39. With 60000 draws the full pool expects 1500 of each character.
    for (const Case &c : {Case {"KKM", 10.83}, Case {FullPool(), 72.05}}) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            std::mt19937 engine(seed);
            const std::string text = GenerateText(c.pool, 60000, engine);
            EXPECT_LT(ChiSquare(c.pool, text), c.limit) << c.pool.size() << " seed " << seed;
            for (char ch : text)
                ASSERT_TRUE(ch == ' ' || c.pool.find(ch) != std::string::npos) << int(ch);
        }
    }

    std::mt19937 engine(5);
    const std::string text = GenerateText("KKM", 30000, engine);
    const auto k = std::count(text.begin(), text.end(), 'K');
    const auto m = std::count(text.begin(), text.end(), 'M');
    // K fills two of the three pool entries, so it should appear about twice as often as M.
    EXPECT_NEAR(double(k) / double(m), 2.0, 0.1);
}

TEST(GenerateText, ClockReseedsEveryCall)
{
    const std::string pool = FullPool();
    const std::uint32_t seed1 = ClockSeed();
    const std::string first = GenerateText(pool, 1000);
    // Lets the clock move on; two calls within one tick could get the same seed and so the same
    // text.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::uint32_t seed2 = ClockSeed();
    const std::string second = GenerateText(pool, 1000);
    EXPECT_NE(seed1, seed2);
    EXPECT_NE(first, second);
}
