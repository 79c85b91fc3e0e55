// A MEMORY-table insert, update or delete whose index keys fail half-way
// leaves the table as it was before the change: for every n, the nth key
// insertion or deletion of the change fails, and afterwards every one of the
// three indexes agrees with a full scan and the record count is unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/memory_table_data.h"
#include "engine/storage/tests/memory_table_stream_test_support.h"

namespace qvx {
namespace {

using testing::MemoryTableCursor;

constexpr int32_t kID = 0;
constexpr int32_t kName = 1;
constexpr int32_t kN = 2;
constexpr int32_t kPhoto = 3;
constexpr int32_t kRows = 40;

// Counts the key insertions and deletions of every index it is shared by and
// fails the one at which the countdown reaches 0 (none while it is 0). An
// update's changed key is a deletion, then an insertion: its failure at the
// insertion leaves the old key deleted and the new one missing.
struct KeyFaults {
    int64_t Countdown = 0;
    int64_t Changes = 0;  // key insertions and deletions seen

    void Step() {
        ++Changes;
        if (Countdown > 0 && --Countdown == 0)
            throw EQVXException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)", 1);
    }
};

class FailingBTreeIndex : public TQVXBTreeIndex {
  public:
    FailingBTreeIndex(TQVXIndexHost* host, KeyFaults& faults)
        : TQVXBTreeIndex(host), Faults(faults) {}

    void InsertKey(TQVXCursor& cursor) override {
        Faults.Step();
        TQVXBTreeIndex::InsertKey(cursor);
    }
    void DeleteKey(TQVXCursor& cursor) override {
        Faults.Step();
        TQVXBTreeIndex::DeleteKey(cursor);
    }
    void UpdateKey(TQVXCursor& cursor) override {
        if (CompareRecordKeys(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer,
                              IndexDef->GetColumnCount()) == 0)
            return;
        uint8_t* const newBuffer = cursor.CurrentRecordBuffer;
        Faults.Step();
        cursor.CurrentRecordBuffer = cursor.OldRecordBuffer;
        TQVXBTreeIndex::DeleteKey(cursor);
        cursor.CurrentRecordBuffer = newBuffer;
        Faults.Step();
        TQVXBTreeIndex::InsertKey(cursor);
    }

  private:
    KeyFaults& Faults;
};

// One row as the tests compare it.
using Row = std::tuple<int32_t, std::string, bool, int32_t, std::string>;

class MemoryKeyUndo : public testing::MemoryStreamTableTest {
  protected:
    // "T": ID int32 primary key, NAME string(nameSize) and N int32 with an
    // index each, PHOTO blob; kRows rows with IDs 0, 3, 6, ... All three
    // indexes count their key changes in Faults.
    MemoryTableCursor& CreateTable(int32_t nameSize = 12) {
        TQVXFieldDefs fields;
        AddField(fields, "ID", BaseToAdvancedFieldType(bftInt32), 0);
        AddField(fields, "NAME", BaseToAdvancedFieldType(bftString), nameSize);
        AddField(fields, "N", BaseToAdvancedFieldType(bftInt32), 0);
        TQVXFieldDef& photo = AddField(fields, "PHOTO", BaseToAdvancedFieldType(bftBlob), 0);
        photo.BlobCompressionAlgorithm = caNone;
        photo.BlobBlockSize = 64;
        TQVXIndexDefs indexes;
        AddIndex(indexes, "PK", "ID", true);
        AddIndex(indexes, "BY_NAME", "NAME", false);
        AddIndex(indexes, "BY_N", "N", false);
        TQVXConstraintDefs constraints;
        Cursor = std::make_unique<MemoryTableCursor>(Session, "T");
        Cursor->MemoryTableAllocBy = 16;
        Cursor->CreateTable(&fields, &indexes, &constraints);
        Cursor->Open(nullptr, nullptr, nullptr);
        TQVXMemoryTableData& table = *Cursor->MemoryTable();
        TQVXBaseIndexManager& manager = *table.IndexManager;
        for (int32_t i = 0; i < manager.IndexDefs.GetCount(); ++i) {
            const TQVXIndexDef& def = *manager.IndexDefs.GetIndexDef(i);
            auto failing = std::make_unique<FailingBTreeIndex>(&manager, Faults);
            failing->OpenIndex(def);
            std::erase_if(manager.OpenIndexes, [&](const std::unique_ptr<TQVXIndex>& index) {
                return index->IndexDef->ObjectID == def.ObjectID;
            });
            manager.OpenIndexes.push_back(std::move(failing));
        }
        for (int32_t i = 0; i < kRows; ++i) {
            Post(true, i * 3, "R" + std::to_string((i * 7) % kRows), i % 4 ? i % 9 : -1,
                 i % 3 ? "photo " + std::to_string(i) : "");
            EXPECT_EQ(Cursor->ErrorCode, kCursorNoError) << Cursor->ErrorMessage;
        }
        return *Cursor;
    }

