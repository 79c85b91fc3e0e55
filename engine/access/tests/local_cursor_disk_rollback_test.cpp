// A transaction rolled back on a disk table held exclusively: the inserts
// inside it added record pages, and afterwards the table is the one it was
// before, by every way of counting and numbering its records; later changes,
// a commit and a reopening agree with a model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/tests/local_cursor_test_support.h"

namespace qvx::testing {
namespace {

class LocalCursorDiskRollbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        session_ = ConnectedDiskSession(dir_.File("rollback.qvx"));
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        AddField(fields, "NAME", 2, 200);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BY_ID", {"ID"});
        CursorOn(*session_, "T", TableKind::Disk)->CreateTable(&fields, &indexes, nullptr);
        Open();
    }
    void Open() {
        cursor_ = CursorOn(*session_, "T", TableKind::Disk);
        cursor_->Exclusive = true;
        cursor_->OpenAndLoad();
    }
    // A record of about 200 bytes: a page holds a few dozen.
    void Insert(int32_t id) {
        cursor_->Insert({std::to_string(id), std::string(150, 'a' + id % 26)});
    }
    // The IDs in storage order, each checked against its record number.
    std::vector<int32_t> Scan() {
        std::vector<int32_t> ids;
        cursor_->SetToBegin();
        while (cursor_->GetRecord(kCursorGetNext) == kCursorRecordFound) {
            ids.push_back(std::stoi(cursor_->Text(0)));
            EXPECT_EQ(cursor_->GetRecNo(), static_cast<int64_t>(ids.size()));
        }
        return ids;
    }
    // The table agrees with the model: the count, the walk, and going to a
    // record number.
    void ExpectTable(const std::vector<int32_t>& model) {
        EXPECT_EQ(cursor_->GetRecordCount(), static_cast<int64_t>(model.size()));
        EXPECT_EQ(Scan(), model);
        for (size_t at : {size_t{0}, model.size() / 2, model.size() - 1}) {
            cursor_->SetRecNo(static_cast<int64_t>(at + 1));
            ASSERT_EQ(cursor_->GetRecord(kCursorGetCurrent), kCursorRecordFound) << at;
            EXPECT_EQ(std::stoi(cursor_->Text(0)), model[at]) << "record number " << at + 1;
        }
    }

    LocalEngine engine_;
    TTempDir dir_;
    std::unique_ptr<TQVXLocalSession> session_;
    std::unique_ptr<TestCursor> cursor_;
};

TEST_F(LocalCursorDiskRollbackTest, ARolledBackTransactionThatAddedPagesLeavesTheTableAsItWas) {
    std::vector<int32_t> model;
    for (int32_t id = 1; id <= 30; ++id) {
        Insert(id);
        model.push_back(id);
    }
    ExpectTable(model);

    session_->StartTransaction();
    for (int32_t id = 1000; id < 1300; ++id) Insert(id);
    EXPECT_EQ(cursor_->GetRecordCount(), 330);
    session_->Rollback();
    ExpectTable(model);

    for (int32_t id = 31; id <= 35; ++id) {
        Insert(id);
        model.push_back(id);
    }
    ExpectTable(model);

    cursor_.reset();
    session_.reset();
    session_ = ConnectedDiskSession(dir_.File("rollback.qvx"), "", false);
    Open();
    ExpectTable(model);
}

}  // namespace
}  // namespace qvx::testing
