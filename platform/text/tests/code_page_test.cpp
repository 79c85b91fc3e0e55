#include "platform/text/code_page.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>

namespace qvx {
namespace {

TEST(CodePage, EveryAnsiByteRoundTripsThroughWideAndUtf8) {
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(CodePage, HighControlRangeUsesTheWindowsCharacters) {
    EXPECT_EQ(AnsiToWide("\x80\x8A\x9F\xE9"), u"\u20AC\u0160\u0178\u00E9");
    EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(AnsiCharToWide(0x81), 0x0081);  // undefined byte keeps its number
    EXPECT_EQ(WideToAnsi(u"\u0416\u20AC"), "?\x80");
    // A surrogate pair is one character and becomes one '?'.
    EXPECT_EQ(WideToAnsi(u"a\U0001F600b"), "a?b");
}

TEST(CodePage, Utf8DecodingReplacesIllFormedSequences) {
    EXPECT_EQ(Utf8ToWide("a\xC3\xA9z"), u"a\u00E9z");
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(Utf8ToWide("\xE2\x82"), u"\uFFFD");        // truncated
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80x"), u"\uFFFDx");  // encoded surrogate
    EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(CodePage, WellFormedUtf8TableOfCases) {
    struct Case {
        const char* bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"a\xC3\xA9z", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xEF\xBB\xBF" "bom", true},
        {"\xE9t\xE9", false},          // Windows-1252 text
        {"\xC0\xAF", false},           // overlong
        {"\xE0\x80\xAF", false},       // overlong, three bytes
        {"\xE2\x82", false},           // truncated at the end
        {"\xE2\x82x", false},          // truncated before ASCII
        {"\xED\xA0\x80", false},       // encoded surrogate
        {"\xF4\x90\x80\x80", false},   // above U+10FFFF
        {"\x80", false},               // lone continuation byte
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.wellFormed) << c.bytes;
}

// ICU's own decoder is the oracle: it reports an ill-formed sequence as an error.
bool IcuAcceptsUtf8(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    std::u16string out(s.size() + 1, u'\0');
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                  s.data(), static_cast<int32_t>(s.size()), &status);
    return U_SUCCESS(status);
}

TEST(CodePage, WellFormedUtf8AgreesWithIcuOverRandomBytes) {
    std::mt19937 rng(4711);
    // Bytes drawn mostly from the structural classes of UTF-8, so that
    // nearly-valid sequences are common.
    const uint8_t pool[] = {'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                            0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int i = 0; i < 50000; ++i) {
        std::string s(rng() % 6, 'a');
        for (char& c : s) c = static_cast<char>(pool[rng() % sizeof pool]);
        ASSERT_EQ(IsWellFormedUtf8(s), IcuAcceptsUtf8(s)) << ::testing::PrintToString(s);
        // The decoder agrees: a well-formed text survives the round trip unchanged.
        if (IsWellFormedUtf8(s)) {
            ASSERT_EQ(WideToUtf8(Utf8ToWide(s)), s);
        }
    }
}

}  // namespace
}  // namespace qvx
