// The table component on a disk file that another process changes (the disk
// tests' helper, qvx_disk_table_helper, in that part): the component's reads
// run on what this process holds in memory while nothing changed, and the
// next call after the other process's commit still sees that commit: Next,
// FindKey and Locate each show the row as committed, a deleted row is gone
// and an inserted one found. A Locate or FindKey reads the row it found once. A search
// reads the texts only of the fields it tests; the row it found is read whole
// and as last committed. A step from a row the other process deleted goes on
// from the row's place.
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/access/local_cursor.h"
#include "engine/access/tests/table_component_test_support.h"
#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/disk/disk_record_manager.h"
#include "engine/disk/disk_table_data.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/page_header.h"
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
    TQVXTable& CreateResults(int32_t rows, bool exclusive = false) {
        auto* database = new TQVXDatabase(owner_.get());
        database->SetDatabaseName("RESULTS");
        ConfigureDiskFile(*database, "RESULTS", "");
        database->Exclusive = exclusive;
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
        for (int32_t id = 1; id <= rows; ++id) AppendRow(table, MakeRow(id));
        return table;
    }
    // Appends the row (its notes left out) through the component.
    static void AppendRow(TQVXTable& table, const ResultRow& row) {
        table.Append();
        table.FieldByName("ID").SetAsInteger(row.ID);
        table.FieldByName("ATHLETE").SetAsString(row.Athlete);
        table.FieldByName("EVENT").SetAsString(row.Event);
        table.FieldByName("MARK").SetAsInteger(row.Mark);
        table.Post();
    }

    std::unique_ptr<TChildProcess> StartHelper(const std::string& lockWaitMs = "300000") {
        auto helper = std::make_unique<TChildProcess>(
            QVX_DISK_TABLE_HELPER, std::vector<std::string>{dir_.File("RESULTS.qvx"), "0", lockWaitMs});  // killAt, lock wait ms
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
    // A row as the other process last committed it (the variant it gave the
    // row last), notes left out.
    ResultRow Expected(int32_t id) {
        ResultRow row = MakeRow(id, Variants.count(id) ? Variants[id] : 0);
        row.Notes.clear();
        return row;
    }
    // Every row read twice: everything is in memory, so that the searches
    // that follow run as cached reads.
    static void ReadAllTwice(TQVXTable& table) {
        for (int pass = 0; pass < 2; ++pass)
            for (table.First(); !table.Eof(); table.Next()) {
            }
    }
    // From the first row to the first with an ID of `id` or above, each row
    // visited on the way and that one; false when none is.
    static bool WalkTo(TQVXTable& table, int32_t id, const std::function<void()>& visit) {
        table.First();
        while (!table.Eof() && table.FieldByName("ID").AsInteger() < id) {
            visit();
            table.Next();
        }
        if (table.Eof()) return false;
        visit();
        return true;
    }
    // Through `other`: the row `id` gets a mark one higher and the name
    // "Renamed <id>", the row after it is deleted.
    void ChangeAndDeleteNext(TQVXTable& other, int32_t id) {
        ASSERT_TRUE(other.FindKey({Variant(id)}));
        other.Edit();
        other.FieldByName("MARK").SetAsInteger(Expected(id).Mark + 1);
        other.FieldByName("ATHLETE").SetAsString("Renamed " + std::to_string(id));
        other.Post();
        ASSERT_TRUE(other.FindKey({Variant(id + 1)}));
        other.Delete();
    }
    // The current row is `id` as ChangeAndDeleteNext left it.
    void ExpectChanged(TQVXTable& table, int32_t id) {
        EXPECT_EQ(table.FieldByName("ID").AsInteger(), id);
        EXPECT_EQ(table.FieldByName("MARK").AsInteger(), Expected(id).Mark + 1);
        EXPECT_EQ(table.FieldByName("ATHLETE").AsString(), "Renamed " + std::to_string(id));
    }
    static TQVXDiskTableData& DiskTable(TQVXTable& table) {
        return dynamic_cast<TQVXDiskTableData&>(*table.Cursor()->TableData);
    }

    // The variant the other process last gave each row it changed.
    std::map<int32_t, int32_t> Variants;
};

