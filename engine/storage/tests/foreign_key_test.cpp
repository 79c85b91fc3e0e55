// The null rules of the three MATCH kinds and the renaming of the other table
// in a table's foreign keys and actions.
#include "engine/storage/foreign_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/storage/tests/key_equality_expression.h"
#include "engine/storage/tests/record_search_test_support.h"

namespace qvx {
namespace {

// Tests foreign key handling at three levels: null rules on a bare record buffer, renaming inside
// constraint definitions, and lookups, definition validation and row scans on real tables. The
// first fixture needs only field definitions and a key. The last one builds a parent and a child
// table and registers a cursor factory that finds tables by name in the fixture's database, so the
// checks can open the referenced table themselves. That factory counts opens and closes, which
// shows whether a lookup took place and whether its cursors were closed again.
class ForeignKeyNullsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"ID", "F1", "F2"}) {
            TQVXFieldDef* field = Fields.AddFieldDef();
            field->Name = name;
            field->SetDataType(BaseToAdvancedFieldType(bftInt32), 0);
            // The field is already added when the count is read, so the ids are 101 to 103 and
            // can't be mistaken for the field indexes 0 to 2.
            field->ObjectID = 100 + Fields.GetCount();
        }
        Key.Name = "FK";
        Key.Columns = {{"F1", Fields.GetFieldDef(1)->ObjectID},
                       {"F2", Fields.GetFieldDef(2)->ObjectID}};
    }
    // Null bits of F1 and F2; ID is never null.
    TQVXForeignKeyNulls Nulls(uint8_t match, bool null1, bool null2) {
        std::vector<uint8_t> record(16, 0);
        SetFieldNull(record.data(), 1, null1);
        SetFieldNull(record.data(), 2, null2);
        // Changes the shared Key, so the match kind stays set until the next call.
        Key.MatchType = match;
        return CheckForeignKeyNulls(Fields, record.data(), Key, "T");
    }

    TQVXFieldDefs Fields;
    TQVXConstraintDefForeignKey Key;
};

TEST_F(ForeignKeyNullsTest, EachMatchKindHasItsNullRule) {
    using enum TQVXForeignKeyNulls;
    // The kinds differ most when only F1 is null: SIMPLE skips the check, FULL reports Partial and
    // PARTIAL still checks.
    struct Case {
        uint8_t match;
        bool null1, null2;
        TQVXForeignKeyNulls expected;
    } cases[] = {
        {mtSimple, false, false, Check}, {mtSimple, true, false, Skip},
        {mtSimple, true, true, Skip},    {mtFull, false, false, Check},
        {mtFull, true, false, Partial},  {mtFull, false, true, Partial},
        {mtFull, true, true, Skip},      {mtPartial, false, false, Check},
        {mtPartial, true, false, Check}, {mtPartial, true, true, Skip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.match) << c.null1 << c.null2);
        EXPECT_EQ(Nulls(c.match, c.null1, c.null2), c.expected);
    }
    // Without columns only SIMPLE looks the key up.
    Key.Columns.clear();
    // With no columns there is no null for SIMPLE to skip on, whereas FULL and PARTIAL treat the
    // absence of a non-null column like a key that is all null.
    EXPECT_EQ(Nulls(mtSimple, false, false), Check);
    EXPECT_EQ(Nulls(mtFull, false, false), Skip);
    EXPECT_EQ(Nulls(mtPartial, false, false), Skip);
}

TEST_F(ForeignKeyNullsTest, UnknownMatchKindAndColumnAreErrors) {
    try {
        Nulls(3, false, false);
        // Reached only if nothing was thrown; without it a missing error would pass unnoticed.
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11421);
        EXPECT_EQ(e.Message(),
                  "Error checking constraint foreign key 'FK' in table 'T' - invalid "
                  "match type = 3 - Native error: 11421");
    }
    // Only the id changes and the name stays F2, so the error shows that the column is resolved by
    // its object id. The index in the message counts from 0.
    Key.Columns[1].FieldID = 999;
    try {
        Nulls(mtSimple, false, false);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11422);
        EXPECT_EQ(
            e.Message(),
            "Error checking constraint foreign key 'FK' in table 'T' - invalid "
            "column specification, column index = 1, column object id = 999 - Native error: 11422");
    }
}

