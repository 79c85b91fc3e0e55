// A change through the local cursor whose index keys fail half-way leaves a
// MEMORY table as it was and the cursor ready for the next change: for every
// n, the nth key insertion or deletion of the change fails; afterwards a full
// scan and each of the three indexes (read both ways) give the model's rows,
// the record count agrees and the trees are sound. The cursor reports a
// failed post or delete through its result code, a failed insert or batch
// update or delete by raising.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/tests/failing_btree_index.h"

namespace qvx::testing::core {
namespace {

constexpr int32_t kRows = 40;

using Model = std::map<int32_t, Row>;

// "T": ID primary key, NAME and N with an index each; kRows rows with IDs
// 0, 3, 6, ..., some without N. Every index counts its key changes in Faults.
class LocalCursorKeyUndoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TQVXFieldDefs fields;
        AddRowFields(fields);
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        AddIndex(indexes, "PK", {"ID"}, true, true, &constraints);
        AddIndex(indexes, "BY_NAME", {"NAME"}, false);
        AddIndex(indexes, "BY_N", {"N"}, false);
        cursor_->MemoryTableAllocBy = 16;
        cursor_.Open(&fields, &indexes, &constraints);
        cursor_->GetIndexDefs();
        InstallFailingIndexes(*cursor_->TableData->IndexManager, Faults);
        for (int32_t i = 0; i < kRows; ++i) {
            const std::optional<int32_t> n = i % 4 ? std::optional<int32_t>(i % 9) : std::nullopt;
            ASSERT_EQ(cursor_.Insert({i * 3, "R" + std::to_string((i * 7) % kRows), n}), 0)
                << cursor_->ErrorMessage;
            model_[i * 3] = cursor_.Current();
        }
    }

    // Positions the cursor on the record with the ID.
    void GoTo(int32_t id) {
        cursor_->SetIndexName("PK");
        cursor_->ResetRecordBitmap();
        cursor_->SetToBegin();
        while (cursor_.Fetch(kCursorGetNext) == kCursorRecordFound)
            if (cursor_.Current().ID == id) return;
        FAIL() << "no record " << id;
    }

    // Every row through a fresh cursor in the index's order ("" storage
    // order), checked to read the same backward.
    std::vector<Row> Read(const std::string& index) {
        RowCursor reader(*session_, "T", TableKind::Memory);
        reader.Open();
        reader->GetIndexDefs();
        reader->SetIndexName(index);
        std::vector<Row> rows = reader.Rows();
        std::vector<Row> backward;
        reader->SetToEnd();
        while (reader.Fetch(kCursorGetPrior) == kCursorRecordFound)
            backward.push_back(reader.Current());
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, rows) << index << " read backward";
        return rows;
    }

    void ExpectTableIs(const Model& model) {
        std::vector<Row> expected;
        for (const auto& [id, row] : model) expected.push_back(row);
        const auto byID = [](const Row& a, const Row& b) { return a.ID < b.ID; };
        // Equal keys come in no fixed order: each index's rows are compared
        // as a set, and their keys must not fall.
        const struct {
            const char* index;
            std::function<bool(const Row&, const Row&)> keyBefore;
        } orders[] = {
            {"", nullptr},
            {"PK", byID},
            {"BY_NAME", [](const Row& a, const Row& b) { return a.Name < b.Name; }},
            {"BY_N", [](const Row& a, const Row& b) { return a.N < b.N; }},  // null first
        };
        for (const auto& order : orders) {
            std::vector<Row> rows = Read(order.index);
            if (order.keyBefore) {
                EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), order.keyBefore))
                    << order.index << " in key order";
            }
            std::sort(rows.begin(), rows.end(), byID);
            EXPECT_EQ(rows, expected) << "rows through '" << order.index << "'";
        }
        TQVXTableData& table = *cursor_->TableData;
        EXPECT_EQ(table.GetTableRecordCount(), static_cast<int64_t>(model.size()));
        TQVXBaseIndexManager& manager = *table.IndexManager;
        for (int32_t i = 0; i < manager.IndexDefs.GetCount(); ++i) {
            auto& index = static_cast<TQVXBTreeIndex&>(
                manager.GetIndex(manager.IndexDefs.GetIndexDef(i)->ObjectID));
            EXPECT_NO_THROW(index.CheckIntegrity(kNoSessionID));
        }
    }

    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> session_ = ConnectedSession("MEMORY");
    RowCursor cursor_{*session_, "T", TableKind::Memory};
    KeyFaults Faults;
    Model model_;
};

// One change of a single record through the cursor: how many key changes it
// makes, the model after it, and how the cursor reports its failure
// (kCursorNoError: it raises).
struct RecordChange {
    const char* name;
    int64_t keyChanges;
    int32_t failureCode;
    std::function<int32_t()> run;
    std::function<void(Model&)> apply;
};