TEST_F(TableComponentDiskFreshnessTest, EachCallSeesWhatAnotherProcessCommittedBeforeIt) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 200;
    TQVXTable& table = CreateResults(kRows);
    std::set<int32_t> deleted;
    // The IDs from First to Eof; a row read other than expected shows as -ID.
    const auto scan = [&] {
        std::vector<int32_t> ids;
        for (table.First(); !table.Eof(); table.Next()) {
            const ResultRow row = Current(table);
            ids.push_back(row == Expected(row.ID) ? row.ID : -row.ID);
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
    Variants[10] = 4;
    table.Next();
    EXPECT_EQ(Current(table), Expected(10));
    // FindKey of a changed row, of an inserted one and of a deleted one.
    EXPECT_EQ(helper->Ask("update RESULTS 7 3"), "1");
    Variants[7] = 3;
    ASSERT_TRUE(table.FindKey({Variant(int32_t{7})}));
    EXPECT_EQ(Current(table), Expected(7));
    EXPECT_FALSE(table.FindKey({Variant(int32_t{kRows + 1})}));
    EXPECT_EQ(helper->Ask("insert RESULTS 201 2"), "1");
    Variants[kRows + 1] = 2;
    ASSERT_TRUE(table.FindKey({Variant(int32_t{kRows + 1})}));
    EXPECT_EQ(Current(table), Expected(kRows + 1));
    EXPECT_EQ(helper->Ask("delete RESULTS 150"), "1");
    deleted.insert(150);
    EXPECT_FALSE(table.FindKey({Variant(int32_t{150})}));
    EXPECT_EQ(scan(), expectedIDs(kRows + 1));
    // Locate of a mark the other process just gave a row.
    EXPECT_EQ(helper->Ask("update RESULTS 20 5"), "1");
    Variants[20] = 5;
    ASSERT_TRUE(table.Locate("MARK", Variant(Expected(20).Mark), {}));
    EXPECT_EQ(Current(table), Expected(20));
    // Unchanged again: a Locate is one read of the table (its search and the
    // fetch of the row it found), the resync reads nothing more.
    ASSERT_TRUE(table.Locate("MARK", Variant(Expected(30).Mark), {}));
    const int64_t before = disk.CachedReadsOffered();
    ASSERT_TRUE(table.Locate("MARK", Variant(Expected(40).Mark), {}));
    EXPECT_EQ(Current(table), Expected(40));
    EXPECT_EQ(disk.CachedReadsOffered(), before + 1);
    // So is a FindKey: its search reads the row it found in the same step.
    ASSERT_TRUE(table.FindKey({Variant(int32_t{60})}));
    const int64_t beforeKey = disk.CachedReadsOffered();
    ASSERT_TRUE(table.FindKey({Variant(int32_t{70})}));
    EXPECT_EQ(Current(table), Expected(70));
    EXPECT_EQ(disk.CachedReadsOffered(), beforeKey + 1);
    // A FindKey whose pages are not in memory reads them under the lock, the
    // row as the other process last committed it.
    EXPECT_EQ(helper->Ask("update RESULTS 80 6"), "1");
    Variants[80] = 6;
    disk.DiskDatabase().DiskPageManager().ClearCache();
    ASSERT_TRUE(table.FindKey({Variant(int32_t{80})}));
    EXPECT_EQ(Current(table), Expected(80));
}

// With a page cache of a few pages, the reads after another process's commit
// keep finding a record or text page missing from memory, or one held from
// before the commit: each such read runs again under the lock, and every
// Next and FindKey shows the row as the other process committed it.
// A file this process holds alone: another component's commit in between is
// seen by the next read, and once the rows were read again under the lock the
// reads after come from memory again (the counter they are dated with follows
// every commit).
TEST_F(TableComponentDiskFreshnessTest, AFileHeldAloneServesReadsFromMemoryAgainAfterACommit) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 50;
    TQVXTable& table = CreateResults(kRows, true);
    TQVXTable& other = *NewTable("Other", "RESULTS");
    other.SetDatabaseName("RESULTS");
    other.SetIndexName("PK");
    other.Open();
    TQVXDiskTableData& disk = DiskTable(table);
    ASSERT_FALSE(disk.IsExclusive());
    const auto scanCached = [&] {
        int32_t rows = 0;
        const int64_t offered = disk.CachedReadsOffered();
        for (table.First(); !table.Eof(); table.Next()) ++rows;
        EXPECT_EQ(rows, kRows - 1);
        return disk.CachedReadsOffered() - offered;
    };
    ReadAllTwice(table);
    ASSERT_TRUE(table.FindKey({Variant(int32_t{20})}));
    ChangeAndDeleteNext(other, 20);
    table.Next();
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 22);
    ASSERT_TRUE(table.FindKey({Variant(int32_t{20})}));
    ExpectChanged(table, 20);
    scanCached();
    EXPECT_GE(scanCached(), kRows - 1);
}

TEST_F(TableComponentDiskFreshnessTest, AReadThatFindsAPageMissingShowsTheRowAsCommitted) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 300;
    TQVXTable& table = CreateResults(kRows);
    ReadAllTwice(table);
    TQVXDiskTableData& disk = DiskTable(table);
    TQVXDiskPageManager& pages = disk.DiskDatabase().DiskPageManager();
    const int32_t cachedPages = pages.MaxCachedPages;
    pages.MaxCachedPages = 8;
    auto helper = StartHelper();
    for (int32_t id = 5; id <= kRows; id += 37) {
        EXPECT_EQ(helper->Ask("update RESULTS " + std::to_string(id) + " 3"), "1");
        Variants[id] = 3;
    }
    // A row read other than expected shows as -ID.
    std::vector<int32_t> ids;
    std::vector<int32_t> all;
    for (int32_t id = 1; id <= kRows; ++id) all.push_back(id);
    for (table.First(); !table.Eof(); table.Next()) {
        const ResultRow row = Current(table);
        ids.push_back(row == Expected(row.ID) ? row.ID : -row.ID);
    }
    EXPECT_EQ(ids, all);
    EXPECT_EQ(helper->Ask("update RESULTS 202 5"), "1");
    Variants[202] = 5;
    ids.clear();
    for (int32_t id = kRows; id >= 1; id -= 7) {
        if (!table.FindKey({Variant(id)})) {
            ids.push_back(0);
            continue;
        }
        const ResultRow row = Current(table);
        ids.push_back(row == Expected(id) ? id : -id);
    }
    std::vector<int32_t> found;
    for (int32_t id = kRows; id >= 1; id -= 7) found.push_back(id);
    EXPECT_EQ(ids, found);
    // The same through a filter's set of rows: none of them is dropped.
    table.SetFilterText("ID > 0");
    table.SetFiltered(true);
    EXPECT_EQ(helper->Ask("update RESULTS 250 6"), "1");
    Variants[250] = 6;
    ids.clear();
    for (table.First(); !table.Eof(); table.Next()) {
        const ResultRow row = Current(table);
        ids.push_back(row == Expected(row.ID) ? row.ID : -row.ID);
    }
    EXPECT_EQ(ids, all);
    pages.MaxCachedPages = cachedPages;
}

