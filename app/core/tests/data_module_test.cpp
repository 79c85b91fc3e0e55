// What the data module's components do on a real database file: lookup
// fields, master-detail keys of new rows, the relay row's No, the athletes
// mirror after a start and kept by code, the date format, and the main
// window's table work.
#include <gmock/gmock.h>

#include <map>
#include <set>
#include <tuple>

#include "app/core/athletes_mirror.h"
#include "app/core/main_window_rules.h"
#include "app/core/testing/sample_database.h"
#include "app/core/tests/app_core_test_support.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "engine/foundation/exception.h"
#include "platform/data/db_error.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;

// These tests exercise a started TDataMDL through its shared table components, on a database file
// in the test's temporary folder. Rows are written through those components and read back through
// lookup fields, linked detail tables, the in-memory mirror or a separate table. The tables share
// one module and each keeps a current row, so a step's result often depends on where the previous
// step left a table. A test begins with an empty database through Start or a filled one through
// StartOnSample.
class DataModuleTest : public AppCoreTest {
  protected:
    // A started module on a small sample database.
    TDataMDL& StartOnSample(const TSampleOptions& options = SmallSample()) {
        // The database file lies in the data folder, which no start has made yet, so it must be
        // made before the sample is written.
        Paths().MakeDataDir();
        {
            // The maker lives only in this block, so it is gone before Start opens the same file
            // with a module of its own. Both use the default password, without which Start could
            // not open what the maker wrote.
            TDataMDL maker;
            summary_ = MakeSampleDatabase(maker, Paths().DatabaseFile(),
                                          SecretBuffer(kDefaultDatabasePassword), options);
        }
        return Start();
    }
    static TSampleOptions SmallSample() {
        TSampleOptions options;
        options.Athletes = 60;
        options.RelatedPairs = 4;
        options.Championships = 2;
        options.ResultRows = 300;
        options.PhotoEvery = 10;
        return options;
    }

    // Appends and posts one row, leaving the table standing on it. Callers rely on that: they read
    // a generated Code straight afterwards, or add detail rows that belong to the row just posted.
    static void Add(TQVXTable& table, std::initializer_list<std::pair<const char*, Variant>> values) {
        table.Append();
        for (const auto& [field, value] : values) table.FieldByName(field).SetValue(value);
        table.Post();
    }

    // Filled by StartOnSample alone; tests that call Start directly must not use its counts.
    TSampleSummary summary_;
};

// (code, LastFirst, FirstLast) of every row, nulls as "<null>".
using MirrorRow = std::tuple<int32_t, std::string, std::string>;
// Keeps a null apart from an empty string, which AsString alone need not do.
std::string TextOrNull(const TField& field) { return field.IsNull() ? "<null>" : field.AsString(); }

// Collects rows regardless of order while still counting duplicates, so tables sorted differently
// can be compared. The walk moves the table's position to its end; a caller that needs a certain
// row afterwards must locate it again.
std::multiset<MirrorRow> Rows(TQVXTable& table, const char* code, const char* firstLast) {
    std::multiset<MirrorRow> rows;
    for (table.First(); !table.Eof(); table.Next())
        rows.insert({table.FieldByName(code).AsInteger(),
                     TextOrNull(table.FieldByName("LastFirst")),
                     TextOrNull(table.FieldByName(firstLast))});
    return rows;
}
std::multiset<MirrorRow> AthleteRows(TQVXTable& athletes) {
    return Rows(athletes, "Code", "FirstLast");
}
std::multiset<MirrorRow> MirrorRows(TQVXTable& mirror) { return Rows(mirror, "code", "firstLast"); }

TEST_F(DataModuleTest, TheMirrorHoldsEveryAthleteAfterTheStart) {
    TDataMDL& module = StartOnSample();
    // The shared Athletes component stands where a walk in name order ends.
    TQVXTable& athletes = module.Athletes();
    // Checked before AthleteRows below, since that walk would itself leave the table at its end
    // and hide where the start left it.
    EXPECT_TRUE(athletes.Eof());
    EXPECT_EQ(module.MySQLMemTable().RecordCount(), summary_.Athletes);
    EXPECT_EQ(MirrorRows(module.MySQLMemTable()), AthleteRows(module.Athletes()));
}

