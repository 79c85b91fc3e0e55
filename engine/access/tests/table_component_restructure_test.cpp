// The table component: restructure by copy and swap on MEMORY tables (rows
// found again, failures that leave the old table whole, the progress event
// and its Abort, foreign keys of other tables, auto-increment values), and
// the record copy routine with a row that cannot be posted.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/access/local_cursor.h"
#include "engine/access/local_session.h"
#include "engine/access/tests/table_component_test_support.h"
#include "engine/foundation/schema_constraint_def.h"

namespace qvx::testing::table {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::StartsWith;

// IDs run from 1 to 50, so kRows + 1 = 51 is the key no PEOPLE row has, which the foreign key
// tests rely on. The composite key lookup for ("Alta", 3) needs at least 17 rows: ID 17 is the
// first with i % 3 == 2 and i % 7 == 3.
constexpr int kRows = 50;

// The tests share one order of calls: People() returns the table open and filled, the restructure
// definitions are edited, the table is closed, the restructure runs, and the table is opened again
// for ExpectEveryRow. Because the rows follow from their ID by formula, a row lost or altered in
// the copy shows without a saved snapshot.
class TableRestructureTest : public TableComponentTest {
  protected:
    // PEOPLE with kRows rows: ID i, NAME "p<i>", CITY one of three, N i % 7.
    TQVXTable* People() {
        TQVXTable* people = OpenStandard();
        // The first row has i = 1, so ID 1 is in Bergen, ID 2 in Alta and ID 3 in Oslo.
        // ExpectEveryRow repeats this array and the formulas for NAME and N; the two must be
        // changed together.
        const char* cities[] = {"Oslo", "Bergen", "Alta"};
        for (int i = 1; i <= kRows; ++i)
            Fill(*people, {{i, "p" + std::to_string(i), cities[i % 3], i % 7}});
        return people;
    }