// FindKey through indexes of more than one level while another process
// commits and the page cache holds a few pages: the searches keep finding
// inner and leaf pages missing or older than the commit, each such search
// runs again under the lock, and every FindKey finds the row as committed (a
// row the other process moved in the text index, deleted or inserted, leaves
// split by its inserts) through the primary key and through the text index.
TEST_F(TableComponentDiskFreshnessTest, AFindKeyWhoseIndexPagesAreMissingSeesTheCommit) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 1200;
    TQVXTable& table = CreateResults(kRows);
    ReadAllTwice(table);
    TQVXDiskPageManager& pages = DiskTable(table).DiskDatabase().DiskPageManager();
    const int32_t cachedPages = pages.MaxCachedPages;
    pages.MaxCachedPages = 8;
    auto helper = StartHelper();
    std::set<int32_t> rows;
    for (int32_t id = 1; id <= kRows; ++id) rows.insert(id);
    const auto commit = [&](int32_t variant) {
        for (int32_t id = 3 + variant; id <= kRows; id += 41) {
            EXPECT_EQ(helper->Ask("update RESULTS " + std::to_string(id) + " " +
                                  std::to_string(variant)),
                      "1");
            Variants[id] = variant;
        }
        const int32_t gone = 500 + variant * 40;
        EXPECT_EQ(helper->Ask("delete RESULTS " + std::to_string(gone)), "1");
        rows.erase(gone);
        for (int32_t k = 0; k < 30; ++k) {
            const int32_t id = kRows + variant * 100 + k;
            EXPECT_EQ(helper->Ask("insert RESULTS " + std::to_string(id) + " " +
                                  std::to_string(variant)),
                      "1");
            Variants[id] = variant;
            rows.insert(id);
        }
    };
    // A row found other than expected shows as -ID, one not found as 0.
    const auto byID = [&] {
        std::vector<int32_t> ids;
        for (int32_t id = *rows.rbegin(); id >= 1; id -= 7) {
            if (!table.FindKey({Variant(id)})) {
                ids.push_back(0);
                continue;
            }
            const ResultRow row = Current(table);
            ids.push_back(row == Expected(id) ? id : -id);
        }
        return ids;
    };
    const auto expectedByID = [&] {
        std::vector<int32_t> ids;
        for (int32_t id = *rows.rbegin(); id >= 1; id -= 7) ids.push_back(rows.count(id) ? id : 0);
        return ids;
    };
    // Every athlete's name: the row found holds it and is as committed
    // (-1 otherwise); a name no row holds any more is not found (0).
    const auto byName = [&] {
        std::vector<int32_t> answers;
        for (int32_t n = 96; n >= 0; --n) {
            const std::string name = "Athlete " + std::to_string(n);
            if (!table.FindKey({Variant(name)})) {
                answers.push_back(0);
                continue;
            }
            const ResultRow row = Current(table);
            answers.push_back(row.Athlete == name && row == Expected(row.ID) ? 1 : -1);
        }
        return answers;
    };
    const auto expectedByName = [&] {
        std::set<std::string> held;
        for (int32_t id : rows) held.insert(Expected(id).Athlete);
        std::vector<int32_t> answers;
        for (int32_t n = 96; n >= 0; --n)
            answers.push_back(held.count("Athlete " + std::to_string(n)) ? 1 : 0);
        return answers;
    };
    commit(3);
    EXPECT_EQ(byID(), expectedByID());
    table.SetIndexName("BY_ATHLETE");
    EXPECT_EQ(byName(), expectedByName());
    commit(5);
    EXPECT_EQ(byName(), expectedByName());
    table.SetIndexName("PK");
    EXPECT_EQ(byID(), expectedByID());
    pages.MaxCachedPages = cachedPages;
}

