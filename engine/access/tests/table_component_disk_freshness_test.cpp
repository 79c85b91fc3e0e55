// The table component on a disk file that another process changes (the disk
// tests' helper, qvx_disk_table_helper, in that part): the component's reads
// run on what this process holds in memory while nothing changed, and the
// next call after the other process's commit still sees that commit: Next,
// FindKey and Locate each show the row as committed, a deleted row is gone
// and an inserted one found. A Locate reads the row it found once.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/access/local_cursor.h"
#include "engine/access/tests/table_component_test_support.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/tests/disk_table_test_support.h"
#include "platform/os/testing/child_process.h"

namespace qvx::testing::table {
namespace {

// A cached read is never refused for its age here, whatever the machine's speed.
class LongCachedReadAge {
  public:
    LongCachedReadAge() { TQVXDiskTableData::CachedReadMaxAgeMs = 3'600'000; }
    ~LongCachedReadAge() {
        TQVXDiskTableData::CachedReadMaxAgeMs = TQVXDiskTableData::kCachedReadMaxAgeMs;
    }
};

class TableComponentDiskFreshnessTest : public TableComponentTest {
  protected:
    // The disk tests' results table (the fields and indexes the helper
    // writes through), created and filled through the components.
    TQVXTable& CreateResults(int32_t rows) {
        auto* database = new TQVXDatabase(owner_.get());
        database->SetDatabaseName("RESULTS");
        ConfigureDiskFile(*database, "RESULTS", "");
        // A refused lock fails the test at once instead of waiting minutes.
        database->LockParams().SetRetryCount(20);
        database->LockParams().SetDelay(5);
        database->CreateDatabase();
        database->SetConnected(true);
        TQVXTable& table = *NewTable("Results", "RESULTS");
        table.SetDatabaseName("RESULTS");
        table.FieldDefs().Add("ID", ftInteger, 0, true);
        table.FieldDefs().Add("ATHLETE", ftString, 40, false);
        table.FieldDefs().Add("EVENT", ftFixedChar, 8, false);
        table.FieldDefs().Add("MARK", ftInteger, 0, false);
        table.FieldDefs().Add("NOTES", ftBlob, 0, false);
        table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
        table.IndexDefs().Add("BY_ATHLETE", "ATHLETE", {});
        table.IndexDefs().Add("BY_MARK", "MARK", {});
        table.CreateTable();
        table.SetIndexName("PK");
        table.Open();
        for (int32_t id = 1; id <= rows; ++id) {
            const ResultRow row = MakeRow(id);
            table.Append();
            table.FieldByName("ID").SetAsInteger(row.ID);
            table.FieldByName("ATHLETE").SetAsString(row.Athlete);
            table.FieldByName("EVENT").SetAsString(row.Event);
            table.FieldByName("MARK").SetAsInteger(row.Mark);
            table.Post();
        }
        return table;
    }

    std::unique_ptr<TChildProcess> StartHelper() {
        auto helper = std::make_unique<TChildProcess>(
            QVX_DISK_TABLE_HELPER, std::vector<std::string>{dir_.File("RESULTS.qvx"), "0", "300000"});  // killAt, lock wait ms
        EXPECT_EQ(helper->ReadLine(60000).value_or("none"), "R");
        return helper;
    }

    // The current row's ID, ATHLETE, EVENT and MARK (the notes stay out).
    static ResultRow Current(TQVXTable& table) {
        ResultRow row;
        row.ID = table.FieldByName("ID").AsInteger();
        row.Athlete = table.FieldByName("ATHLETE").AsString();
        row.Event = table.FieldByName("EVENT").AsString();
        row.Mark = table.FieldByName("MARK").AsInteger();
        return row;
    }
    static TQVXDiskTableData& DiskTable(TQVXTable& table) {
        return dynamic_cast<TQVXDiskTableData&>(*table.Cursor()->TableData);
    }
};

TEST_F(TableComponentDiskFreshnessTest, EachCallSeesWhatAnotherProcessCommittedBeforeIt) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 200;
    TQVXTable& table = CreateResults(kRows);
    std::map<int32_t, int32_t> variants;
    std::set<int32_t> deleted;
    const auto expected = [&](int32_t id) {
        ResultRow row = MakeRow(id, variants.count(id) ? variants[id] : 0);
        row.Notes.clear();
        return row;
    };
    // The IDs from First to Eof; a row read other than expected shows as -ID.
    const auto scan = [&] {
        std::vector<int32_t> ids;
        for (table.First(); !table.Eof(); table.Next()) {
            const ResultRow row = Current(table);
            ids.push_back(row == expected(row.ID) ? row.ID : -row.ID);
        }
        return ids;
    };
    const auto expectedIDs = [&](int32_t last) {
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= last; ++id)
            if (!deleted.count(id)) ids.push_back(id);
        return ids;
    };
    TQVXDiskTableData& disk = DiskTable(table);
    auto helper = StartHelper();

    // Unchanged: the rows come from memory, one cached read each.
    ASSERT_EQ(scan(), expectedIDs(kRows));
    const int64_t offered = disk.CachedReadsOffered();
    ASSERT_EQ(scan(), expectedIDs(kRows));
    EXPECT_GE(disk.CachedReadsOffered(), offered + kRows);

    // Next after the other process changed the next row.
    ASSERT_TRUE(table.FindKey({Variant(int32_t{9})}));
    EXPECT_EQ(helper->Ask("update RESULTS 10 4"), "1");
    variants[10] = 4;
    table.Next();
    EXPECT_EQ(Current(table), expected(10));
    // FindKey of a changed row, of an inserted one and of a deleted one.
    EXPECT_EQ(helper->Ask("update RESULTS 7 3"), "1");
    variants[7] = 3;
    ASSERT_TRUE(table.FindKey({Variant(int32_t{7})}));
    EXPECT_EQ(Current(table), expected(7));
    EXPECT_FALSE(table.FindKey({Variant(int32_t{kRows + 1})}));
    EXPECT_EQ(helper->Ask("insert RESULTS 201 2"), "1");
    variants[kRows + 1] = 2;
    ASSERT_TRUE(table.FindKey({Variant(int32_t{kRows + 1})}));
    EXPECT_EQ(Current(table), expected(kRows + 1));
    EXPECT_EQ(helper->Ask("delete RESULTS 150"), "1");
    deleted.insert(150);
    EXPECT_FALSE(table.FindKey({Variant(int32_t{150})}));
    EXPECT_EQ(scan(), expectedIDs(kRows + 1));
    // Locate of a mark the other process just gave a row.
    EXPECT_EQ(helper->Ask("update RESULTS 20 5"), "1");
    variants[20] = 5;
    ASSERT_TRUE(table.Locate("MARK", Variant(expected(20).Mark), {}));
    EXPECT_EQ(Current(table), expected(20));
    // Unchanged again: a Locate is one read of the table (its search and the
    // fetch of the row it found), the resync reads nothing more.
    ASSERT_TRUE(table.Locate("MARK", Variant(expected(30).Mark), {}));
    const int64_t before = disk.CachedReadsOffered();
    ASSERT_TRUE(table.Locate("MARK", Variant(expected(40).Mark), {}));
    EXPECT_EQ(Current(table), expected(40));
    EXPECT_EQ(disk.CachedReadsOffered(), before + 1);
}

}  // namespace
}  // namespace qvx::testing::table
