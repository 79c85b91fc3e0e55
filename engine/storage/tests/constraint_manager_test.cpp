/*
 * Exercises the constraint manager of a table: naming and binding definitions, checking records
 * against them, deriving them from indexes and foreign keys, and storing them in a stream. A
 * scripted owner stands in for the table; it supplies fields, indexes and object IDs, answers the
 * duplicate and foreign-key questions, and logs those calls. The usual path is to fill a
 * definition list, hand it to InitFromDefinitions, which gives IDs and resolves names, then fill a
 * record and check it. Failures are matched by error code and message. Definition order matters
 * throughout, because it sets the positions the tests index by and which violation is reported
 * first.
 */
#include "engine/storage/constraint_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/types.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/tests/local_service_doubles.h"
#include "engine/storage/tests/cursor_test_double.h"
#include "engine/storage/tests/field_manager_test_support.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::AddField;
using testing::ByteBuilder;
using testing::ExpectEngineError;
using testing::StreamBytes;
using testing::StubCursor;

using namespace testing::field_types;
// These IDs lie apart from the field IDs 1 to 5 and the constraint IDs from 100 up, so a binding
// that picked up the wrong kind of ID shows at once.
constexpr int32_t kPrimaryIndexID = 10, kNameIndexID = 11, kPlainIndexID = 12;

// The table the manager checks for: its fields, indexes, object IDs, and
// scripted answers to the duplicate and foreign-key tests, with the calls it got.
class TestOwner : public IQVXConstraintOwner {
  public:
    TestOwner() {
        // Fields: 0 ID, 1 Name, 2 Mark, 3 CountryID, 4 Notes (object IDs 1-5).
        int32_t id = 1;
        // The ID given to a field is its position plus one: Name sits at position 1 and has object
        // ID 2. Tests that expect a TargetID or FieldID use the object ID, while the null bitmap
        // goes by position.
        for (auto [name, type, size] :
             {std::tuple{"ID", kInteger, 0}, std::tuple{"Name", kVarchar, 20},
              std::tuple{"Mark", kDouble, 0}, std::tuple{"CountryID", kInteger, 0}})
            AddField(fields, name, type, size).ObjectID = id++;
        TQVXFieldDef& notes = AddField(fields, "Notes", kMemo);
        notes.ObjectID = id;
        notes.BlobCompressionAlgorithm = 1;
        notes.BlobCompressionMode = 1;
        // The layout is computed once the last field is in, since FillRecord and SetMark write
        // through the memory offsets and size the record from it.
        fields.CalcRecordLayout();
        AddIndex("PK_Athletes", kPrimaryIndexID, "ID").Primary = true;
        AddIndex("UQ_Name", kNameIndexID, "Name").Unique = true;
        AddIndex("ByMark", kPlainIndexID, "Mark");
    }
    // Returns the stored definition so that the constructor can mark it primary or unique. ByMark
    // gets neither flag, which makes it the index that implies no constraint.
    TQVXIndexDef& AddIndex(const char* name, int32_t objectID, const char* column) {
        TQVXIndexDef& index = *indexes.AddIndexDef();
        index.Name = name;
        index.ObjectID = objectID;
        index.SetColumnCount(1);
        index.GetColumn(0).FieldName = column;
        return index;
    }

    const std::string& ConstraintTableName() const override { return tableName; }
    const TQVXFieldDefs& ConstraintFieldDefs() const override { return fields; }
    const TQVXIndexDefs& ConstraintIndexDefs() const override { return indexes; }
    // IDs are handed out in sequence from 100, so a test can predict them from the order of
    // definitions, and an untouched counter proves that none was requested.
    int32_t NewConstraintObjectID() override { return nextObjectID++; }
    bool IsDuplicateKey(int32_t sessionID, int32_t indexID, const uint8_t* newBuffer,
                        const uint8_t* oldBuffer, bool isInsert,
                        const TQVXRecordID& recordID) override {
        // The call is logged before the answer is given, so a test sees it even when the answer
        // makes the check throw. The buffers are kept as bare pointers, for comparing identity; of
        // the record ID just the page number is kept.
        duplicateCalls.push_back(
            {sessionID, indexID, newBuffer, oldBuffer, isInsert, recordID.PageNo});
        return duplicateIn.count(indexID) > 0;
    }
    bool ForeignKeyViolated(TQVXCursor& cursor,
                            const TQVXConstraintDefForeignKey& foreignKey) override {
        // Answers by constraint name alone; the cursor is ignored, so no referenced table has to
        // exist.
        foreignKeyCalls.push_back(foreignKey.Name);
        return violatedKeys.count(foreignKey.Name) > 0;
    }

