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
        // The longest prefix that matches decides, whatever the order.
        {"De La Fuente Maria", "ATHLETE:LAST", "DE LA FUENTE", "Maria"},
        {"Van Der Berg Jan", "ATHLETE:LAST", "VAN DER BERG", "Jan"},
        {"van de berg jan", "ATHLETE:LAST", "VAN DE BERG", "Jan"},
        {"Van Dijk Jan Piet", "ATHLETE:LAST", "VAN DIJK", "Jan Piet"},
        // A prefix and a surname alone leave no first names.
        {"Van De Berg", "ATHLETE:LAST", "VAN DE BERG", ""},
        // Words in capitals at the start of a name that mixes cases.
        {"VAN DER BERG Jan", "ATHLETE:LAST", "VAN DER BERG", "Jan"},
        {"DE LA FUENTE Maria", "ATHLETE:LAST", "DE LA FUENTE", "Maria"},
        {"S\xC3\x81NCHEZ RIVERA Luis Alberto", "ATHLETE:LAST", "S\xC3\x81NCHEZ RIVERA", "Luis Alberto"},
        {"van der BERG Jan", "ATHLETE:LAST", "VAN DER BERG", "Jan"},
        {"O'NEIL SMITH-JONES Jean-Pierre", "ATHLETE:LAST", "O'NEIL SMITH-JONES", "Jean-Pierre"},
        {"SMITH John R.", "ATHLETE:LAST", "SMITH", "John R."},
        // Initials are no capitals; a name in capitals throughout, or with
        // its capitals at the other end, keeps the prefix rule.
        {"SMITH J. R.", "ATHLETE:LAST", "SMITH", "J. R."},
        {"SMITH A Jo", "ATHLETE:LAST", "SMITH", "A Jo"},
        {"SANCHEZ RIVERA LUIS", "ATHLETE:LAST", "SANCHEZ", "Rivera Luis"},
        {"Sanchez Rivera Luis", "ATHLETE:LAST", "SANCHEZ", "Rivera Luis"},
        {"Luis SANCHEZ", "ATHLETE:LAST", "LUIS", "Sanchez"},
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
        {"Jan Van De Berg", "ATHLETE", "VAN DE BERG", "Jan"},
        {"Van De Berg", "ATHLETE", "VAN DE BERG", ""},
        // Words in capitals at the end of a name that mixes cases.
        {"Luis Alberto S\xC3\x81NCHEZ RIVERA", "ATHLETE", "S\xC3\x81NCHEZ RIVERA", "Luis Alberto"},
        {"Jan VAN DE BERG", "ATHLETE", "VAN DE BERG", "Jan"},
        {"Jan van der BERG", "ATHLETE", "VAN DER BERG", "Jan"},
        {"Jean-Pierre O'NEIL", "ATHLETE", "O'NEIL", "Jean-Pierre"},
        {"Anna SMITH-JONES", "ATHLETE", "SMITH-JONES", "Anna"},
        {"\xC3\x85sa \xC3\x96STERG\xC3\x85RD LUNDQVIST", "ATHLETE", "\xC3\x96STERG\xC3\x85RD LUNDQVIST",
         "\xC3\x85sa"},
        {"J\xC3\xBCrgen GRO\xC3\x9F MEIER", "ATHLETE", "GRO\xC3\x9F MEIER", "J\xC3\xBCrgen"},
        {"John R. SMITH", "ATHLETE", "SMITH", "John R."},
        {"John R SMITH", "ATHLETE", "SMITH", "John R"},
        // In one case throughout, or the capitals at the other end: the prefix rule.
        {"J. R. SMITH", "ATHLETE", "SMITH", "J. R."},
        {"Luis Alberto S\xC3\xA1nchez Rivera", "ATHLETE", "RIVERA", "Luis Alberto S\xC3\xA1nchez"},
        {"LUIS ALBERTO SANCHEZ RIVERA", "ATHLETE", "RIVERA", "Luis Alberto Sanchez"},
        {"SMITH John", "ATHLETE", "JOHN", "Smith"},
        {"Anna Maria Smith", "ATHLETE", "SMITH", "Anna Maria"},
        {"Van Dijk", "ATHLETE", "DIJK", "Van"},
        {"jean-pierre o'neil", "ATHLETE", "O'NEIL", "Jean-Pierre"},
        {"Usain", "ATHLETE", "USAIN", ""},
        {"Usain", "ATHLETE:LAST", "USAIN", ""},
        // A comma: the surname before it, the first names after it, in
        // either order of the tag, blanks next to it passed over; the surname
        // in capitals whatever prefixes or capitals it holds, the first names
        // in their form.
        {"Smith, John", "ATHLETE:LAST", "SMITH", "John"},
        {"Smith, John", "ATHLETE", "SMITH", "John"},
        {"LE GALL, Fran\xC3\xA7oise", "ATHLETE:LAST", "LE GALL", "Fran\xC3\xA7oise"},
        {"LE GALL, Fran\xC3\xA7oise Marie", "ATHLETE", "LE GALL", "Fran\xC3\xA7oise Marie"},
        {"LINDQVIST-HAUGEN, \xC3\x85sa", "ATHLETE:LAST", "LINDQVIST-HAUGEN", "\xC3\x85sa"},
        {"\xC3\x98STBY,Marit", "ATHLETE:LAST", "\xC3\x98STBY", "Marit"},
        {"Le Gall ,\t Fran\xC3\xA7oise", "ATHLETE:LAST", "LE GALL", "Fran\xC3\xA7oise"},
        {"van der berg, anna maria", "ATHLETE", "VAN DER BERG", "Anna Maria"},
        {"Van Dijk, Jan", "ATHLETE:LAST", "VAN DIJK", "Jan"},
        {"SMITH, JOHN", "ATHLETE:LAST", "SMITH", "John"},
        {"Jan Van Dijk, ", "ATHLETE", "JAN VAN DIJK", ""},
        {"Dahl, Kari", "ATHLETE1:LAST", "DAHL", "Kari"},
        {"Dahl, Kari", "ATHLETE3", "DAHL", "Kari"},
        // A second comma ends a word as without the first; a name ending in a
        // comma has no first names, one beginning with a comma no surname.
        {"Smith, John,Paul", "ATHLETE:LAST", "SMITH", "John Paul"},
        {"Smith, John, Jr", "ATHLETE:LAST", "SMITH", "John"},
        {"Smith,", "ATHLETE:LAST", "SMITH", ""},
        {", John", "ATHLETE", "", "John"},
        {",", "ATHLETE", "", ""},
        // Words end at tabs, spaces, ";" and ","; an empty word ends the name.
        {"Smith;John\tPaul", "ATHLETE:LAST", "SMITH", "John Paul"},
        {"Smith;;John", "ATHLETE:LAST", "SMITH", ""},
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
    // The longest prefix decides in either order of the rows; empty cells are
    // skipped by the caller's list, prefixes with doubled spaces never match.
    for (const std::vector<std::string>& prefixes :
         {std::vector<std::string>{"De La", "De"}, std::vector<std::string>{"De", "De La"}}) {
        const TAthleteNameSplitter splitter(prefixes);
        EXPECT_EQ(splitter.SplitAthleteName("De La Fuente Maria", "ATHLETE:LAST").Surname, "DE LA FUENTE");
        EXPECT_EQ(splitter.SplitAthleteName("Maria De La Fuente", "ATHLETE").Surname, "DE LA FUENTE");
    }
    const TAthleteNameSplitter none({});
    EXPECT_EQ(none.SplitAthleteName("Jan Van Dijk", "ATHLETE").Surname, "DIJK");
    EXPECT_EQ(none.SplitAthleteName("Van Dijk Jan", "ATHLETE:LAST").Surname, "VAN");
    const TAthleteNameSplitter doubled({"Van  Dijk"});
    EXPECT_EQ(doubled.SplitAthleteName("Jan Van Dijk Berg", "ATHLETE").Surname, "BERG");
}

}  // namespace
}  // namespace qvx::app
