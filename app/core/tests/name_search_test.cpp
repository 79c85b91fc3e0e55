// Finding athletes by the beginning of their names on a real database file:
// Look up Athletes lists exactly the names that begin with the text (names
// going on with z included, where a range ending at text + character 255
// stops), positioning lands on the first name at or after the text, the
// look-up's listing goes however the window closes, and the combos' search
// of the mirror ignores case.
#include <gmock/gmock.h>

#include <filesystem>
#include <random>

#include "app/core/athlete_lookup.h"
#include "app/core/athletes_window_rules.h"
#include "app/core/name_search.h"
#include "app/core/testing/own_table_rows.h"
#include "app/core/tests/entry_fixture.h"
#include "platform/text/collation.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

class NameSearchTest : public EntryTest {
  protected:
    void SetUp() override {
        EntryTest::SetUp();
        Start();
        for (const char* last : {"SMIT", "SMITH", "SMITY", "SMITZ", "SMITZER", "SMJ", "SMI",
                                 "Smithson", "SM\xCDTH", "ZANDER", "ZZYZX"})
            AddAthlete(last, "Ann", 1, 1);
        Start();
    }
    // The LastFirst names a dataset lists, in its order.
    static std::vector<std::string> Listed(TQVXTable& table, const char* field = "LastFirst") {
        std::vector<std::string> names;
        for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName(field).AsString());
        return names;
    }
};

TEST_F(NameSearchTest, LookUpListsExactlyTheNamesBeginningWithTheText) {
    TAthleteLookup lookup(*module_);
    TQVXTable& athletes = module_->Athletes();
    lookup.Search("SMIT");
    EXPECT_THAT(Listed(athletes),
                UnorderedElementsAreArray({"SMIT, Ann", "SMITH, Ann", "SMITY, Ann", "SMITZ, Ann",
                                           "SMITZER, Ann", "Smithson, Ann"}));
    lookup.Search("smitz");
    EXPECT_THAT(Listed(athletes), ElementsAre("SMITZ, Ann", "SMITZER, Ann"));
    lookup.Search("Z");
    EXPECT_THAT(Listed(athletes), ElementsAre("ZANDER, Ann", "ZZYZX, Ann"));
    lookup.Search("SMITH, Ann");
    EXPECT_THAT(Listed(athletes), ElementsAre("SMITH, Ann"));
    lookup.Search("Q");
    EXPECT_THAT(Listed(athletes), ::testing::IsEmpty());
    lookup.Search("");
    EXPECT_EQ(athletes.RecordCount(), 11);
}

TEST_F(NameSearchTest, TheListingGoesHoweverLookUpCloses) {
    TAthleteLookup lookup(*module_);
    lookup.Search("ZA");
    EXPECT_EQ(module_->Athletes().RecordCount(), 1);
    EXPECT_EQ(lookup.CurrentCode(), module_->Athletes().FieldByName("Code").AsInteger());
    lookup.Closed();  // Cancel or the close box, as well as OK
    EXPECT_EQ(module_->Athletes().RecordCount(), 11);
    EXPECT_EQ(module_->Athletes().FieldByName("LastFirst").AsString(), "ZANDER, Ann")
        << "the picked athlete stays current";
}

TEST_F(NameSearchTest, PositioningLandsOnTheFirstNameAtOrAfterTheText) {
    TAthletesWindowRules rules(*module_);
    TQVXTable& athletes = module_->Athletes();
    struct Case {
        const char* Last;
        const char* First;
        const char* Expected;
    };
    const Case cases[] = {
        {"SMITZ", "", "SMITZ, Ann"},
        {"SMITZ", "Ann", "SMITZ, Ann"},
        {"ZB", "", "ZZYZX, Ann"},   // beyond every y: the Z names are reachable
        {"ZZZ", "", "ZZYZX, Ann"},  // beyond every name: the last
        {"A", "", "SMI, Ann"},
    };
    for (const Case& c : cases) {
        rules.SearchAthleteClosed(true, c.Last, c.First);
        EXPECT_EQ(athletes.FieldByName("LastFirst").AsString(), c.Expected) << c.Last;
    }
    TQVXTable& firstNames = module_->FirstNamesHlp();
    for (const char* name : {"Ann", "Edda", "Orvin"})
        AddRow("FirstNamesHlp", {{"FirstName", Variant(name)}});
    firstNames.Refresh();
    GoToNearestFirstName(*module_, "Bo");
    EXPECT_EQ(firstNames.FieldByName("FirstName").AsString(), "Edda");
    GoToNearestFirstName(*module_, "Zoe");
    EXPECT_EQ(firstNames.FieldByName("FirstName").AsString(), "Orvin") << "beyond the last: the last";
}