TEST_F(DataModuleTest, TheMirrorCopiesEmptyDisplayStringsAsEmptyAndListsWithoutRegardToCase) {
    {
        // This first start only supplies the rows. The mirror is compared after the second start,
        // which has to fill it from the stored athletes.
        TDataMDL& module = Start();
        // No display strings are given here, so both are null in Athletes and must be null in the
        // mirror too.
        Add(module.Athletes(), {{"LastName", Variant("VOSS")}, {"Category", Variant(1)}});
        Add(module.Athletes(), {{"LastName", Variant("ABEL")},
                                {"LastFirst", Variant("abel, Ida")},
                                {"FirstLast", Variant("Ida, abel")},
                                {"Category", Variant(2)}});
        Add(module.Athletes(), {{"LastName", Variant("BRUN")},
                                {"LastFirst", Variant("BRUN, Ola")},
                                {"FirstLast", Variant("Ola, BRUN")},
                                {"Category", Variant(1)}});
    }
    // Replaces the module with a new one on the same folder; the three athletes come from the
    // database file.
    TDataMDL& module = Start();
    TQVXTable& mirror = module.MySQLMemTable();
    EXPECT_EQ(MirrorRows(mirror), AthleteRows(module.Athletes()));
    std::vector<std::string> order;
    for (mirror.First(); !mirror.Eof(); mirror.Next())
        order.push_back(TextOrNull(mirror.FieldByName("LastFirst")));
    // ByLastFirst ignores case ("abel" before "BRUN"); the athlete without
    // display strings has a null one.
    EXPECT_THAT(order, ElementsAre("<null>", "abel, Ida", "BRUN, Ola"));
    // The partial key "br" matches "BRUN, Ola" despite the case. That athlete was added third to
    // an empty table, hence code 3.
    EXPECT_TRUE(mirror.Locate("LastFirst", Variant("br"), {loCaseInsensitive, loPartialKey}));
    EXPECT_EQ(mirror.FieldByName("code").AsInteger(), 3);
}

TEST_F(DataModuleTest, TheMirrorIsKeptByCodeWhereverItsPositionIs) {
    TDataMDL& module = StartOnSample();
    TQVXTable& athletes = module.Athletes();
    TQVXTable& mirror = module.MySQLMemTable();
    // The keeper changes the mirror one athlete at a time, taking the values from the current row
    // of the Athletes table passed to it.
    TAthletesMirror keeper(mirror);

    Add(athletes, {{"FirstName", Variant("Nina")},
                   {"LastName", Variant("ZETTER")},
                   {"LastFirst", Variant("ZETTER, Nina")},
                   {"FirstLast", Variant("Nina, ZETTER")},
                   {"Category", Variant(2)}});
    // Read while the table still stands on the new row; the comparison below moves it away.
    const int32_t code = athletes.FieldByName("Code").AsInteger();
    // Puts the mirror on some other row first, so that the keeper cannot depend on its position.
    mirror.First();
    keeper.Add(athletes);
    EXPECT_EQ(MirrorRows(mirror), AthleteRows(athletes));

    // Renamed in the Athletes window while the combos left the mirror elsewhere.
    ASSERT_TRUE(athletes.Locate("Code", Variant(code), {}));
    athletes.Edit();
    athletes.FieldByName("LastName").SetAsString("AALTO");
    athletes.FieldByName("LastFirst").SetAsString("AALTO, Nina");
    athletes.FieldByName("FirstLast").SetAsString("Nina, AALTO");
    athletes.Post();
    // The mirror stands away from the changed athlete, so Update must find the row by code.
    // Overwriting the current row instead would show up in the comparison.
    mirror.Last();
    keeper.Update(athletes);
    EXPECT_EQ(MirrorRows(mirror), AthleteRows(athletes));

    ASSERT_TRUE(athletes.Locate("Code", Variant(code), {}));
    athletes.Delete();
    mirror.First();
    // The result tells whether a row with that code was there: true the first time, false once it
    // is gone.
    EXPECT_TRUE(keeper.Remove(code));
    EXPECT_FALSE(keeper.Remove(code));
    EXPECT_EQ(MirrorRows(mirror), AthleteRows(athletes));
}

