// Opening and closing the local cursor on MEMORY and TEMP tables: where the
// table comes from, the definitions and buffer layout it loads, record
// initialisation, the state a transaction keeps, and what closing releases.
#include <gtest/gtest.h>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/storage/table_data.h"

namespace qvx::testing::core {
namespace {

// Runs the local cursor through opening, reading and closing on one MEMORY and one TEMP session,
// and checks what each step leaves in the cursor and in its table. A test usually fills field
// definitions, hands them to a RowCursor and then compares cursor and table. On a RowCursor the
// dot reaches the helper (Open, Insert, Rows) and the arrow reaches the cursor under test.
// In-memory tables stay in the database after their cursors close, except in design mode, so later
// openings by the same name find them.
class LocalCursorOpenTest : public ::testing::Test {
  protected:
    // Declared ahead of the sessions because members are built in this order and destroyed in
    // reverse: both sessions connect after the engine exists and are gone before it is.
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> memory_ = ConnectedSession("MEMORY");
    std::unique_ptr<TQVXLocalSession> temp_ = ConnectedSession("TEMP");
};

TEST_F(LocalCursorOpenTest, AMissingInMemoryTableIsCreatedFromTheDefinitionsGiven) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    TQVXIndexDefs indexes;
    AddIndex(indexes, "BY_N", {"N"}, false);
    RowCursor first(*memory_, "T", TableKind::Memory);
    first.Open(&fields, &indexes);
    EXPECT_TRUE(first->Opened);
    EXPECT_TRUE(first->IsInMemoryTable());
    EXPECT_FALSE(first->IsTemporaryTable());
    EXPECT_EQ(first->TableFieldDefs.GetCount(), 3);
    EXPECT_EQ(first->GetIndexDefs().GetCount(), 1);
    ASSERT_EQ(first.Insert({1, "a", 5}), kCursorNoError);

    // A second cursor finds the open table; the definitions it is given are not used.
    TQVXFieldDefs other;
    // The lower-case name must reach the table created as "T", so the lookup ignores case.
    RowCursor second(*memory_, "t", TableKind::Memory);
    second.Open(&other);
    EXPECT_EQ(second->TableData, first->TableData);
    EXPECT_EQ(second.Rows(), (std::vector<Row>{{1, "a", 5}}));
}

TEST_F(LocalCursorOpenTest, AMissingTemporaryOrDiskTableIsRefusedAndTheCursorStaysClosed) {
    RowCursor temporary(*temp_, "NOPE", TableKind::Temporary);
    const RaisedError refused = Raise([&] { temporary->Open(nullptr, nullptr, nullptr); });
    EXPECT_EQ(refused.Code, 10028);
    EXPECT_NE(refused.Message.find("Table not found, table name = NOPE"), std::string::npos);
    EXPECT_FALSE(temporary->Opened);
    EXPECT_EQ(temporary->TableData, nullptr);

    // A session that is not connected has no database to look in.
    TQVXLocalSession closed;
    RowCursor disk(closed, "T", TableKind::Memory);
    // Clearing InMemory keeps Open from creating the table, as it would for an in-memory cursor,
    // and makes it look in the session's database instead.
    disk->InMemory = false;
    EXPECT_EQ(Raise([&] { disk->Open(nullptr, nullptr, nullptr); }).Code, 10003);
    EXPECT_FALSE(disk->Opened);
}

TEST_F(LocalCursorOpenTest, AnInMemoryTableThatCannotBeCreatedLeavesNothingBehind) {
    TQVXFieldDefs none;
    RowCursor cursor(*memory_, "BAD", TableKind::Memory);
    // Definitions without a single field cannot make a table. The test asks only for some error,
    // not for a particular code.
    EXPECT_NE(Raise([&] { cursor->Open(&none, nullptr, nullptr); }).Code, 0);
    EXPECT_FALSE(cursor->Opened);
    EXPECT_EQ(cursor->TableData, nullptr);
    EXPECT_FALSE(memory_->TableExists("BAD"));
    // The name is free for a table that can be made.
    TQVXFieldDefs fields;
    AddRowFields(fields);
    RowCursor good(*memory_, "BAD", TableKind::Memory);
    good.Open(&fields);
    EXPECT_EQ(good.Insert({1, "a", 1}), kCursorNoError);
}

TEST_F(LocalCursorOpenTest, TheBufferLayoutFollowsTheFieldCount) {
    // The counts lie on both sides of the byte borders of a bitmap with one bit per field: 1, 7
    // and 8 fields need one byte, 9 and 16 need two, 17 needs three.
    for (const int32_t count : {1, 7, 8, 9, 16, 17}) {
        SCOPED_TRACE(count);
        TQVXFieldDefs fields;
        for (int32_t i = 0; i < count; ++i) {
            TQVXFieldDef& def = *fields.AddFieldDef();
            def.Name = "F" + std::to_string(i);
            def.SetDataType(BaseToAdvancedFieldType(bftInt32), 0);
        }
        // Each count needs its own table name. The in-memory table of the previous pass still
        // exists, and opening it again would ignore the new definitions.
        RowCursor cursor(*memory_, "L" + std::to_string(count), TableKind::Memory);
        cursor.Open(&fields);
        // Rounds up to whole bytes. For 9 fields this is 16 / 8 = 2, so the record data is 2 + 4 *
        // 9 = 38 bytes, the key buffer 44 and the record buffer 45.
        const int32_t bitmap = (count + 7) / 8;
        EXPECT_EQ(cursor->FirstFieldOffset, bitmap);
        EXPECT_EQ(cursor->RecordDataSize, bitmap + 4 * count);
        EXPECT_EQ(cursor->RecordIDOffset, cursor->RecordDataSize);
        EXPECT_EQ(cursor->KeyBufferSize, cursor->RecordDataSize + 6);
        EXPECT_EQ(cursor->RecordBufferSize, cursor->KeyBufferSize + 1);
        EXPECT_EQ(cursor->RecordBufferSize, cursor->RecordIDOffset + 7);
        ASSERT_EQ(cursor->VisibleFieldDefs.GetCount(), count);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(cursor->VisibleFieldDefs.GetFieldDef(i)->TableFieldNo, i);
    }
}

TEST_F(LocalCursorOpenTest, InitRecordWritesDefaultsOnlyWhenAskedAndNeverOnTemporaryTables) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    fields.GetFieldDef(kN)->DefaultValue.SetAsInteger(42);
    RowCursor memory(*memory_, "D", TableKind::Memory);
    memory.Open(&fields);
    RowCursor temporary(*temp_, "", TableKind::Temporary);
    // Both tables get the same definitions, default of N included, so a different result below can
    // come only from the kind of table.
    CreateTemporaryTable(temporary, fields, TQVXIndexDefs());

