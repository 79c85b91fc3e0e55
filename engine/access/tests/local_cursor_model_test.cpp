// Random cursor operations on a MEMORY table ordered by a unique index,
// checked after every step against a reference model: the rows in index
// order and the position the cursor must have (before the first row, on a
// row, after the last). Inserts and edits that repeat a key must be refused
// with -8 and change nothing; a delete moves to the next row (else the
// prior one); batch updates and deletes reach exactly the filtered rows, and
// a batch update that repeats a key is undone whole. A TEMP table runs the
// inserts and moves of the same model.
//
// CURSOR_MODEL_SEED and CURSOR_MODEL_STEPS choose another run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

#include "engine/access/tests/local_cursor_core_support.h"

namespace qvx::testing::core {
namespace {

// An unset or empty variable gives the fallback. Text that is not a number becomes 0 through
// strtoull, which for the step count means that no random step runs.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The rows in the order of N, and where the cursor stands.
class Model {
  public:
    // EOF_ has its underscore because EOF is a macro of the C library.
    enum class Where { BOF, On, EOF_ };

    // Kept sorted by N: whoever adds a row or changes an N calls Sort afterwards. Row i then
    // corresponds to record number i + 1.
    std::vector<Row> Rows;
    Where Position = Where::BOF;
    // The position is kept as an ID rather than an index, so it follows the row when an edit of N
    // moves it. Outside On the value is stale.
    int32_t CurrentID = 0;  // when On

    int32_t IndexOf(int32_t id) const {
        for (size_t i = 0; i < Rows.size(); ++i)
            if (Rows[i].ID == id) return static_cast<int32_t>(i);
        return -1;
    }
    // An edit passes its own row's ID, so that keeping the same N does not count as a duplicate.
    // The default -1 matches no row, since IDs start at 1.
    bool HasN(int32_t n, int32_t exceptID = -1) const {
        return std::any_of(Rows.begin(), Rows.end(),
                           [&](const Row& r) { return r.N == n && r.ID != exceptID; });
    }
    // Each row must have an N, as both are dereferenced unchecked. The tests keep N unique, so it
    // does not matter that std::sort leaves the order of equal keys open.
    void Sort() {
        std::sort(Rows.begin(), Rows.end(), [](const Row& a, const Row& b) { return *a.N < *b.N; });
    }
    void StandOn(size_t i) {
        Position = Where::On;
        CurrentID = Rows[i].ID;
    }
    // The answer and row of a move; an empty table answers EOF to every move.
    uint8_t Next() {
        if (Position == Where::EOF_) return kCursorAtEOF;
        if (Rows.empty()) {
            Position = Where::EOF_;
            return kCursorAtEOF;
        }
        // From before the first row the move goes to index 0, otherwise to the one after the
        // current row. On the last of three rows, 2 + 1 = 3 equals the size, and the answer is
        // EOF.
        const size_t i = Position == Where::BOF ? 0 : static_cast<size_t>(IndexOf(CurrentID)) + 1;
        if (i >= Rows.size()) {
            Position = Where::EOF_;
            return kCursorAtEOF;
        }
        StandOn(i);
        return kCursorRecordFound;
    }
    uint8_t Prior() {
        // Tested before BOF, because on an empty table even a backward move from the beginning has
        // to answer EOF.
        if (Rows.empty()) {
            Position = Where::EOF_;
            return kCursorAtEOF;
        }
        if (Position == Where::BOF) return kCursorAtBOF;
        // From the end the move goes to the last row. From the first row it gives -1, which
        // becomes BOF.
        const int32_t i = Position == Where::EOF_ ? static_cast<int32_t>(Rows.size()) - 1
                                                  : IndexOf(CurrentID) - 1;
        if (i < 0) {
            Position = Where::BOF;
            return kCursorAtBOF;
        }
        StandOn(static_cast<size_t>(i));
        return kCursorRecordFound;
    }
};

class LocalCursorModelTest : public ::testing::Test {
  protected:
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> memory_ = ConnectedSession("MEMORY");
    std::unique_ptr<TQVXLocalSession> temp_ = ConnectedSession("TEMP");
    // A given seed repeats the run. Only its low 32 bits count, because of the cast.
    std::mt19937 random_{static_cast<uint32_t>(EnvNumber("CURSOR_MODEL_SEED", 20261214))};
    Model model_;

