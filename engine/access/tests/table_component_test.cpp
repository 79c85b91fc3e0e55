// The table component over MEMORY and TEMP tables: opening from stored
// definitions, the active index by name or by field list, key search and
// ranges.
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/access/local_cursor.h"
#include "engine/access/tests/table_component_test_support.h"
#include "platform/data/params.h"

namespace qvx::testing::table {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Each test runs once for every table kind listed in the instantiation below; Temporary() picks
// out the kind whose rules differ.
class TableOpenTest : public TableKindTest {};

TEST_P(TableOpenTest, OpensFromItsStoredDefinitionsAndAnotherComponentSeesTheTable) {
    TQVXTable* people = OpenStandard();
    EXPECT_TRUE(people->StoreDefs) << "definitions were given to the component";
    EXPECT_EQ(people->FieldCount(), 4);
    EXPECT_EQ(people->FieldByName("NAME").DataType(), ftString);
    // The three indexes are PK on ID, BY_NAME on NAME and BY_CITY_N on CITY;N.
    EXPECT_EQ(people->IndexDefs().Count(), 3);
    EXPECT_TRUE(people->Exists());
    Fill(*people, StandardRows());

    // A component with no definitions of its own reads them from the table,
    // also while closed.
    TQVXTable* other = NewTable("Other", people->TableName());
    EXPECT_TRUE(other->Exists());
    // Update on a closed component links the database, reads the definitions and lets the link go
    // again, so other is neither active nor attached afterwards.
    other->IndexDefs().Update();
    EXPECT_EQ(other->IndexDefs().Count(), 3);
    other->FieldDefs().Update();
    EXPECT_EQ(other->FieldDefs().Count(), 4);
    EXPECT_FALSE(other->Active());
    EXPECT_EQ(other->Database(), nullptr) << "the database link ends with the look-up";
    other->SetIndexName("PK");
    other->Open();
    // The definitions came from the table, not from the component's user, so they are not marked
    // as its own to store.
    EXPECT_FALSE(other->StoreDefs);
    EXPECT_EQ(other->FieldCount(), 4);
    EXPECT_EQ(other->IndexDefs().Count(), 3);
    EXPECT_THAT(IDs(*other), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(other->RecordCount(), 6);
}

// A missing name is caught by the component, with a message; a name that leads to no table is
// reported by the engine, with a code.
TEST_P(TableOpenTest, AMissingNameOrTableIsRefused) {
    TQVXTable* nameless = NewTable("Nameless", "");
    // The refusals below do not hold for this kind, so the test checks the naming instead and
    // returns early.
    if (Temporary()) {
        // A temporary table may be nameless: creating it names it.
        DefineStandard(*nameless);
        nameless->CreateTable();
        EXPECT_FALSE(nameless->TableName().empty());
        nameless->Open();
        EXPECT_TRUE(nameless->Active());
        return;
    }
    EXPECT_EQ(DatabaseErrorOf([&] { nameless->Open(); }), "Nameless: Missing TableName property");
    EXPECT_EQ(DatabaseErrorOf([&] { nameless->CreateTable(); }),
              "Nameless: Missing TableName property");
    EXPECT_FALSE(nameless->Exists());
    TQVXTable* missing = NewTable("Missing", "NOPE");
    // For the remaining kinds the look-up is pointed at the TEMP database, so error 10028 is
    // checked for a temporary table that was never created.
    missing->SetDatabaseName("TEMP");
    missing->SetTemporary(true);
    missing->SetTableName("NOPE");
    EXPECT_EQ(EngineErrorOf([&] { missing->Open(); }), 10028);
    EXPECT_FALSE(missing->Active());
    EXPECT_FALSE(missing->Exists());
}

// IndexName and IndexFieldNames are two ways to make one choice: setting either clears the other,
// so the last one set decides the order.
TEST_P(TableOpenTest, IndexByNameOrFieldListWhicheverWasSetLast) {
    TQVXTable* people = OpenStandard();
    Fill(*people, StandardRows());
    people->SetIndexName("BY_NAME");
    // Puts the cursor on person 4, so that the switch of index has a current record to keep.
    people->Locate("NAME", Variant("dan"), {});
    people->SetIndexFieldNames("CITY;N");
    EXPECT_EQ(people->IndexName(), "");
    EXPECT_EQ(people->IndexFieldNames(), "CITY;N");
    EXPECT_EQ(CurrentID(*people), 4) << "the current record stays current in the new order";
    // Alta (6, N null), Bergen 1 and 2 (2, 4), then Oslo 1, 2 and 3 (3, 5, 1).
    EXPECT_THAT(IDs(*people), ElementsAre(6, 2, 4, 3, 5, 1));
    EXPECT_EQ(people->IndexFieldCount(), 2);
    // A prefix of an index's fields finds that index.
    people->SetIndexFieldNames("city");
    EXPECT_THAT(IDs(*people), ElementsAre(6, 2, 4, 3, 5, 1));
    people->SetIndexName("PK");
    EXPECT_EQ(people->IndexFieldNames(), "");
    EXPECT_EQ(people->IndexName(), "PK");
    EXPECT_THAT(IDs(*people), ElementsAre(1, 2, 3, 4, 5, 6));
    // N is only the second field of CITY;N, and no index begins with it, so the list is refused.
    EXPECT_EQ(DatabaseErrorOf([&] { people->SetIndexFieldNames("N"); }),
              "People: No index for fields 'N'");

    // Chosen while closed, the index is resolved when the table opens.
    people->Close();
    people->SetIndexFieldNames("NAME");
    people->Open();
    // The cursor holds the name of a real index: the field list NAME was turned into BY_NAME
    // during Open.
    EXPECT_EQ(people->Cursor()->IndexName, "BY_NAME");
    // An empty name selects no index at all, hence no index fields.
    people->SetIndexName("");
    EXPECT_EQ(people->IndexFieldCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, TableOpenTest,
                         ::testing::Values(TableKind::Memory, TableKind::Temporary,
                                           TableKind::Disk),
                         KindName);

// Opens the standard table with its six records before each test. No index is chosen here, so each
// test picks its own first.
class TableKeyTest : public TableKindTest {
  protected:
    void SetUp() override {
        TableKindTest::SetUp();
        people_ = OpenStandard();
        Fill(*people_, StandardRows());
    }
    TQVXTable* people_ = nullptr;
};

// FindKey takes the values directly, while SetKey opens a key buffer that field assignments fill
// for GotoKey or GotoNearest. The scroll counter tells a real move from a search that failed.
TEST_P(TableKeyTest, FindKeyAndGotoKeyStandOnTheKeyOrLeaveThePosition) {
    people_->SetIndexName("BY_NAME");
    int scrolls = 0;
    people_->AfterScroll = [&](TDataSet&) { ++scrolls; };
    EXPECT_TRUE(people_->FindKey({Variant("cid")}));
    EXPECT_EQ(CurrentID(*people_), 3);
    EXPECT_EQ(scrolls, 1);
    EXPECT_FALSE(people_->FindKey({Variant("zed")}));
    EXPECT_EQ(CurrentID(*people_), 3) << "a failed search leaves the record where it was";
    EXPECT_EQ(scrolls, 1) << "and scrolls nowhere";
    people_->SetKey();
    // In this state the assignment goes into the key buffer, not into person 3's record. No name
    // equals "d", so GotoNearest takes the next one, dan (4).
    people_->FieldByName("NAME").SetAsString("d");
    people_->GotoNearest();
    EXPECT_EQ(CurrentID(*people_), 4);
    EXPECT_EQ(scrolls, 1) << "the nearest key fires no scroll events";
    // The handler refers to a local counter, and the rest of the test moves without counting, so
    // it is detached here.
    people_->AfterScroll = nullptr;

    people_->SetKey();
    EXPECT_EQ(people_->State(), dsSetKey);
    people_->FieldByName("NAME").SetAsString("eve");
    // GotoKey uses up the key buffer and returns the table to browsing, so no Post or Cancel is
    // needed.
    EXPECT_TRUE(people_->GotoKey());
    EXPECT_EQ(people_->State(), dsBrowse);
    EXPECT_EQ(CurrentID(*people_), 5);

    // A key with fewer values than the index has fields compares only those.
    people_->SetIndexFieldNames("CITY;N");
    // Persons 2 and 4 both live in Bergen; the search stands on the first in index order, N 1
    // before N 2.
    EXPECT_TRUE(people_->FindKey({Variant("Bergen")}));
    EXPECT_EQ(CurrentID(*people_), 2);
    EXPECT_TRUE(people_->FindKey({Variant("Oslo"), Variant(2)}));
    EXPECT_EQ(CurrentID(*people_), 5);
}

// "c" falls just before cid (3). "zzz" lies beyond every name, so the cursor stays on the last
// record instead of running off the end.
TEST_P(TableKeyTest, GotoNearestStandsOnTheNextKeyOrTheLastRecord) {
    people_->SetIndexName("BY_NAME");
    people_->SetKey();
    people_->FieldByName("NAME").SetAsString("c");
    people_->GotoNearest();
    EXPECT_EQ(CurrentID(*people_), 3);
    people_->SetKey();
    people_->FieldByName("NAME").SetAsString("zzz");
    people_->GotoNearest();
    EXPECT_EQ(CurrentID(*people_), 6);
    // One step further reaches the end, which proves that person 6 is the last record in this
    // order.
    people_->Next();
    EXPECT_TRUE(people_->Eof());
}

TEST_P(TableKeyTest, KeyMisuseIsRefused) {
    people_->SetIndexName("PK");
    // PK has one field, so the second value has no index field to go to.
    EXPECT_EQ(DatabaseErrorOf([&] {
                  people_->FindKey({Variant(1), Variant(2)});
              }),
              "People: Field index out of range");
    people_->SetKey();
    // While a key is being edited only fields of the active index can be assigned, and NAME is not
    // part of PK.
    EXPECT_EQ(EngineErrorOf([&] { people_->FieldByName("NAME").SetAsString("x"); }), 20019);
    // Ends the key editing, so the next check starts from the browse state.
    people_->Post();
    people_->SetIndexName("");
    EXPECT_EQ(DatabaseErrorOf([&] { people_->FindKey({Variant(1)}); }),
              "People: No index currently active");
    people_->Close();
    // On a closed table each method reports its own code, 10290 for GotoKey and 10291 for
    // GotoNearest.
    EXPECT_EQ(EngineErrorOf([&] { people_->GotoKey(); }), 10290);
    EXPECT_EQ(EngineErrorOf([&] { people_->GotoNearest(); }), 10291);
}

TEST_P(TableKeyTest, RangesShowTheLeadingKeyFieldsAndCancelBringsAllBack) {
    people_->SetIndexFieldNames("CITY;N");
    // Only CITY is given, so N is not compared and all three Oslo records show.
    people_->SetRange({Variant("Oslo")}, {Variant("Oslo")});
    EXPECT_THAT(IDs(*people_), ElementsAre(3, 5, 1));
    EXPECT_EQ(people_->RecordCount(), 3);
    // Person 1 has N 3 and falls out; N 1 and N 2 are the two ends themselves.
    people_->SetRange({Variant("Oslo"), Variant(1)}, {Variant("Oslo"), Variant(2)});
    EXPECT_THAT(IDs(*people_), ElementsAre(3, 5)) << "both ends inclusive";
    // Person 6 has no N but still shows, because SetRange with one value compares CITY alone.
    people_->SetRange({Variant("Alta")}, {Variant("Bergen")});
    EXPECT_THAT(IDs(*people_), ElementsAre(6, 2, 4));

    // The same range applied again does not move to the first record.
    people_->Last();
    people_->ApplyRange();
    EXPECT_EQ(CurrentID(*people_), 4);
    // Both ends are now edited field by field. The upper end becomes Bergen with a null N, and
    // nulls sort first, so Bergen 1 and Bergen 2 lie beyond it and only Alta remains.
    people_->SetRangeStart();
    people_->FieldByName("CITY").SetAsString("Alta");
    people_->SetRangeEnd();
    people_->FieldByName("CITY").SetAsString("Bergen");
    people_->ApplyRange();
    // A key edited by hand compares every index field: N is null in both.
    EXPECT_THAT(IDs(*people_), ElementsAre(6));

    people_->CancelRange();
    EXPECT_EQ(CurrentID(*people_), 6) << "cancelling keeps the current record";
    EXPECT_THAT(IDs(*people_), ElementsAre(6, 2, 4, 3, 5, 1));
    // Cancelling with no range set is harmless.
    people_->CancelRange();
    EXPECT_EQ(people_->RecordCount(), 6);

    // A range switching the index goes, the new order shows everything.
    people_->SetRange({Variant("Oslo")}, {Variant("Oslo")});
    people_->SetIndexName("PK");
    EXPECT_THAT(IDs(*people_), ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST_P(TableKeyTest, ARangeWithOnlyOneEndGivenIsOpenAtTheOther) {
    people_->SetIndexName("PK");
    // No start is given, so everything from the lowest ID up to 2 shows.
    people_->SetRangeEnd();
    people_->FieldByName("ID").SetAsInteger(2);
    people_->ApplyRange();
    EXPECT_THAT(IDs(*people_), ElementsAre(1, 2));
    people_->SetRangeStart();
    people_->FieldByName("ID").SetAsInteger(4);
    // SetRangeEnd without an assignment clears the earlier end. If the 2 had stayed, the range
    // from 4 to 2 would be empty instead of showing 4, 5 and 6.
    people_->SetRangeEnd();
    people_->ApplyRange();
    EXPECT_THAT(IDs(*people_), ElementsAre(4, 5, 6));
}

// Another component stores records after this one's range or filter filled
// its set of records. A search reads the table as stored: Lookup, Locate
// and FindKey find a new record that lies within the restrictions, read it
// and stand on it (the set takes it), and answer with its values, never
// those of the record read before; one outside them is not found.
TEST_P(TableKeyTest, ARecordStoredSinceTheSetWasFilledIsFoundAndReadNeverAnother) {
    TQVXTable* other = NewTable("Other", people_->TableName());
    DefineStandard(*other);
    other->Open();
    people_->SetIndexFieldNames("CITY;N");
    people_->SetRange({Variant("Oslo")}, {Variant("Oslo")});
    // The walk fills the component's set of records before other stores anything, which is the
    // condition this test depends on.
    ASSERT_THAT(IDs(*people_), ElementsAre(3, 5, 1));
    Fill(*other, {{7, "gil", "Oslo", 4}, {9, "ida", "Bergen", 4}});
    // Looking up person 3 first makes cid the record last read, so an answer left over from it
    // would show up in the next line as cid instead of gil.
    EXPECT_EQ(VarToStr(people_->Lookup("ID", Variant(3), "NAME")), "cid");
    EXPECT_EQ(VarToStr(people_->Lookup("ID", Variant(7), "NAME")), "gil");
    EXPECT_TRUE(people_->Lookup("ID", Variant(9), "NAME").IsNull()) << "outside the range";

    // Each kind of search gets a newly stored record, because one found earlier may already be in
    // the set.
    Fill(*other, {{8, "hal", "Oslo", 5}});
    ASSERT_TRUE(people_->Locate("ID", Variant(3), {}));
    EXPECT_TRUE(people_->Locate("ID", Variant(8), {}));
    EXPECT_EQ(CurrentID(*people_), 8);
    EXPECT_EQ(people_->FieldByName("NAME").AsString(), "hal");

    Fill(*other, {{10, "jan", "Oslo", 6}});
    // Stands on person 3 first, so that finding person 10 needs a real move and a fresh read.
    ASSERT_TRUE(people_->FindKey({Variant("Oslo"), Variant(1)}));
    EXPECT_TRUE(people_->FindKey({Variant("Oslo"), Variant(6)}));
    EXPECT_EQ(CurrentID(*people_), 10);
    EXPECT_EQ(people_->FieldByName("NAME").AsString(), "jan");
    // The range in order of N from 1 to 6. Persons 7, 8 and 10 have joined it, while person 9 in
    // Bergen stays outside.
    EXPECT_THAT(IDs(*people_), ElementsAre(3, 5, 1, 7, 8, 10));
}

// A record filter removed (not filtered, no handler) leaves the cursor as
// unrestricted as before: records another component stores afterwards are
// walked and looked up.
TEST_P(TableKeyTest, ARemovedRecordFilterLeavesTheTableShowingWhatIsStoredLater) {
    TQVXTable* other = NewTable("Other", people_->TableName());
    DefineStandard(*other);
    other->Open();
    people_->SetIndexName("PK");
    // Accepts only N equal to 1, which holds for persons 2 and 3.
    people_->SetOnFilterRecord(
        [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("N").AsInteger() == 1; });
    people_->SetFiltered(true);
    ASSERT_THAT(IDs(*people_), ElementsAre(2, 3));
    // Filtering is switched off and the handler removed; the walk that follows shows all six
    // records before the seventh is stored.
    people_->SetFiltered(false);
    people_->SetOnFilterRecord(nullptr);
    ASSERT_THAT(IDs(*people_), ElementsAre(1, 2, 3, 4, 5, 6));
    Fill(*other, {{7, "gil", "Oslo", 4}});
    EXPECT_THAT(IDs(*people_), ElementsAre(1, 2, 3, 4, 5, 6, 7));
    EXPECT_EQ(people_->RecordCount(), 7);
}

INSTANTIATE_TEST_SUITE_P(Tables, TableKeyTest,
                         ::testing::Values(TableKind::Memory, TableKind::Temporary,
                                           TableKind::Disk),
                         KindName);

}  // namespace
}  // namespace qvx::testing::table

namespace qvx::testing::table {
namespace {

// Calls that work beside the cursor: existence, auto-increment counters and the provider methods.
// Each test runs once, with the tables in MEMORY.
class TableServicesTest : public TableComponentTest {};

TEST_F(TableServicesTest, ExistsLinksTheDatabaseOnlyForTheQuestion) {
    TQVXTable* people = OpenStandard();
    people->Close();
    // With the database disconnected, Exists has to make the link by itself. The answer is still
    // true, so the table outlives both its closed component and the connection.
    Database("MEMORY").SetConnected(false);
    TQVXTable* other = NewTable("Other", "PEOPLE");
    EXPECT_TRUE(other->Exists());
    EXPECT_EQ(other->Database(), nullptr) << "given back after the call";
    other->SetTableName("NOPE");
    EXPECT_FALSE(other->Exists());
}

TEST_F(TableServicesTest, LastAutoIncrementValuesAreReadAndSetByField) {
    TQVXTable* counters = NewTable("Counters", "COUNTERS");
    // NAME comes first, which puts ID at field index 1, the number used below. Each appended
    // record gives only NAME and leaves ID to the counter.
    counters->FieldDefs().Add("NAME", ftString, 20, false);
    counters->FieldDefs().Add("ID", ftAutoInc, 0, false);
    counters->Open();
    for (int i = 0; i < 3; ++i) counters->AppendRecord({Variant("n")});
    EXPECT_EQ(counters->GetLastAutoInc("ID"), 3);
    EXPECT_EQ(counters->GetLastAutoIncByIndex(1), 3);
    // Sets the last value used, not the next one: after 40 the following record gets 41.
    counters->SetLastAutoInc(1, 40);
    counters->AppendRecord({Variant("n")});
    EXPECT_EQ(counters->FieldByName("ID").AsInteger(), 41);
}

TEST_F(TableServicesTest, ProviderSupportNamesTheTableItsOrderKeysAndRanges) {
    TQVXTable* people = OpenStandard();
    Fill(*people, StandardRows());
    EXPECT_EQ(people->PSGetTableName(), "PEOPLE");
    // CITY is only the first field of the index, yet the default order names the whole index found
    // for it.
    people->SetIndexFieldNames("CITY");
    std::unique_ptr<TIndexDef> order = people->PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Name(), "BY_CITY_N");
    people->SetIndexName("");
    order = people->PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Name(), "PK") << "the primary index when none is chosen";
    // PK exists but is not counted here: the key fields come from an index with the unique option,
    // which U_NAME supplies next.
    EXPECT_EQ(people->PSGetKeyFields(), "") << "no unique index";
    people->AddIndex("U_NAME", "NAME", TIndexOptions{ixUnique});
    EXPECT_EQ(people->PSGetKeyFields(), "NAME");
    EXPECT_EQ(people->PSGetIndexDefs(TIndexOptions{ixPrimary})->Count(), 1);

    // Parameters become a range on the active index (every index field is
    // compared): by position, or by name.
    people->SetIndexFieldNames("CITY;N");
    TParams params;
    // Unnamed parameters follow the order of the index fields: Oslo goes to CITY and 2 to N, which
    // leaves person 5.
    params.CreateParam(ftString, "", ptInput).SetValue(Variant("Oslo"));
    params.CreateParam(ftInteger, "", ptInput).SetValue(Variant(2));
    people->PSSetParams(params);
    EXPECT_THAT(IDs(*people), ElementsAre(5));
    TParams named;
    // The names are given in the opposite order to the index, so a match by position would put 1
    // into CITY. Matched by name, they select person 2.
    named.CreateParam(ftInteger, "N", ptInput).SetValue(Variant(1));
    named.CreateParam(ftString, "CITY", ptInput).SetValue(Variant("Bergen"));
    people->PSSetParams(named);
    EXPECT_THAT(IDs(*people), ElementsAre(2));
    TParams none;
    // An empty parameter list lifts the range, and all six records are back.
    people->PSSetParams(none);
    EXPECT_EQ(people->RecordCount(), 6);
    // An empty command text leaves the table name as it was.
    people->PSSetCommandText("");
    EXPECT_EQ(people->TableName(), "PEOPLE");
}

}  // namespace
}  // namespace qvx::testing::table

namespace qvx::testing::table {
namespace {

// Key search and ranges on the two-field index CITY;N against a model of the
// rows (nulls sort first), with random keys.
class TableKeyModelTest : public TableKindTest {};

// Stores 120 random rows both in the table and in a map, then lets the two answer the same 60
// rounds of searches and ranges. Fixed seeds make a failure repeatable, and the trace names the
// probe that caused it.
TEST_P(TableKeyModelTest, SearchesAndRangesAgreeWithAModelOfTheIndex) {
    TQVXTable* people = OpenStandard();
    std::mt19937 random(TableKindTest::GetParam() == TableKind::Memory ? 11 : 12);
    using Key = std::pair<std::string, std::optional<int32_t>>;  // CITY, N
    std::map<int32_t, Key> rows;
    const std::vector<std::string> cities = {"A", "B", "C", "D"};
    for (int32_t id = 1; id <= 120; ++id) {
        // N is null in about one row of five and otherwise 0 to 5. The braces fix the order of the
        // random calls, so a seed gives the same rows everywhere.
        Key key{cities[random() % 4],
                random() % 5 == 0 ? std::nullopt : std::optional<int32_t>(random() % 6)};
        rows[id] = key;
        // The table must receive exactly what the map holds; every later check rests on the two
        // being equal.
        Fill(*people, {{id, "x", key.first, key.second}});
    }
    people->SetIndexFieldNames("CITY;N");
    // The model's copy of the index order: CITY first, then N with null before any number. Two
    // nulls count as equal, so neither is less than the other.
    auto less = [](const Key& a, const Key& b) {
        if (a.first != b.first) return a.first < b.first;
        if (!a.second || !b.second) return !a.second && b.second;
        return *a.second < *b.second;
    };
    auto currentKey = [&] {
        TField& n = people->FieldByName("N");
        return Key{people->FieldByName("CITY").AsString(),
                   n.IsNull() ? std::nullopt : std::optional<int32_t>(n.AsInteger())};
    };
    // The expected result of a range, computed from the map alone. A multiset ignores the order of
    // records but still shows a record that appears twice on the table's side.
    auto idsWhere = [&](const std::function<bool(const Key&)>& wanted) {
        std::multiset<int32_t> ids;
        for (const auto& [id, key] : rows)
            if (wanted(key)) ids.insert(id);
        return ids;
    };
    auto shown = [&] {
        std::multiset<int32_t> ids;
        for (people->First(); !people->Eof(); people->Next()) ids.insert(CurrentID(*people));
        return ids;
    };
    for (int step = 0; step < 60; ++step) {
        // Probes take N from 0 to 6 while rows stop at 5, so a probe with 6 always misses. A probe
        // never has a null N.
        const Key probe{cities[random() % 4], static_cast<int32_t>(random() % 7)};
        SCOPED_TRACE(probe.first + std::to_string(*probe.second));
        const bool exists = !idsWhere([&](const Key& k) { return k == probe; }).empty();
        EXPECT_EQ(people->FindKey({Variant(probe.first), Variant(*probe.second)}), exists);
        if (exists) {
            // Keys are compared, not IDs, because several rows can share a key and any of them
            // would be a right answer.
            EXPECT_TRUE(currentKey() == probe);
        }

        people->SetKey();
        people->FieldByName("CITY").SetAsString(probe.first);
        people->FieldByName("N").SetAsInteger(*probe.second);
        people->GotoNearest();
        // The model's nearest key is the smallest one not less than the probe. It stays empty when
        // the probe lies beyond them all, as D with 6 always does, and then the largest key is
        // expected.
        std::optional<Key> next;
        for (const auto& [id, key] : rows)
            if (!less(key, probe) && (!next || less(key, *next))) next = key;
        if (next) {
            EXPECT_TRUE(currentKey() == *next);
        } else {
            Key last = rows.begin()->second;
            for (const auto& [id, key] : rows)
                if (less(last, key)) last = key;
            EXPECT_TRUE(currentKey() == last) << "beyond the last key: the last record";
        }

        // The two cities are drawn independently, so low can come after high, such as C to A;
        // table and model must then both be empty.
        const std::string low = cities[random() % 4], high = cities[random() % 4];
        people->SetRange({Variant(low)}, {Variant(high)});
        EXPECT_EQ(shown(),
                  idsWhere([&](const Key& k) { return low <= k.first && k.first <= high; }));
        // The lower end 1 shuts out null and 0. With a probe of 0 the range runs from 1 to 0 and
        // must show nothing.
        people->SetRange({Variant(probe.first), Variant(1)},
                         {Variant(probe.first), Variant(*probe.second)});
        EXPECT_EQ(shown(), idsWhere([&](const Key& k) {
                      return k.first == probe.first && k.second && 1 <= *k.second &&
                             *k.second <= *probe.second;
                  }));
        // Without this the next round's searches would see only the last range, while the model
        // still searches all rows.
        people->CancelRange();
    }
    EXPECT_EQ(people->RecordCount(), 120);
}

INSTANTIATE_TEST_SUITE_P(Tables, TableKeyModelTest,
                         ::testing::Values(TableKind::Memory, TableKind::Temporary,
                                           TableKind::Disk),
                         KindName);

}  // namespace
}  // namespace qvx::testing::table