TEST_F(LocalCursorKeyUndoTest, ARecordChangeFailingAtEveryKeyLeavesTheTableAsItWas) {
    const Row inserted{1000, "NEW", 5};
    const Row allKeys{2000, "ZZ", 77};
    const RecordChange changes[] = {
        {"insert", 3, kCursorNoError, [&] { return cursor_.Insert(inserted); },
         [&](Model& m) { m[inserted.ID] = inserted; }},
        {"update of every key", 6, kCursorUpdateFailed,
         [&] {
             GoTo(9);
             return cursor_.Edit(allKeys);
         },
         [&](Model& m) {
             m.erase(9);
             m[allKeys.ID] = allKeys;
         }},
        {"update of the name", 2, kCursorUpdateFailed,
         [&] {
             GoTo(15);
             Row row = cursor_.Current();
             row.Name = "AA";
             return cursor_.Edit(row);
         },
         [&](Model& m) { m[15].Name = "AA"; }},
        {"delete", 3, kCursorDeleteFailed,
         [&] {
             GoTo(6);
             return cursor_.Delete();
         },
         [&](Model& m) { m.erase(6); }},
    };
    for (const RecordChange& change : changes) {
        SCOPED_TRACE(change.name);
        for (int64_t n = 1; n <= change.keyChanges; ++n) {
            SCOPED_TRACE("failing at key change " + std::to_string(n));
            Faults.Countdown = n;
            const RaisedError raised = Raise([&] { EXPECT_EQ(change.run(), change.failureCode); });
            EXPECT_EQ(Faults.Countdown, 0) << "the nth key change failed";
            if (change.failureCode == kCursorNoError) {
                EXPECT_EQ(raised.Code, 30004) << raised.Message;
                cursor_->CancelEdit(true);
            } else {
                EXPECT_EQ(raised.Code, 0) << raised.Message;
                EXPECT_NE(cursor_->ErrorMessage.find("Native error: 30004"), std::string::npos)
                    << cursor_->ErrorMessage;
                cursor_->CancelEdit(false);
            }
            ExpectTableIs(model_);
            if (HasFailure()) return;
        }
        // The same change goes through afterwards: no key of a failed try
        // stayed behind.
        int32_t code = -1;
        EXPECT_EQ(CountKeyChanges(Faults, [&] { code = change.run(); }), change.keyChanges);
        EXPECT_EQ(code, kCursorNoError) << cursor_->ErrorMessage;
        change.apply(model_);
        ExpectTableIs(model_);
    }
}

// Every N and NAME of the set changes (two key changes of each index per
// record): wherever a key fails, the records the walk already changed are
// put back, and the same batch goes through afterwards.
TEST_F(LocalCursorKeyUndoTest, ABatchUpdateFailingAtEveryKeyChangeLeavesTheTableAsItWas) {
    TQVXVariant name;
    name.SetAsString("SAME");
    TQVXVariant n;
    n.SetAsInteger(77);
    TQVXVariant* values[] = {&name, &n};
    const int64_t keyChanges = 4 * kRows;
    for (int64_t at = 1; at <= keyChanges; ++at) {
        SCOPED_TRACE("failing at key change " + std::to_string(at));
        Faults.Countdown = at;
        EXPECT_EQ(Raise([&] { cursor_->UpdateRecords({"NAME", "N"}, values); }).Code, 30004);
        EXPECT_EQ(Faults.Countdown, 0);
        ExpectTableIs(model_);
        if (HasFailure()) return;
    }
    EXPECT_EQ(CountKeyChanges(Faults,
                              [&] {
                                  cursor_->UpdateRecords({"NAME", "N"}, values);
                              }),
              keyChanges);
    for (auto& [id, row] : model_) row = Row{id, "SAME", 77};
    ExpectTableIs(model_);
}

// A batch delete of a filtered set (three key deletions a record) that fails
// at a key: the records the walk had deleted stay deleted (there is no
// transaction to undo them), the record it stopped at keeps every key, and
// the same batch deletes the rest afterwards.
TEST_F(LocalCursorKeyUndoTest, ABatchDeleteFailingAtAKeyKeepsEveryKeyOfTheRecordItStoppedAt) {
    const int64_t keyChanges = 3 * kRows;
    for (int64_t at = 1; at <= keyChanges; at += 4) {
        SCOPED_TRACE("failing at key change " + std::to_string(at));
        const int64_t deletedBefore = static_cast<int64_t>(kRows - model_.size());
        cursor_->SetFilter("ID >= 0", false, false);
        Faults.Countdown = at - 3 * deletedBefore;
        if (Faults.Countdown < 1) continue;
        EXPECT_EQ(Raise([&] { cursor_->DeleteRecords(); }).Code, 30004);
        EXPECT_EQ(Faults.Countdown, 0);
        cursor_->ClearFilter();
        // The rows the full scan still finds must be whole in every index.
        Model left;
        for (const Row& row : Read("")) {
            ASSERT_EQ(model_.count(row.ID), 1u) << row.ID;
            EXPECT_EQ(model_[row.ID], row);
            left[row.ID] = row;
        }
        EXPECT_EQ(static_cast<int64_t>(model_.size() - left.size()),
                  (at - 1) / 3 - deletedBefore)
            << "the records before the failing one went";
        model_ = left;
        ExpectTableIs(model_);
        if (HasFailure()) return;
    }
    cursor_->SetFilter("ID >= 0", false, false);
    EXPECT_EQ(CountKeyChanges(Faults, [&] { cursor_->DeleteRecords(); }),
              3 * static_cast<int64_t>(model_.size()));
    cursor_->ClearFilter();
    ExpectTableIs({});
}

}  // namespace
}  // namespace qvx::testing::core