    // Returns 0 to below - 1, so below must be positive. The plain remainder keeps the sequence
    // independent of how a standard library implements its distributions.
    int32_t Pick(int32_t below) {
        return static_cast<int32_t>(random_() % static_cast<uint32_t>(below));
    }

    // The cursor stands where the model says, on the row the model has there.
    void CheckPosition(RowCursor& c) {
        switch (model_.Position) {
            case Model::Where::BOF:
                EXPECT_TRUE(c->BOF);
                EXPECT_EQ(c->GetRecNo(), -1);
                break;
            case Model::Where::EOF_:
                EXPECT_TRUE(c->EOF_);
                EXPECT_EQ(c->GetRecNo(), -1);
                break;
            case Model::Where::On: {
                // Rereads the current row without moving, so the check itself does not disturb the
                // position that the next step starts from.
                ASSERT_EQ(c.Fetch(kCursorGetCurrent), kCursorRecordFound);
                const int32_t i = model_.IndexOf(model_.CurrentID);
                ASSERT_GE(i, 0);
                EXPECT_EQ(c.Current(), model_.Rows[static_cast<size_t>(i)]);
                // Record numbers start at 1 and follow the index order, so the model's index i is
                // number i + 1.
                EXPECT_EQ(c->GetRecNo(), i + 1);
                break;
            }
        }
        EXPECT_EQ(c->GetRecordCount(), static_cast<int64_t>(model_.Rows.size()));
    }
    void CheckMove(RowCursor& c, uint8_t mode) {
        // The model moves first and gives the expected answer. Any mode other than kCursorGetNext
        // is taken as a backward move.
        const uint8_t expected = mode == kCursorGetNext ? model_.Next() : model_.Prior();
        ASSERT_EQ(c.Fetch(mode), expected);
        if (expected == kCursorRecordFound)
            EXPECT_EQ(c.Current(),
                      model_.Rows[static_cast<size_t>(model_.IndexOf(model_.CurrentID))]);
    }
    // Reads through a cursor that made none of the changes, so it compares what the table holds
    // rather than what the changing cursor remembers.
    void CheckAllRows(RowCursor& other) {
        other->ResetRecordBitmap();
        EXPECT_EQ(other.Rows(), model_.Rows);
    }
    void Filter(RowCursor& c, const std::set<int32_t>& ids) {
        // The set is captured by copy, so the filter stays valid however long the cursor keeps it.
        // Filter and Unfilter both reset the record bitmap once the filter has changed.
        c->OnRecordFilter.Accept = [ids](TQVXCursor& cursor, const uint8_t*) {
            TQVXVariant value;
            cursor.GetFieldValue(value, kID, true, true);
            return ids.count(value.GetAsInteger()) > 0;
        };
        c->ResetRecordBitmap();
    }
    void Unfilter(RowCursor& c) {
        c->OnRecordFilter = {};
        c->ResetRecordBitmap();
    }
    // Takes each row with a chance of one in three. The set may be empty, so batches that reach no
    // row are tried as well.
    std::set<int32_t> RandomIDs() {
        std::set<int32_t> ids;
        for (const Row& row : model_.Rows)
            if (Pick(3) == 0) ids.insert(row.ID);
        return ids;
    }
};

TEST_F(LocalCursorModelTest, RandomOperationsOnAMemoryTableMatchTheModel) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    TQVXIndexDefs indexes;
    TQVXConstraintDefs constraints;
    AddIndex(indexes, "PK_T", {"ID"}, true, true, &constraints);
    // The index is unique and enters the constraints, which is why a repeated N is refused as a
    // failed constraint check.
    AddIndex(indexes, "BY_N", {"N"}, true, false, &constraints);
    RowCursor c(*memory_, "T", TableKind::Memory);
    c.Open(&fields, &indexes, &constraints);
    c->SetIndexName("BY_N");
    // The model is ordered by N, so its positions and record numbers mean nothing unless the index
    // was really selected.
    ASSERT_NE(c->IndexID, -1);
    RowCursor other(*memory_, "T", TableKind::Memory);
    other.Open();
    other->SetIndexName("BY_N");

