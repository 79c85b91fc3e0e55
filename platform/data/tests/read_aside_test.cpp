// Reading records aside: a view reads any record by bookmark, or walks them in
// order, while the dataset keeps its active record, ring, state and cursor, and
// no event reaches it or its links; an insert's place is known by the record it
// stands before.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/data/fields.h"
#include "test_dataset.h"

namespace qvx::testing {
namespace {

// Makes the bookmark of a row from its key, the four bytes in memory order, so that a test can
// name a record without first moving to it.
TBookmark BookmarkOf(int32_t key) {
    TBookmark b(4, 0);
    std::memcpy(b.data(), &key, 4);
    return b;
}

// An empty bookmark, or one of another size, gives 0. The rows in these tests have keys from 10 to
// 90, so 0 cannot be mistaken for one of them.
int32_t KeyOf(const TBookmark& b) {
    int32_t key = 0;
    if (b.size() == 4) std::memcpy(&key, b.data(), 4);
    return key;
}

// Counts every data event a link receives and every scroll of the dataset.
struct EventCounter : TDataLink {
    int events = 0;

  protected:
    void DataSetChanged() override { ++events; }
    void DataSetScrolled(int) override { ++events; }
    void RecordChanged(TField*) override { ++events; }
    void EditingChanged() override { ++events; }
    void CheckBrowseMode() override { ++events; }
};

struct Table {
    TComponent owner{nullptr};
    std::shared_ptr<MemTable> rows =
        std::make_shared<MemTable>(std::vector<ColumnDef>{{"Id", ftInteger, 0, true}, {"Name", ftString, 10}});
    TestDataSet* ds;
    TDataSource* source;
    EventCounter link;
    int scrolls = 0;

