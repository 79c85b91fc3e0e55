// Random cursor operations on a disk table and a MEMORY table side by side:
// inserts, edits and deletes, navigation, index changes, filters, ranges and
// Locate, applied to both; after each step both must show the same rows, in
// the same order wherever an index sets it (the storage order is each
// engine's own), and stand on the same record after a move.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/access/tests/local_cursor_test_support.h"

namespace qvx::testing {
namespace {

using Strings = std::vector<std::string>;

// Table "T": ID Integer, NAME Varchar 20, N Integer; BY_N on N;ID and
// BY_NAME on NAME;ID (unique orders whatever the engine does with ties).
class DiskMemoryModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memory_ = ConnectedSession();
        disk_ = ConnectedDiskSession(dir_.File("model.qvx"));
        for (TQVXLocalSession* session : {memory_.get(), disk_.get()}) {
            TQVXFieldDefs fields;
            AddField(fields, "ID", 7);
            AddField(fields, "NAME", 2, 20);
            AddField(fields, "N", 7);
            TQVXIndexDefs indexes;
            AddIndex(indexes, "BY_N", {"N", "ID"});
            AddIndex(indexes, "BY_NAME", {"NAME", "ID"});
            const TableKind kind = session == memory_.get() ? TableKind::Memory : TableKind::Disk;
            std::unique_ptr<TestCursor> creator = CursorOn(*session, "T", kind);
            creator->CreateTable(&fields, &indexes, nullptr);
            std::unique_ptr<TestCursor> cursor = CursorOn(*session, "T", kind);
            cursor->OpenAndLoad();
            cursors_.push_back(std::move(cursor));
        }
    }
    void TearDown() override {
        for (uint8_t* key : keys_) MemoryManager().FreeAndNillMem(key);
        cursors_.clear();
    }

    // Runs op on the MEMORY cursor and then on the disk cursor.
    template <class Op>
    void Both(Op op) {
        for (auto& cursor : cursors_) op(*cursor);
    }

    uint8_t* KeyN(TestCursor& c, int32_t n) {
        uint8_t* key = c.AllocKeyBuffer();
        c.InitKeyBuffer(key);
        c.SetInt(2, n, key);
        keys_.push_back(key);
        return key;
    }

    // Positions on the record with that ID (the buffer then carries its
    // record ID, as a dataset's does); false when there is none.
    static bool Seek(TestCursor& c, int32_t id) {
        TQVXVariant value;
        value.SetAsInteger(id);
        TQVXVariant* values[] = {&value};
        if (!c.Locate({"ID"}, values, false, false) ||
            c.GetRecord(kCursorGetCurrent) != kCursorRecordFound)
            return false;
        WriteRecordID(c.CurrentRecordBuffer + c.RecordIDOffset, c.CurrentRecordID);
        return true;
    }

    // Every row the cursor shows, as "ID/NAME/N", in its order.
    static Strings Rows(TestCursor& c) {
        Strings rows;
        c.SetToBegin();
        while (c.GetRecord(kCursorGetNext) == kCursorRecordFound)
            rows.push_back(c.Text(0) + "/" + c.Text(1) + "/" + c.Text(2));
        return rows;
    }

    void ExpectSameRows(bool ordered) {
        Both([](TestCursor& c) { c.ResetRecordBitmap(); });
        Strings memory = Rows(*cursors_[0]);
        Strings disk = Rows(*cursors_[1]);
        if (!ordered) {
            std::sort(memory.begin(), memory.end());
            std::sort(disk.begin(), disk.end());
        }
        ASSERT_EQ(disk, memory);
        EXPECT_EQ(cursors_[1]->GetRecordCount(), cursors_[0]->GetRecordCount());
    }

    TTempDir dir_;
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> memory_;
    std::unique_ptr<TQVXLocalSession> disk_;
    std::vector<std::unique_ptr<TestCursor>> cursors_;
    std::vector<uint8_t*> keys_;
};

