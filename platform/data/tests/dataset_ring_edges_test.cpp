// Edges of the buffer ring that the random walk (dataset_model_test.cpp) never
// reaches: a data link shrinking the buffer count while the active record
// stands anywhere in the ring, a data link growing it while a record is
// being edited, and a delete of a record still being inserted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/fields.h"
#include "test_dataset.h"

namespace qvx::testing {
namespace {

// Rows with keys 10, 20, ..., 120 and names "r10", "r20", ...
std::shared_ptr<MemTable> TwelveRows() {
    auto table = std::make_shared<MemTable>(
        std::vector<ColumnDef>{{"Id", ftInteger, 0, true}, {"Name", ftString, 12}});
    for (int32_t key = 10; key <= 120; key += 10) table->Put({key, "r" + std::to_string(key)});
    return table;
}

// The names of the table's rows in key order.
std::vector<std::string> StoredNames(TComponent& owner, const std::shared_ptr<MemTable>& table) {
    auto* reader = new TestDataSet(&owner, table);
    reader->Open();
    std::vector<std::string> names;
    for (reader->First(); !reader->Eof(); reader->Next()) names.push_back(reader->FieldByName("Name").AsString());
    delete reader;
    return names;
}

// A data link asks for a ring of four buffers after Edit: the ring fills with
// the records after and before the edited one (moving the cursor), the
// edited buffer stays the active one with its changed value, and Post writes
// that value to the edited record alone.
TEST(DataSetRing, GrowingTheRingDuringAnEditLeavesPostTheEditedBuffer) {
    TComponent owner(nullptr);
    const std::shared_ptr<MemTable> table = TwelveRows();
    auto* ds = new TestDataSet(&owner, table);
    auto* source = new TDataSource(&owner);
    source->SetDataSet(ds);
    ds->Open();
    std::vector<std::string> expected = StoredNames(owner, table);
    expected[10] = "edited";
    ds->MoveBy(10);
    ds->Edit();
    ds->FieldByName("Name").SetAsString("edited");
    TDataLink link;
    link.SetBufferCount(4);
    link.SetDataSource(source);
    ASSERT_EQ(ds->RingBufferCount(), 4);
    EXPECT_EQ(ds->RingKeys(), (std::vector<int32_t>{90, 100, 110, 120}));
    EXPECT_NE(ds->CursorKey(), 110) << "the ring's fetch moved the cursor";
    EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 110);
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "edited");
    ds->Post();
    EXPECT_EQ(StoredNames(owner, table), expected);
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "edited");
    link.SetDataSource(nullptr);
}

// For every place of the active record in a ring of five and every smaller
// count: the active row stays active with its values, the ring keeps as many
// consecutive rows as it now holds with the active one among them, and
// moving on from there finds the neighbours.
TEST(DataSetRing, ShrinkingTheBufferCountKeepsTheActiveRowAndItsValues) {
    for (int place = 0; place < 5; ++place) {
        for (int count = 1; count < 5; ++count) {
            SCOPED_TRACE("active at " + std::to_string(place) + " of 5, shrunk to " +
                         std::to_string(count));
            TComponent owner(nullptr);
            auto* ds = new TestDataSet(&owner, TwelveRows());
            auto* source = new TDataSource(&owner);
            source->SetDataSet(ds);
            TDataLink link;
            link.SetBufferCount(5);
            link.SetDataSource(source);
            ds->Open();
            // Rows 30..70 in the ring, the active one at `place`.
            ds->MoveBy(6);
            ds->MoveBy(place - 4);
            ASSERT_EQ(ds->RingKeys(), (std::vector<int32_t>{30, 40, 50, 60, 70}));
            ASSERT_EQ(ds->RingActive(), place);
            const int32_t active = 30 + 10 * place;

            link.SetBufferCount(count);
            EXPECT_EQ(ds->RingBufferCount(), count);
            EXPECT_EQ(ds->FieldByName("Id").AsInteger(), active);
            EXPECT_EQ(ds->FieldByName("Name").AsString(), "r" + std::to_string(active));
            const std::vector<int32_t> ring = ds->RingKeys();
            ASSERT_EQ(static_cast<int>(ring.size()), count);
            ASSERT_GE(ds->RingActive(), 0);
            ASSERT_LT(ds->RingActive(), count);
            EXPECT_EQ(ring[static_cast<size_t>(ds->RingActive())], active);
            for (size_t i = 1; i < ring.size(); ++i) EXPECT_EQ(ring[i], ring[i - 1] + 10);
            EXPECT_EQ(link.FirstRecord() + link.ActiveRecord(), ds->RingActive());
            EXPECT_EQ(ds->RecNo(), active / 10);

            ds->Next();
            EXPECT_EQ(ds->FieldByName("Id").AsInteger(), active + 10);
            ds->Prior();
            ds->Prior();
            EXPECT_EQ(ds->FieldByName("Id").AsInteger(), active - 10);
            link.SetDataSource(nullptr);
        }
    }
}

// Delete while a record is being inserted cancels the insert: the dataset
// browses again on the row it stood on, and no row is deleted.
TEST(DataSetRing, DeleteOfARecordBeingInsertedCancelsTheInsert) {
    TComponent owner(nullptr);
    auto table = TwelveRows();
    auto* ds = new TestDataSet(&owner, table);
    ds->Open();
    ds->MoveBy(3);
    ASSERT_EQ(ds->FieldByName("Id").AsInteger(), 40);
    ds->Insert();
    ds->FieldByName("Id").SetAsInteger(45);
    ds->Delete();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(table->Rows.size(), 12u);
    EXPECT_EQ(table->Rows.count(45), 0u);
    EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 40);
    EXPECT_EQ(ds->RecordCount(), 12);
}

}  // namespace
}  // namespace qvx::testing