    struct DuplicateCall {
        int32_t sessionID, indexID;
        const uint8_t *newBuffer, *oldBuffer;
        bool isInsert;
        int32_t pageNo;
    };
    std::string tableName = "Athletes";
    TQVXFieldDefs fields;
    TQVXIndexDefs indexes;
    int32_t nextObjectID = 100;
    std::set<int32_t> duplicateIn;
    std::set<std::string> violatedKeys;
    std::vector<DuplicateCall> duplicateCalls;
    std::vector<std::string> foreignKeyCalls;
};

// Returns the definition inside the caller's list. An empty name asks the manager to build one,
// and the target is given as a column name that gets its ID when the definitions are resolved.
TQVXConstraintDefNotNull& AddNotNull(TQVXConstraintDefs& defs, const char* column,
                                     const char* name = "") {
    TQVXConstraintDefNotNull& def = *defs.AddNotNull();
    def.Name = name;
    def.TargetName = column;
    return def;
}

// Neither bound is set here. A caller that sets just one gets a check that is open on the other
// side.
TQVXConstraintDefCheck& AddCheck(TQVXConstraintDefs& defs, const char* column,
                                 const char* name = "") {
    TQVXConstraintDefCheck& def = *defs.AddCheck();
    def.Name = name;
    def.TargetName = column;
    return def;
}

// Serves both primary and unique definitions. The target is the index that backs the key, not a
// column, and the columns start with field ID 0 until the manager binds them.
template <class T>
T& AddKey(T& def, const char* name, const char* index, std::vector<std::string> columns) {
    def.Name = name;
    def.TargetName = index;
    for (auto& column : columns) def.Columns.push_back({column, 0});
    return def;
}

// TableName is the referenced table, whereas the column belongs to the table being checked;
// binding has to look the column up in the owner's fields and leave the table name alone.
TQVXConstraintDefForeignKey& AddForeignKey(TQVXConstraintDefs& defs, const char* name) {
    TQVXConstraintDefForeignKey& def = *defs.AddForeignKey();
    def.Name = name;
    def.TableName = "Countries";
    def.Columns.push_back({"CountryID", 0});
    return def;
}

class ConstraintManagerTest : public ::testing::Test {
  public:  // the case tables below reach the helpers through the fixture
    // The stored order: NOT NULL Name, CHECK Mark 0..100, PRIMARY KEY, UNIQUE
    // Name, FOREIGN KEY CountryID.
    void CreateAll() {
        AddNotNull(defs, "Name");
        TQVXConstraintDefCheck& check = AddCheck(defs, "Mark");
        check.MinValue.SetAsInteger(0);
        // An integer lower bound and a fractional upper one are tested against the same DOUBLE
        // field: 100.5 still passes and 100.75 fails. Both values are exact in binary, so rounding
        // plays no part.
        check.MaxValue.SetAsDouble(100.5);
        AddKey(*defs.AddPrimary(), "PK_Athletes", "PK_Athletes", {"ID"});
        // The index and column are spelled in another case than the owner's UQ_Name and Name, so
        // binding succeeds only if the lookup ignores case.
        AddKey(*defs.AddUnique(), "UQ_Name", "uq_name", {"NAME"});
        AddForeignKey(defs, "FK_Country");
        manager.InitFromDefinitions(defs);
    }
    // A record with every field set: ID 1, Name "Ann", Mark 50, CountryID 7.
    void FillRecord() {
        // Zeroing the whole record also clears the null bitmap, so a field that an earlier step
        // set to null counts as present again.
        record.assign(static_cast<size_t>(owner.fields.RecordDataSize()), 0);
        auto at = [&](const char* f) {
            return record.data() + owner.fields.FindFieldDef(f)->MemoryOffset;
        };
        le::Put<int32_t>(at("ID"), 1);
        // Four bytes are copied so that the terminating zero of the text goes along.
        std::memcpy(at("Name"), "Ann", 4);
        le::Put<double>(at("Mark"), 50);
        le::Put<int32_t>(at("CountryID"), 7);
    }
    // Writes the value bytes and leaves the null bit as it is. A mark that was null stays null
    // until SetNull clears the bit.
    void SetMark(double mark) {
        le::Put<double>(record.data() + owner.fields.FindFieldDef("Mark")->MemoryOffset, mark);
    }
    void SetNull(const char* field, bool isNull = true) {
        SetFieldNull(record.data(), owner.fields.IndexOfName(field), isNull);
    }
    // Needs FillRecord first, because the record is empty until then. Session 3 and page 42 are
    // arbitrary but distinct, so a test can tell that they reach the owner unchanged.
    void Check(bool isInsert = true, bool skipForeignKeys = false) {
        TQVXRecordID id;
        id.PageNo = 42;
        manager.CheckConstraints(cursor, 3, record.data(), old.data(), isInsert, id,
                                 skipForeignKeys);
    }