// A Locate over fields that hold no text reads no text of the rows it passes,
// only the row it found (whole); a Locate that tests a text reads it.
TEST_F(TableComponentDiskFreshnessTest, ASearchReadsTheTextsOfTheFieldsItTestsOnly) {
    TQVXDatabase& database = AddDiskDatabase("ITEMS");
    TQVXTable& table = *NewTable("Items", "ITEMS");
    table.SetDatabaseName("ITEMS");
    table.FieldDefs().Add("ID", ftInteger, 0, true);
    table.FieldDefs().Add("NAME", ftString, 40, false);
    table.FieldDefs().Add("NUM", ftInteger, 0, false);
    table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
    table.CreateTable();
    table.Open();
    // Names of 30 characters: a page of items holds about 70 of them.
    constexpr int32_t kRows = 2000;
    const auto name = [](int32_t id) {
        std::string text = "Name " + std::to_string(id);
        return text + std::string(30 - text.size(), 'x');
    };
    database.StartTransaction();
    for (int32_t id = 1; id <= kRows; ++id) {
        table.Append();
        table.FieldByName("ID").SetAsInteger(id);
        table.FieldByName("NAME").SetAsString(name(id));
        table.FieldByName("NUM").SetAsInteger(id * 3);
        table.Post();
    }
    database.Commit(true);
    TQVXDiskPageManager& pages = DiskTable(table).DiskDatabase().DiskPageManager();
    const auto cachedItemPages = [&] {
        int32_t count = 0;
        const TQVXPageList& shared = pages.GetSharedPages();
        for (int32_t i = 0; i < shared.Count(); ++i)
            if (GetPageType(shared[i]->GetBuffer()) == ptSharedDataItems) ++count;
        return count;
    };
    const auto expectRow = [&](int32_t id) {
        EXPECT_EQ(table.FieldByName("ID").AsInteger(), id);
        EXPECT_EQ(table.FieldByName("NAME").AsString(), name(id));
        EXPECT_EQ(table.FieldByName("NUM").AsInteger(), id * 3);
    };

    // Every name read: all their pages are in the cache.
    for (table.First(); !table.Eof(); table.Next()) {
    }
    const int32_t allItemPages = cachedItemPages();
    ASSERT_GT(allItemPages, 20);
    // Nearly 2,000 rows passed on NUM alone: the names of the found row and
    // of its neighbours in the dataset's buffers are read, no others.
    table.First();
    pages.ClearCache();
    ASSERT_TRUE(table.Locate("NUM", Variant(int32_t{1990 * 3}), {}));
    expectRow(1990);
    EXPECT_LE(cachedItemPages(), 2);
    // A test of the text reads it; with a fixed field beside it too.
    pages.ClearCache();
    ASSERT_TRUE(table.Locate("NAME", Variant(name(1500)), {}));
    expectRow(1500);
    ASSERT_TRUE(table.Locate("NUM;NAME", VarArrayOf({Variant(int32_t{1700 * 3}), Variant(name(1700))}), {}));
    expectRow(1700);
    ASSERT_TRUE(table.Locate("NAME", Variant("NAME 1800"), {loCaseInsensitive, loPartialKey}));
    expectRow(1800);
    EXPECT_FALSE(table.Locate("NUM;NAME", VarArrayOf({Variant(int32_t{1700 * 3}), Variant(name(1701))}), {}));
    EXPECT_GT(cachedItemPages(), allItemPages / 2);
}

// A search that leaves the texts it does not test unread still shows the
// row it found as another process last committed it, and a search that
// tests a text sees the text another process just wrote.
TEST_F(TableComponentDiskFreshnessTest, ASearchOverOneFieldShowsTheFoundRowAsLastCommitted) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 200;
    TQVXTable& table = CreateResults(kRows);
    ReadAllTwice(table);
    auto helper = StartHelper();

    // EVENT is tested (no index holds it): row 2, the first "LJ", is found
    // and read with the athlete the other process gave it.
    EXPECT_EQ(helper->Ask("update RESULTS 2 9"), "1");
    Variants[2] = 9;
    ASSERT_TRUE(table.Locate("EVENT", Variant("LJ"), {}));
    EXPECT_EQ(Current(table), Expected(2));
    // The athlete is tested without regard to case (no index serves that):
    // the first row holding the athlete the other process just wrote.
    EXPECT_EQ(helper->Ask("update RESULTS 150 2"), "1");
    Variants[150] = 2;
    const std::string athlete = Expected(150).Athlete;
    int32_t first = 0;
    for (int32_t id = 1; id <= kRows && first == 0; ++id)
        if (Expected(id).Athlete == athlete) first = id;
    std::string upper = athlete;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(table.Locate("ATHLETE", Variant(upper), {loCaseInsensitive}));
    EXPECT_EQ(Current(table), Expected(first));
}

