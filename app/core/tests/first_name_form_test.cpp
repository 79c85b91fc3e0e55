// The one form of first names: each word and each part after a hyphen
// begins with a capital, the rest stays as written, and a name without a
// lower-case letter after the first of a part is taken as written in no
// particular case.
#include <gtest/gtest.h>

#include "app/core/first_name_form.h"
#include "app/core/typed_athlete_name.h"
#include "platform/text/code_page.h"

namespace qvx::app::testing {
namespace {

struct FirstNameCase {
    const char* Typed;  // engine text (Windows-1252)
    const char* Stored;
};

const FirstNameCase kFirstNameCases[] = {
    // Names with capitals inside keep them.
    {"McKenzie", "McKenzie"},
    {"DeShawn", "DeShawn"},
    {"Marie-Christine", "Marie-Christine"},
    {"Jean-Pierre", "Jean-Pierre"},
    {"Anne-Marie Claire", "Anne-Marie Claire"},
    // Each word and each part after a hyphen begins with a capital.
    {"mcKenzie", "McKenzie"},
    {"jean-pierre", "Jean-Pierre"},
    {"anne-marie claire", "Anne-Marie Claire"},
    {"Orvin,Jr", "Orvin,Jr"},
    // Wholly in lower or in upper case: normalised.
    {"mari", "Mari"},
    {"MARI", "Mari"},
    {"JEAN-PIERRE", "Jean-Pierre"},
    {"aNNA", "Anna"},  // caps lock on
    {"jEAN-pIERRE", "Jean-Pierre"},
    {"ANNE-MARIE CLAIRE", "Anne-Marie Claire"},
    {"J", "J"},
    {"J P", "J P"},
    // Mixed case otherwise stays as typed.
    {"maREN", "MaREN"},
    // Letters beyond ASCII, in the code page.
    {"\xE9mile", "\xC9mile"},
    {"\xC9MILE", "\xC9mile"},
    {"j\xFCrgen-\xF6rjan", "J\xFCrgen-\xD6rjan"},
    {"", ""},
    {"-", "-"},
};

TEST(FirstNameFormTest, TableOfNames) {
    for (const FirstNameCase& c : kFirstNameCases) {
        const std::string stored = FirstNameForm(c.Typed);
        EXPECT_EQ(stored, c.Stored) << c.Typed;
        EXPECT_EQ(FirstNameForm(stored), stored) << "applied twice: " << c.Typed;
        // The import's UTF-8 text gets the same form.
        EXPECT_EQ(FirstNameFormUtf8(AnsiToUtf8(c.Typed)), AnsiToUtf8(c.Stored)) << c.Typed;
    }
}

TEST(FirstNameFormTest, EveryPlaceThatTakesATypedNameUsesIt) {
    // A name typed into an athlete combo, in either order.
    const auto lastFirst = ParseTypedAthleteName("roux, anne-marie claire", TNameOrder::LastFirst);
    ASSERT_TRUE(lastFirst);
    EXPECT_EQ(lastFirst->FirstName, "Anne-Marie Claire");
    const auto firstLast = ParseTypedAthleteName("DeShawn , Brant", TNameOrder::FirstLast);
    ASSERT_TRUE(firstLast);
    EXPECT_EQ(firstLast->FirstName, "DeShawn");
    // A letter whose capital the code page lacks stays as it is in engine
    // text; UTF-8 holds the capital.
    EXPECT_EQ(FirstNameForm("\xB5ria"), "\xB5ria");  // micro sign
    EXPECT_EQ(FirstNameFormUtf8("\xC2\xB5ria"), "\xCE\x9Cria");
    // UTF-8 beyond the code page, and text that is not UTF-8 at all.
    EXPECT_EQ(FirstNameFormUtf8("\xC5\x82ukasz"), "\xC5\x81ukasz");  // l with stroke
    EXPECT_EQ(FirstNameFormUtf8("ma\xFFri"), "ma\xFFri");
}

}  // namespace
}  // namespace qvx::app::testing
