#include "app/interchange/athlete_name_split.h"

#include <gtest/gtest.h>

#include "app/interchange/import_settings.h"

namespace qvx::app {
namespace {

std::vector<std::string> DefaultPrefixes() {
    TImportSettings settings;
    settings.FillDefaultPrefixes();
    return settings.NonEmptyPrefixes();
}

TEST(SplitAthleteName, TableOfCases) {
    struct Case {
        const char* value;
        const char* tag;
        const char* surname;
        const char* firstNames;
    };
    const Case cases[] = {
        // Surname first.
        {"Smith John", "ATHLETE:LAST", "SMITH", "John"},
        {"Smith John Paul", "ATHLETE:LAST", "SMITH", "John Paul"},
        {"smith john", "ATHLETE:last", "SMITH", "John"},
        {"Van Dijk Jan", "ATHLETE:LAST", "VAN DIJK", "Jan"},
        {"van dijk jan", "ATHLETE:LAST", "VAN DIJK", "Jan"},
        // Begins with the prefix "De" but its first word is not "De".
        {"Dennis Smith Jo", "ATHLETE:LAST", "DENNIS", "Smith Jo"},
        // Two words: the prefix plays no part.
        {"Van Dijk", "ATHLETE:LAST", "VAN", "Dijk"},
        // The first matching prefix in order decides ("De" before "De La").
        {"De La Fuente Maria", "ATHLETE:LAST", "DE LA", "Fuente Maria"},
        // The prefix's words are the whole name: nothing follows them.
        {"Van Der", "ATHLETE:LAST", "VAN", "Der"},
        // The order word is the leading run of letters and digits.
        {"Smith John", "ATHLETE1:LAST ", "SMITH", "John"},
        {"Smith John", "ATHLETE:LASTNAME", "JOHN", "Smith"},
        {"Smith John", "ATHLETE:FIRST", "JOHN", "Smith"},
        {"Smith John", "ATHLETE", "JOHN", "Smith"},
        // First names first.
        {"Jan Van Dijk", "ATHLETE", "VAN DIJK", "Jan"},
        {"Maria De La Fuente", "ATHLETE", "DE LA FUENTE", "Maria"},
        {"Jan Van Der Berg", "ATHLETE", "VAN DER BERG", "Jan"},
        {"Anna Maria Smith", "ATHLETE", "SMITH", "Anna Maria"},
        {"Van Dijk", "ATHLETE", "DIJK", "Van"},
        {"jean-pierre o'neil", "ATHLETE", "O'NEIL", "Jean-Pierre"},
        {"Usain", "ATHLETE", "USAIN", ""},
        {"Usain", "ATHLETE:LAST", "USAIN", ""},
        // Words end at tabs, spaces, ";" and ","; an empty word ends the name.
        {"Smith, John", "ATHLETE:LAST", "SMITH", ""},
        {"Smith;John\tPaul", "ATHLETE:LAST", "SMITH", "John Paul"},
        {"John  Smith", "ATHLETE", "JOHN", ""},
        {" John Smith", "ATHLETE", "", ""},
        {"", "ATHLETE", "", ""},
        // More than ten words keep every word.
        {"A B C D E F G H I J K L", "ATHLETE", "L", "A B C D E F G H I J K"},
        {"A B C D E F G H I J K L", "ATHLETE:LAST", "A", "B C D E F G H I J K L"},
        // Letters beyond ASCII.
        {"J\xC3\xBCrgen M\xC3\xBCller", "ATHLETE", "M\xC3\x9CLLER", "J\xC3\xBCrgen"},
        {"\xC3\xA9mile van der berg", "ATHLETE", "VAN DER BERG", "\xC3\x89mile"},
    };
    const TAthleteNameSplitter splitter(DefaultPrefixes());
    for (const Case& c : cases) {
        const TSplitName name = splitter.SplitAthleteName(c.value, c.tag);
        EXPECT_EQ(name.Surname, c.surname) << "'" << c.value << "' [" << c.tag << "]";
        EXPECT_EQ(name.FirstNames, c.firstNames) << "'" << c.value << "' [" << c.tag << "]";
    }
}

TEST(SplitAthleteName, PrefixOrderAndEmptyCells) {
    // Longest first gives the whole compound surname; empty cells are skipped
    // by the caller's list, prefixes with doubled spaces never match.
    const TAthleteNameSplitter longestFirst({"De La", "De"});
    EXPECT_EQ(longestFirst.SplitAthleteName("De La Fuente Maria", "ATHLETE:LAST").Surname, "DE LA FUENTE");
    const TAthleteNameSplitter none({});
    EXPECT_EQ(none.SplitAthleteName("Jan Van Dijk", "ATHLETE").Surname, "DIJK");
    EXPECT_EQ(none.SplitAthleteName("Van Dijk Jan", "ATHLETE:LAST").Surname, "VAN");
    const TAthleteNameSplitter doubled({"Van  Dijk"});
    EXPECT_EQ(doubled.SplitAthleteName("Jan Van Dijk Berg", "ATHLETE").Surname, "BERG");
}

}  // namespace
}  // namespace qvx::app