    explicit Table(int bufferCount = 3) {
        for (int i = 1; i <= 9; ++i) rows->Put({i * 10, "n" + std::to_string(i * 10)});
        ds = new TestDataSet(&owner, rows);
        source = new TDataSource(&owner);
        source->SetDataSet(ds);
        // The link's buffer count sets how many records the dataset keeps in its ring, three by
        // default. It is set before Open so that the ring has that size from the start.
        link.SetBufferCount(bufferCount);
        link.SetDataSource(source);
        ds->Open();
        // Attached after Open, so the scroll made by opening is not counted. The link does hear
        // the opening, which is why tests compare its count with one taken earlier instead of with
        // zero.
        ds->AfterScroll = [this](TDataSet&) { ++scrolls; };
    }
    // Inside the callback the dataset's own fields read the record aside. When the callback is not
    // run, the name stays "<gone>".
    std::string NameAside(int32_t key) {
        std::string name = "<gone>";
        ds->ReadAside(BookmarkOf(key), [&] { name = ds->FieldByName("Name").AsString(); });
        return name;
    }
    std::vector<int32_t> Scan(const TBookmark& from = {}) {
        std::vector<int32_t> keys;
        ds->ScanAside(from, [&](const TBookmark& b) {
            // Checked at every step: the fields and the bookmark passed in must speak of the same
            // record.
            EXPECT_EQ(ds->FieldByName("Id").AsInteger(), KeyOf(b));
            keys.push_back(KeyOf(b));
            return true;
        });
        return keys;
    }
};

TEST(ReadAside, ReadsAnyRecordWithoutMovingTheDataSet) {
    Table t;
    t.ds->MoveBy(4);  // on 50, ring 40 50 60
    std::vector<int32_t> ring = t.ds->RingKeys();
    int active = t.ds->RingActive();
    int events = t.link.events;
    int scrolls = t.scrolls;
    EXPECT_EQ(t.NameAside(90), "n90");
    EXPECT_EQ(t.NameAside(10), "n10");
    EXPECT_EQ(t.ds->FieldByName("Id").AsInteger(), 50);
    EXPECT_EQ(t.ds->RingKeys(), ring);
    EXPECT_EQ(t.ds->RingActive(), active);
    EXPECT_EQ(t.ds->State(), dsBrowse);
    EXPECT_EQ(t.link.events, events);
    EXPECT_EQ(t.scrolls, scrolls);
    // The cursor stands where the ring left it, so moving on continues from there.
    t.ds->Next();
    // From 50 the first step stays within the ring, but 70 lies beyond it and has to be fetched.
    // Had the reads aside left the cursor by 10 or 90, the wrong record would come in here.
    t.ds->Next();
    EXPECT_EQ(t.ds->FieldByName("Id").AsInteger(), 70);
    t.ds->Prior();
    EXPECT_EQ(t.ds->FieldByName("Id").AsInteger(), 60);
}

TEST(ReadAside, AGoneRecordIsNotRead) {
    Table t;
    // Row 30 is taken out of the table only, though the ring may still hold a copy. A read aside
    // must go by the table, so it returns false without running the callback, as it does for an
    // empty bookmark or one of the wrong size.
    t.rows->Rows.erase(30);
    bool called = false;
    EXPECT_FALSE(t.ds->ReadAside(BookmarkOf(30), [&] { called = true; }));
    EXPECT_FALSE(t.ds->ReadAside(TBookmark{}, [&] { called = true; }));
    EXPECT_FALSE(t.ds->ReadAside(TBookmark{1, 2}, [&] { called = true; }));
    EXPECT_FALSE(called);
}

TEST(ReadAside, AnEditStaysWithItsRecordAndPostsThere) {
    Table t;
    t.ds->MoveBy(2);  // 30
    t.ds->Edit();
    t.ds->FieldByName("Name").SetAsString("changed");
    EXPECT_EQ(t.NameAside(30), "n30");  // the stored record, not the edit
    EXPECT_EQ(t.NameAside(80), "n80");
    EXPECT_EQ(t.ds->State(), dsEdit);
    EXPECT_EQ(t.ds->FieldByName("Name").AsString(), "changed");
    // The last record read aside was 80, yet the post must write to 30. Both are read again below
    // to show that the change landed on the one and not on the other.
    t.ds->Post();
    EXPECT_EQ(t.NameAside(30), "changed");
    EXPECT_EQ(t.NameAside(80), "n80");
    EXPECT_EQ(t.ds->FieldByName("Id").AsInteger(), 30);
}

TEST(ScanAside, VisitsTheVisibleRecordsInOrderFromTheFirstOrAfterABookmark) {
    Table t;
    t.ds->MoveBy(5);
    EXPECT_EQ(t.Scan(), (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // The bookmark itself is left out: starting from 70 gives 80 and 90, and starting from the
    // last row gives nothing.
    EXPECT_EQ(t.Scan(BookmarkOf(70)), (std::vector<int32_t>{80, 90}));
    EXPECT_EQ(t.Scan(BookmarkOf(90)), (std::vector<int32_t>{}));
    // A scan passes over filtered rows as ordinary movement does, so only the multiples of 20 are
    // visited.
    t.ds->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("Id").AsInteger() % 20 == 0; });
    t.ds->SetFiltered(true);
    EXPECT_EQ(t.Scan(), (std::vector<int32_t>{20, 40, 60, 80}));
    EXPECT_EQ(t.ds->FieldByName("Id").AsInteger(), 20);  // SetFiltered went to the first
}

TEST(ScanAside, StopsWhenAskedAndLeavesTheDataSetAlone) {
    Table t;
    t.ds->MoveBy(3);
    int events = t.link.events;
    std::vector<int32_t> seen;
    t.ds->ScanAside({}, [&](const TBookmark& b) {
        seen.push_back(KeyOf(b));
        // Returning false ends the scan after the current record. At the third one the size is 3,
        // so 30 is still in the list and 40 is not reached.
        return seen.size() < 3;
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(t.ds->FieldByName("Id").AsInteger(), 40);
    EXPECT_EQ(t.link.events, events);
    t.ds->Next();
    EXPECT_EQ(t.ds->FieldByName("Id").AsInteger(), 50);
}

TEST(InsertPosition, NamesTheRecordTheNewOneStandsBefore) {
    Table t;
    EXPECT_TRUE(t.ds->InsertPositionBookmark().empty());  // not inserting
    t.ds->MoveBy(2);
    t.ds->Insert();
    // Insert places the new record before the active one, here 30, and that record's bookmark
    // tells where the new row stands.
    EXPECT_EQ(KeyOf(t.ds->InsertPositionBookmark()), 30);
    t.ds->Cancel();
    t.ds->Append();
    // An appended record has nothing after it, so the empty bookmark stands for the end.
    EXPECT_TRUE(t.ds->InsertPositionBookmark().empty());
    t.ds->Cancel();

    // Reopening makes the dataset drop the rows it had buffered. In an empty table even Insert has
    // no record to stand before.
    t.rows->Rows.clear();
    t.ds->Close();
    t.ds->Open();
    t.ds->Insert();
    EXPECT_TRUE(t.ds->InsertPositionBookmark().empty());
}

}  // namespace
}  // namespace qvx::testing