    const uint64_t steps = EnvNumber("CURSOR_MODEL_STEPS", 1500);
    int32_t nextID = 1;
    // An ASSERT inside a helper only returns from that helper; this condition is what ends the run
    // after the first fatal mismatch.
    for (uint64_t step = 0; step < steps && !HasFatalFailure(); ++step) {
        // The ranges set the odds, such as 30 in 100 for an insert. When the cursor is on no row,
        // the edit and delete ranges fall through to the forward move; on an empty table the
        // record number range falls through to the batch update.
        const int32_t op = Pick(100);
        SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op);
        const bool on = model_.Position == Model::Where::On;
        if (op < 30) {  // insert
            // The ID is used up even if the insert is refused, so IDs never repeat. With only 80
            // values for N, duplicates become frequent and the table cannot grow beyond 80 rows.
            const Row row{nextID++, "n" + std::to_string(step), Pick(80)};
            const bool duplicate = model_.HasN(*row.N);
            ASSERT_EQ(c.Insert(row), duplicate ? kCursorConstraintCheckFailed : kCursorNoError);
            // After a refusal the model stays untouched, and CheckPosition at the end of the step
            // then proves that the cursor did not move either.
            if (!duplicate) {
                model_.Rows.push_back(row);
                model_.Sort();
                model_.StandOn(static_cast<size_t>(model_.IndexOf(row.ID)));
            }
        } else if (op < 42 && on) {  // edit the current row
            ASSERT_EQ(c.Fetch(kCursorGetCurrent), kCursorRecordFound);
            Row row = c.Current();
            row.Name = "e" + std::to_string(step);
            row.N = Pick(80);
            const bool duplicate = model_.HasN(*row.N, row.ID);
            ASSERT_EQ(c.Edit(row), duplicate ? kCursorConstraintCheckFailed : kCursorNoError);
            if (!duplicate) {
                // CurrentID does not change, so after the sort the model still stands on the
                // edited row, wherever its new N puts it.
                model_.Rows[static_cast<size_t>(model_.IndexOf(row.ID))] = row;
                model_.Sort();
            }
        } else if (op < 52 && on) {  // delete the current row
            ASSERT_EQ(c.Fetch(kCursorGetCurrent), kCursorRecordFound);
            ASSERT_EQ(c.Delete(), kCursorNoError);
            // The index is taken before the erase, since afterwards it names the next row.
            // Deleting index 2 of three rows leaves size 2, so the model falls back to index 1;
            // with no rows left it goes to BOF.
            const auto i = static_cast<size_t>(model_.IndexOf(model_.CurrentID));
            model_.Rows.erase(model_.Rows.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < model_.Rows.size())
                model_.StandOn(i);
            else if (!model_.Rows.empty())
                model_.StandOn(i - 1);
            else
                model_.Position = Model::Where::BOF;
        } else if (op < 67) {
            CheckMove(c, kCursorGetNext);
        } else if (op < 79) {
            CheckMove(c, kCursorGetPrior);
        } else if (op < 83) {  // first or last
            if (Pick(2)) {
                c->SetToBegin();
                model_.Position = Model::Where::BOF;
                CheckMove(c, kCursorGetNext);
            } else {
                c->SetToEnd();
                model_.Position = Model::Where::EOF_;
                CheckMove(c, kCursorGetPrior);
            }
        } else if (op < 90 && !model_.Rows.empty()) {  // to a record number
            const auto count = static_cast<int32_t>(model_.Rows.size());
            // Reaches up to two past the last record, where Seek must settle on the last one: with
            // 5 rows, 6 and 7 both give row 5.
            const int32_t recNo = 1 + Pick(count + 2);
            ASSERT_EQ(c.Seek(recNo), kCursorRecordFound);
            model_.StandOn(static_cast<size_t>(std::min(recNo, count) - 1));
        } else if (op < 95) {  // batch update of some rows
            const std::set<int32_t> ids = RandomIDs();
            Filter(c, ids);
            TQVXVariant value;
            TQVXVariant* values[] = {&value};
            if (Pick(2)) {
                // NAME has no unique index, so one value may go to any number of rows.
                value.SetAsString("b" + std::to_string(step));
                c->UpdateRecords({"NAME"}, values);
                for (Row& row : model_.Rows)
                    if (ids.count(row.ID)) row.Name = value.GetAsString();
            } else {
                const int32_t n = Pick(80);
                value.SetAsInteger(n);
                const int32_t changed = static_cast<int32_t>(ids.size());
                // Giving one N to two or more rows always repeats a key. A single row fits unless
                // another row holds n already; its own old value is allowed. An empty batch
                // changes nothing and succeeds.
                const bool fits = changed == 0 || (changed == 1 && !model_.HasN(n, *ids.begin()));
                const RaisedError result = Raise([&] { c->UpdateRecords({"N"}, values); });
                ASSERT_EQ(result.Code == 0, fits) << result.Message;
                if (fits && changed == 1) {
                    model_.Rows[static_cast<size_t>(model_.IndexOf(*ids.begin()))].N = n;
                    model_.Sort();
                }
            }
            // The model does not predict where a batch leaves the cursor, so both are put back
            // before the first row. The filter goes first, because CheckPosition counts the whole
            // table.
            Unfilter(c);
            c->SetToBegin();
            model_.Position = Model::Where::BOF;
        } else if (op < 98) {  // batch delete of some rows
            const std::set<int32_t> ids = RandomIDs();
            Filter(c, ids);
            c->DeleteRecords();
            // Erasing keeps the remaining rows in order, so no Sort is needed.
            std::erase_if(model_.Rows, [&](const Row& row) { return ids.count(row.ID) > 0; });
            Unfilter(c);
            c->SetToBegin();
            model_.Position = Model::Where::BOF;
        } else {
            CheckAllRows(other);
        }
        CheckPosition(c);
    }
    CheckAllRows(other);
}