    for (RowCursor* cursor : {&memory, &temporary}) {
        SCOPED_TRACE(cursor->Cursor->IsTemporaryTable() ? "TEMP" : "MEMORY");
        std::fill(cursor->Buffer.begin(), cursor->Buffer.end(), 0);
        (*cursor)->InitRecord(cursor->Buffer.data(), false);
        for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(IsFieldNull(cursor->Buffer.data(), i));
        (*cursor)->InitRecord(cursor->Buffer.data(), true);
        const bool defaults = !(*cursor)->IsTemporaryTable();
        // Both sides are true for MEMORY, where N holds its default, and both false for TEMP,
        // where N stays null.
        EXPECT_EQ(!IsFieldNull(cursor->Buffer.data(), kN), defaults);
        if (defaults) EXPECT_EQ(cursor->Current().N, 42);
    }
}

TEST_F(LocalCursorOpenTest, OpenOnTableDataLeavesTheTablesCursorListAlone) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    RowCursor owner(*memory_, "O", TableKind::Memory);
    owner.Open(&fields);
    ASSERT_EQ(owner.Insert({7, "x", 1}), kCursorNoError);
    TQVXTableData& table = *owner->TableData;
    ASSERT_EQ(table.Cursors.size(), 1u);

    TQVXLocalCursor direct;
    direct.Session = memory_.get();
    // The session is set beforehand, and the call returns the cursor itself.
    EXPECT_EQ(&direct.OpenOnTableData(table), &direct);
    EXPECT_TRUE(direct.OnTableData);
    EXPECT_EQ(table.Cursors.size(), 1u);
    EXPECT_EQ(direct.TableFieldDefs.GetCount(), 3);
    // The buffer can be sized only now, since opening is what loads the record layout. The cursor
    // needs it before GetRecord can deliver a row.
    std::vector<uint8_t> buffer(static_cast<size_t>(direct.RecordBufferSize));
    direct.CurrentRecordBuffer = buffer.data();
    EXPECT_EQ(direct.GetRecord(kCursorGetNext), kCursorRecordFound);
    direct.Close();
    // The one entry is the owner's. Closing a cursor that was never listed must not take it out.
    EXPECT_EQ(table.Cursors.size(), 1u);
    EXPECT_EQ(owner.Rows(), (std::vector<Row>{{7, "x", 1}}));
}