// A search keeps the page of the rows it passes pinned only while it runs:
// the next search, after another process changed and deleted rows on that
// page, finds them as committed.
TEST_F(TableComponentDiskFreshnessTest, ASearchAfterAnotherProcessChangedRowsItPassedSeesThem) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 200;
    TQVXTable& table = CreateResults(kRows);
    ReadAllTwice(table);
    auto helper = StartHelper();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Rows 1 to 60 passed; marks are unique, old and new ones alike.
        ASSERT_TRUE(table.Locate("MARK", Variant(Expected(60).Mark), {}));
        EXPECT_EQ(Current(table), Expected(60));
        const int32_t changed = 30 + round;
        const int32_t oldMark = Expected(changed).Mark;
        EXPECT_EQ(helper->Ask("update RESULTS " + std::to_string(changed) + " 5"), "1");
        Variants[changed] = 5;
        ASSERT_TRUE(table.Locate("MARK", Variant(Expected(changed).Mark), {}));
        EXPECT_EQ(Current(table), Expected(changed));
        EXPECT_FALSE(table.Locate("MARK", Variant(oldMark), {}));
        const int32_t gone = 40 + round;
        EXPECT_EQ(helper->Ask("delete RESULTS " + std::to_string(gone)), "1");
        EXPECT_FALSE(table.Locate("MARK", Variant(Expected(gone).Mark), {}));
        ASSERT_TRUE(table.Locate("MARK", Variant(Expected(gone + 10).Mark), {}));
        EXPECT_EQ(Current(table), Expected(gone + 10));
    }
}

// A cursor keeps the page of the row it read, the page of its text and the
// index leaf it stands on pinned from one call to the next. The next call
// still sees what came in between: another process's commit on that very page
// (the next row changed, the one after deleted, the row just read changed and
// found again) and a write through a second component of this session.
TEST_F(TableComponentDiskFreshnessTest, PagesKeptBetweenCallsServeOnlyWhileNothingChanged) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 200;
    TQVXTable& table = CreateResults(kRows);
    ReadAllTwice(table);
    TQVXDiskTableData& disk = DiskTable(table);
    TQVXTable& other = *NewTable("Other", "RESULTS");
    other.SetDatabaseName("RESULTS");
    other.SetIndexName("PK");
    other.Open();
    auto helper = StartHelper();
    std::set<int32_t> deleted;
    std::vector<int32_t> ids;
    // Every row as expected, -ID where one is not.
    const auto note = [&] {
        const ResultRow row = Current(table);
        ids.push_back(row == Expected(row.ID) ? row.ID : -row.ID);
    };
    ASSERT_TRUE(WalkTo(table, 50, note));
    ASSERT_NE(disk.DiskRecords()->HeldPage(), nullptr) << "the row's page is kept between calls";
    ASSERT_NE(disk.DiskRecords()->HeldItemPage(), nullptr) << "and the page of its text";
    // Another process changes the next row and deletes the one after it.
    EXPECT_EQ(helper->Ask("update RESULTS 51 6"), "1");
    Variants[51] = 6;
    EXPECT_EQ(helper->Ask("delete RESULTS 52"), "1");
    deleted.insert(52);
    table.Next();
    note();
    table.Next();
    note();
    // This session changes the next row (its text too) and deletes the one
    // after it through a second component.
    ChangeAndDeleteNext(other, 54);
    deleted.insert(55);
    table.Next();
    ExpectChanged(table, 54);
    for (table.Next(); !table.Eof(); table.Next()) note();
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= kRows; ++id)
        if (!deleted.count(id) && id != 54) expected.push_back(id);
    EXPECT_EQ(ids, expected);

    // The row just found, changed by another process, found again.
    for (const int32_t id : {60, 61, 60}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(table.FindKey({Variant(id)}));
        EXPECT_EQ(Current(table), Expected(id));
        const int32_t variant = Variants.count(id) ? Variants[id] + 1 : 1;
        EXPECT_EQ(helper->Ask("update RESULTS " + std::to_string(id) + " " +
                              std::to_string(variant)),
                  "1");
        Variants[id] = variant;
        ASSERT_TRUE(table.FindKey({Variant(id)}));
        EXPECT_EQ(Current(table), Expected(id));
    }
    // Closing gives the kept pages back.
    const TQVXPageManager& pages = disk.DiskDatabase().DiskPageManager();
    const auto pinned = [&] { return PinnedPageCount(pages); };
    EXPECT_GT(pinned(), 0);
    table.Close();
    other.Close();
    EXPECT_EQ(pinned(), 0);
}

// In a file held alone the index root, the map page and the row's pages of a
// FindKey stay pinned for the next call. Rows another component of this
// process adds (splitting the root more than once), changes and deletes show
// at the next call, and every write reaches the file: read again after the
// database was closed, each row is as last written.
TEST_F(TableComponentDiskFreshnessTest, PagesKeptInAFileHeldAloneGiveWayToWritesOfThisProcess) {
    LongCachedReadAge longAge;
    constexpr int32_t kFirst = 20;
    constexpr int32_t kRows = 3000;
    TQVXTable& table = CreateResults(kFirst, true);
    TQVXDatabase& database = *table.Database();
    TQVXTable& other = *NewTable("Other", "RESULTS");
    other.SetDatabaseName("RESULTS");
    other.SetIndexName("PK");
    other.Open();
    const TQVXPageManager& pages = DiskTable(table).DiskDatabase().DiskPageManager();
    ASSERT_TRUE(table.FindKey({Variant(int32_t{5})}));
    EXPECT_EQ(Current(table), Expected(5));
    EXPECT_GT(PinnedPageCount(pages), 0) << "pages are kept between calls";
    for (int32_t id = kFirst + 1; id <= kRows; ++id) {
        AppendRow(other, MakeRow(id));
        if (id % 50 != 0) continue;
        SCOPED_TRACE(id);
        ASSERT_TRUE(table.FindKey({Variant(id)}));
        EXPECT_EQ(Current(table), Expected(id));
        ASSERT_TRUE(table.FindKey({Variant(int32_t{5})}));
        ASSERT_FALSE(table.FindKey({Variant(id + 1)}));
    }
    ChangeAndDeleteNext(other, 7);
    ASSERT_TRUE(table.FindKey({Variant(int32_t{7})}));
    ExpectChanged(table, 7);
    EXPECT_FALSE(table.FindKey({Variant(int32_t{8})}));
    table.Close();
    other.Close();
    EXPECT_EQ(PinnedPageCount(pages), 0);

    database.SetConnected(false);
    database.SetConnected(true);
    table.Open();
    int32_t found = 0;
    for (int32_t id = 1; id <= kRows; ++id) {
        if (id == 8) continue;
        SCOPED_TRACE(id);
        ASSERT_TRUE(table.FindKey({Variant(id)}));
        if (id == 7)
            ExpectChanged(table, 7);
        else
            EXPECT_EQ(Current(table), Expected(id));
        ++found;
    }
    EXPECT_FALSE(table.FindKey({Variant(int32_t{8})}));
    EXPECT_EQ(found, kRows - 1);
}