    // The manager is built on the owner and so must be declared after it: members are constructed
    // in this order and destroyed in reverse.
    TestOwner owner;
    TQVXBaseConstraintManager manager{owner};
    TQVXConstraintDefs defs;
    StubCursor cursor;
    std::vector<uint8_t> record, old = std::vector<uint8_t>(64, 0);
};

TEST_F(ConstraintManagerTest, NewDefinitionsGetIDsTableNamesBindingsAndNames) {
    // This extra NOT NULL goes in ahead of those from CreateAll and shifts them by one: CHECK is
    // at position 2, the primary key at 3, UNIQUE at 4 and the foreign key at 5.
    AddNotNull(defs, "Name");
    CreateAll();
    ASSERT_EQ(manager.ConstraintDefs.GetCount(), 6);
    EXPECT_FALSE(manager.NoConstraints);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(defs.GetConstraintDef(i)->ObjectID, 100 + i);  // the caller's copies too
        EXPECT_EQ(manager.ConstraintDefs.GetConstraintDef(i)->ObjectID, 100 + i);
    }
    auto& notNull = static_cast<TQVXConstraintDefNotNull&>(*manager.ConstraintDefs.GetDef(0));
    EXPECT_EQ(notNull.Name, "$C_NotNull$Athletes$Name");
    EXPECT_EQ(notNull.TableName, "Athletes");
    EXPECT_EQ(notNull.TargetID, 2);
    // The second NOT NULL on the same column: the base and a number below 65535.
    const std::string second = manager.ConstraintDefs.GetDef(1)->Name;
    const std::string base = "$C_NotNull$Athletes$Name";
    ASSERT_GT(second.size(), base.size());
    EXPECT_EQ(second.substr(0, base.size()), base);
    // Whatever follows the base must be digits alone, which also keeps the conversion below from
    // meeting other text.
    EXPECT_EQ(second.find_first_not_of("0123456789", base.size()), std::string::npos);
    EXPECT_LT(std::stol(second.substr(base.size())), 65535);

    auto& check = static_cast<TQVXConstraintDefCheck&>(*manager.ConstraintDefs.GetDef(2));
    EXPECT_EQ(check.Name, "$C_Check$Athletes$Mark");
    EXPECT_EQ(check.TargetID, 3);
    auto& primary = static_cast<TQVXConstraintDefPrimary&>(*manager.ConstraintDefs.GetDef(3));
    EXPECT_EQ(primary.TableName, "Athletes");
    EXPECT_EQ(primary.TargetID, kPrimaryIndexID);
    EXPECT_EQ(primary.Columns[0].FieldID, 1);
    auto& unique = static_cast<TQVXConstraintDefUnique&>(*manager.ConstraintDefs.GetDef(4));
    EXPECT_EQ(unique.TargetID, kNameIndexID);  // names compared case-insensitively
    EXPECT_EQ(unique.Columns[0].FieldID, 2);
    auto& foreignKey = static_cast<TQVXConstraintDefForeignKey&>(*manager.ConstraintDefs.GetDef(5));
    EXPECT_EQ(foreignKey.Name, "FK_Country");
    EXPECT_EQ(foreignKey.TableName, "Countries");  // the referenced table stays
    EXPECT_EQ(foreignKey.Columns[0].FieldID, 4);
}