TEST_F(DataModuleTest, LookupsShowTheOtherTablesValuesCutToTheirSize) {
    TDataMDL& module = Start();
    Add(module.Categories(), {{"Code", Variant(20)}, {"Category", Variant("Masters Women Over Forty")}});
    // The countries get their codes in the order they are added, Norway 1 and Sweden 2; the rows
    // below refer to them by these numbers.
    Add(module.Countries(), {{"Country", Variant("Norway")}, {"Abbrv", Variant("NOR")}});
    Add(module.Countries(), {{"Country", Variant("Sweden")}, {"Abbrv", Variant("SWE")}});
    Add(module.Athletes(), {{"FirstName", Variant("Ann")},
                            {"LastName", Variant("SMITH")},
                            {"LastFirst", Variant("SMITH, Ann")},
                            {"FirstLast", Variant("Ann, SMITH")},
                            {"Category", Variant(20)}});
    Add(module.Championship(), {{"Games", Variant(1)}, {"No", Variant(1)},
                                {"SerNo", Variant(1)}, {"Title", Variant("Oslo 2025")}});
    // The generated code is read back because the heat's Championship field stores this code, not
    // the No entered above.
    const int32_t championship = module.Championship().FieldByName("Code").AsInteger();
    Add(module.ResultsMaster(), {{"Games", Variant(1)},
                                 {"Championship", Variant(championship)},
                                 {"Event", Variant("4X100")},
                                 {"Category", Variant(20)},
                                 {"Round", Variant(1)},
                                 {"HeatGroupNo", Variant(2)}});
    TQVXTable& master = module.ResultsMaster();
    // The names of the games, the event and the round come from rows a new database already holds;
    // the test adds none of them.
    EXPECT_EQ(master.FieldByName("GamesName").AsString(), "Olympic Games");
    EXPECT_EQ(master.FieldByName("ChampionshipName").AsString(), "Oslo 2025");
    EXPECT_EQ(master.FieldByName("EventName").AsString(), "4 x 100 Metres Relay");
    EXPECT_EQ(master.FieldByName("CategoryName").AsString(), "Masters Wo") << "10 of 25 characters";
    EXPECT_EQ(master.FieldByName("RoundName").AsString(), "FINAL");

    // Only codes are stored here: athlete 1 is the SMITH row and country 2 is Sweden. The six
    // values checked below are looked up through them.
    Add(module.ResultsDetails(), {{"Cnt", Variant(1)}, {"Athlete", Variant(1)}, {"Country", Variant(2)}});
    TQVXTable& details = module.ResultsDetails();
    EXPECT_EQ(details.FieldByName("LastFirst").AsString(), "SMITH, Ann");
    EXPECT_EQ(details.FieldByName("FirstLast").AsString(), "Ann, SMITH");
    EXPECT_EQ(details.FieldByName("FirstName").AsString(), "Ann");
    EXPECT_EQ(details.FieldByName("LastName").AsString(), "SMITH");
    EXPECT_EQ(details.FieldByName("CountryName").AsString(), "Sweden");
    EXPECT_EQ(details.FieldByName("CountryAbbrv").AsString(), "SWE");

    TQVXTable& relay = module.RelayDetails();
    relay.Append();
    // Athlete and country are looked up separately for each place in the team, so the fourth can
    // be filled while the first has a country but no athlete.
    relay.FieldByName("Athlete4").SetAsInteger(1);
    relay.FieldByName("Country4").SetAsInteger(1);
    relay.FieldByName("Country1").SetAsInteger(2);
    relay.Post();
    EXPECT_EQ(relay.FieldByName("Athlete4Last").AsString(), "SMITH");
    EXPECT_EQ(relay.FieldByName("Athlete4First").AsString(), "Ann");
    EXPECT_EQ(relay.FieldByName("Country4Abbrv").AsString(), "NOR");
    EXPECT_EQ(relay.FieldByName("Country1Abbrv").AsString(), "SWE");
    // A lookup whose code was never set gives null, not an empty or leftover name.
    EXPECT_TRUE(relay.FieldByName("Athlete1Last").IsNull());
}

TEST_F(DataModuleTest, NewDetailRowsTakeTheirMastersKeyAndARelayRowStartsAsNumberOne) {
    TDataMDL& module = Start();
    TQVXTable& master = module.ResultsMaster();
    Add(master, {{"Games", Variant(3)}, {"Championship", Variant(7)}, {"Event", Variant("4X400")},
                 {"Category", Variant(2)}, {"Round", Variant(4)}, {"HeatGroupNo", Variant(5)}});
    Add(master, {{"Games", Variant(3)}, {"Championship", Variant(7)}, {"Event", Variant("4X400")},
                 {"Category", Variant(2)}, {"Round", Variant(4)}, {"HeatGroupNo", Variant(6)}});
    // Adding left the master on heat 6, so it is moved back to heat 5 before any details are
    // added. The key values follow the index, with the category before the event, unlike the order
    // in which the fields were filled.
    ASSERT_TRUE(master.FindKey({Variant(3), Variant(7), Variant(2), Variant("4X400"), Variant(4),
                                Variant(5)}));
    TQVXTable& details = module.ResultsDetails();
    for (int cnt = 1; cnt <= 2; ++cnt)
        Add(details, {{"Cnt", Variant(cnt)}, {"Country", Variant(1)}, {"Score", Variant("3:01.5")}});
    // The relay row must take its Cnt from the current detail row, and the 2 expected below tells
    // that row from the first.
    ASSERT_TRUE(details.Locate("Cnt", Variant(2), {}));
    TQVXTable& relay = module.RelayDetails();
    relay.Append();
    // Checked before Post, since the number has to be there as soon as the row is begun.
    EXPECT_EQ(relay.FieldByName("No").AsInteger(), 1) << "set when the row starts";
    relay.FieldByName("Athlete1").SetAsInteger(9);
    relay.Post();

    // Every key value came from the masters.
    TQVXTable rows(nullptr);
    // A table of its own, with no master set, shows all stored rows rather than those of the
    // current heat.
    rows.SetDatabaseName(std::string(kResultsDatabaseName));
    rows.SetTableName("RelayDetails");
    rows.Open();
    ASSERT_EQ(rows.RecordCount(), 1);
    // Only Athlete1 was set by hand. The master's HeatGroupNo 5 arrives under the name HGNo, Cnt
    // comes from the detail row, and No is the value set at the start of the row.
    const std::vector<std::pair<const char*, std::string>> key = {
        {"Games", "3"}, {"Championship", "7"}, {"Event", "4X400"}, {"Category", "2"},
        {"Round", "4"}, {"HGNo", "5"},         {"Cnt", "2"},       {"No", "1"}};
    for (const auto& [field, value] : key) EXPECT_EQ(rows.FieldByName(field).AsString(), value) << field;
    // The table is closed before it is pointed at another one.
    rows.Close();
    rows.SetTableName("ResultsDetails");
    rows.Open();
    EXPECT_EQ(rows.RecordCount(), 2);
    for (rows.First(); !rows.Eof(); rows.Next())
        EXPECT_EQ(rows.FieldByName("HeatGroupNo").AsInteger(), 5);

    // The other heat shows no rows and no relay team.
    master.Next();
    EXPECT_EQ(master.FieldByName("HeatGroupNo").AsInteger(), 6);
    EXPECT_EQ(details.RecordCount(), 0);
    EXPECT_EQ(relay.RecordCount(), 0);
}