// Inside a transaction that writes another table after every row it reads
// (as INSERT ... SELECT does), the table it only reads keeps the row's page
// between calls: the transaction's hold on the table keeps other processes'
// writes out until it ends, this session's own writes to the table through
// another component show at the next read, and the first read after the
// commit sees what another process committed then.
TEST_F(TableComponentDiskFreshnessTest, ATableATransactionOnlyReadsKeepsPagesWhileNothingChanged) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 200;
    TQVXTable& table = CreateResults(kRows);
    TQVXDatabase& database = *table.Database();
    TQVXTable& copies = *NewTable("Copies", "COPIES");
    copies.SetDatabaseName("RESULTS");
    copies.FieldDefs().Add("ID", ftInteger, 0, true);
    copies.FieldDefs().Add("ATHLETE", ftString, 40, false);
    copies.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
    copies.CreateTable();
    copies.Open();
    TQVXTable& other = *NewTable("Other", "RESULTS");
    other.SetDatabaseName("RESULTS");
    other.SetIndexName("PK");
    other.Open();
    ReadAllTwice(table);
    TQVXDiskTableData& disk = DiskTable(table);
    // A short lock wait: the helper's writes below are refused while the
    // transaction holds the table.
    auto helper = StartHelper("300");
    std::vector<int32_t> ids;
    // Every row as expected, -ID where one is not; each copied.
    const auto copy = [&] {
        const ResultRow row = Current(table);
        ids.push_back(row == Expected(row.ID) ? row.ID : -row.ID);
        copies.Append();
        copies.FieldByName("ID").SetAsInteger(row.ID);
        copies.FieldByName("ATHLETE").SetAsString(row.Athlete);
        copies.Post();
    };
    database.StartTransaction();
    ASSERT_TRUE(WalkTo(table, 50, copy));
    // The copy's write came last; the read after it finds the page kept.
    table.Next();
    copy();
    ASSERT_NE(disk.DiskRecords()->HeldPage(), nullptr) << "the row's page is kept between calls";
    // A call that reads under the session's view leaves it kept.
    EXPECT_EQ(table.RecordCount(), kRows);
    EXPECT_NE(disk.DiskRecords()->HeldPage(), nullptr) << "a read gives the kept page back";
    EXPECT_EQ(helper->Ask("update RESULTS 52 6").substr(0, 7), "E 10552");
    // This session changes the next row (its text too) and deletes the one
    // after it through the second component.
    ChangeAndDeleteNext(other, 52);
    table.Next();
    ExpectChanged(table, 52);
    for (table.Next(); !table.Eof(); table.Next()) copy();
    database.Commit(true);
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= kRows; ++id)
        if (id != 52 && id != 53) expected.push_back(id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(copies.RecordCount(), static_cast<int32_t>(expected.size()));

    // Outside the transaction the page kept by the last read serves only
    // until another process commits.
    table.First();
    ASSERT_TRUE(table.FindKey({Variant(int32_t{60})}));
    EXPECT_EQ(helper->Ask("update RESULTS 60 6"), "1");
    Variants[60] = 6;
    ASSERT_TRUE(table.FindKey({Variant(int32_t{60})}));
    EXPECT_EQ(Current(table), Expected(60));
}