TEST_F(ConstraintManagerTest, UnnamedForeignKeysAndLongNamesAreNamedWithinTheStoredLimit) {
    defs.AddForeignKey()->Columns.push_back({"CountryID", 0});
    // The table name goes into generated names, so it is set before InitFromDefinitions. With 250
    // letters the full name would take 11 + 250 + 5 = 266 characters, over the 255 expected below;
    // the second name must fit its distinguishing number within that same limit.
    owner.tableName = std::string(250, 'T');
    AddNotNull(defs, "Name", "");
    AddNotNull(defs, "Name", "");
    manager.InitFromDefinitions(defs);
    EXPECT_EQ(manager.ConstraintDefs.GetDef(0)->Name.substr(0, 12), "FOREIGN_KEY_");
    const std::string& first = manager.ConstraintDefs.GetDef(1)->Name;
    const std::string& second = manager.ConstraintDefs.GetDef(2)->Name;
    EXPECT_EQ(first.size(), 255u);
    EXPECT_LE(second.size(), 255u);
    EXPECT_NE(first, second);
    TQVXMemoryStream stream;
    manager.SaveToStream(stream);  // every name fits
}

TEST_F(ConstraintManagerTest, AKindAbove5IsRefusedBeforeAnythingChanges) {
    AddNotNull(defs, "Name");
    // The bad kind comes second, after a valid definition. That the first one still has ID 0 and
    // the owner's counter is still 100 shows that the kinds are examined before any ID is given
    // out.
    defs.AddCheck()->ConstraintType = 6;
    ExpectEngineError([&] { manager.InitFromDefinitions(defs); }, 30040, "Not implemented yet");
    EXPECT_EQ(manager.ConstraintDefs.GetCount(), 0);
    EXPECT_EQ(defs.GetConstraintDef(0)->ObjectID, 0);
    EXPECT_EQ(owner.nextObjectID, 100);
}

TEST_F(ConstraintManagerTest, BindingFailuresNameWhatIsMissing) {
    struct Case {
        const char* what;
        std::function<void(TQVXConstraintDefs&)> add;
        int32_t code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"primary index", [](auto& d) { AddKey(*d.AddPrimary(), "P", "NoIndex", {"ID"}); }, 30325,
         "Index 'NoIndex' not found"},
        {"unique index", [](auto& d) { AddKey(*d.AddUnique(), "U", "NoIndex", {"ID"}); }, 30326,
         "Index 'NoIndex' not found"},
        {"primary column",
         [](auto& d) {
             // The first column resolves and the second does not, so the message has to name the
             // failing column rather than the first one.
             AddKey(*d.AddPrimary(), "P", "PK_Athletes", {"ID", "Nope"});
         },
         30331, "Field 'Nope' not found"},
        {"unique column", [](auto& d) { AddKey(*d.AddUnique(), "U", "UQ_Name", {"Nope"}); }, 30332,
         "Field 'Nope' not found"},
        {"foreign key column",
         [](auto& d) {
             AddForeignKey(d, "F").Columns.push_back({"Nope", 0});
         },
         11419, "Field 'Nope' not found"},
        {"not null", [](auto& d) { AddNotNull(d, "Nope"); }, 30027, "Field 'Nope' not found"},
        {"check", [](auto& d) { AddCheck(d, "Nope"); }, 30027, "Field 'Nope' not found"},
        {"unnamed primary", [](auto& d) { AddKey(*d.AddPrimary(), "", "PK_Athletes", {"ID"}); },
         30038, "Not implemented yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // InitFromDefinitions writes IDs back into the list it is given, so each case starts with
        // a list and a manager of its own. The valid NOT NULL on Mark goes in first and is bound
        // to field ID 3 before the broken definition is reached.
        TQVXConstraintDefs d;
        AddNotNull(d, "Mark", "First");
        c.add(d);
        TQVXBaseConstraintManager m(owner);
        ExpectEngineError([&] { m.InitFromDefinitions(d); }, c.code, c.text);
        // What was resolved before the failure stays resolved.
        EXPECT_EQ(static_cast<TQVXConstraintDefNotNull&>(*m.ConstraintDefs.GetDef(0)).TargetID, 3);
    }
    TQVXConstraintDefNotNull odd;
    // The kind is changed on an otherwise ordinary object, and ResolveConstraint is called
    // directly. This reaches its own refusal, 30037, which differs from the 30040 that
    // InitFromDefinitions raises up front.
    odd.ConstraintType = 9;
    ExpectEngineError([&] { manager.ResolveConstraint(odd); }, 30037, "Not implemented yet");
}