TEST_F(DataModuleTest, DatesShowAndAreTypedInTheApplicationsFormat) {
    TDataMDL& module = Start();
    TQVXTable& master = module.ResultsMaster();
    master.Append();
    for (const char* field : {"Games", "Championship", "Category", "Round", "HeatGroupNo"})
        master.FieldByName(field).SetAsInteger(1);
    master.FieldByName("Event").SetAsString("100M");
    // Day and month are both valid either way round, so a swapped reading would give the 8th of
    // July and fail below.
    master.FieldByName("DateEvent").SetText("7/8/2005");
    master.Post();
    EXPECT_EQ(master.FieldByName("DateEvent").Text(), "07/08/2005");
    EXPECT_EQ(master.FieldByName("DateEvent").AsString(), "2005-08-07") << "the 7th of August";

    // Championship takes its fields from the table at every open.
    TQVXTable& championship = module.Championship();
    // The second round works on fields made anew by the reopening, so the date format must have
    // been attached to them again.
    for (int round = 0; round < 2; ++round) {
        championship.Append();
        for (const char* field : {"Games", "No", "SerNo"})
            championship.FieldByName(field).SetAsInteger(round + 1);
        championship.FieldByName("DateStart").SetText("31/12/1999");
        // Blank text clears a date to null instead of failing as an invalid one.
        championship.FieldByName("DateEnd").SetText(" ");
        championship.Post();
        EXPECT_EQ(championship.FieldByName("DateStart").DisplayText(), "31/12/1999");
        EXPECT_TRUE(championship.FieldByName("DateEnd").IsNull());
        championship.Close();
        championship.Open();
    }
    championship.Edit();
    // The 31st of February has the right form but is no day of the calendar, so the field must
    // refuse it.
    EXPECT_THROW(championship.FieldByName("DateStart").SetText("31/02/2001"), EConvertError);
    // Ends the edit begun above without storing anything.
    championship.Cancel();
}

TEST_F(DataModuleTest, AddNewResultsAndByAthleteLeaveTheirTablesWithoutRanges) {
    TDataMDL& module = StartOnSample();
    TQVXTable& championship = module.Championship();
    const int32_t all = championship.RecordCount();
    championship.SetRange({Variant(1)}, {Variant(1)});
    // Makes sure the range really hides rows; otherwise the check after AfterAddNewResults would
    // prove nothing.
    EXPECT_LT(championship.RecordCount(), all);
    AfterAddNewResults(module);
    EXPECT_EQ(championship.RecordCount(), all);

    TQVXTable& details = module.ResultsDetails();
    details.SetRange({Variant(1)}, {Variant(1)});
    BeforeAthleteReport(module);
    for (TQVXTable* table : {&module.ResultsMaster(), &details, &module.RelayDetails()})
        EXPECT_TRUE(table->Active());
    // The count equals all the sample's result rows, so neither the range set above nor the
    // master's current heat still limits the table.
    EXPECT_EQ(details.RecordCount(), summary_.ResultRows);
}

}  // namespace
}  // namespace qvx::app::testing
