// Quick athlete and country creation from typed text on its three paths
// (results combos in either order, relay member combos, Look up Athletes),
// on a real database file: the parsing, the check before anything is
// started, the dialog's answers and what a refusal leaves behind.
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "app/core/athlete_lookup.h"
#include "app/core/athletes_mirror_sync.h"
#include "app/core/quick_creation.h"
#include "app/core/tests/app_instance.h"
#include "app/core/tests/entry_fixture.h"

namespace qvx::app::testing {
namespace {

// The text is split at its first comma, both parts are trimmed, and the order tells which part is
// the last name. That part goes to upper case and the other gets a capital first letter.
TEST(TypedAthleteNameTest, SplitsAtTheFirstCommaAndCasesEachName) {
    struct Case {
        const char* Text;
        TNameOrder Order;
        const char* Last;
        const char* First;
    };
    // Later commas stay in the second part, so "Tamsel,Orvin,Jr" gives the first name "Orvin,Jr".
    // An empty part after the comma is accepted as an empty first name, and accented letters
    // change case like the others.
    const Case cases[] = {
        {"tamsel , orvin", TNameOrder::LastFirst, "TAMSEL", "Orvin"},
        {"orvin,tamsel", TNameOrder::FirstLast, "TAMSEL", "Orvin"},
        {"Tamsel,Orvin,Jr", TNameOrder::LastFirst, "TAMSEL", "Orvin,Jr"},
        {"quennart,", TNameOrder::LastFirst, "QUENNART", ""},
        {"  \xE9lan ,  \xC9MILE  ", TNameOrder::LastFirst, "\xC9LAN", "\xC9mile"},  // Windows-1252
    };
    for (const Case& c : cases) {
        const auto names = ParseTypedAthleteName(c.Text, c.Order);
        // The loop must stop here when parsing gives nothing, since the result is dereferenced
        // next.
        ASSERT_TRUE(names) << c.Text;
        EXPECT_EQ(names->LastName, c.Last) << c.Text;
        EXPECT_EQ(names->FirstName, c.First) << c.Text;
    }
    // Without a comma there is no result at all, which is how callers tell a refusal from an empty
    // first name.
    EXPECT_FALSE(ParseTypedAthleteName("Tamsel Orvin", TNameOrder::LastFirst));
    EXPECT_EQ(CommaMessage(TNameOrder::LastFirst),
              "You must write both last and first name\r\nSeparated by comma (, )\r\nfor example: "
              "Tamsel, Orvin BUT NOT Tamsel Orvin");
    EXPECT_EQ(CommaMessage(TNameOrder::FirstLast),
              "You must write both first and last name\r\nSeparated by comma\r\nfor example: "
              "Orvin, Tamsel BUT NOT Orvin Tamsel");
}

// A dialog double: runs step (if any) on the row being inserted, answers ok.
class ScriptedDialog : public TAddAthleteDialog, public TAddCountryDialog {
  public:
    // Without a step the dialog only answers, as a user would who changes nothing.
    explicit ScriptedDialog(bool ok, std::function<void()> step = nullptr)
        : ok_(ok), step_(std::move(step)) {}
    // This one function overrides Run of both dialog interfaces, so the same double serves
    // athletes and countries. The run is counted before the step, so a step that throws is counted
    // too.
    bool Run() override {
        ++Runs;
        // Calling an empty std::function would throw, so a missing step has to be skipped.
        if (step_) step_();
        return ok_;
    }
    int Runs = 0;