TEST_F(ConstraintManagerTest, AValidRecordPassesAndKeysAreTestedWithTheCallersArguments) {
    CreateAll();
    FillRecord();
    // Checked as an update, so the flag passed on must be false. Two duplicate tests are expected,
    // primary key then unique; the plain index ByMark has no constraint and causes none.
    Check(false);
    ASSERT_EQ(owner.duplicateCalls.size(), 2u);
    const auto& call = owner.duplicateCalls[0];
    EXPECT_EQ(call.sessionID, 3);
    EXPECT_EQ(call.indexID, kPrimaryIndexID);
    EXPECT_EQ(call.newBuffer, record.data());
    EXPECT_EQ(call.oldBuffer, old.data());
    EXPECT_FALSE(call.isInsert);
    EXPECT_EQ(call.pageNo, 42);
    EXPECT_EQ(owner.duplicateCalls[1].indexID, kNameIndexID);
    EXPECT_EQ(owner.foreignKeyCalls, std::vector<std::string>{"FK_Country"});
}

// Each case breaks one or more constraints; the first in stored order is reported.
TEST_F(ConstraintManagerTest, TheFirstViolationInStoredOrderIsReported) {
    CreateAll();
    struct Case {
        const char* what;
        std::function<void(ConstraintManagerTest&)> breakIt;
        int32_t code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"null name and bad mark",
         [](auto& t) {
             t.SetNull("Name");
             t.SetMark(-1);
         },
         30026,
         "Constraint '$C_NotNull$Athletes$Name' violated. Value in field 'Name' cannot be null"},
        {"mark below", [](auto& t) { t.SetMark(-0.25); }, 30029,
         "Constraint '$C_Check$Athletes$Mark' violated. Value in field 'Mark' cannot be lower "
         "then '0'"},
        {"mark above", [](auto& t) { t.SetMark(100.75); }, 30030,
         "Constraint '$C_Check$Athletes$Mark' violated. Value in field 'Mark' cannot be greater "
         "then '100.5'"},
        {"null key and duplicate name",
         [](auto& t) {
             // The primary key comes before UNIQUE in stored order, so its null column is reported
             // and the scripted duplicate on Name does not get its turn.
             t.SetNull("ID");
             t.owner.duplicateIn.insert(kNameIndexID);
         },
         30330, "Constraint 'PK_Athletes' violated. Value in field 'ID' cannot be null"},
        {"duplicate key",
         [](auto& t) {
             t.owner.duplicateIn = {kPrimaryIndexID, kNameIndexID};
         },
         30319, "Primary Key constraint 'PK_Athletes' violated. Duplicate found."},
        {"duplicate name", [](auto& t) { t.owner.duplicateIn = {kNameIndexID}; }, 30320,
         "Constraint unique 'UQ_Name' violated. Duplicate found."},
        {"missing country", [](auto& t) { t.owner.violatedKeys = {"FK_Country"}; }, 11420,
         "Constraint foreign key 'FK_Country' violated in table 'Athletes'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record and the owner's scripted answers are reset before each break; otherwise a
        // violation from one case would still be there and could be reported first in the next.
        FillRecord();
        owner.duplicateIn.clear();
        owner.violatedKeys.clear();
        owner.duplicateCalls.clear();
        c.breakIt(*this);
        ExpectEngineError([&] { Check(); }, c.code, c.text);
    }
    // A null primary-key column fails before any duplicate test.
    FillRecord();
    // The last case failed at the foreign key, after both keys had been tested, so its two logged
    // calls have to go before the log can be expected empty.
    owner.duplicateCalls.clear();
    SetNull("ID");
    ExpectEngineError([&] { Check(); }, 30330, "Constraint 'PK_Athletes'");
    EXPECT_TRUE(owner.duplicateCalls.empty());
}

TEST_F(ConstraintManagerTest, ACheckWithOnlyAMaximumAcceptsValuesAtOrBelowItAndNull) {
    TQVXConstraintDefCheck& check = AddCheck(defs, "Mark", "MaxOnly");
    check.MaxValue.SetAsInteger(10);  // compared by exact value with the DOUBLE field
    manager.InitFromDefinitions(defs);
    FillRecord();
    // With no minimum set, even -1e300 passes, and 10 itself passes because the bound is
    // inclusive.
    for (double mark : {10.0, -1e300, 9.999999}) {
        SetMark(mark);
        Check();
    }
    SetNull("Mark");
    SetMark(1e9);  // a null value passes whatever its bytes
    Check();
    SetNull("Mark", false);
    // Just above the integer bound: if the mark were cut to an integer before the comparison, it
    // would become 10 and pass.
    SetMark(10.000001);
    ExpectEngineError([&] { Check(); }, 30030,
                      "Constraint 'MaxOnly' violated. Value in field 'Mark' cannot be greater "
                      "then '10'");
}