// Positioning reads the table, not what the shared component showed last:
// names another copy of the program added to lists this copy showed empty
// (here written through a component other than the shared one, of which
// the shared one hears nothing) are found, as a search finds what is stored.
TEST_F(NameSearchTest, PositioningFindsNamesAddedWhileTheListShowedNone) {
    module_.reset();
    std::filesystem::remove_all(dir_.File("data"));
    TDataMDL& module = Start();
    ASSERT_TRUE(module.Athletes().IsEmpty());
    ASSERT_TRUE(module.FirstNamesHlp().IsEmpty());
    Add("Athletes", {{"LastName", Variant("VOSS")}, {"FirstName", Variant("Maren")},
                     {"LastFirst", Variant("VOSS, Maren")}, {"Category", Variant(1)}});
    Add("FirstNamesHlp", {{"FirstName", Variant("Maren")}});
    TAthletesWindowRules(module).SearchAthleteClosed(true, "VOSS", "");
    ASSERT_FALSE(module.Athletes().IsEmpty());
    EXPECT_EQ(module.Athletes().FieldByName("LastFirst").AsString(), "VOSS, Maren");
    GoToNearestFirstName(module, "M");
    ASSERT_FALSE(module.FirstNamesHlp().IsEmpty());
    EXPECT_EQ(module.FirstNamesHlp().FieldByName("FirstName").AsString(), "Maren");
}

TEST_F(NameSearchTest, TheCombosSearchTheMirrorWithoutRegardToCase) {
    TQVXTable& mirror = module_->MySQLMemTable();
    const TNearestName smitz = SeekNearestName(mirror, "LastFirst", "smitz");
    EXPECT_TRUE(smitz.BeginsWithText);
    EXPECT_EQ(smitz.Name, "SMITZ, Ann");
    const TNearestName none = SeekNearestName(mirror, "LastFirst", "smiu");
    EXPECT_FALSE(none.BeginsWithText);
    EXPECT_EQ(none.Name, "SMJ, Ann");
    EXPECT_EQ(SeekNearestName(mirror, "LastFirst", "zz").Name, "ZZYZX, Ann");
}

// Random names of letters with and without accents, in both cases, and
// random prefixes: the listing is exactly what a walk of every name finds.
TEST_F(NameSearchTest, TheListingMatchesAWalkOfEveryName) {
    std::mt19937 random(11);
    const std::string letters = "aAbByYzZ\xE9\xC9\xFF\x9F ,-'";
    auto word = [&](size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += letters[random() % letters.size()];
        return text;
    };
    std::vector<std::string> names;
    InOneTransaction(*module_, [&] {
        for (int i = 0; i < 150; ++i) {
            const std::string last = "K" + word(1 + random() % 5);
            names.push_back(last + ", Ann");
            AddRow("Athletes", {{"LastName", Variant(last)},
                                {"LastFirst", Variant(names.back())},
                                {"Category", Variant(1)}});
        }
    });
    module_->Athletes().Refresh();
    TAthleteLookup lookup(*module_);
    const int cases = std::getenv("QVX_LONG_TESTS") ? 2000 : 150;
    for (int i = 0; i < cases; ++i) {
        const std::string prefix = "K" + word(random() % 4);
        std::vector<std::string> expected;
        for (const std::string& name : names)
            if (NameBeginsWith(name, prefix)) expected.push_back(name);
        lookup.Search(prefix);
        std::vector<std::string> listed = Listed(module_->Athletes());
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(listed, expected) << "prefix " << prefix;
    }
    lookup.Closed();
}

}  // namespace
}  // namespace qvx::app::testing