    // Fills the cursor's buffer (n < 0: null N) and posts it.
    void Post(bool insert, int32_t id, const std::string& name, int32_t n,
              const std::string& photo) {
        MemoryTableCursor& c = *Cursor;
        if (insert) c.BeginInsert();
        else c.BeginEdit();
        c.SetInt32(kID, id);
        c.SetText(kName, name);
        if (n >= 0) {
            c.SetInt32(kN, n);
        } else {
            SetFieldNull(c.CurrentRecordBuffer, kN, true);
        }
        if (!photo.empty()) c.WriteBLOB(kPhoto, photo);
        c.PostRecord(insert);
    }

    // Positions the cursor on the record with the ID, through the primary key.
    void GoTo(int32_t id) {
        MemoryTableCursor& c = *Cursor;
        c.SetIndexName("PK");
        c.SetToBegin();
        while (c.GetRecord(kCursorGetNext) == kCursorRecordFound)
            if (c.GetInt32(kID) == id) return;
        FAIL() << "no record " << id;
    }

    Row Current(MemoryTableCursor& c) {
        const bool nNull = c.IsNull(kN);
        return Row{c.GetInt32(kID), c.GetText(kName), nNull, nNull ? 0 : c.GetInt32(kN),
                   c.ReadBLOB(kPhoto)};
    }

    // Every row, read in the index's order ("" for storage order).
    std::vector<Row> Read(const std::string& index) {
        MemoryTableCursor c(Session, "T");
        c.Open(nullptr, nullptr, nullptr);
        c.SetIndexName(index);
        std::vector<Row> rows;
        c.SetToBegin();
        while (c.GetRecord(kCursorGetNext) == kCursorRecordFound) rows.push_back(Current(c));
        std::vector<Row> backward;
        c.SetToEnd();
        while (c.GetRecord(kCursorGetPrior) == kCursorRecordFound) backward.push_back(Current(c));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, rows) << index << " read backward";
        return rows;
    }