TEST(ForeignKeyRenameTest, OtherTableRenamedAndTemporaryPrefixRemoved) {
    TQVXConstraintDefs defs;
    TQVXConstraintDefForeignKey* toOld = defs.AddForeignKey();
    toOld->Name = "QVXFKTNP_FK1";
    // Lower case here against "OLD" in the call below: the table name is matched without regard to
    // case, and so is the prefix in ConstraintName.
    toOld->TableName = "old";
    toOld->ConstraintName = "qvxfktnp_FK1_Action";
    TQVXConstraintDefForeignKeyAction* fromOther = defs.AddForeignKeyAction();
    fromOther->Name = "FK2_Action";
    fromOther->TableName = "OTHER";
    fromOther->ConstraintName = "QVXFKTNP_FK2";
    TQVXConstraintDefPrimary* primary = defs.AddPrimary();
    primary->Name = "QVXFKTNP_PK";

    // The new name is 300 characters long and is cut to 255 when stored.
    RenameReferencedTableInDefs(defs, "OLD", std::string(300, 'N'));
    EXPECT_EQ(toOld->TableName, std::string(255, 'N'));
    EXPECT_EQ(toOld->Name, "FK1");
    EXPECT_EQ(toOld->ConstraintName, "FK1_Action");
    // An action on another table keeps its table name but still loses the temporary prefix, so the
    // prefix removal doesn't depend on the table matching.
    EXPECT_EQ(fromOther->TableName, "OTHER");
    EXPECT_EQ(fromOther->ConstraintName, "FK2");
    // A primary key is left alone even though its name carries the prefix.
    EXPECT_EQ(primary->Name, "QVXFKTNP_PK");

    // Nothing would remain of this name once the prefix is removed, so it is rejected, although
    // neither definition refers to table "X".
    fromOther->Name = "QVXFKTNP_";
    try {
        RenameReferencedTableInDefs(defs, "X", "Y");
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11585);
        EXPECT_EQ(e.Message(),
                  "Invalid foreign key tempoaray name = QVXFKTNP_ - Native error: 11585");
    }
}

}  // namespace
}  // namespace qvx

namespace qvx::testing {
namespace {

// Local cursors that open the table of their name in the test database.
class NamedTableCursors : public TestLocalCursors {
  public:
    class Cursor : public TableCursor {
      public:
        explicit Cursor(NamedTableCursors& owner) : owner_(owner) {}
        // TableName must be set before the call, as it alone selects the table; the definition
        // arguments are ignored. A failed lookup throws before the counter moves, so Opened counts
        // successful opens only.
        void Open(TQVXFieldDefs*, TQVXIndexDefs*, TQVXConstraintDefs*) override {
            TQVXTableData* table = owner_.Database->FindTableDataByName(TableName);
            if (!table) throw EQVXException(10001, "no table " + TableName);
            Attach(*table);
            ++owner_.Opened;
        }
        void Close() override { ++owner_.Closed; }

      private:
        NamedTableCursors& owner_;
    };
    TQVXCursor* CreateLocalCursor() override { return new Cursor(*this); }