  private:
    bool ok_;
    std::function<void()> step_;
};

// Every test starts with a filled mirror and a chosen category. The tests then check a creation in
// four places: the outcome returned, the shared table's state, the stored rows and the lists built
// from them.
class QuickCreationTest : public EntryTest {
  protected:
    void SetUp() override {
        EntryTest::SetUp();
        StartOnFixture();
        // The setting is text, and creation turns it into the number 2 in the new athlete's
        // Category field.
        settings_.CurrentCategory = "2";
    }
    // A hit leaves the mirror on the athlete's row, and a later check reads the name from there
    // straight after this call.
    bool MirrorHolds(int32_t code) {
        return module_->MySQLMemTable().Locate("code", Variant(code), {});
    }
    // Reads the stored list through a component of its own. The index passed must be the one on
    // the name, since FindKey compares the value with that index.
    static bool ListHolds(const char* table, const char* index, const char* name) {
        TOwnTable list(table, index);
        return list->FindKey({Variant(name)});
    }
};

TEST_F(QuickCreationTest, ATextWithoutACommaIsRefusedBeforeAnyAthleteIsStarted) {
    TAthleteLookup lookup(*module_);
    const int32_t before = CountRows("Athletes");
    for (TNameOrder order : {TNameOrder::LastFirst, TNameOrder::FirstLast}) {
        // The dialog would answer OK, so an athlete can be kept from being created only by the
        // check made before it.
        ScriptedDialog dialog(true);
        const TQuickAthleteOutcome outcome =
            CreateAthleteFromText(*module_, settings_, "Tamsel Orvin", order, dialog);
        EXPECT_FALSE(outcome.Accepted);
        EXPECT_EQ(outcome.Message, CommaMessage(order));
        EXPECT_EQ(dialog.Runs, 0);
        EXPECT_EQ(module_->Athletes().State(), dsBrowse) << "no empty row left in insert state";
    }
    ScriptedDialog dialog(true);
    // Look up Athletes takes no order: its text is read as last name first, and the message is the
    // one for that order.
    const TQuickAthleteOutcome outcome = lookup.NewAthlete("Tamsel Orvin", settings_, dialog);
    EXPECT_EQ(outcome.Message, kLastFirstCommaMessage);
    EXPECT_EQ(module_->Athletes().State(), dsBrowse);
    EXPECT_EQ(CountRows("Athletes"), before);

    // No category chosen yet: a plain message naming the box to fill, before
    // anything is started.
    settings_.CurrentCategory.clear();
    // The text has its comma, so only the empty category can be the reason for this refusal. The
    // dialog is the one passed to the look-up above, so its zero runs cover both calls.
    const TQuickAthleteOutcome noCategory =
        CreateAthleteFromText(*module_, settings_, "Varga, Lilla", TNameOrder::LastFirst, dialog);
    EXPECT_FALSE(noCategory.Accepted);
    EXPECT_EQ(noCategory.Message, "Choose M/W first: a new athlete is given the category chosen there.");
    EXPECT_EQ(module_->Athletes().State(), dsBrowse);
    EXPECT_EQ(dialog.Runs, 0);
    EXPECT_EQ(CountRows("Athletes"), before);
}

TEST_F(QuickCreationTest, OkStoresTheAthleteAddsItToTheMirrorAndTheNameLists) {
    TQVXTable& athletes = module_->Athletes();
    // The dialog sees the parsed names and the category; the user picks a
    // country and corrects the first name.
    ScriptedDialog dialog(true, [&] {
        // The dialog works on a row that is already in insert state and filled from the typed
        // text, so its edits go directly into the record about to be posted.
        EXPECT_EQ(athletes.State(), dsInsert);
        EXPECT_EQ(athletes.FieldByName("LastName").AsString(), "VARGA");
        EXPECT_EQ(athletes.FieldByName("FirstName").AsString(), "Lilla");
        EXPECT_EQ(athletes.FieldByName("Category").AsInteger(), 2);
        athletes.FieldByName("Country").SetAsInteger(emb_);
        // The name changes after parsing, so the display strings, the outcome and the name lists
        // must all be taken from the row after the dialog, giving "Lili" and not "Lilla".
        athletes.FieldByName("FirstName").SetAsString("Lili");
    });
    const TQuickAthleteOutcome outcome =
        CreateAthleteFromText(*module_, settings_, "lilla, varga", TNameOrder::FirstLast, dialog);
    ASSERT_TRUE(outcome.Accepted);
    EXPECT_EQ(outcome.LastFirst, "VARGA, Lili");
    EXPECT_EQ(outcome.FirstLast, "Lili, VARGA");
    EXPECT_EQ(outcome.Country, emb_);
    EXPECT_EQ(athletes.State(), dsBrowse);
    // Read back by code through another component, to see what was stored and not what the shared
    // one holds.
    TOwnTable stored("Athletes", "key");
    ASSERT_TRUE(stored->FindKey({Variant(outcome.Code)}));
    EXPECT_EQ(stored->FieldByName("LastFirst").AsString(), "VARGA, Lili");
    EXPECT_EQ(stored->FieldByName("FirstLast").AsString(), "Lili, VARGA");
    EXPECT_EQ(stored->FieldByName("Category").AsInteger(), 2);
    EXPECT_TRUE(MirrorHolds(outcome.Code));
    EXPECT_EQ(module_->MySQLMemTable().FieldByName("LastFirst").AsString(), "VARGA, Lili");
    EXPECT_TRUE(ListHolds("FirstNamesHlp", "Key", "Lili"));
    EXPECT_TRUE(ListHolds("LastNamesHlp", "key", "VARGA"));
}

TEST_F(QuickCreationTest, CancelOrAFailingDialogLeavesNothingBehind) {
    const int32_t before = CountRows("Athletes");
    // The mirror is counted separately, because it is kept by code and could gain a row although
    // the table did not.
    const int32_t mirrored = module_->MySQLMemTable().RecordCount();
    ScriptedDialog cancel(false);
    EXPECT_FALSE(CreateAthleteFromText(*module_, settings_, "Varga, Lilla", TNameOrder::LastFirst,
                                       cancel)
                     .Accepted);
    // One run shows that the creation got as far as the dialog and was ended by its answer, not by
    // an earlier check.
    EXPECT_EQ(cancel.Runs, 1);
    EXPECT_EQ(module_->Athletes().State(), dsBrowse);

    // The engine refuses the post (the last name is required): the insert
    // is cancelled and the error passes on.
    ScriptedDialog clears(true, [&] { module_->Athletes().FieldByName("LastName").Clear(); });
    EXPECT_ANY_THROW(CreateAthleteFromText(*module_, settings_, "Varga, Lilla",
                                           TNameOrder::LastFirst, clears));
    // A row left in insert state after the error would be posted or lost by the next move of the
    // shared table.
    EXPECT_EQ(module_->Athletes().State(), dsBrowse);
    EXPECT_EQ(CountRows("Athletes"), before);
    EXPECT_EQ(module_->MySQLMemTable().RecordCount(), mirrored);
    // The name lists are filled only by a successful creation, so a refused last name must not be
    // offered later.
    EXPECT_FALSE(ListHolds("LastNamesHlp", "key", "VARGA"));
}

TEST_F(QuickCreationTest, LookUpAthletesNewAthleteListsExactlyTheNewAthlete) {
    TAthleteLookup lookup(*module_);
    // The list is first narrowed to names that do not include the new one, so the creation has to
    // replace the listing for her to be seen at all.
    lookup.Search("ZEL");
    ScriptedDialog dialog(true);
    const TQuickAthleteOutcome outcome = lookup.NewAthlete("Tamsel, Edda", settings_, dialog);
    ASSERT_TRUE(outcome.Accepted);
    EXPECT_EQ(outcome.LastFirst, "TAMSEL, Edda");
    TQVXTable& athletes = module_->Athletes();
    // The fixture already has a TAMSEL, so listing by last name alone would show two athletes.
    EXPECT_EQ(athletes.RecordCount(), 1);
    EXPECT_EQ(lookup.CurrentCode(), outcome.Code);
    // Closing lifts the listing and the table shows every stored athlete again.
    lookup.Closed();
    EXPECT_EQ(athletes.RecordCount(), CountRows("Athletes"));
    EXPECT_TRUE(MirrorHolds(outcome.Code));
}

TEST_F(QuickCreationTest, CountriesAreCreatedInUpperCaseOrNotAtAll) {
    TQVXTable& countries = module_->Countries();
    // The name is in upper case before the dialog opens, and the abbreviation filled in here must
    // be stored with it.
    ScriptedDialog ok(true, [&] {
        EXPECT_EQ(countries.FieldByName("Country").AsString(), "FARLAND");
        countries.FieldByName("Abbrv").SetAsString("FAR");
    });
    const TQuickCountryOutcome made = CreateCountryFromText(*module_, "Farland", ok);
    ASSERT_TRUE(made.Accepted);
    TOwnTable stored("Countries", "key");
    ASSERT_TRUE(stored->FindKey({Variant(made.Code)}));
    EXPECT_EQ(stored->FieldByName("Abbrv").AsString(), "FAR");

    // Counted after the first country was stored, so the cancelled one is measured on its own.
    const int32_t before = CountRows("Countries");
    ScriptedDialog cancel(false);
    EXPECT_FALSE(CreateCountryFromText(*module_, "Gorland", cancel).Accepted);
    EXPECT_EQ(countries.State(), dsBrowse);
    EXPECT_EQ(CountRows("Countries"), before);
}

// Another instance of the program on the same file adds, renames and
// deletes athletes after this one filled its athletes mirror at start.
class AthletesOfAnotherInstanceTest : public QuickCreationTest {
  protected:
    // The order matters: the base class starts this program and fills its mirror before the other
    // instance exists, so whatever that one changes is unknown to the mirror.
    void SetUp() override {
        QuickCreationTest::SetUp();
        other_ = std::make_unique<AppInstance>(dir_.File("data"));
        ASSERT_EQ(other_->Started(), "R 0");
    }
    // The other instance is ended before the fixture under it is taken down. The pointer is tested
    // because the base SetUp may have failed before it was set.
    void TearDown() override {
        if (other_) other_->Quit();
        QuickCreationTest::TearDown();
    }
    // What the other instance answers, as a number.
    int32_t Ask(const std::string& command) {
        // An answer beginning with "E " is an error and fails the test, with the command in the
        // message. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        // Text that is not a number comes back as 0.
        const std::string answer = other_->Value(command);
        EXPECT_EQ(answer.rfind("E ", 0), std::string::npos) << command << ": " << answer;
        return std::atoi(answer.c_str());
    }
    // (code, LastFirst, FirstLast) of every athlete, from the table and from the mirror.
    using Rows = std::set<std::tuple<int32_t, std::string, std::string>>;
    // Reads through a fresh component, so commits of the other instance are included. Being sets,
    // the two results compare equal whatever order the table and the mirror list their rows in.
    static Rows Stored() {
        TOwnTable athletes("Athletes", "key");
        Rows rows;
        for (athletes->First(); !athletes->Eof(); athletes->Next())
            rows.emplace(athletes->FieldByName("Code").AsInteger(), athletes->FieldByName("LastFirst").AsString(),
                         athletes->FieldByName("FirstLast").AsString());
        return rows;
    }
    // The walk leaves the mirror at its end, so a test that needs a position must seek again
    // afterwards.
    Rows Mirrored() const {
        TQVXTable& mirror = module_->MySQLMemTable();
        Rows rows;
        for (mirror.First(); !mirror.Eof(); mirror.Next())
            rows.emplace(mirror.FieldByName("code").AsInteger(), mirror.FieldByName("LastFirst").AsString(),
                         mirror.FieldByName("firstLast").AsString());
        return rows;
    }