TEST_F(ConstraintManagerTest, ACheckWithOnlyAMinimumAcceptsValuesAtOrAboveItAndNull) {
    TQVXConstraintDefCheck& check = AddCheck(defs, "Mark", "MinOnly");
    check.MinValue.SetAsInteger(10);  // compared by exact value with the DOUBLE field
    manager.InitFromDefinitions(defs);
    FillRecord();
    for (double mark : {10.0, 1e300, 10.000001}) {
        SetMark(mark);
        Check();
    }
    SetNull("Mark");
    SetMark(-1e9);  // a null value passes whatever its bytes
    Check();
    SetNull("Mark", false);
    // Rounded to the nearest integer this would equal the bound and pass; compared by exact value
    // it is below 10 and fails.
    SetMark(9.999999);
    ExpectEngineError([&] { Check(); }, 30029,
                      "Constraint 'MinOnly' violated. Value in field 'Mark' cannot be lower "
                      "then '10'");
}

// Both ends of a range belong to it.
TEST_F(ConstraintManagerTest, ACheckRangeIncludesBothEnds) {
    CreateAll();
    FillRecord();
    for (double mark : {0.0, 100.5}) {
        SetMark(mark);
        Check();
    }
}

TEST_F(ConstraintManagerTest, ForeignKeysAreSkippedWhenAskedAndActionsNeverCheck) {
    CreateAll();
    // Position 4 is the foreign key that CreateAll added last. Its action partner joins the same
    // list, so the check below meets both kinds, with the owner ready to report a violation if
    // asked.
    manager.CreateActionConstraint(
        static_cast<TQVXConstraintDefForeignKey&>(*manager.ConstraintDefs.GetDef(4)), "Results",
        -1);
    FillRecord();
    owner.violatedKeys = {"FK_Country"};
    Check(true, true);
    EXPECT_TRUE(owner.foreignKeyCalls.empty());
}

TEST_F(ConstraintManagerTest, ATableWithoutConstraintsChecksNothing) {
    TQVXBaseConstraintManager empty(owner);
    // Resolving an empty list counts as success and leaves NoConstraints set, which the rest of
    // this test depends on.
    EXPECT_TRUE(empty.ResolveAllConstraints());
    // A definition added behind the manager's back is not looked at while
    // NoConstraints holds.
    empty.ResolveConstraint(AddNotNull(empty.ConstraintDefs, "Name", "NN"));
    FillRecord();
    SetNull("Name");
    TQVXRecordID id;
    // Passes although Name is null, because CheckConstraints stops at NoConstraints. CheckRecord,
    // called next with the same arguments, goes through the definitions regardless and finds the
    // violation.
    empty.CheckConstraints(cursor, 1, record.data(), nullptr, true, id, false);
    ExpectEngineError(
        [&] { empty.CheckRecord(cursor, 1, record.data(), nullptr, true, id, false); }, 30026,
        "Constraint 'NN' violated");
}

TEST_F(ConstraintManagerTest, FieldsMissingAtCheckTimeReportTheirObjectID) {
    CreateAll();
    FillRecord();
    struct Case {
        int32_t position;
        int32_t code;
    };
    for (Case c : {Case{0, 30024}, Case{1, 30028}}) {
        TQVXBaseConstraintManager m(owner);
        // Works on a copy of the resolved definitions, so that breaking one target leaves the
        // others, and the fixture's manager, intact for the next case. The flag is set by hand
        // because nothing here goes through InitFromDefinitions.
        m.ConstraintDefs.Assign(manager.ConstraintDefs);
        m.NoConstraints = false;
        auto* def = m.ConstraintDefs.GetConstraintDef(c.position);
        if (c.code == 30024)
            static_cast<TQVXConstraintDefNotNull*>(def)->TargetID = 77;
        else
            static_cast<TQVXConstraintDefCheck*>(def)->TargetID = 77;
        TQVXRecordID id;
        ExpectEngineError(
            [&] { m.CheckRecord(cursor, 1, record.data(), nullptr, true, id, false); }, c.code,
            "Field #77 not found");
    }
    // No field has object ID 77. This case covers a key column, whose ID is held in the column
    // list rather than in TargetID, and it reports 30329 instead of the codes above.
    static_cast<TQVXConstraintDefPrimary&>(*manager.ConstraintDefs.GetDef(2)).Columns[0].FieldID =
        77;
    manager.ConstraintDefs.Move(2, 0);
    ExpectEngineError([&] { Check(); }, 30329, "Field #77 not found");
}