    // Must be set before a cursor is opened, because Open dereferences it.
    TQVXDatabaseData* Database = nullptr;
    int Opened = 0;
    int Closed = 0;
};

class ForeignKeyCheckTest : public TableDataTest {
  protected:
    void SetUp() override {
        TableDataTest::SetUp();
        // Done before the factory is registered, so no cursor can be opened through it without a
        // database.
        Cursors_.Database = &Database;
        RegisterTableAccessServices({&Cursors_, nullptr, &Expressions_, nullptr, &Converter});
        Parent = MakeTable("PARENT", {"ID", "X"}, true);
        Child = MakeTable("CHILD", {"ID", "P1", "P2"}, false);
        ParentCursor = std::make_unique<TableCursor>();
        ParentCursor->Session = &Session;
        ParentCursor->Attach(*Parent);
        Parent->OpenCursor(*ParentCursor);
        ChildCursor = std::make_unique<TableCursor>();
        ChildCursor->Session = &Session;
        ChildCursor->Attach(*Child);
        Child->OpenCursor(*ChildCursor);
        // Parent rows are (1, 10), (2, 20) and (3, 30); the expectations below rest on these
        // pairs.
        for (int32_t id : {1, 2, 3}) {
            Put(*ParentCursor, {id, 10 * id}, {});
            TQVXCursor* c = ParentCursor.get();
            ASSERT_TRUE(Parent->InsertRecord(c));
        }
        Key.Name = "FK";
        // Differs in case from the table's name PARENT, so each successful lookup also covers
        // case-insensitive table names.
        Key.TableName = "parent";
        // Columns pair with the parent's primary key by position: P1 with ID, P2 with X.
        Key.Columns = {{"P1", Child->GetFieldDefs()->GetFieldDef(1)->ObjectID},
                       {"P2", Child->GetFieldDefs()->GetFieldDef(2)->ObjectID}};
    }
    void TearDown() override {
        // The cursors are closed on their tables before they are destroyed, and both steps come
        // before the base class teardown.
        Parent->CloseCursor(*ParentCursor);
        Child->CloseCursor(*ChildCursor);
        ParentCursor.reset();
        ChildCursor.reset();
        TableDataTest::TearDown();
    }
    SearchTableData* MakeTable(const char* name, std::vector<std::string> fieldNames,
                               bool withKey) {
        auto* table = new SearchTableData(&Database);
        table->SetTableName(name);
        Database.AddTableData(table);
        TQVXFieldDefs fields;
        for (const std::string& f : fieldNames) AddField(fields, f, bftInt32, 0);
        TQVXIndexDefs indexes;
        if (withKey) AddIndex(indexes, "PK", {"ID", "X"}, true);
        table->CreateTable(nullptr, fields, indexes, TQVXConstraintDefs());
        return table;
    }
    // Values of the fields; the fields listed in nulls are null.
    void Put(TableCursor& cursor, std::vector<int32_t> values, std::vector<int32_t> nulls) {
        uint8_t* r = cursor.CurrentRecordBuffer;
        // Clears the null flags of the previous row too, so a field is null only if this call
        // lists it.
        std::memset(r, 0, static_cast<size_t>(cursor.Table->GetRecordBufferSize()));
        for (size_t i = 0; i < values.size(); ++i)
            le::PutI32(r + cursor.TableFieldDefs.GetFieldDef(static_cast<int32_t>(i))->MemoryOffset,
                       values[i]);
        // Takes field indexes, not values: {2} makes P2 null in the child, whatever number was
        // written for it.
        for (int32_t n : nulls) SetFieldNull(r, n, true);
    }
    // Checks the row in the cursor's buffer without inserting it, so calls don't affect each other
    // through stored rows.
    bool Violated(uint8_t match, std::vector<int32_t> values, std::vector<int32_t> nulls) {
        Key.MatchType = match;
        Put(*ChildCursor, values, nulls);
        return ForeignKeyViolatedBy(*Child, *ChildCursor, Key);
    }

    NamedTableCursors Cursors_;
    KeyEqualityExpressions Expressions_;
    TestSession Session{1};
    SearchTableData* Parent = nullptr;
    SearchTableData* Child = nullptr;
    std::unique_ptr<TableCursor> ParentCursor;
    std::unique_ptr<TableCursor> ChildCursor;
    TQVXConstraintDefForeignKey Key;
};

TEST_F(ForeignKeyCheckTest, ReferencedKeyMustExistAsTheMatchKindSays) {
    EXPECT_FALSE(Violated(mtSimple, {1, 2, 20}, {}));
    // Both 2 and 30 occur in the parent but in different rows, so the columns must match together
    // in one row.
    EXPECT_TRUE(Violated(mtSimple, {1, 2, 30}, {}));
    EXPECT_TRUE(Violated(mtSimple, {1, 4, 40}, {}));
    // SIMPLE with a null column passes without opening the referenced table.
    const int opened = Cursors_.Opened;
    // No parent has ID 9, so this passes only because the null in P2 ends the check early.
    EXPECT_FALSE(Violated(mtSimple, {1, 9, 0}, {2}));
    EXPECT_EQ(Cursors_.Opened, opened);
    // FULL: partly null is a violation, all null passes.
    EXPECT_TRUE(Violated(mtFull, {1, 2, 0}, {2}));
    EXPECT_FALSE(Violated(mtFull, {1, 0, 0}, {1, 2}));
    // PARTIAL: the non-null columns alone are looked up.
    EXPECT_FALSE(Violated(mtPartial, {1, 3, 0}, {2}));
    // P1 is null, so only X = 99 is looked up, and no parent row has it.
    EXPECT_TRUE(Violated(mtPartial, {1, 0, 99}, {1}));
    EXPECT_EQ(Cursors_.Closed, Cursors_.Opened);
}

TEST_F(ForeignKeyCheckTest, UnopenableReferencedTableIsReported) {
    Key.TableName = "MISSING";
    try {
        Violated(mtSimple, {1, 1, 10}, {});
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11423);
        // Compares the start of the message only; the text of the cursor's own exception must be
        // carried into it.
        EXPECT_EQ(e.Message().rfind("Error checking constraint foreign key 'FK' in table 'CHILD' - "
                                    "cannot open referenced table due to error: no table MISSING",
                                    0),
                  0u);
    }
}

TEST_F(ForeignKeyCheckTest, DefinitionMustMatchTheReferencedPrimaryKey) {
    // Turns the outcome into a number: the native error, or 0 if the definition is accepted.
    auto code = [&](const TQVXConstraintDefForeignKey& key) {
        try {
            ValidateForeignKey(key, "CHILD", *Child->GetFieldDefs(), *ParentCursor);
        } catch (const EQVXException& e) {
            return e.NativeError;
        }
        return 0;
    };
    EXPECT_EQ(code(Key), 0);
    TQVXConstraintDefForeignKey shortKey;
    shortKey.Assign(Key);
    // One column is left against the two of the parent's primary key.
    shortKey.Columns.pop_back();
    EXPECT_EQ(code(shortKey), 11443);
    TQVXConstraintDefForeignKey missing;
    missing.Assign(Key);
    // The field id is still valid, so validation goes by the column name here.
    missing.Columns[1].Name = "NOPE";
    EXPECT_EQ(code(missing), 11444);
    ParentCursor->IndexDefs.GetIndexDef(0)->GetColumn(1).FieldName = "GONE";
    EXPECT_EQ(code(Key), 11445);
    // Restored so that the next case fails on the field type and not on the missing index column.
    ParentCursor->IndexDefs.GetIndexDef(0)->GetColumn(1).FieldName = "X";
    Child->GetFieldDefs()->GetFieldDef(2)->SetDataType(BaseToAdvancedFieldType(bftBlob), 0);
    EXPECT_EQ(code(Key), 11446);
    // P2 is still a BLOB, yet the error is the missing primary key, so that test comes before the
    // type comparison.
    ParentCursor->IndexDefs.GetIndexDef(0)->Primary = false;
    try {
        ValidateForeignKey(Key, "CHILD", *Child->GetFieldDefs(), *ParentCursor);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.Message(),
                  "Invalid foreign key 'FK' definition in table 'CHILD' - referenced "
                  "table 'parent' has no primary key - Native error: 11442");
    }
}