    // The table equals the model: a full scan gives the model's rows, each
    // index gives them all in its own order, and the trees are sound.
    void ExpectTableIs(const std::map<int32_t, Row>& model) {
        std::vector<Row> expected;
        for (const auto& [id, row] : model) expected.push_back(row);
        std::vector<Row> scan = Read("");
        std::sort(scan.begin(), scan.end());
        std::vector<Row> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(scan, sorted) << "full scan";
        EXPECT_EQ(Cursor->Table->GetTableRecordCount(), static_cast<int64_t>(model.size()));
        EXPECT_EQ(Read("PK"), expected) << "PK";
        auto byName = expected;
        std::stable_sort(byName.begin(), byName.end(),
                         [](const Row& a, const Row& b) { return std::get<1>(a) < std::get<1>(b); });
        auto names = [](const std::vector<Row>& rows) {
            std::vector<std::multiset<int32_t>> groups;
            std::vector<std::string> keys;
            for (const Row& r : rows) {
                if (keys.empty() || keys.back() != std::get<1>(r)) {
                    keys.push_back(std::get<1>(r));
                    groups.emplace_back();
                }
                groups.back().insert(std::get<0>(r));
            }
            return std::make_pair(keys, groups);
        };
        // Equal keys come in no fixed order: compare key runs as sets.
        EXPECT_EQ(names(Read("BY_NAME")), names(byName)) << "BY_NAME";
        std::vector<std::pair<int32_t, int32_t>> byN, readN;
        for (const Row& r : expected) byN.emplace_back(std::get<2>(r) ? INT32_MIN : std::get<3>(r), std::get<0>(r));
        for (const Row& r : Read("BY_N")) readN.emplace_back(std::get<2>(r) ? INT32_MIN : std::get<3>(r), std::get<0>(r));
        std::sort(byN.begin(), byN.end());
        for (size_t i = 1; i < readN.size(); ++i)
            EXPECT_LE(readN[i - 1].first, readN[i].first) << "BY_N in key order";
        std::sort(readN.begin(), readN.end());
        EXPECT_EQ(readN, byN) << "BY_N";
        TQVXBaseIndexManager& manager = *Cursor->Table->IndexManager;
        for (int32_t i = 0; i < manager.IndexDefs.GetCount(); ++i) {
            auto& index = static_cast<TQVXBTreeIndex&>(
                manager.GetIndex(manager.IndexDefs.GetIndexDef(i)->ObjectID));
            EXPECT_NO_THROW(index.CheckIntegrity(kNoSessionID));
        }
    }

    std::map<int32_t, Row> Model() {
        std::map<int32_t, Row> model;
        for (const Row& row : Read("")) model[std::get<0>(row)] = row;
        return model;
    }

    void TearDown() override {
        if (Cursor) {
            Cursor->Close();
            if (TQVXTableData* table = Engine.Database->FindTableDataByName("T"))
                table->DeleteTable(&Session, false, false);
        }
        Cursor.reset();
        EXPECT_EQ(MemoryManager().MemoryUsed(), MemoryBefore) << "nothing stays allocated";
    }

    int64_t MemoryBefore = MemoryManager().MemoryUsed();
    KeyFaults Faults;
    std::unique_ptr<MemoryTableCursor> Cursor;
};

// How many key changes an operation makes, counted on a run that does not fail.
template <class Operation>
int64_t CountKeyChanges(KeyFaults& faults, Operation operation) {
    const int64_t before = faults.Changes;
    operation();
    return faults.Changes - before;
}

TEST_F(MemoryKeyUndo, InsertFailingAtEveryKeyLeavesNoTrace) {
    CreateTable();
    const std::map<int32_t, Row> model = Model();
    for (int64_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        Faults.Countdown = n;
        EXPECT_THROW(Post(true, 1000, "NEW", 5, "new photo"), EQVXException);
        EXPECT_EQ(Faults.Countdown, 0) << "the nth key insertion failed";
        Cursor->CancelEdit(true);
        ExpectTableIs(model);
        if (HasFailure()) return;
    }
    // The same row goes in afterwards: no key of it stayed behind.
    std::map<int32_t, Row> grown = model;
    EXPECT_EQ(CountKeyChanges(Faults, [&] { Post(true, 1000, "NEW", 5, "new photo"); }), 3);
    EXPECT_EQ(Cursor->ErrorCode, kCursorNoError) << Cursor->ErrorMessage;
    grown[1000] = Row{1000, "NEW", false, 5, "new photo"};
    ExpectTableIs(grown);
}