TEST_F(LocalCursorOpenTest, ACursorIsOpenedOnceAndCloseReleasesWhatOpenTook) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    RowCursor cursor(*memory_, "C", TableKind::Memory);
    cursor.Open(&fields);
    // Kept aside because Close clears the cursor's own pointer. It stays valid afterwards, as the
    // table is not dropped here.
    TQVXTableData* table = cursor->TableData;
    cursor->Close();
    EXPECT_EQ(cursor->TableData, nullptr);
    EXPECT_TRUE(table->Cursors.empty());
    EXPECT_EQ(cursor->RecordBitmap, nullptr);
    EXPECT_EQ(cursor->TableFieldDefs.GetCount(), 0);
    EXPECT_EQ(cursor->IndexDefs.GetCount(), 0);
    EXPECT_FALSE(cursor->IsInMemoryTable());
    // Open again does nothing: owners make a new cursor for every opening.
    cursor->Open(nullptr, nullptr, nullptr);
    // Table C still exists, so a null pointer shows that Open returned early, not that the lookup
    // failed.
    EXPECT_EQ(cursor->TableData, nullptr);
    // The in-memory table outlives its cursors.
    EXPECT_TRUE(memory_->TableExists("C"));
}

TEST_F(LocalCursorOpenTest, WhileDesigningTheLastCursorOfAnInMemoryTableDropsIt) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    RowCursor first(*memory_, "DT", TableKind::Memory);
    // Set on both cursors before they open. The first to close leaves the table to the second,
    // whose closing then removes it.
    first->DesignMode = true;
    first.Open(&fields);
    RowCursor second(*memory_, "DT", TableKind::Memory);
    second->DesignMode = true;
    second.Open();
    first->Close();
    EXPECT_TRUE(memory_->TableExists("DT"));
    second->Close();
    EXPECT_FALSE(memory_->TableExists("DT"));
}

TEST_F(LocalCursorOpenTest, TheLastCursorOfATemporaryTableDropsItUnlessItIsCreatingIt) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    RowCursor creating(*temp_, "", TableKind::Temporary);
    CreateTemporaryTable(creating, fields, TQVXIndexDefs());
    const std::string name = creating->TableName;
    ASSERT_FALSE(name.empty());
    RowCursor other(*temp_, name, TableKind::Temporary);
    other.Open();
    ASSERT_EQ(creating.Insert({1, "a", 2}), kCursorNoError);

    // The flag protects the table only if the cursor closing last carries it. Here "other" closes
    // last without it, so the table is dropped all the same.
    creating->LoadingFromStream = true;
    creating->Close();
    other->Close();  // the last cursor: the table goes
    EXPECT_FALSE(temp_->TableExists(name));

    RowCursor kept(*temp_, "", TableKind::Temporary);
    CreateTemporaryTable(kept, fields, TQVXIndexDefs());
    const std::string keptName = kept->TableName;
    // This time the flagged cursor is the only one, so its closing leaves the table in place.
    kept->LoadingFromStream = true;
    kept->Close();
    EXPECT_TRUE(temp_->TableExists(keptName));
}

TEST_F(LocalCursorOpenTest, SavedStateBringsBackThePositionAndTheRecord) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    RowCursor cursor(*memory_, "S", TableKind::Memory);
    cursor.Open(&fields);
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(cursor.Insert({id, "r", id}), kCursorNoError);
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetRecord(kCursorGetNext), kCursorRecordFound);
    // Two steps from the beginning put the cursor on the record with ID 2, which has neighbours on
    // both sides, so BOF and EOF_ must both be false after restoring.
    ASSERT_EQ(cursor->GetRecord(kCursorGetNext), kCursorRecordFound);
    const Row second = cursor.Current();
    const TQVXRecordID id = cursor->CurrentRecordID;

    cursor->SaveState();
    cursor->SetToEnd();
    // Position and buffer contents are both disturbed, so the checks pass only if RestoreState
    // brings back each of them.
    cursor.Put({99, "changed", 99});
    cursor->RestoreState();
    EXPECT_EQ(cursor->CurrentRecordID, id);
    EXPECT_FALSE(cursor->BOF);
    EXPECT_FALSE(cursor->EOF_);
    EXPECT_EQ(cursor.Current(), second);
    // Restoring uses up the saved state, so every RestoreState needs a SaveState of its own.
    EXPECT_FALSE(cursor->SavedPosition.has_value());

    // Without a record buffer when the state was kept, none comes back.
    cursor->CurrentRecordBuffer = nullptr;
    cursor->SaveState();
    cursor->CurrentRecordBuffer = cursor.Buffer.data();
    cursor->RestoreState();
    EXPECT_EQ(cursor->CurrentRecordBuffer, nullptr);

    // Restoring without a saved state changes nothing.
    cursor->CurrentRecordBuffer = cursor.Buffer.data();
    cursor->RestoreState();
    // Had the earlier state, saved with a null buffer, still been held, this second restore would
    // have cleared the pointer again.
    EXPECT_EQ(cursor->CurrentRecordBuffer, cursor.Buffer.data());
}

}  // namespace
}  // namespace qvx::testing::core