// The bounds meet the value a BLOB field holds (decoded from its block), not
// the handle in its slot.
TEST_F(ConstraintManagerTest, ACheckOnABLOBFieldComparesTheValueNotItsSlot) {
    TQVXConstraintDefCheck& check = AddCheck(defs, "Notes", "NotesRange");
    check.MaxValue.SetAsString("M");
    manager.InitFromDefinitions(defs);
    TQVXBaseFieldManager fields(nullptr, nullptr);
    fields.SetFieldDefs(owner.fields);
    TQVXFieldDef& notes = *fields.FieldDefs.FindFieldDef("Notes");
    testing::TestSession session(1);
    for (auto [text, passes] : {std::pair{"Apple", true}, std::pair{"Zebra", false}}) {
        SCOPED_TRACE(text);
        // The default is set on the field manager's own definitions, not the owner's. The first
        // letter decides the comparison with the bound: text starting with A sorts before M, and
        // text starting with Z after it.
        notes.DefaultValue.SetAsString(std::string(text) + std::string(3000, 'x'));
        FillRecord();
        // FillRecord leaves Notes marked as present with a zero slot, so it is made null first for
        // ApplyDefaults to fill in. The assertion after that call confirms that a value was
        // stored.
        SetNull("Notes");
        fields.ApplyDefaults(session, record.data(), false);
        ASSERT_FALSE(IsFieldNull(record.data(), 4));
        if (passes)
            Check();
        else
            ExpectEngineError([&] { Check(); }, 30030,
                              "Constraint 'NotesRange' violated. Value in field 'Notes' cannot be "
                              "greater then 'M'");
        // The BLOB is released before the next pass, because FillRecord overwrites the slot with
        // zeros and the handle to it would be lost.
        fields.FreeRecordBLOBs(record.data());
    }
}

class ConverterDouble : public IQVXSchemaConverterServices {
  public:
    // Hands the work to a shared test helper, so the manager can turn an index into a key
    // constraint without the real schema converter.
    TQVXConstraintDef* AddKeyConstraintFromIndexDef(const TQVXIndexDef& index,
                                                    TQVXConstraintDefs& defs) override {
        return testing::AddKeyConstraintOfIndex(index, defs);
    }
};

TEST_F(ConstraintManagerTest, IndexesAddAndRemoveTheConstraintsTheyImply) {
    ConverterDouble converter;
    TQVXTableAccessServices services;
    services.SchemaConverter = &converter;
    // AddIndexConstraint obtains the converter through this registration. It points at a local
    // object, so it is replaced by an empty set further down, as soon as the last index has been
    // added.
    RegisterTableAccessServices(services);
    EXPECT_EQ(manager.AddIndexConstraint(*owner.indexes.FindIndexDef("ByMark")), nullptr);
    EXPECT_TRUE(manager.NoConstraints);
    TQVXConstraintDef* primary =
        manager.AddIndexConstraint(*owner.indexes.FindIndexDef("PK_Athletes"));
    ASSERT_NE(primary, nullptr);
    EXPECT_FALSE(manager.NoConstraints);
    EXPECT_EQ(primary->ObjectID, 100);
    EXPECT_EQ(static_cast<TQVXConstraintDefPrimary*>(primary)->Columns[0].FieldID, 1);
    manager.AddIndexConstraint(*owner.indexes.FindIndexDef("UQ_Name"));
    RegisterTableAccessServices({});

    // The result tells whether the manager is now without constraints, not whether something was
    // removed. Here the primary key goes but UQ_Name remains, so it is false; the unknown ID 999
    // also gives false, and removing the last one gives true.
    EXPECT_FALSE(manager.RemoveIndexConstraint(kPrimaryIndexID));
    ASSERT_EQ(manager.ConstraintDefs.GetCount(), 1);
    EXPECT_EQ(manager.ConstraintDefs.GetDef(0)->Name, "UQ_Name");
    EXPECT_FALSE(manager.RemoveIndexConstraint(999));
    EXPECT_TRUE(manager.RemoveIndexConstraint(kNameIndexID));
    EXPECT_TRUE(manager.NoConstraints);
}