TEST_F(LocalCursorModelTest, InsertsAndMovesOnATemporaryTableMatchTheModel) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    TQVXIndexDefs indexes;
    // This index is not unique and nothing refuses a repeated N, so the test itself must avoid
    // duplicates to keep the model's order definite.
    AddIndex(indexes, "BY_N", {"N"}, false);
    RowCursor c(*temp_, "", TableKind::Temporary);
    CreateTemporaryTable(c, fields, indexes);
    c->SetIndexName("BY_N");
    ASSERT_NE(c->IndexID, -1);

    const uint64_t steps = EnvNumber("CURSOR_MODEL_STEPS", 1500) / 2;
    int32_t nextID = 1;
    // Each N from 0 to 399 is handed out once, in shuffled order. When they run out, the insert
    // range falls through to the forward move.
    std::vector<int32_t> unused(400);
    for (int32_t i = 0; i < 400; ++i) unused[static_cast<size_t>(i)] = i;
    std::shuffle(unused.begin(), unused.end(), random_);
    for (uint64_t step = 0; step < steps && !HasFatalFailure(); ++step) {
        const int32_t op = Pick(100);
        SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op);
        if (op < 35 && !unused.empty()) {
            const Row row{nextID++, "t", unused.back()};
            unused.pop_back();
            ASSERT_EQ(c.Insert(row), kCursorNoError);
            model_.Rows.push_back(row);
            model_.Sort();
            model_.StandOn(static_cast<size_t>(model_.IndexOf(row.ID)));
        } else if (op < 60) {
            CheckMove(c, kCursorGetNext);
        } else if (op < 80) {
            CheckMove(c, kCursorGetPrior);
        } else if (op < 90 && !model_.Rows.empty()) {
            const auto count = static_cast<int32_t>(model_.Rows.size());
            const int32_t recNo = 1 + Pick(count + 2);
            ASSERT_EQ(c.Seek(recNo), kCursorRecordFound);
            model_.StandOn(static_cast<size_t>(std::min(recNo, count) - 1));
        } else {
            c->SetToBegin();
            model_.Position = Model::Where::BOF;
        }
        CheckPosition(c);
    }
    // Done last because reading all rows moves the cursor, which the model does not follow.
    EXPECT_EQ(c.Rows(), model_.Rows);
}

}  // namespace
}  // namespace qvx::testing::core