    std::vector<std::string> TableNames() {
        std::vector<std::string> names;
        // This lists MEMORY whatever DatabaseName() returns, so the disk test further down asks
        // RESULTS for its names itself. Sorting puts PEOPLE ahead of a TEMP_TABLE_ name, and
        // callers index the result on that basis.
        Database("MEMORY").GetTableNames(names);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every row of People() is there with its values.
    void ExpectEveryRow(TQVXTable& people) {
        // FindKey searches the active index, so PK must be chosen before the loop. The record
        // count together with a hit for each ID from 1 to kRows rules out both lost and surplus
        // rows. PK stays active afterwards.
        people.SetIndexName("PK");
        EXPECT_EQ(people.RecordCount(), kRows);
        const char* cities[] = {"Oslo", "Bergen", "Alta"};
        for (int i = 1; i <= kRows; ++i) {
            ASSERT_TRUE(people.FindKey({Variant(i)})) << i;
            EXPECT_EQ(people.FieldByName("NAME").AsString(), "p" + std::to_string(i));
            EXPECT_EQ(people.FieldByName("CITY").AsString(), cities[i % 3]);
            EXPECT_EQ(people.FieldByName("N").AsInteger(), i % 7);
        }
    }

    // A new column in the restructure definitions, typed like N.
    static TQVXAdvFieldDef& AddColumn(TQVXTable& table, const std::string& name) {
        // Returns the definition inside the table's own list, so a caller can still change it, as
        // one test does with Required. The table must have a field N in its restructure
        // definitions, since the new column takes its type from there.
        TQVXAdvFieldDef& def = *table.RestructureFieldDefs().Add();
        def.Name = name;
        def.DataType = table.RestructureFieldDefs().Find("N")->DataType;
        return def;
    }
};

TEST_F(TableRestructureTest, AddingAFieldKeepsEveryRowAndTheIndexesAndReportsProgress) {
    TQVXTable* people = People();
    // The definition is added while the table is open and used after it is closed: closing does
    // not discard the restructure definitions.
    AddColumn(*people, "EXTRA");
    people->Close();

    std::vector<double> progress;
    std::vector<std::string> namesDuringCopy;
    people->OnProgress = [&](TComponent* sender, double percent, TQVXTableOperation operation,
                             bool&) {
        EXPECT_EQ(sender, people);
        EXPECT_EQ(operation, tbopRestructure);
        // The names are taken at the first report alone, the one at 0 percent. By then the
        // temporary table already stands beside PEOPLE, which gives the two names checked below.
        if (progress.empty()) namesDuringCopy = TableNames();
        progress.push_back(percent);
    };
    // The log starts with text so that a success which cleared it or wrote to it would be noticed.
    std::string log = "earlier text";
    EXPECT_TRUE(people->RestructureTable(log));
    EXPECT_EQ(log, "earlier text");
    EXPECT_FALSE(people->Active());
    EXPECT_FALSE(people->Exclusive()) << "as it was";
    EXPECT_EQ(people->TableName(), "PEOPLE");

    ASSERT_EQ(namesDuringCopy.size(), 2u);
    EXPECT_EQ(namesDuringCopy[0], "PEOPLE");
    EXPECT_THAT(namesDuringCopy[1], StartsWith("TEMP_TABLE_PEOPLE_"));
    EXPECT_THAT(TableNames(), ElementsAre("PEOPLE")) << "the copy took the old name";
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Reaching the last row and finishing the copy could both report 100; exactly one such report
    // may arrive.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100.0), 1);

    people->Open();
    EXPECT_EQ(people->FieldCount(), 5);
    EXPECT_EQ(people->IndexDefs().Count(), 3);
    ExpectEveryRow(*people);
    EXPECT_TRUE(people->FieldByName("EXTRA").IsNull());
    // The pair ("Alta", 3) belongs to IDs 17 and 38. Finding it through the two-field index shows
    // that the index was filled with the copied rows, beyond its definition being present.
    people->SetIndexFieldNames("CITY;N");
    EXPECT_TRUE(people->FindKey({Variant("Alta"), Variant(3)}));
    EXPECT_EQ(people->FieldByName("CITY").AsString(), "Alta");
    EXPECT_EQ(people->FieldByName("N").AsInteger(), 3);
}

TEST_F(TableRestructureTest, AnEmptyTableIsRestructuredToo) {
    TQVXTable* people = OpenStandard();
    AddColumn(*people, "EXTRA");
    people->Close();
    std::string log;
    // With no rows there is nothing to post, yet the swap must still happen: the new column is
    // looked for after reopening.
    EXPECT_TRUE(people->RestructureTable(log));
    EXPECT_EQ(log, "");
    people->Open();
    EXPECT_TRUE(people->IsEmpty());
    EXPECT_NE(people->FindField("EXTRA"), nullptr);
}

TEST_F(TableRestructureTest, ARowThatCannotBeCopiedLeavesTheOldTableWhole) {
    TQVXTable* people = People();
    AddColumn(*people, "MUST").Required = true;  // NOT NULL, no default
    people->Close();
    std::string log;
    // No source field supplies MUST, so the very first row is refused. The row message has the
    // wording CopyDataSetRecords uses for a refused row, placed behind the restructure's own
    // heading, and the call returns false instead of keeping a partial copy.
    EXPECT_FALSE(people->RestructureTable(log));
    EXPECT_THAT(
        log, StartsWith(
                 "Error - restructure table 'PEOPLE' failed. Cannot copy data due to error: \r\n"));
    EXPECT_THAT(log, HasSubstr("Record #1 was not imported"));
    EXPECT_THAT(TableNames(), ElementsAre("PEOPLE")) << "the new table was dropped";
    EXPECT_EQ(people->TableName(), "PEOPLE");
    people->Open();
    EXPECT_EQ(people->FieldCount(), 4);
    ExpectEveryRow(*people);
}

TEST_F(TableRestructureTest, AbortInTheProgressEventStopsTheRestructure) {
    TQVXTable* people = People();
    AddColumn(*people, "EXTRA");
    people->Close();
    // The value 0.0 stops at the opening report, before a row is copied. The value 10.0 lets that
    // report pass and stops at a later one, so the drop of a new table that may already hold rows
    // is covered too.
    for (const double abortAt : {0.0, 10.0}) {
        SCOPED_TRACE(abortAt);
        people->OnProgress = [&](TComponent*, double percent, TQVXTableOperation, bool& abort) {
            if (percent >= abortAt) abort = true;
        };
        std::string log;
        EXPECT_FALSE(people->RestructureTable(log));
        EXPECT_THAT(log, HasSubstr("Cannot copy data due to error: \r\n"));
        EXPECT_THAT(log, HasSubstr("Operation aborted"));
        EXPECT_THAT(TableNames(), ElementsAre("PEOPLE"));
    }
    // The handler refers to the loop's abortAt, which no longer exists here, so it must be removed
    // before anything can report progress again.
    people->OnProgress = nullptr;
    people->Open();
    EXPECT_EQ(people->FieldCount(), 4);
    ExpectEveryRow(*people);
}

TEST_F(TableRestructureTest, ARepairCopiesTheTableAsItIsAndReportsAsARepair) {
    TQVXTable* people = People();
    AddColumn(*people, "IGNORED");  // a repair keeps the table's own structure
    people->Close();
    std::vector<TQVXTableOperation> operations;
    people->OnProgress = [&](TComponent*, double, TQVXTableOperation operation, bool&) {
        operations.push_back(operation);
    };
    std::string log;
    EXPECT_TRUE(people->RestructureTableEx(true, log, nullptr, nullptr));
    EXPECT_EQ(log, "");
    // Repairing is a matter of this one call; the component must not stay in repair mode, or a
    // later restructure could ignore its new definitions.
    EXPECT_FALSE(people->RepairMode);
    // all_of is true for an empty range, so without this check a repair that reported nothing
    // would pass.
    ASSERT_FALSE(operations.empty());
    EXPECT_TRUE(std::all_of(operations.begin(), operations.end(),
                            [](TQVXTableOperation o) { return o == tbopRepair; }));
    EXPECT_THAT(TableNames(), ElementsAre("PEOPLE"));
    people->Open();
    EXPECT_EQ(people->FieldCount(), 4);
    ExpectEveryRow(*people);
}

TEST_F(TableRestructureTest, ForeignKeysOfOtherTablesFollowTheRestructuredTable) {
    TQVXTable* people = People();
    AddColumn(*people, "EXTRA");
    people->Close();
    TQVXTable* lines = NewTable("Lines", "LINES");
    lines->FieldDefs().Add("OWNER", ftInteger, 0, false);
    lines->FieldDefs().Add("LINE", ftInteger, 0, false);
    lines->CreateTable();
    TQVXForeignKeyDef key;
    key.Name = "FK_OWNER";
    key.ReferencedTable = "PEOPLE";
    key.Columns = "OWNER";
    lines->AddForeignKey(key);
    lines->Open();
    // Owner 7 lies within IDs 1 to 50, so the row satisfies the key before and after the
    // restructure. It also gives the new key an existing row to cover.
    lines->AppendRecord({Variant(7), Variant(1)});
    lines->Close();

    std::string log;
    ASSERT_TRUE(people->RestructureTable(log)) << log;
    lines->Open();
    // The old key went with the old table; its counterpart on the new one
    // lost the temporary name's prefix when the new table took the name.
    ASSERT_EQ(lines->ForeignKeyDefs().GetCount(), 1);
    const TQVXForeignKeyDef* moved = lines->ForeignKeyDefs().GetItem(0);
    EXPECT_EQ(moved->Name, "FK_OWNER");
    EXPECT_TRUE(SameDefinitionName(moved->ReferencedTable, "PEOPLE"));
    EXPECT_EQ(moved->Columns, "OWNER");
    lines->Append();
    // Owner 51 has no row in PEOPLE. A key that was merely listed, or still pointed at the dropped
    // table, would not give the refusal expected here.
    lines->FieldByName("OWNER").SetAsInteger(kRows + 1);
    EXPECT_FALSE(DatabaseErrorOf([&] { lines->Post(); }).empty()) << "the key still holds";
    // The refused Post leaves the new row pending in the table; cancelling it returns to browsing,
    // so the count covers just the row stored earlier.
    lines->Cancel();
    EXPECT_EQ(lines->RecordCount(), 1);
}

// On disk the new table of a restructure or repair takes the old one's place
// in one step of the file: the foreign keys that referenced the old table,
// its own key to another table and a key of a table to itself all hold on
// the new tables, each table keeps one partner record per key, and no other
// table is left.
class DiskTableRestructureTest : public TableRestructureTest {
  protected:
    void SetUp() override {
        TableRestructureTest::SetUp();
        AddDiskDatabase("RESULTS");
    }
    bool Disk() const override { return true; }
    // Tables made below without naming a database land in RESULTS through this override, which is
    // why the test lists the tables of that database.
    std::string DatabaseName() const override { return "RESULTS"; }