TEST_F(ConstraintManagerTest, AForeignKeysPartnerCopiesItAndTakesAFreeName) {
    // The key is built on its own and not added to the manager, so what the action holds must come
    // from this argument and the table passed along with it.
    TQVXConstraintDefForeignKey key;
    key.Name = "FK_Country";
    key.ObjectID = 55;
    key.DeleteAction = raCascade;
    key.UpdateAction = raSetNull;
    key.MatchType = mtFull;
    key.Columns = {{"CountryID", 4}, {"Other", 9}};
    TQVXConstraintDefForeignKeyAction& action = manager.CreateActionConstraint(key, "Results", -1);
    EXPECT_EQ(action.Name, "FK_Country_Action");
    EXPECT_EQ(action.ConstraintType, kConstraintForeignKeyAction);
    EXPECT_EQ(action.ObjectID, 100);
    EXPECT_EQ(action.TableName, "Results");
    EXPECT_EQ(action.TableID, -1);
    // The action points back to its foreign key by name and ID, while its own ObjectID is a new
    // one from the owner and its table is the one passed in.
    EXPECT_EQ(action.ConstraintName, "FK_Country");
    EXPECT_EQ(action.ConstraintID, 55);
    EXPECT_EQ(action.DeleteAction, raCascade);
    EXPECT_EQ(action.UpdateAction, raSetNull);
    EXPECT_EQ(action.MatchType, mtFull);
    ASSERT_EQ(action.Columns.size(), 2u);
    EXPECT_EQ(action.Columns[1].Name, "Other");
    EXPECT_EQ(action.Columns[1].FieldID, 9);
    EXPECT_TRUE(manager.ConstraintDefs.HasForeignKeyActions);
    EXPECT_TRUE(manager.ConstraintDefs.HasDeleteActions());

    // The same key again: FK_Country_Action is now taken, so a suffix must follow after an
    // underscore. The 18 compared characters are that name plus the underscore.
    const std::string second = manager.CreateActionConstraint(key, "Results", -1).Name;
    EXPECT_EQ(second.substr(0, 18), "FK_Country_Action_");
    EXPECT_GT(second.size(), 18u);
}

TEST_F(ConstraintManagerTest, DefinitionsReadBackByteForByte) {
    AddNotNull(defs, "Name");
    manager.InitFromDefinitions(defs);
    TQVXMemoryStream stream;
    manager.SaveToStream(stream);
    // Count, type byte, then the NOT NULL form: head, three IDs, then three
    // names each behind a count of length + 1.
    ByteBuilder expected;
    expected.Put<int32_t>(1).Put<uint8_t>(3).ShortText("$C_NotNull$Athletes$Name");
    // The first number is the ID the owner issued for this constraint, and the last is the object
    // ID of the Name field it was bound to.
    expected.Put<int32_t>(100).Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(2);
    // The count is one more than the length: 9 for the eight letters of Athletes, and 5 for the
    // four of Name.
    expected.Put<uint8_t>(9).ShortText("Athletes");
    expected.Put<uint8_t>(1).ShortText("");
    expected.Put<uint8_t>(5).ShortText("Name");
    EXPECT_EQ(StreamBytes(stream), expected.bytes);

    CreateAll();
    TQVXMemoryStream full;
    manager.SaveToStream(full);
    TQVXBaseConstraintManager loaded(owner);
    // Saving leaves the position at the end of the stream, so it is rewound before loading.
    full.SetPosition(0);
    loaded.LoadFromStream(full);
    EXPECT_FALSE(loaded.NoConstraints);
    EXPECT_EQ(loaded.ConstraintDefs.GetCount(), manager.ConstraintDefs.GetCount());
    TQVXMemoryStream again;
    // Saving the loaded definitions again and comparing the bytes covers all five kinds in one
    // step: a stored value that was lost or altered on loading would change the second stream.
    loaded.SaveToStream(again);
    EXPECT_EQ(StreamBytes(again), StreamBytes(full));
}

}  // namespace
}  // namespace qvx
