// Edits through the dataset that the cursor's wanderings must not misdirect:
// a post after a data link's ring read ahead changes the record the dataset
// edits, not the one the cursor stands on; an edit that was cancelled leaves
// its record to another session and to another process (real second process:
// the disk table tests' helper).
#include <gmock/gmock.h>

#include "engine/access/tests/dataset_component_test_support.h"
#include "engine/access/tests/local_cursor_test_support.h"
#include "engine/foundation/record_id.h"
#include "platform/data/data_source.h"
#include "platform/os/testing/child_process.h"

namespace qvx::testing::dataset {
namespace {

using ::testing::ElementsAre;

class DataSetCursorMovesTest : public DataSetTest {
  protected:
    // NAME of every record from the first one, in ID order.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        ds_->First();
        while (!ds_->Eof()) {
            names.push_back(ds_->FieldByName("NAME").AsString());
            ds_->Next();
        }
        return names;
    }
};

TEST_P(DataSetCursorMovesTest, APostAfterTheRingReadAheadChangesTheEditedRecord) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be edited";
    ds_->IndexName = "PK";
    Fill({{1, "a", 1}, {2, "b", 2}, {3, "c", 3}, {4, "d", 4}, {5, "e", 5}, {6, "f", 6}});
    TDataSource source(nullptr);
    source.SetDataSet(ds_);
    TDataLink grid;
    grid.SetBufferCount(4);
    grid.SetDataSource(&source);
    ds_->First();
    ds_->Next();
    ASSERT_EQ(CurrentID(), 2);
    ds_->Edit();
    ds_->FieldByName("NAME").SetAsString("edited");
    ds_->Post();
    EXPECT_EQ(CurrentID(), 2);
    EXPECT_THAT(Names(), ElementsAre("a", "edited", "c", "d", "e", "f"));
    grid.SetDataSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tables, DataSetCursorMovesTest, AllTableKinds(), KindName);

class DataSetCancelledEditTest : public DataSetTest {};

// The record lock an edit takes goes with Cancel: another session edits and
// deletes the record, and so does another process.
TEST_P(DataSetCancelledEditTest, ACancelledEditLeavesTheRecordToOtherSessionsAndProcesses) {
    ds_->IndexName = "PK";
    Fill({{1, "a", 1}, {2, "b", 2}, {3, "c", 3}});
    ASSERT_TRUE(ds_->Locate("ID", Variant(int32_t{1}), {}));
    ds_->Edit();
    ds_->FieldByName("NAME").SetAsString("never");
    ds_->Cancel();
    ASSERT_TRUE(ds_->Locate("ID", Variant(int32_t{2}), {}));
    ds_->Edit();
    ds_->Cancel();

    // Another session of this process.
    auto session = qvx::testing::ConnectedDiskSession(DiskFile(), "", false);
    auto other = qvx::testing::CursorOn(*session, tableName_, TableKind::Disk);
    other->OpenAndLoad();
    other->SetToBegin();
    ASSERT_EQ(other->GetRecord(kCursorGetNext), kCursorRecordFound);
    ASSERT_EQ(other->Text(0), "1");
    // As a dataset edits: the record's ID in its buffer, the old image kept.
    WriteRecordID(other->CurrentRecordBuffer + other->RecordIDOffset, other->CurrentRecordID);
    std::vector<uint8_t> old(other->CurrentRecordBuffer,
                             other->CurrentRecordBuffer + other->RecordBufferSize);
    other->BeginEdit();
    ASSERT_EQ(other->ErrorCode, kCursorNoError) << other->ErrorMessage;
    other->OldRecordBuffer = old.data();
    other->SetText(1, "other session");
    other->PostRecord(false);
    other->OldRecordBuffer = nullptr;
    ASSERT_EQ(other->ErrorCode, kCursorNoError) << other->ErrorMessage;
    ASSERT_EQ(other->GetRecord(kCursorGetCurrent), kCursorRecordFound);
    other->DeleteRecord();
    EXPECT_EQ(other->ErrorCode, kCursorNoError) << other->ErrorMessage;
    other.reset();
    session.reset();

    // Another process.
    // The helper waits minutes for a lock, as an application does: it must succeed.
    TChildProcess helper(QVX_DISK_TABLE_HELPER, {DiskFile(), "0", "300000"});
    ASSERT_EQ(helper.ReadLine(60000).value_or("none"), "R");
    EXPECT_EQ(helper.Ask("edit " + tableName_ + " 2"), "1");
    EXPECT_EQ(helper.Ask("cancel " + tableName_), "1");
    EXPECT_EQ(helper.Ask("delete " + tableName_ + " 2"), "1");
    helper.Kill();

    ds_->Refresh();
    EXPECT_THAT(IDs(), ElementsAre(3));
}

INSTANTIATE_TEST_SUITE_P(Tables, DataSetCancelledEditTest, ::testing::Values(TableKind::Disk),
                         KindName);

}  // namespace
}  // namespace qvx::testing::dataset