    static TQVXForeignKeyDef Key(const std::string& name, const std::string& referenced,
                                 const std::string& columns) {
        TQVXForeignKeyDef key;
        key.Name = name;
        key.ReferencedTable = referenced;
        key.Columns = columns;
        return key;
    }
    // The records of other tables' keys the open table keeps, by the
    // referencing table's name.
    static std::vector<std::string> PartnersOf(TQVXTable& table) {
        // There is one entry per partner record, with repeats kept. A test expecting a single name
        // therefore also fails when the old table's record was left beside the new one's.
        std::vector<std::string> partners;
        const TQVXConstraintDefs& constraints = table.ConstraintDefs();
        for (int32_t i = 0; i < constraints.GetCount(); ++i) {
            const auto* action = dynamic_cast<const TQVXConstraintDefForeignKeyAction*>(
                constraints.GetConstraintDef(i));
            if (action && action->ConstraintType == kConstraintForeignKeyAction)
                partners.push_back(action->TableName);
        }
        return partners;
    }
    // True when the append raises a database error. A refused row is cancelled so that the next
    // call starts from browsing; an accepted row stays in the table, so later checks must use
    // other key values.
    static bool Refused(TQVXTable& table, const std::vector<Variant>& values) {
        const bool refused = !DatabaseErrorOf([&] { table.AppendRecord(values); }).empty();
        if (table.State() != dsBrowse) table.Cancel();
        return refused;
    }
};

TEST_F(DiskTableRestructureTest, EveryForeignKeyHoldsOnTheNewTables) {
    // TOWNS is created and filled before PEOPLE gets its key, because the fifty people already
    // refer to these three cities when the key is added.
    TQVXTable* towns = NewTable("Towns", "TOWNS");
    towns->FieldDefs().Add("CITY", ftString, 20, true);
    towns->IndexDefs().Add("PK_TOWNS", "CITY", TIndexOptions{ixPrimary});
    towns->CreateTable();
    towns->Open();
    for (const char* city : {"Oslo", "Bergen", "Alta"}) towns->AppendRecord({Variant(city)});
    towns->Close();
    TQVXTable* people = People();
    people->Close();
    people->AddForeignKey(Key("FK_TOWN", "TOWNS", "CITY"));
    TQVXTable* lines = NewTable("Lines", "LINES");
    lines->FieldDefs().Add("OWNER", ftInteger, 0, false);
    lines->CreateTable();
    lines->AddForeignKey(Key("FK_OWNER", "PEOPLE", "OWNER"));
    TQVXTable* staff = NewTable("Staff", "STAFF");
    staff->FieldDefs().Add("ID", ftInteger, 0, true);
    staff->FieldDefs().Add("BOSS", ftInteger, 0, false);
    staff->IndexDefs().Add("PK_STAFF", "ID", TIndexOptions{ixPrimary});
    staff->CreateTable();
    staff->AddForeignKey(Key("FK_BOSS", "STAFF", "BOSS"));
    staff->Open();
    // The first employee has a null BOSS, which the key accepts, and must be stored before the
    // second, whose BOSS is 1.
    staff->AppendRecord({Variant(1), Variant()});
    staff->AppendRecord({Variant(2), Variant(1)});
    staff->Close();

    // Opening loads the table's definitions, and FK_TOWN was added while the table was closed, so
    // it is opened once more before the new column is defined.
    people->Open();
    people->Close();
    AddColumn(*people, "EXTRA");
    std::string log;
    ASSERT_TRUE(people->RestructureTable(log)) << log;
    // A table whose key references itself is rebuilt by the cursor's repair.
    TQVXLocalCursor repair;
    // The cursor is used directly, without a table component, so its session, table name and
    // exclusive use are set by hand. STAFF was closed above, which leaves the table free for that
    // exclusive use.
    repair.Session = Database("RESULTS").LocalSession();
    repair.TableName = "STAFF";
    repair.Exclusive = true;
    ASSERT_TRUE(repair.RepairTable(log, nullptr)) << log;
    std::vector<std::string> names;
    Database("RESULTS").GetTableNames(names);
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("LINES", "PEOPLE", "STAFF", "TOWNS"));

