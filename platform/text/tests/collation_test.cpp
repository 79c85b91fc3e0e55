#include "platform/text/collation.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <vector>

#include "platform/text/code_page.h"

namespace qvx {
namespace {

// The oracle: ICU's root collator used directly, nothing of the service.
int Oracle(std::u16string_view a, std::u16string_view b, bool ci) {
    UErrorCode st = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &st);
    ucol_setStrength(c, ci ? UCOL_SECONDARY : UCOL_TERTIARY);
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &st);
    UCollationResult r =
        ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                     reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
    ucol_close(c);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// Expected orders written out: case-sensitive (lower case first) and
// case-insensitive (case ignored, accents kept); spaces, then punctuation, then
// symbols, then digits, then letters, each character by character.
TEST(Collation, FixedCasesFollowTheRootOrder) {
    const struct {
        const char* a;
        const char* b;
        int caseSensitive, caseInsensitive;
    } cases[] = {
        {"abc", "ABC", -1, 0},
        {"ABC", "abc", 1, 0},
        {"abc", "abd", -1, -1},
        {"a-b", "ab", -1, -1},        // punctuation before letters
        {"ab", "a b", 1, 1},          // a space before letters
        {"a b", "a-b", -1, -1},       // a space before punctuation
        {"10", "9", -1, -1},          // digits one by one, not as numbers
        {"9", "a", -1, -1},           // digits before letters
        {"Zebra", "apple", 1, 1},     // letters before case
        {"\xE9t\xE9", "ete", 1, 1},   // accents count in both
        {"\xE9t\xE9", "etf", -1, -1}, // but only after the letters
        {"", "a", -1, -1},
        {"a", "", 1, 1},
        {"\x80", "E", -1, -1},        // the euro sign is a symbol
        {"O'Neil", "ONeil", -1, -1},
        {"\xDF", "ss", 1, 1},          // sharp s after its expansion
        {"\xDF", "st", -1, -1},
    };
    for (bool ci : {false, true})
        for (const auto& c : cases) {
            const int expected = ci ? c.caseInsensitive : c.caseSensitive;
            EXPECT_EQ(CollateAnsi(c.a, c.b, ci), expected) << c.a << " vs " << c.b << " ci=" << ci;
            EXPECT_EQ(CollateWide(AnsiToWide(c.a), AnsiToWide(c.b), ci), expected)
                << c.a << " vs " << c.b << " ci=" << ci;
        }
}

TEST(Collation, CountLimitsBothTextsAndReadsNoFurther) {
    EXPECT_EQ(CollateAnsi("abx", "aby", false, 2), 0);
    EXPECT_EQ(CollateAnsi("ab", "abc", false, 5), -1);
    EXPECT_EQ(CollateWide(u"abx", u"ABy", true, 2), 0);
    EXPECT_EQ(CollateAnsi("abx", "aby", false, 0), 0);
    // A view without a terminator is read to its end only.
    const char raw[3] = {'a', 'b', 'c'};
    EXPECT_EQ(CollateAnsi(std::string_view(raw, 2), "ab", false), 0);
}

// The ASCII fast path must give the collator's own answer.
TEST(Collation, FastPathEqualsIcuOverRandomStrings) {
    std::mt19937 rng(12345);
    const std::string alphabet =
        " !\"#$%&'()*+,-./"
        "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    const std::string narrow = "aAbB-' 0";
    // Characters outside the fast range: ignorable controls, accents, symbols.
    const std::string mixed = std::string("aAeE-' \x01\x7F\xE9\xC9\x80\x88\x98\xA0\xDF\xFF");
    auto make = [&](const std::string& from) {
        std::string s(rng() % 8, ' ');
        for (char& c : s) c = from[rng() % from.size()];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string& from = i % 3 == 0 ? alphabet : i % 3 == 1 ? narrow : mixed;
        std::string a = make(from), b = make(from);
        for (bool ci : {false, true}) {
            ASSERT_EQ(CollateAnsi(a, b, ci), CollateAnsiThroughIcu(a, b, ci))
                << "'" << a << "' vs '" << b << "' ci=" << ci;
            ASSERT_EQ(CollateAnsi(a, b, ci), Oracle(AnsiToWide(a), AnsiToWide(b), ci));
        }
    }
}

// Fixed-width fields: the text ends at the first zero byte or at the width,
// and whatever follows a zero is not part of it. Widths past 16 let long
// common parts (passed over eight bytes at a time) end at every offset. The
// same for a collator of one field comparing the other.
TEST(Collation, FieldComparisonEqualsCollateAnsiOfTheTexts) {
    std::mt19937 rng(4242);
    const std::string alphabet = "abcAB0 -'~";
    const std::string mixed = "aAbB -'\x01\x7F\xE9\xC9\x80\xDF\xFF";
    auto text = [](const std::vector<char>& field) {
        return std::string_view(field.data(), std::find(field.begin(), field.end(), '\0') - field.begin());
    };
    for (int i = 0; i < 40000; ++i) {
        const size_t width = 1 + rng() % 24;
        const std::string& from = i % 2 == 0 ? alphabet : mixed;
        std::vector<char> a(width), b(width);
        for (char& c : a) c = from[rng() % from.size()];
        // b mostly shares a prefix with a, so differences land at every position.
        const size_t shared = rng() % (width + 1);
        for (size_t k = 0; k < width; ++k) b[k] = k < shared ? a[k] : from[rng() % from.size()];
        for (std::vector<char>* f : {&a, &b})
            if (rng() % 3 != 0) (*f)[rng() % width] = '\0';  // a shorter text, garbage after it
        for (bool ci : {false, true}) {
            const int expected = CollateAnsi(text(a), text(b), ci);
            ASSERT_EQ(CollateAnsiFields(a.data(), b.data(), width, ci), expected)
                << "'" << text(a) << "' vs '" << text(b) << "' width=" << width << " ci=" << ci;
            // A collator of either field gives the same order.
            ASSERT_EQ(TAnsiFieldCollator(a.data(), width, ci).Compare(b.data()), expected)
                << "'" << text(a) << "' vs '" << text(b) << "' width=" << width << " ci=" << ci;
            ASSERT_EQ(TAnsiFieldCollator(b.data(), width, ci).Compare(a.data()), -expected)
                << "'" << text(b) << "' vs '" << text(a) << "' width=" << width << " ci=" << ci;
        }
    }
}

// A collator's key of table characters with one character outside the table
// (or its end) at every offset of every width, against fields that differ
// from it there, before it or after it: where the key stops being plain
// ASCII is where the collator's own answers must stop.
TEST(Collation, CollatorKeysEndingTheirAsciiPartAtEveryOffset) {
    auto text = [](const std::vector<char>& field) {
        return std::string_view(field.data(),
                                std::find(field.begin(), field.end(), '\0') - field.begin());
    };
    for (size_t width = 1; width <= 24; ++width) {
        for (size_t at = 0; at < width; ++at) {
            for (char outside : {'\0', '\x01', '\x7F', '\xE9', '\xC9'}) {
                std::vector<char> key(width, 'b');
                key[at] = outside;
                for (size_t changed = 0; changed < width; ++changed) {
                    for (char other : {'a', 'B', 'c', ' ', 'e', '\0'}) {
                        std::vector<char> field = key;
                        field[changed] = other;
                        for (bool ci : {false, true}) {
                            const int expected = CollateAnsi(text(key), text(field), ci);
                            ASSERT_EQ(
                                TAnsiFieldCollator(key.data(), width, ci).Compare(field.data()),
                                expected)
                                << "width=" << width << " at=" << at << " changed=" << changed
                                << " ci=" << ci;
                            ASSERT_EQ(
                                TAnsiFieldCollator(field.data(), width, ci).Compare(key.data()),
                                -expected)
                                << "width=" << width << " at=" << at << " changed=" << changed
                                << " ci=" << ci;
                        }
                    }
                }
            }
        }
    }
}

TEST(Collation, IsAStrictWeakOrderOverMixedText) {
    std::mt19937 rng(7);
    const std::string chars = "aAeE\xE9\xC9-' zZ\x80\xFF";
    std::vector<std::string> v(60);
    for (auto& s : v) {
        s.resize(rng() % 5);
        for (char& c : s) c = chars[rng() % chars.size()];
    }
    for (bool ci : {false, true})
        for (auto& a : v) {
            for (auto& b : v) {
                ASSERT_EQ(CollateAnsi(a, b, ci), -CollateAnsi(b, a, ci));
                for (auto& c : v) {
                    if (CollateAnsi(a, b, ci) < 0 && CollateAnsi(b, c, ci) < 0) {
                        ASSERT_LT(CollateAnsi(a, c, ci), 0);
                    }
                }
            }
        }
}

TEST(Collation, CasingKeepsLengthAndTheCodePage) {
    EXPECT_EQ(AnsiUpperCase("abc\xE9\xFF\xB5\xDF"), "ABC\xC9\x9F\xB5\xDF");
    EXPECT_EQ(AnsiLowerCase("ABC\xC9\x8A"), "abc\xE9\x9A");
    EXPECT_EQ(WideUpperCase(u"stra\u00DFe \u0125\U00010428"), u"STRA\u00DFE \u0124\U00010400");
    EXPECT_EQ(WideLowerCase(u"\u0130X"), u"ix");  // simple mapping: one unit each
    EXPECT_TRUE(AnsiCharsEqualIgnoreCase('a', 'A'));
    EXPECT_TRUE(AnsiCharsEqualIgnoreCase('\xE9', '\xC9'));
    EXPECT_FALSE(AnsiCharsEqualIgnoreCase('e', '\xE9'));
    EXPECT_TRUE(WideCharsEqualIgnoreCase(u'\u0125', u'\u0124'));
}

TEST(Collation, SameTextAgreesWithComparingUpperCaseForms) {
    // Every pair of bytes, alone and inside a longer name: AnsiSameText is
    // the upper-case forms compared, without building them.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const std::string a = "n" + std::string(1, static_cast<char>(x)) + "e";
            const std::string b = "N" + std::string(1, static_cast<char>(y)) + "E";
            ASSERT_EQ(AnsiUpperCase(a) == AnsiUpperCase(b), AnsiSameText(a, b)) << x << " " << y;
        }
    EXPECT_TRUE(AnsiSameText("", ""));
    EXPECT_FALSE(AnsiSameText("Name", "Names"));
    EXPECT_FALSE(AnsiSameText("Names", "Name"));
}

TEST(Collation, DoesNotDependOnTheProcessLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    int before = CollateAnsi("\xE9t\xE9", "ete", false);
    std::string upBefore = AnsiUpperCase("\xE9");
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
    EXPECT_EQ(CollateAnsi("\xE9t\xE9", "ete", false), before);
    EXPECT_EQ(AnsiUpperCase("\xE9"), upBefore);
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace qvx