// A Locate walks the index of the component's order from its start and
// finds the first match in that order, the row First and Next meet first,
// for each Locate option and on a filtered set: before and after another
// process's commits have split the index's leaves, changed rows and deleted
// some, and after this session's own writes through a second component.
TEST_F(TableComponentDiskFreshnessTest, ALocateFindsTheFirstMatchInTheOrderTheStepsGive) {
    LongCachedReadAge longAge;
    constexpr int32_t kRows = 200;
    TQVXTable& table = CreateResults(kRows);
    table.SetIndexName("BY_ATHLETE");
    ReadAllTwice(table);
    TQVXTable& other = *NewTable("Other", "RESULTS");
    other.SetDatabaseName("RESULTS");
    other.SetIndexName("PK");
    other.Open();
    auto helper = StartHelper();

    struct Seen {
        ResultRow Row;
        bool MarkNull;
    };
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    struct Case {
        std::string Fields;
        Variant Values;
        TLocateOptions Options;
        std::function<bool(const Seen&)> Matches;
    };
    // Values taken from rows late in the order, so that a Locate passes most
    // of the table.
    const auto casesOver = [&](const std::vector<Seen>& rows) {
        const ResultRow a = rows[rows.size() * 3 / 4].Row;
        const ResultRow b = rows[rows.size() * 9 / 10].Row;
        const std::string prefix = lower(a.Athlete).substr(0, 9);
        return std::vector<Case>{
            {"MARK", Variant(a.Mark), {},
             [=](const Seen& s) { return !s.MarkNull && s.Row.Mark == a.Mark; }},
            {"ATHLETE", Variant(lower(b.Athlete)), {loCaseInsensitive},
             [=](const Seen& s) { return lower(s.Row.Athlete) == lower(b.Athlete); }},
            {"ATHLETE", Variant(lower(b.Athlete)), {},
             [=](const Seen& s) { return s.Row.Athlete == lower(b.Athlete); }},
            {"ATHLETE", Variant(prefix), {loCaseInsensitive, loPartialKey},
             [=](const Seen& s) { return lower(s.Row.Athlete).rfind(prefix, 0) == 0; }},
            {"ATHLETE;MARK", VarArrayOf({Variant(b.Athlete), Variant(b.Mark)}), {},
             [=](const Seen& s) {
                 return s.Row.Athlete == b.Athlete && !s.MarkNull && s.Row.Mark == b.Mark;
             }},
            {"MARK", Variant::Null(), {}, [](const Seen& s) { return s.MarkNull; }},
            {"MARK", Variant(int32_t{5000}), {}, [](const Seen&) { return false; }},
        };
    };
    // Each case's Locate against the first match among the rows as the steps
    // give them; two Locates do not disturb each other.
    const auto expectLocatesAsSteps = [&] {
        std::vector<Seen> rows;
        for (table.First(); !table.Eof(); table.Next())
            rows.push_back({Current(table), table.FieldByName("MARK").IsNull()});
        ASSERT_GT(rows.size(), 20u);
        for (const Case& k : casesOver(rows)) {
            SCOPED_TRACE(k.Fields + " " + VarToDebugText(k.Values));
            int32_t expected = 0;
            for (const Seen& s : rows)
                if (k.Matches(s)) {
                    expected = s.Row.ID;
                    break;
                }
            table.Last();
            const int32_t before = table.FieldByName("ID").AsInteger();
            EXPECT_EQ(table.Locate(k.Fields, k.Values, k.Options), expected != 0);
            EXPECT_EQ(table.FieldByName("ID").AsInteger(), expected != 0 ? expected : before);
        }
    };

    {
        SCOPED_TRACE("as created");
        expectLocatesAsSteps();
    }
    // Another process: 150 rows more (the index's leaves split), rows changed
    // and deleted.
    for (int32_t id = kRows + 1; id <= kRows + 150; ++id)
        ASSERT_EQ(helper->Ask("insert RESULTS " + std::to_string(id) + " 1"), "1");
    for (int32_t id = 10; id <= 190; id += 20)
        ASSERT_EQ(helper->Ask("update RESULTS " + std::to_string(id) + " 3"), "1");
    for (int32_t id = 5; id <= 195; id += 30)
        ASSERT_EQ(helper->Ask("delete RESULTS " + std::to_string(id)), "1");
    {
        SCOPED_TRACE("after another process's commits");
        expectLocatesAsSteps();
    }
    // This session, through the second component: marks made null, a mark
    // changed, rows deleted.
    for (const int32_t id : {77, 301}) {
        ASSERT_TRUE(other.FindKey({Variant(id)}));
        other.Edit();
        other.FieldByName("MARK").Clear();
        other.Post();
    }
    ASSERT_TRUE(other.FindKey({Variant(int32_t{120})}));
    other.Edit();
    other.FieldByName("MARK").SetAsInteger(4999);
    other.Post();
    for (const int32_t id : {2, 250, 333}) {
        ASSERT_TRUE(other.FindKey({Variant(id)}));
        other.Delete();
    }
    {
        SCOPED_TRACE("after this session's writes");
        expectLocatesAsSteps();
    }
    table.SetFilterText("EVENT = 'LJ'");
    table.SetFiltered(true);
    {
        SCOPED_TRACE("filtered");
        expectLocatesAsSteps();
    }
}