TEST_F(DiskMemoryModelTest, RandomCursorOperationsShowTheSameRowsOnBothEngines) {
    std::mt19937 random(20261214u);
    auto pick = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
    const char* names[] = {"ann", "Ann", "bob", "anna", "Bo", "cid", "-"};
    std::vector<int32_t> ids;
    int32_t nextID = 1;
    std::string index;

    for (int step = 0; step < 1200 && !HasFatalFailure(); ++step) {
        const int32_t op = pick(100);
        SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op << " index '"
                                          << index << "'");
        if (op < 30) {  // insert
            const std::string id = std::to_string(nextID);
            const std::string name = names[pick(7)];
            const std::string n = pick(6) == 0 ? "-" : std::to_string(pick(10));
            Both([&](TestCursor& c) { c.Insert({id, name, n}); });
            ids.push_back(nextID++);
        } else if (op < 42 && !ids.empty()) {  // edit a row
            const int32_t id = ids[static_cast<size_t>(pick(static_cast<uint32_t>(ids.size())))];
            const std::string name = names[pick(7)];
            const int32_t n = pick(10);
            Both([&](TestCursor& c) {
                if (!Seek(c, id)) return;  // outside the filter or range
                c.BeginEdit();
                std::vector<uint8_t> old(c.CurrentRecordBuffer,
                                         c.CurrentRecordBuffer + c.RecordBufferSize);
                c.OldRecordBuffer = old.data();
                c.SetText(1, name == "-" ? std::nullopt : std::optional<std::string>(name));
                c.SetInt(2, n);
                c.PostRecord(false);
                c.OldRecordBuffer = nullptr;
                EXPECT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
            });
        } else if (op < 52 && !ids.empty()) {  // delete a row
            const size_t at = static_cast<size_t>(pick(static_cast<uint32_t>(ids.size())));
            bool deleted = false;
            Both([&](TestCursor& c) {
                if (!Seek(c, ids[at])) return;
                c.DeleteRecord();
                EXPECT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
                deleted = true;
            });
            if (deleted) ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (op < 62) {  // another index (or none)
            const char* choices[] = {"", "BY_N", "BY_NAME"};
            index = choices[pick(3)];
            // As a dataset switches: the range goes with the old index.
            Both([&](TestCursor& c) {
                c.CancelRange();
                c.ResetRecordBitmap();
                c.SetIndexName(index);
            });
        } else if (op < 72) {  // a filter, or none
            const int32_t k = pick(10);
            const bool clear = pick(3) == 0;
            Both([&](TestCursor& c) {
                if (clear)
                    c.ClearFilter();
                else
                    c.SetFilter("N > " + std::to_string(k), false, false);
            });
        } else if (op < 80 && index == "BY_N") {  // a range on N, or none
            const int32_t lo = pick(10);
            const int32_t hi = lo + pick(4);
            const bool cancel = pick(3) == 0;
            Both([&](TestCursor& c) {
                if (cancel)
                    c.CancelRange();
                else
                    c.SetRange(KeyN(c, lo), KeyN(c, hi), 1, 1, false, false);
            });
        } else if (op < 88) {  // Locate without case, by prefix
            TQVXVariant prefix;
            prefix.SetAsString(names[pick(6)]);
            TQVXVariant* values[] = {&prefix};
            const bool partial = pick(2) == 0;
            std::vector<std::string> found;
            Both([&](TestCursor& c) {
                c.ResetRecordBitmap();
                found.push_back(c.Locate({"NAME"}, values, true, partial) &&
                                        c.GetRecord(kCursorGetCurrent) == kCursorRecordFound
                                    ? c.Text(0)
                                    : "none");
            });
            // The first match in the cursor's order: the same record only
            // where an index orders them.
            if (!index.empty()) {
                EXPECT_EQ(found[1], found[0]);
            } else {
                EXPECT_EQ(found[1] == "none", found[0] == "none");
            }
        } else if (!index.empty()) {  // walk from an end, both in step
            const bool forward = pick(2) == 0;
            const int32_t moves = 1 + pick(6);
            Both([&](TestCursor& c) {
                c.ResetRecordBitmap();
                if (forward)
                    c.SetToBegin();
                else
                    c.SetToEnd();
            });
            for (int32_t m = 0; m < moves; ++m) {
                const uint8_t mode = (pick(4) == 0) == forward ? kCursorGetPrior : kCursorGetNext;
                uint8_t results[2];
                std::string at[2];
                for (size_t i = 0; i < 2; ++i) {
                    results[i] = cursors_[i]->GetRecord(mode);
                    at[i] = results[i] == kCursorRecordFound ? cursors_[i]->Text(0) : "-";
                }
                ASSERT_EQ(results[1], results[0]) << "move " << m;
                ASSERT_EQ(at[1], at[0]) << "move " << m;
            }
        }
        ExpectSameRows(!index.empty());
    }
}

}  // namespace
}  // namespace qvx::testing
