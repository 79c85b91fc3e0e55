#include "platform/text/code_page.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qvx
