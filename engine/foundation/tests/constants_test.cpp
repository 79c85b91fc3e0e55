/*
 * Pins stored tables and constants to exact values: the reserved words and their indexes, page
 * type names, a hash and a date marker, Windows version classes, two switches and the file
 * signature. The word tests look at one table from three sides: chosen positions, a lookup of each
 * entry, and both ends of each row of sixteen. Moving, adding or dropping a word therefore fails
 * here even when lookups still agree with the table. The signature test also opens the built
 * library, whose path comes from a build macro.
 */
#include "engine/foundation/constants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

TEST(ReservedWords, PositionsAreFixed) {
    struct Case {
        const char* token;
        int index;
    } cases[] = {{"ABSOLUTE", 0}, {"select", 184}, {"SeLeCt", 184}, {"END-EXEC", 74},
                 {"HEX", 98},     {"HAVING", 99},  {"PASSWORD", 236}, {"XOR", 287},
                 {"BEGIN", 15},   {"mime64", 132}, {"TOP", 208},       {"nonsense", -1},
                 {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(c.index, FindSQLReservedWord(c.token)) << c.token;
    EXPECT_EQ("XOR", GetSQLReservedWord(287));
    // The table holds 18 rows of 16 words, so 287 is the last index and 288 the first one out of
    // range.
    EXPECT_THROW(GetSQLReservedWord(288), ERangeError);
    EXPECT_THROW(GetSQLReservedWord(-1), ERangeError);
}

TEST(ReservedWords, EveryWordIsFoundInAnyCaseAndNothingElseIs) {
    for (int i = 0; i < kSQLReservedWordCount; ++i) {
        const std::string word(SQLReservedWords[i]);
        std::string lower = word;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        EXPECT_EQ(i, FindSQLReservedWord(word)) << word;
        EXPECT_EQ(i, FindSQLReservedWord(lower)) << lower;
        EXPECT_EQ(-1, FindSQLReservedWord(word + "X")) << word;
        // A near miss outside ASCII: where char is signed, byte 0xC9 is negative, so the lookup
        // must not use it directly as an index.
        EXPECT_EQ(-1, FindSQLReservedWord(word.substr(0, word.size() - 1) + "\xC9")) << word;
    }
    EXPECT_EQ(-1, FindSQLReservedWord(std::string(300, 'A')));
}

TEST(ReservedWords, TableIsUniqueAndEveryRowStartsInPlace) {
    // string_view compares text, not addresses, so a repeated word makes the set smaller than the
    // table.
    std::set<std::string_view> seen(SQLReservedWords.begin(), SQLReservedWords.end());
    EXPECT_EQ(size_t{kSQLReservedWordCount}, seen.size());
    // The first and last word of every row of sixteen.
    const char* rows[18][2] = {
        {"ABSOLUTE", "BEGIN"},     {"BETWEEN", "CLOSE"},        {"COALESCE", "CURRENT"},
        {"CURRENT_DATE", "DESC"},  {"DESCRIBE", "EXECUTE"},     {"EXISTS", "GOTO"},
        {"GRANT", "INT"},          {"INTEGER", "LOCAL"},        {"LOWER", "NO"},
        {"NOFLUSH", "OVERLAPS"},   {"PAD", "RESTRICT"},         {"REVOKE", "SPACE"},
        {"SQL", "TO"},             {"TOP", "VALUE"},            {"VALUES", "BLOBCOMPRESSIONALGORITHM"},
        {"LASTAUTOINC", "NOAUTOINDEXES"}, {"INCREMENT", "MSECOND"}, {"ABS", "XOR"}};
    for (int r = 0; r < 18; ++r) {
        EXPECT_EQ(rows[r][0], SQLReservedWords[r * 16]) << r;
        EXPECT_EQ(rows[r][1], SQLReservedWords[r * 16 + 15]) << r;
    }
}

TEST(Constants, PageTypeNamesAndMagicNumbers) {
    EXPECT_EQ("PageTypeIDUnknown", PageTypeNames[0]);
    EXPECT_EQ("PageTypeIDTablePFSMap", PageTypeNames[8]);
    EXPECT_EQ("QVXPageTypeIDTableMostUpdated", PageTypeNames[15]);
    EXPECT_EQ(0x73B58EAFu, kNullValueHash);
    EXPECT_EQ(-2147483648LL, kNullDate);
}

TEST(Constants, WindowsVersionClassification) {
    struct Case {
        uint32_t platform, major, minor;
        // The platform separates equal version numbers: 4.0 is class 4 on platform 1 but class 8
        // on platform 2. Versions without a class, such as 5.3 and 10.0, give 0.
        uint8_t cls;
    } cases[] = {{0, 3, 1, 3},  {2, 3, 51, 7}, {1, 4, 0, 4},  {2, 4, 0, 8},  {1, 4, 10, 5},
                 {1, 4, 90, 6}, {2, 5, 0, 9},  {2, 5, 1, 10}, {2, 5, 2, 11}, {2, 6, 3, 12},
                 {2, 10, 0, 0}, {2, 5, 3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.cls, ClassifyWindowsVersion(c.platform, c.major, c.minor))
            << c.platform << " " << c.major << "." << c.minor;
    EXPECT_EQ(12, WindowsVersionClass);
    EXPECT_TRUE(IsNTPlatform);
}

TEST(Constants, SwitchesAreClearAtStartUp) {
    EXPECT_FALSE(ProtectTemporaryData.load());
    EXPECT_FALSE(DesignTimeMode.load());
    EXPECT_FALSE(TempDirectory().empty());
}

TEST(FileSignature, CompleteAtRunTimeButNotInTheLibraryFile) {
    const uint8_t* sig = FileSignature();
    std::string whole(reinterpret_cast<const char*>(sig), kFileSignatureSize);
    EXPECT_EQ(std::string("Q") + "VK2", whole);

    std::ifstream lib(QVX_FOUNDATION_LIBRARY_FILE, std::ios::binary);
    ASSERT_TRUE(lib.good()) << QVX_FOUNDATION_LIBRARY_FILE;
    std::string image((std::istreambuf_iterator<char>(lib)), std::istreambuf_iterator<char>());
    // An empty read would let the search for the whole signature pass without proving anything.
    EXPECT_GT(image.size(), 1000u);
    EXPECT_EQ(std::string::npos, image.find(whole));
    // Finding the last three bytes shows that the search does reach the signature data. The first
    // byte has to be put in at run time, since a complete literal in the library would fail the
    // check above.
    EXPECT_NE(std::string::npos, image.find(whole.substr(1)));
}

}  // namespace
}  // namespace qvx
