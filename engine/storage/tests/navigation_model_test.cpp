// A filtered cursor in index order kept in step with its own inserts,
// updates and deletes: after every step its record bitmap must list exactly
// the records a fresh walk of the index finds passing the filter, in that
// order, and record numbers must agree with the bitmap.
#include <random>

#include "engine/storage/tests/table_data_test_support.h"

namespace qvx::testing {
namespace {

// The same order is read in two independent ways: ExpectedOrder walks the index with an unfiltered
// cursor and applies the filter itself, while BitmapOrder reads the filtered cursor's bitmap
// directly. Both reduce record IDs to manager keys, so the two lists compare element by element.
class NavigationModelTest : public TableDataTest {
  protected:
    void SetUp() override {
        TableDataTest::SetUp();
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BYNAME", {"NAME"});
        CreateTable(indexes);
    }
    // The edits draw N from 0 to 8, so 0, 3 and 6 are refused and roughly a third of the records
    // stay out of the bitmap.
    static bool Passes(int32_t n) { return n % 3 != 0; }

    // Record IDs of the passing records in index order, from an unfiltered walk.
    std::vector<uint64_t> ExpectedOrder(TableCursor& plain) {
        std::vector<uint64_t> ids;
        plain.SetToBegin();
        while (Table->GetRecord(plain, kGetNext) == kNavigationOK)
            if (Passes(FieldInt(plain.CurrentRecordBuffer, 2)))
                ids.push_back(MapRecordManager::Key(plain.CurrentRecordID));
        return ids;
    }
    static std::vector<uint64_t> BitmapOrder(TQVXCursor& cursor) {
        std::vector<uint64_t> ids;
        const TQVXRecordIDArray& array = cursor.RecordBitmap->GetRecordIDs();
        for (int32_t i = 0; i < array.Count(); ++i) ids.push_back(MapRecordManager::Key(array[i]));
        return ids;
    }
};

TEST_F(NavigationModelTest, BitmapFollowsTheIndexThroughRandomEdits) {
    TableCursor& plain = OpenCursor(2, "BYNAME");
    TableCursor& cursor = OpenCursor(1, "BYNAME");
    // Reads N from the raw record at field 2, the same field ExpectedOrder tests, so both sides
    // apply one rule.
    cursor.OnRecordFilter.Accept = [&](TQVXCursor& c, const uint8_t* r) {
        return Passes(le::GetI32(r + c.TableFieldDefs.GetFieldDef(2)->MemoryOffset));
    };
    cursor.OldRecordBuffer = cursor.AllocRecordBuffer();
    // The fixed seed repeats the same edits on each run, so a step number shown by a failure can
    // be reached again.
    std::mt19937 random(20261214);
    // Twelve possible names for the twenty starting records force equal index keys, so the order
    // among ties is compared too.
    const auto name = [&] { return std::string(1, static_cast<char>('a' + random() % 12)); };
    int32_t nextId = 1;
    for (int i = 0; i < 20; ++i)
        Insert(cursor, nextId++, name(), static_cast<int32_t>(random() % 9));
    ASSERT_EQ(Table->GetRecordCount(cursor, false),
              static_cast<int64_t>(ExpectedOrder(plain).size()));

    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const int64_t seen = cursor.RecordBitmap->GetRecordCount();
        const int kind = static_cast<int>(random() % 3);
        // With no passing record there is nothing to edit, and the modulo by seen below would
        // divide by zero, so the step inserts instead.
        if (kind == 0 || seen == 0) {
            Insert(cursor, nextId++, name(), static_cast<int32_t>(random() % 9));
        } else {
            // Record numbers start at 1: with seen = 5 this picks 1 to 5.
            Table->SetRecNo(cursor, 1 + static_cast<int64_t>(random() % seen));
            ASSERT_EQ(Table->GetRecord(cursor, kGetCurrent), kNavigationOK);
            if (kind == 1) {
                // The old image must be saved before SetRecord overwrites the current buffer.
                std::memcpy(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer,
                            static_cast<size_t>(cursor.RecordDataSize));
                // The ID stays, but name and N are drawn anew, so one update may move the record
                // in the index, take it out of the filter, or both.
                SetRecord(cursor, FieldInt(cursor.CurrentRecordBuffer, 0), name(),
                          static_cast<int32_t>(random() % 9));
                ASSERT_TRUE(Table->UpdateRecord(cursor));
            } else {
                ASSERT_TRUE(Table->DeleteRecord(cursor));
            }
        }
        ASSERT_EQ(BitmapOrder(cursor), ExpectedOrder(plain));
        // A record number is only checked while the cursor stands on a record. Looking that number
        // up in the bitmap must lead back to the cursor's own record ID.
        if (!cursor.BOF && !cursor.EOF_ && cursor.RecordBitmap->GetRecordCount() > 0) {
            const int64_t recNo = Table->GetRecNo(cursor);
            ASSERT_GE(recNo, 1);
            TQVXRecordID id;
            cursor.RecordBitmap->GetRecordID(recNo, id);
            ASSERT_EQ(id, cursor.CurrentRecordID);
        }
    }
    cursor.FreeRecordBuffer(cursor.OldRecordBuffer);
}

}  // namespace
}  // namespace qvx::testing