    lines->Open();
    EXPECT_FALSE(Refused(*lines, {Variant(7)}));
    EXPECT_TRUE(Refused(*lines, {Variant(kRows + 1)}));
    people->Open();
    ExpectEveryRow(*people);
    // ID 51 is unused and NAME is filled, so the missing town is what gets this row refused:
    // FK_TOWN has survived on the rebuilt PEOPLE.
    EXPECT_TRUE(Refused(*people, {Variant(kRows + 1), Variant("q"), Variant("Nowhere")}));
    EXPECT_THAT(PartnersOf(*people), ElementsAre("LINES"));
    towns->Open();
    EXPECT_THAT(PartnersOf(*towns), ElementsAre("PEOPLE"));
    staff->Open();
    // BOSS 2 exists, so row 3 is stored. The next row has the free ID 4 but BOSS 99, which leaves
    // the self-reference as the reason for its refusal.
    EXPECT_FALSE(Refused(*staff, {Variant(3), Variant(2)}));
    EXPECT_TRUE(Refused(*staff, {Variant(4), Variant(99)}));
    EXPECT_THAT(PartnersOf(*staff), ElementsAre("STAFF"));
}

TEST_F(TableRestructureTest, AutoIncrementValuesContinueAfterTheHighestCopied) {
    TQVXTable* counters = NewTable("Counters", "COUNTERS");
    counters->FieldDefs().Add("ID", ftAutoInc, 0, false);
    counters->FieldDefs().Add("NAME", ftString, 20, false);
    counters->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
    // No CreateTable comes before this: opening creates the in-memory table from its definitions.
    counters->Open();
    // The null ID lets the auto-increment field number the rows 1 to 5.
    for (int i = 0; i < 5; ++i) counters->AppendRecord({Variant(), Variant("n")});
    // Delete moves on to the following row, so the two calls remove IDs 1 and 2. The row count (3)
    // and the highest ID (5) now differ, which the last check needs.
    counters->First();
    counters->Delete();
    counters->Delete();
    ASSERT_EQ(counters->RecordCount(), 3);
    TQVXAdvFieldDef& extra = *counters->RestructureFieldDefs().Add();
    extra.Name = "EXTRA";
    // This table has no field N, so AddColumn cannot serve here. The type comes from the string
    // field NAME, and a string column needs its own Size.
    extra.DataType = counters->RestructureFieldDefs().Find("NAME")->DataType;
    extra.Size = 10;
    counters->Close();

    std::string log;
    ASSERT_TRUE(counters->RestructureTable(log)) << log;
    counters->Open();
    counters->SetIndexName("PK");
    EXPECT_THAT(
        [&] {
            std::vector<int32_t> ids;
            for (counters->First(); !counters->Eof(); counters->Next())
                ids.push_back(counters->FieldByName("ID").AsInteger());
            return ids;
        }(),
        ElementsAre(3, 4, 5));
    counters->AppendRecord({Variant(), Variant("next")});
    // The next value is 5 + 1 = 6. Restarting the counter would give 1, and counting the copied
    // rows would give 4, which is already taken.
    EXPECT_EQ(counters->FieldByName("ID").AsInteger(), 6);
}

// CopyDataSetRecords: source PEOPLE (4 rows), destination COPY with a
// unique index on NAME and a field of its own.
class CopyRecordsTest : public TableComponentTest {
  protected:
    void SetUp() override {
        TableComponentTest::SetUp();
        // Source and destination share just ID and NAME: CITY and N have no counterpart in COPY,
        // and nothing in the source supplies OWN. The copy has to match fields by name and pass
        // over the rest.
        source_ = OpenStandard();
        dest_ = NewTable("Copy", "COPY");
        dest_->FieldDefs().Add("ID", ftInteger, 0, false);
        dest_->FieldDefs().Add("NAME", ftString, 20, false);
        dest_->FieldDefs().Add("OWN", ftString, 20, false);
        dest_->IndexDefs().Add("BY_NAME", "NAME", TIndexOptions{ixUnique});
        dest_->CreateTable();  // with the UNIQUE constraint of BY_NAME
        dest_->Open();
        // One handler serves both purposes: it records each report and requests an abort once the
        // percentage reaches abortAt_, which a test may change between copies.
        dest_->OnProgress = [this](TComponent*, double percent, TQVXTableOperation operation,
                                   bool& abort) {
            EXPECT_EQ(operation, tbopCopy);
            progress_.push_back(percent);
            if (percent >= abortAt_) abort = true;
        };
    }