TEST_F(ForeignKeyCheckTest, ExistingRowsMustSatisfyANewForeignKey) {
    Key.MatchType = mtFull;
    // Both rows reuse ID 7, which is accepted because the child table is made without a primary
    // key.
    for (auto [p1, p2] : {std::pair{1, 10}, {3, 30}}) {
        Put(*ChildCursor, {7, p1, p2}, {});
        TQVXCursor* c = ChildCursor.get();
        ASSERT_TRUE(Child->InsertRecord(c));
    }
    Put(*ChildCursor, {8, 0, 0}, {1, 2});
    TQVXCursor* c = ChildCursor.get();
    ASSERT_TRUE(Child->InsertRecord(c));
    // The scan moves through the child with this same cursor, so buffer and position are saved to
    // verify that it puts them back.
    uint8_t* buffer = ChildCursor->CurrentRecordBuffer;
    const TQVXRecordID position = ChildCursor->CurrentRecordID;
    CheckExistingRows(*Child, *ChildCursor, *Parent, *ParentCursor, Key);
    EXPECT_EQ(ChildCursor->CurrentRecordBuffer, buffer);
    EXPECT_EQ(ChildCursor->CurrentRecordID, position);

    Put(*ChildCursor, {9, 2, 0}, {2});  // partly null under MATCH FULL
    ASSERT_TRUE(Child->InsertRecord(c));
    try {
        CheckExistingRows(*Child, *ChildCursor, *Parent, *ParentCursor, Key);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.Message(),
                  "Constraint foreign key 'FK' violated in table 'CHILD' - Native error: 11586");
    }
    // The buffer must be put back when the scan ends in an exception as well.
    EXPECT_EQ(ChildCursor->CurrentRecordBuffer, buffer);
    Key.MatchType = mtSimple;  // the same row passes, a dangling key does not
    CheckExistingRows(*Child, *ChildCursor, *Parent, *ParentCursor, Key);
    // Parent 2 has X = 20, so (2, 99) has no match, and with no null in it SIMPLE can't skip it.
    Put(*ChildCursor, {10, 2, 99}, {});
    ASSERT_TRUE(Child->InsertRecord(c));
    EXPECT_THROW(CheckExistingRows(*Child, *ChildCursor, *Parent, *ParentCursor, Key),
                 EQVXException);
}

}  // namespace
}  // namespace qvx::testing