// A step goes on to the next row another process left and ends at the
// table's end once the other process has emptied the table, from a row it
// deleted too: in the order of an index and in storage order, forward and
// back.
TEST_F(TableComponentDiskFreshnessTest, AStepInATableAnotherProcessEmptiedEndsThere) {
    LongCachedReadAge longAge;
    TQVXTable& byKey = CreateResults(4);
    TQVXTable& stored = *NewTable("Stored", "RESULTS");
    stored.SetDatabaseName("RESULTS");
    stored.Open();
    ReadAllTwice(byKey);
    ReadAllTwice(stored);
    auto helper = StartHelper();
    byKey.First();
    stored.Last();
    ASSERT_EQ(byKey.FieldByName("ID").AsInteger(), 1);
    ASSERT_EQ(stored.FieldByName("ID").AsInteger(), 4);
    for (const char* id : {"2", "4"}) EXPECT_EQ(helper->Ask(std::string("delete RESULTS ") + id), "1");
    byKey.Next();
    stored.Prior();
    EXPECT_EQ(byKey.FieldByName("ID").AsInteger(), 3);
    EXPECT_EQ(stored.FieldByName("ID").AsInteger(), 3);
    for (const char* id : {"1", "3"}) EXPECT_EQ(helper->Ask(std::string("delete RESULTS ") + id), "1");
    byKey.Next();
    EXPECT_TRUE(byKey.Eof());
    stored.Prior();
    EXPECT_TRUE(stored.Bof());
    byKey.Prior();
    EXPECT_TRUE(byKey.Bof());
    stored.First();
    EXPECT_TRUE(stored.Eof());
    EXPECT_EQ(stored.RecordCount(), 0);
    // A row again: both find it.
    EXPECT_EQ(helper->Ask("insert RESULTS 9 0"), "1");
    byKey.First();
    stored.Last();
    EXPECT_EQ(byKey.FieldByName("ID").AsInteger(), 9);
    EXPECT_EQ(stored.FieldByName("ID").AsInteger(), 9);
}

// A step from the row the component stands on after another process deleted
// it goes on from the row's place: the rows that follow are those a fresh
// walk gives after that place. After another process moved the row's key, the
// step goes on from the row's place as stored now, as any step from a row
// does. In the order of the primary index, of a text index and in storage
// order, forward and back, with and without pages kept between calls.
TEST_F(TableComponentDiskFreshnessTest, AStepFromARowAnotherProcessDeletedGoesOnFromItsPlace) {
    LongCachedReadAge longAge;
    TQVXTable& table = CreateResults(40);
    TQVXTable& fresh = *NewTable("Fresh", "RESULTS");
    fresh.SetDatabaseName("RESULTS");
    fresh.Open();
    TQVXDiskTableData& disk = DiskTable(table);
    auto helper = StartHelper();
    const auto walk = [](TQVXTable& t, bool forward) {
        std::vector<int32_t> ids;
        if (forward)
            for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID").AsInteger());
        else
            for (t.Last(); !t.Bof(); t.Prior()) ids.push_back(t.FieldByName("ID").AsInteger());
        return ids;
    };
    for (const char* index : {"PK", "BY_ATHLETE", ""}) {
        for (const bool keep : {true, false}) {
            for (const bool forward : {true, false}) {
                for (const bool moveKey : {false, true}) {
                    SCOPED_TRACE(std::string(index) + (keep ? " kept" : " not kept") +
                                 (forward ? " Next" : " Prior") +
                                 (moveKey ? " key moved" : " deleted"));
                    disk.DiskRecords()->KeepPagesBetweenCalls(keep);
                    disk.IndexManager->KeepsLeavesBetweenCalls = keep;
                    disk.DropKeptPages();
                    table.SetIndexName(index);
                    fresh.SetIndexName(index);
                    const std::vector<int32_t> before = walk(fresh, forward);
                    std::set<std::string> athletes;
                    for (fresh.First(); !fresh.Eof(); fresh.Next())
                        athletes.insert(fresh.FieldByName("ATHLETE").AsString());
                    const size_t place = before.size() / 3;
                    const int32_t at = before[place];
                    std::vector<int32_t> seen;
                    if (forward)
                        table.First();
                    else
                        table.Last();
                    for (;;) {
                        seen.push_back(table.FieldByName("ID").AsInteger());
                        if (seen.back() == at) break;
                        if (forward)
                            table.Next();
                        else
                            table.Prior();
                        ASSERT_FALSE(table.Eof() || table.Bof());
                    }
                    if (moveKey) {
                        // A name no other row has: the key moves, and to no duplicate.
                        int32_t variant = Variants.count(at) ? Variants[at] : 0;
                        do ++variant;
                        while (athletes.count(MakeRow(at, variant).Athlete));
                        ASSERT_EQ(helper->Ask("update RESULTS " + std::to_string(at) + " " +
                                              std::to_string(variant)),
                                  "1");
                        Variants[at] = variant;
                    } else {
                        ASSERT_EQ(helper->Ask("delete RESULTS " + std::to_string(at)), "1");
                    }
                    const std::vector<int32_t> after = walk(fresh, forward);
                    std::vector<int32_t> expected = seen;
                    const auto moved = std::find(after.begin(), after.end(), at);
                    expected.insert(expected.end(),
                                    moved != after.end() ? moved + 1 : after.begin() + place,
                                    after.end());
                    try {
                        for (forward ? table.Next() : table.Prior(); !table.Eof() && !table.Bof();
                             forward ? table.Next() : table.Prior())
                            seen.push_back(table.FieldByName("ID").AsInteger());
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << e.what();
                    }
                    EXPECT_EQ(seen, expected);
                }
            }
        }
    }
}
}  // namespace
}  // namespace qvx::testing::table