    std::vector<std::string> DestNames() {
        std::vector<std::string> names;
        // Reading through BY_NAME makes the result alphabetical whatever order the rows were
        // copied in, with a null name first and shown as an empty string. Afterwards the index is
        // still active and the table stands at its end.
        dest_->SetIndexName("BY_NAME");
        for (dest_->First(); !dest_->Eof(); dest_->Next())
            names.push_back(dest_->FieldByName("NAME").AsString());
        return names;
    }

    TQVXTable* source_ = nullptr;
    TQVXTable* dest_ = nullptr;
    std::vector<double> progress_;
    // Percentages end at 100, so the default never triggers an abort.
    double abortAt_ = 1000;
};

TEST_F(CopyRecordsTest, CopiesByNameAndReportsTheCopiedShareEndingAtExactly100) {
    Fill(*source_,
         {{1, "a", "Oslo", 1}, {2, "b", "Oslo", 2}, {3, "c", "Alta", 3}, {4, "d", "Alta", 4}});
    source_->AppendRecord({Variant(5)});  // NAME null
    source_->SetIndexName("PK");
    source_->FindKey({Variant(3)});
    std::string log = "old";
    CopyDataSetRecords(*source_, *dest_, false, tbopCopy, log);
    EXPECT_EQ(log, "");
    EXPECT_THAT(DestNames(), ElementsAre("", "a", "b", "c", "d"));
    // DestNames left the table at its end with BY_NAME active, so First goes to the row with the
    // null name, ID 5.
    dest_->First();
    EXPECT_TRUE(dest_->FieldByName("NAME").IsNull()) << "null stays null";
    EXPECT_EQ(dest_->FieldByName("ID").AsInteger(), 5);
    EXPECT_TRUE(dest_->FieldByName("OWN").IsNull());
    EXPECT_EQ(CurrentID(*source_), 3) << "the source is back on its record";
    // Five rows give 20 percent each: one report before the first row and one as each row is done.
    // The closing report does not add a second 100.
    EXPECT_THAT(progress_, ElementsAre(0, 20, 40, 60, 80, 100));
}

TEST_F(CopyRecordsTest, ARowThatFailsToPostCostsOnlyThatRow) {
    Fill(*source_,
         {{1, "a", "Oslo", 1}, {2, "a", "Oslo", 2}, {3, "c", "Alta", 3}, {4, "d", "Alta", 4}});
    // The number in the message counts rows in reading order. With PK active the second "a", which
    // the unique BY_NAME refuses, is record 2.
    source_->SetIndexName("PK");
    std::string log;
    CopyDataSetRecords(*source_, *dest_, false, tbopCopy, log);
    EXPECT_THAT(log, StartsWith("Error copying table. Record #2 was not imported due to error: "));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // The refused row must have been cancelled, or the destination would still be in the middle of
    // an insert when the next row comes.
    EXPECT_EQ(dest_->State(), dsBrowse);
    EXPECT_THAT(DestNames(), ElementsAre("a", "c", "d"));
    EXPECT_EQ(progress_.back(), 100);
}

TEST_F(CopyRecordsTest, AbortStopsTheCopyAndSaysSo) {
    Fill(*source_, StandardRows());
    abortAt_ = 0;
    std::string log;
    CopyDataSetRecords(*source_, *dest_, false, tbopCopy, log);
    EXPECT_EQ(log, "Operation aborted");
    EXPECT_TRUE(dest_->IsEmpty());

    // Each of the six rows is about 16.7 percent, so the report after the first row stays below 30
    // and the one after the second, about 33.3, aborts.
    abortAt_ = 30;
    progress_.clear();
    CopyDataSetRecords(*source_, *dest_, false, tbopCopy, log);
    // The text of the previous run is gone, so the log is not carried over between calls. An abort
    // after rows have been copied puts a line break before its text, unlike the one at the opening
    // report.
    EXPECT_EQ(log, "\r\nOperation aborted");
    EXPECT_EQ(dest_->RecordCount(), 2) << "two of six rows are 33 %";
    EXPECT_EQ(progress_.back(), 100) << "the closing report comes also after an abort";
}

// Required fields are checked on every row, the first missing one in the
// fields' order named, as Post names it.
TEST_F(CopyRecordsTest, EachRowMissingARequiredValueIsRefusedAlone) {
    Fill(*source_, {{1, "a", "Oslo", 1}, {3, "c", "Alta", 3}});
    source_->AppendRecord({Variant(2)});  // NAME null
    // PK order reads the row appended last, ID 2, between the other two, which makes it record 2
    // in the messages.
    source_->SetIndexName("PK");
    dest_->FieldByName("NAME").Required = true;
    std::string log;
    CopyDataSetRecords(*source_, *dest_, false, tbopCopy, log);
    EXPECT_EQ(log,
              "Error copying table. Record #2 was not imported due to error: Field 'NAME' must "
              "have a value\r\n");
    EXPECT_THAT(DestNames(), ElementsAre("a", "c"));

    dest_->Close();
    dest_->EmptyTable();
    dest_->Open();
    // Required is set on the fields of the open table, so it is set again after the reopening.
    dest_->FieldByName("NAME").Required = true;
    dest_->FieldByName("OWN").Required = true;
    CopyDataSetRecords(*source_, *dest_, false, tbopCopy, log);
    // OWN is missing from each row because the source has no such field. Records 1 and 3 have a
    // NAME, so OWN is reported; record 2 lacks both, and NAME comes first in field order.
    EXPECT_EQ(log,
              "Error copying table. Record #1 was not imported due to error: Field 'OWN' must "
              "have a value\r\n"
              "Error copying table. Record #2 was not imported due to error: Field 'NAME' must "
              "have a value\r\n"
              "Error copying table. Record #3 was not imported due to error: Field 'OWN' must "
              "have a value\r\n");
    EXPECT_TRUE(dest_->IsEmpty());
}

// The copy reads the rows the source shows: its filters, its order from the
// record it stands on back to it, and a scroll handler sees every row.
TEST_F(CopyRecordsTest, CopiesTheRowsTheSourceShowsAndLeavesItWhereItStood) {
    struct Case {
        const char* what;
        std::function<void(TQVXTable&)> set;
        std::vector<std::string> names;
    };
    // The expected names are alphabetical because DestNames reads them that way. Each case
    // restricts the source by a different means, so a copy that bypassed one of them would bring
    // in extra rows.
    const std::vector<Case> cases = {
        {"text filter",
         [](TQVXTable& t) {
             t.SetFilterText("CITY = 'Oslo'");
             t.SetFiltered(true);
         },
         {"ann", "cid", "eve"}},
        {"record filter",
         [](TQVXTable& t) {
             t.SetOnFilterRecord([](TDataSet& d, bool& accept) {
                 accept = d.FieldByName("N").AsInteger() == 1;
             });
             t.SetFiltered(true);
         },
         {"bob", "cid"}},
        {"range of an index",
         [](TQVXTable& t) {
             t.SetIndexName("PK");
             t.SetRange({Variant(2)}, {Variant(4)});
         },
         {"bob", "cid", "dan"}},
    };
    Fill(*source_, StandardRows());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source is closed and its filters and index are cleared so that nothing from the
        // preceding case narrows the next one. The destination also gives up BY_NAME, which
        // DestNames left active.
        source_->Close();
        source_->SetFilterText("");
        source_->SetFiltered(false);
        source_->SetOnFilterRecord(nullptr);
        source_->SetIndexName("");
        source_->Open();
        dest_->Close();
        dest_->EmptyTable();
        dest_->SetIndexName("");
        dest_->Open();
        c.set(*source_);
        // Standing on the last visible row, a copy that merely read forward would miss the rows
        // before it. In the range case this is ID 4, and the source must be there again
        // afterwards.
        source_->Last();
        const int32_t stood = CurrentID(*source_);
        std::string log;
        CopyDataSetRecords(*source_, *dest_, false, tbopCopy, log);
        EXPECT_EQ(log, "");
        EXPECT_THAT(DestNames(), ElementsAreArray(c.names));
        EXPECT_EQ(CurrentID(*source_), stood);
        if (source_->Filtered()) source_->SetFiltered(false);
        // The last case leaves a range of IDs 2 to 4; without this the copy after the loop would
        // not scroll through all six rows.
        source_->CancelRange();
    }

    std::vector<int32_t> scrolled;
    source_->AfterScroll = [&](TDataSet& d) {
        scrolled.push_back(d.FieldByName("ID").AsInteger());
    };
    dest_->Close();
    dest_->EmptyTable();
    dest_->Open();
    std::string log;
    CopyDataSetRecords(*source_, *dest_, false, tbopCopy, log);
    EXPECT_EQ(log, "");
    // Positioning the source and returning it to its record can scroll too, so repeats and a
    // different order are allowed; what matters is that no row is missed.
    EXPECT_THAT(scrolled, IsSupersetOf({1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace qvx::testing::table