TEST_F(MemoryKeyUndo, UpdateFailingAtEveryKeyChangeKeepsTheOldRecord) {
    CreateTable();
    const std::map<int32_t, Row> model = Model();
    // All three keys change (6 key changes), or only the name (2).
    const struct {
        int32_t id;
        std::string name;
        int32_t n;
        int64_t changes;
    } updates[] = {{9, "ZZ", 77, 6}, {15, "AA", 0, 2}};
    for (const auto& u : updates) {
        for (int64_t n = 1; n <= u.changes; ++n) {
            SCOPED_TRACE(u.name + " failing at " + std::to_string(n));
            GoTo(u.id);
            const int32_t newID = u.changes == 6 ? 2000 : u.id;
            Faults.Countdown = n;
            EXPECT_THROW(Post(false, newID, u.name, u.changes == 6 ? u.n : std::get<3>(model.at(u.id)),
                              "replaced photo"),
                         EQVXException);
            EXPECT_EQ(Faults.Countdown, 0);
            Cursor->CancelEdit(true);
            ExpectTableIs(model);
            if (HasFailure()) return;
        }
    }
    GoTo(9);
    EXPECT_EQ(CountKeyChanges(Faults, [&] { Post(false, 2000, "ZZ", 77, "replaced photo"); }), 6);
    EXPECT_EQ(Cursor->ErrorCode, kCursorNoError) << Cursor->ErrorMessage;
    std::map<int32_t, Row> changed = model;
    changed.erase(9);
    changed[2000] = Row{2000, "ZZ", false, 77, "replaced photo"};
    ExpectTableIs(changed);
}

TEST_F(MemoryKeyUndo, DeleteFailingAtEveryKeyKeepsTheRecord) {
    CreateTable();
    const std::map<int32_t, Row> model = Model();
    for (int64_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        GoTo(6);  // a record with a photo
        Faults.Countdown = n;
        EXPECT_THROW(Cursor->DeleteRecord(), EQVXException);
        EXPECT_EQ(Faults.Countdown, 0);
        ExpectTableIs(model);
        if (HasFailure()) return;
    }
    GoTo(6);
    EXPECT_EQ(CountKeyChanges(Faults, [&] { Cursor->DeleteRecord(); }), 3);
    EXPECT_EQ(Cursor->ErrorCode, kCursorNoError) << Cursor->ErrorMessage;
    std::map<int32_t, Row> shrunk = model;
    shrunk.erase(6);
    ExpectTableIs(shrunk);
}

// The engine's memory limit, raised a little after every refused insert,
// makes inserts fail wherever memory runs out first: the record store, a page
// buffer, the page store's growth in the middle of a split. Every refused
// insert leaves no trace, and every index stays whole.
TEST_F(MemoryKeyUndo, InsertsRefusedByTheMemoryLimitLeaveNoTrace) {
    // Names wide enough that the name index fills the page store's 50 pages
    // twice over: its growth fails in the middle of splits.
    CreateTable(400);
    std::map<int32_t, Row> model = Model();
    int refused = 0;
    int64_t slack = 0;
    for (int32_t id = 10000; id < 10600 && !HasFailure(); ++id) {
        const std::string name = "L" + std::to_string((id * 7919) % 1000);
        MemoryManager().SetMemoryLimit(MemoryManager().MemoryUsed() + slack);
        bool stored = false;
        try {
            Post(true, id, name, id % 13, "");
            stored = Cursor->ErrorCode == kCursorNoError;
        } catch (const EQVXException&) {
        }
        MemoryManager().SetMemoryLimit(0);
        if (stored) {
            model[id] = Row{id, name, false, id % 13, ""};
            continue;
        }
        Cursor->CancelEdit(true);
        ++refused;
        slack += 24000;
        SCOPED_TRACE(id);
        ExpectTableIs(model);
    }
    EXPECT_GT(refused, 5);
    EXPECT_GT(model.size(), static_cast<size_t>(kRows) + 500) << "the inserts went on";
    EXPECT_GT(Cursor->MemoryTable()->PageManager->GetCapacity(), 100);
    ExpectTableIs(model);
}

}  // namespace
}  // namespace qvx