    std::unique_ptr<AppInstance> other_;
};

TEST_F(AthletesOfAnotherInstanceTest, ATypedNameTheOtherInstanceStoredIsFoundNotCreatedAgain) {
    const int32_t nilsen = Ask("add-athlete NILSEN Mari");
    // Taken after her row was added, so an unchanged count means that no second row was created
    // for her.
    const int32_t before = CountRows("Athletes");
    ASSERT_FALSE(MirrorHolds(nilsen)) << "the mirror was filled before";
    // Either order, any case and blanks: her names as quick creation would store them.
    const std::pair<const char*, TNameOrder> typed[] = {{"nilsen , MARI", TNameOrder::LastFirst},
                                                        {"Mari,Nilsen", TNameOrder::FirstLast}};
    // In the first round she is in the table but not yet in the mirror. In the second the first
    // has already added her, so both ways of finding her are passed.
    for (const auto& [text, order] : typed) {
        SCOPED_TRACE(text);
        ScriptedDialog dialog(true);
        const TQuickAthleteOutcome found = AthleteForTypedText(*module_, settings_, text, order, dialog);
        EXPECT_TRUE(found.Accepted);
        // Accepted alone does not tell the two results apart: Stored is true for an athlete found
        // and false for one created just now.
        EXPECT_TRUE(found.Stored);
        EXPECT_EQ(found.Code, nilsen);
        EXPECT_EQ(found.LastFirst, "NILSEN, Mari");
        EXPECT_EQ(dialog.Runs, 0) << "no Add Athlete for a stored athlete";
        EXPECT_EQ(CountRows("Athletes"), before);
        EXPECT_TRUE(MirrorHolds(nilsen)) << "the lists offer her from now on";
    }
    EXPECT_EQ(Mirrored().size(), Stored().size()) << "added to the mirror once";
    // A name nobody stored is still created.
    ScriptedDialog dialog(true);
    // She shares the last name with the stored athlete, so a match on that alone would wrongly
    // return the other one.
    const TQuickAthleteOutcome made = AthleteForTypedText(*module_, settings_, "Nilsen, Kari", TNameOrder::LastFirst, dialog);
    EXPECT_TRUE(made.Accepted);
    EXPECT_FALSE(made.Stored);
    EXPECT_EQ(dialog.Runs, 1);
    EXPECT_EQ(CountRows("Athletes"), before + 1);
}

TEST_F(AthletesOfAnotherInstanceTest, TheMirrorGainsAndLosesTheAthletesTheOtherInstanceAddedAndDeleted) {
    TAthletesMirrorSync sync(*module_);
    // The result tells whether the tables were looked at, not whether the mirror changed. It is
    // true here although the mirror was already complete.
    EXPECT_TRUE(sync.Sync()) << "the first call looks";
    EXPECT_EQ(Mirrored(), Stored());
    EXPECT_FALSE(sync.Sync()) << "nothing read while the file stands";

    const int32_t nilsen = Ask("add-athlete NILSEN Mari");
    const int32_t ostra = Ask("add-athlete OSTRA Lena");
    // Two commits of the other instance are taken up by a single call.
    EXPECT_TRUE(sync.Sync());
    Rows stored = Stored();
    EXPECT_EQ(Mirrored(), stored);
    EXPECT_TRUE(stored.count({nilsen, "NILSEN, Mari", "Mari, NILSEN"}));
    EXPECT_TRUE(stored.count({ostra, "OSTRA, Lena", "Lena, OSTRA"}));

    // One athlete from before the mirror was filled and one it gained later are deleted, so the
    // removal is tried on both kinds of row.
    ASSERT_EQ(Ask("delete-athlete " + std::to_string(quennart_)), 1);
    ASSERT_EQ(Ask("delete-athlete " + std::to_string(ostra)), 1);
    EXPECT_TRUE(sync.Sync());
    stored = Stored();
    EXPECT_EQ(Mirrored(), stored);
    // Three athletes at the start, two added and two deleted leave TAMSEL, ZELLER and NILSEN.
    EXPECT_EQ(stored.size(), 3u);

    // A commit of this process's own moves the file too: looked at, nothing changes.
    AddRow("Countries", {{"Country", Variant("FARLAND")}});
    EXPECT_TRUE(sync.Sync());
    EXPECT_EQ(Mirrored(), stored);
}

TEST_F(AthletesOfAnotherInstanceTest, ANameTheOtherInstanceChangedIsFoundAndPutRightInTheMirror) {
    // The rename takes two commands: the first opens the athlete with this code for editing, the
    // second gives the new last name. Each must answer 1 before the test goes on.
    ASSERT_EQ(Ask("edit-athlete " + std::to_string(zeller_)), 1);
    ASSERT_EQ(Ask("rename-athlete ZELLNER"), 1);
    ScriptedDialog dialog(true);
    // The mirror still has the old name at this point, so the typed one can be matched only
    // against the stored rows.
    const TQuickAthleteOutcome found =
        AthleteForTypedText(*module_, settings_, "zellner, ann", TNameOrder::LastFirst, dialog);
    EXPECT_TRUE(found.Stored);
    // The code is unchanged by the rename, so it identifies the mirror row that needs the new
    // name.
    EXPECT_EQ(found.Code, zeller_);
    EXPECT_EQ(found.Country, cal_);
    EXPECT_EQ(dialog.Runs, 0);
    // Comparing all rows shows that the old name was replaced in place: a second row for the same
    // code would make the sets differ.
    EXPECT_EQ(Mirrored(), Stored());
}

}  // namespace
}  // namespace qvx::app::testing
