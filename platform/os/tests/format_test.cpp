/*
 * Pins the text Format builds from a pattern and typed arguments, and the patterns it refuses with
 * EConvertError. The accepted patterns sit in one table of expected and actual strings, compared
 * in a loop once all of them are formatted. The last test changes the process-wide numeric locale,
 * so it puts the saved one back before it asserts.
 */
#include "platform/os/format.h"

#include <gtest/gtest.h>

#include <clocale>

namespace qvx {
namespace {

// A precision on %d is a minimum digit count that leaves out the sign: -42 with %.5d takes six
// characters, and 111197 is not cut. %x follows the argument's own width, so -1 gives eight digits
// as int and sixteen as int64_t.
TEST(Format, FillsPlaceholdersWithWidthAndPrecision) {
    struct Case {
        std::string expected;
        std::string actual;
    } cases[] = {
        {"00042", Format("%.5d", 42)},
        {"-00042", Format("%.5d", -42)},
        {"111197", Format("%.5d", 111197)},
        {"   42", Format("%5d", 42)},
        {"42   |", Format("%-5d|", 42)},
        {"x=1000 bytes", Format("x=%d bytes", int64_t{1000})},
        {"FF", Format("%x", 255)},
        {"FFFFFFFF", Format("%x", -1)},
        {"FFFFFFFFFFFFFFFF", Format("%x", int64_t{-1})},
        {"4294967295", Format("%u", -1)},
        {"abc", Format("%s", "abc")},
        {"ab", Format("%.2s", "abc")},
        {"  abc", Format("%5s", std::string("abc"))},
        {"1.50", Format("%f", 1.5)},
        {"1.500", Format("%.3f", 1.5)},
        {"1,234,567.00", Format("%n", 1234567.0)},
        {"-1,234.50", Format("%n", -1234.5)},
        {"-123,456", Format("%.0n", -123456.0)},
        {"999.00", Format("%n", 999.0)},
        {"1,000.0", Format("%.1n", 1000.0)},
        {"1.5", Format("%g", 1.5)},
        {"1E20", Format("%g", 1e20)},
        {"1.5E-10", Format("%g", 1.5e-10)},
        {"0.0001", Format("%g", 0.0001)},
        {"1.00000000000000E+000", Format("%e", 1.0)},
        {"100%", Format("%d%%", 100)},
        {"b a", Format("%1:s %0:s", "a", "b")},
        {"   7", Format("%*d", 4, 7)},
        {"c", Format("%s", 'c')},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual);
}

// Argument types are not converted to suit the pattern: the integer 5 is refused by both %s and
// %f.
TEST(Format, RejectsMissingOrMismatchedArguments) {
    EXPECT_THROW(Format("%d", "text"), EConvertError);
    EXPECT_THROW(Format("%s", 5), EConvertError);
    EXPECT_THROW(Format("%f", 5), EConvertError);
    EXPECT_THROW(Format("%d %d", 5), EConvertError);
    EXPECT_THROW(Format("%q", 5), EConvertError);
    EXPECT_THROW(Format("trailing %"), EConvertError);
    EXPECT_THROW(Format("%3:d", 1), EConvertError);
}

TEST(Format, IgnoresTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    // When both calls fail the locale is unchanged, so the skip needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    std::string fixed = Format("%.2f", 2.5);
    std::string general = Format("%g", 2.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ("2.50", fixed);
    EXPECT_EQ("2.5", general);
}

}  // namespace
}  // namespace qvx
