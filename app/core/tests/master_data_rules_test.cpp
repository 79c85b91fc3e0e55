// The Athletes window's rules and Search Results on a real database file:
// the mirror kept by code wherever the combos left it, the name lists, the
// display strings, pictures, and the heats selected field by
// field.
#include <gmock/gmock.h>

#include <functional>

#include "app/core/athletes_window_rules.h"
#include "app/core/name_search.h"
#include "app/core/results_search.h"
#include "app/core/testing/sample_database.h"
#include "app/core/tests/entry_fixture.h"
#include "platform/data/fields.h"

namespace qvx::app::testing {
namespace {

// Each test runs against a data module started on the entry fixture's database, whose athletes the
// tests name by codes such as zeller_ and tamsel_. The tests drive the rules as the windows would,
// then compare three views of the same data: the shared table components, the mirror, and what a
// separate component reads back as stored.
class MasterDataRulesTest : public EntryTest {
  protected:
    void SetUp() override {
        EntryTest::SetUp();
        StartOnFixture();
    }
    // A successful call leaves the mirror standing on the row it found, so it moves the position
    // that a test may have set up with SeekNearestName. With no lastFirst it checks only that the
    // code is present, otherwise also the name held there.
    bool MirrorHolds(int32_t code, const char* lastFirst = nullptr) {
        TQVXTable& mirror = module_->MySQLMemTable();
        if (!mirror.Locate("code", Variant(code), {})) return false;
        return lastFirst == nullptr || mirror.FieldByName("LastFirst").AsString() == lastFirst;
    }
};

TEST_F(MasterDataRulesTest, TheMirrorFollowsTheAthletesWindowByCode) {
    TAthletesWindowRules rules(*module_);
    TQVXTable& athletes = module_->Athletes();
    TQVXTable& mirror = module_->MySQLMemTable();
    // A combo's search left the mirror on ZELLER; the window shows TAMSEL.
    SeekNearestName(mirror, "LastFirst", "zel");
    // Only the Athletes table is moved, so the two tables now stand on different athletes. A
    // delete that took the mirror's current row instead of looking for the code would remove
    // ZELLER.
    ASSERT_TRUE(athletes.Locate("Code", Variant(tamsel_), {}));
    rules.DeleteAthlete();
    EXPECT_FALSE(MirrorHolds(tamsel_)) << "the deleted athlete is no longer pickable";
    EXPECT_TRUE(MirrorHolds(zeller_)) << "the athlete the combo stood on stays";
    // Equal counts show that exactly one mirror row went along with the one stored row.
    EXPECT_EQ(mirror.RecordCount(), CountRows("Athletes"));

    // A rename through the two edits reaches the mirror row of its code.
    SeekNearestName(mirror, "LastFirst", "que");
    // The mirror stands near QUENNART while ZELLER is edited, so a rename written to the mirror's
    // current row would show up as a wrong name for quennart_ below.
    ASSERT_TRUE(athletes.Locate("Code", Variant(zeller_), {}));
    athletes.Edit();
    // The edits put the names into their standard case before they reach the fields: "aalto"
    // becomes "AALTO" and "aNNA" becomes "Anna".
    athletes.FieldByName("LastName").SetAsString(rules.NewLastName("aalto"));
    athletes.FieldByName("FirstName").SetAsString(rules.NewFirstName("aNNA"));
    rules.DisplayEditEntered();
    EXPECT_EQ(athletes.FieldByName("LastFirst").AsString(), "AALTO, Anna");
    EXPECT_EQ(athletes.FieldByName("FirstLast").AsString(), "Anna, AALTO");
    rules.PostAthlete();
    EXPECT_TRUE(MirrorHolds(zeller_, "AALTO, Anna"));
    EXPECT_TRUE(MirrorHolds(quennart_, "QUENNART, Irsela"));
    // Posting also records the first name in the help list. It is read through a component of the
    // test's own, opened on the index that FindKey searches.
    TOwnTable firstNames("FirstNamesHlp", "Key");
    EXPECT_TRUE(firstNames->FindKey({Variant("Anna")}));

    // A new athlete appears in the mirror when posted; a cancelled one never.
    athletes.Insert();
    athletes.FieldByName("LastName").SetAsString("BRANT");
    athletes.FieldByName("Category").SetAsInteger(1);
    // The first name is left empty, so the built string keeps its separator and ends in a comma
    // and a blank: "BRANT, ".
    rules.DisplayEditEntered();
    rules.PostAthlete();
    const int32_t brant = athletes.FieldByName("Code").AsInteger();
    EXPECT_TRUE(MirrorHolds(brant, "BRANT, "));
    athletes.Insert();
    // The code has to be read while the row is still being inserted, since the cancel takes the
    // row away.
    const int32_t cancelled = athletes.FieldByName("Code").AsInteger();
    // On a row still being inserted, DeleteAthlete drops the insert and deletes no stored athlete.
    // The equal counts below would break if it removed a neighbouring row.
    rules.DeleteAthlete();
    EXPECT_EQ(athletes.State(), dsBrowse);
    EXPECT_FALSE(MirrorHolds(cancelled));
    EXPECT_EQ(mirror.RecordCount(), CountRows("Athletes"));
}

// Every post builds the display strings from the names, whatever the window's
// focus passed through, except text of the user's own: typed over the built
// strings, or an earlier such text the stored names do not give.
TEST_F(MasterDataRulesTest, APostBuildsTheDisplayStringsUnlessTheyAreTheUsersOwn) {
    TAthletesWindowRules rules(*module_);
    TQVXTable& athletes = module_->Athletes();
    auto set = [&](const char* field, const char* value) { athletes.FieldByName(field).SetAsString(value); };
    auto names = [&](const char* first, const char* last) {
        set("FirstName", first);
        set("LastName", last);
    };
    auto newAthlete = [&] {
        athletes.Insert();
        athletes.FieldByName("Category").SetAsInteger(1);
    };
    // ASSERT_TRUE leaves only this lambda when it fails, so the case then goes on without the row
    // in edit mode. It also requires the lambda to return nothing.
    auto editAthlete = [&](int32_t code) {
        ASSERT_TRUE(athletes.Locate("Code", Variant(code), {}));
        athletes.Edit();
    };
    // Change brings the row to the point just before the final post, which the loop below does for
    // every case. LastFirst and FirstLast are what must then be stored.
    struct Case {
        const char* What;
        std::function<void()> Change;
        const char* LastFirst;
        const char* FirstLast;
    } const cases[] = {
        {"new, the display edits skipped", [&] { newAthlete(); names("Mari", "NILSEN"); },
         "NILSEN, Mari", "Mari, NILSEN"},
        {"new, the names changed after passing the edits",
         [&] {
             newAthlete();
             names("Mari", "NILSEN");
             // This builds "NILSEN, Mari" while the first name is still Mari. The later change to
             // Maria must replace it at the post, because a string that was built earlier does not
             // count as the user's text.
             rules.DisplayEditEntered();
             names("Maria", "NILSEN");
         },
         "NILSEN, Maria", "Maria, NILSEN"},
        {"new, a display string typed over",
         [&] {
             newAthlete();
             names("Mari", "NILSEN");
             // Only LastFirst is typed over after this, so the two strings are judged separately:
             // that one is kept while FirstLast stays the built "Mari, NILSEN".
             rules.DisplayEditEntered();
             set("LastFirst", "NILSEN-BERG, Mari");
         },
         "NILSEN-BERG, Mari", "Mari, NILSEN"},
        {"stored, renamed without passing the edits",
         [&] {
             editAthlete(zeller_);
             set("LastName", "AALTO");
         },
         "AALTO, Ann", "Ann, AALTO"},
        {"stored with a text of the user's own, comments changed",
         [&] {
             editAthlete(tamsel_);
             set("LastFirst", "TAMSEL (junior), Orvin");
             // The user's text is stored by a post of its own first. The second edit touches only
             // the comments, so the next post must recognise the text as the user's by its
             // difference from what the stored names give.
             rules.PostAthlete();
             editAthlete(tamsel_);
             set("Comments", "runs 400m too");
         },
         "TAMSEL (junior), Orvin", "Orvin, TAMSEL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        c.Change();
        rules.PostAthlete();
        ASSERT_EQ(athletes.State(), dsBrowse);
        const int32_t code = athletes.FieldByName("Code").AsInteger();
        // A second component reads the row back, so values merely held by the shared component
        // cannot satisfy the checks.
        TOwnTable stored("Athletes", "");
        ASSERT_TRUE(stored->Locate("Code", Variant(code), {}));
        EXPECT_EQ(stored->FieldByName("LastFirst").AsString(), c.LastFirst);
        EXPECT_EQ(stored->FieldByName("FirstLast").AsString(), c.FirstLast);
        EXPECT_TRUE(MirrorHolds(code, c.LastFirst));
    }
}

TEST_F(MasterDataRulesTest, APictureGoesIntoTheFieldOfTheCurrentRowPutInEditMode) {
    const std::vector<uint8_t> flag = SamplePicture(TSamplePictureKind::Flag, 1, 6, 4);
    TQVXTable& countries = module_->Countries();
    ASSERT_TRUE(countries.Locate("Code", Variant(emb_), {}));
    // PutPicture fills the field but does not post, so the row stays in edit mode and the caller
    // decides whether to post or cancel.
    PutPicture(*module_, "Countries", "Flag", flag);
    EXPECT_EQ(countries.State(), dsEdit);
    countries.Post();
    TOwnTable stored("Countries", "key");
    ASSERT_TRUE(stored->FindKey({Variant(emb_)}));
    // The stored bytes are compared whole, so a picture converted or cut on the way would fail.
    // The cast relies on Flag being a blob field.
    EXPECT_EQ(static_cast<TBlobField&>(stored->FieldByName("Flag")).AsBytes(), flag);
}

TEST_F(MasterDataRulesTest, SearchResultsSelectsFieldByField) {
    // Heats of category 1 and 2 under two games series.
    const THeatKey other = Key(15, south25_, 2, "HJ", 1, 1);
    const THeatKey lateEvent = Key(15, south25_, 1, "ZZ", 1, 1);
    AddHeat(other);
    AddHeat(lateEvent);
    TQVXTable& heats = module_->ResultsMaster();
    // The shared table is read again so that the two heats just added are among the rows it shows.
    heats.Refresh();
    TResultsSearch search(*module_);
    // Walks the whole current selection and gives each heat as event/category, such as "HJ/2". The
    // walk leaves the table at its end.
    auto selected = [&] {
        std::vector<std::string> events;
        for (heats.First(); !heats.Eof(); heats.Next())
            events.push_back(heats.FieldByName("Event").AsString() + "/" +
                             heats.FieldByName("Category").AsString());
        return events;
    };
    using ::testing::ElementsAre;
    using ::testing::UnorderedElementsAre;
    // Fields left unset do not restrict, so category 2 alone finds heats of both games: 4X100
    // under 14 and HJ under 15.
    THeatSelection byCategory;
    byCategory.Category = 2;
    // Select returns nothing when heats were found and a message when there were none.
    EXPECT_EQ(search.Select(byCategory), std::nullopt);
    EXPECT_THAT(selected(), UnorderedElementsAre("4X100/2", "HJ/2")) << "games empty, category chosen";
    THeatSelection byEvent;
    byEvent.Event = "ZZ";
    EXPECT_EQ(search.Select(byEvent), std::nullopt);
    EXPECT_THAT(selected(), ElementsAre("ZZ/1")) << "an event code past every y";
    // Games and round are set while the fields between them in the heat key stay open, so the
    // selection cannot depend on an unbroken run of leading key fields.
    THeatSelection leading;
    leading.Games = 14;
    leading.Round = 1;
    EXPECT_EQ(search.Select(leading), std::nullopt);
    EXPECT_THAT(selected(), UnorderedElementsAre("100M/1", "4X100/2"));
    EXPECT_EQ(search.Select(THeatSelection{}), std::nullopt);
    EXPECT_EQ(heats.RecordCount(), 4);
    // HJ exists only under games 15, so each value matches some heat but no heat matches both.
    THeatSelection none;
    none.Games = 14;
    none.Event = "HJ";
    EXPECT_EQ(search.Select(none), std::string(kNoRecordsFoundMessage));

    // View Results returned OK on a heat: it is found again by its key.
    EXPECT_EQ(search.Select(byCategory), std::nullopt);
    // The key is looked for within the category 2 selection, which holds this heat.
    EXPECT_TRUE(search.Relocate(other));
    EXPECT_EQ(heats.FieldByName("Event").AsString(), "HJ");
    RestrictChampionships(*module_, 14);
    EXPECT_EQ(module_->Championship().RecordCount(), 2);
    // Closing lifts both restrictions: the heats go from two back to four and the championships
    // from two back to three.
    search.Closed();
    EXPECT_EQ(heats.RecordCount(), 4);
    EXPECT_EQ(module_->Championship().RecordCount(), 3);
}

}  // namespace
}  // namespace qvx::app::testing
