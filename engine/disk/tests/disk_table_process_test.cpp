// Disk tables shared by real processes (helper qvx_disk_table_helper): rows
// written in one are read in the other; a record edited in one is refused to
// the other; a killed process's locks block nobody; a table replaced while
// another process reads it in a loop is seen whole, old or new; a table
// changed or renamed by another process after or before an open is read
// again, and one left unchanged is not; a reopen sees rows, field names,
// indexes and the table's existence as another process left them; four
// processes change two tables at once and the result is exactly what they
// committed; a process killed at random file writes leaves every committed
// group whole and the one in flight whole or not at all; inserts between
// another process's inserts fill the pages as that process left them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disk_table_test_support.h"
#include "disk_test_support.h"
#include "engine/disk/disk_table_data.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/tests/record_search_test_support.h"
#include "platform/os/testing/child_process.h"
#include "platform/os/testing/file_faults.h"

namespace qvx::testing {
namespace {

// id -> variant of the rows a table should hold.
using VariantModel = std::map<int32_t, int32_t>;

// A helper's lock waits: short where its refusal is the point (the test holds
// the lock by handshake, or the helper counts refusals), seconds where helpers
// change the same tables at once: long beside what one holds a table for on a
// loaded machine, short enough that two transactions that wait for each other's
// table part after a few seconds.
constexpr int32_t kHelperShortWaitMs = 80;
constexpr int32_t kHelperStreamWaitMs = 3000;

class DiskTableProcess : public ::testing::Test {
  protected:
    void SetUp() override { DiskTableEngine::CreateDatabase(path); }

    // This process waits for the helpers' locks as an application would.
    std::unique_ptr<DiskTableSession> Connect() {
        return std::make_unique<DiskTableSession>(path, DiskSessionOptions::Patient());
    }

    std::unique_ptr<TChildProcess> StartHelper(long killAt = 0,
                                               int32_t lockWaitMs = kHelperShortWaitMs) {
        auto helper = std::make_unique<TChildProcess>(
            QVX_DISK_TABLE_HELPER,
            std::vector<std::string>{path, std::to_string(killAt), std::to_string(lockWaitMs)});
        EXPECT_EQ(helper->ReadLine(kAnswerTimeoutMs).value_or("none"), "R");
        return helper;
    }

    static std::unique_ptr<MemoryTableCursor> OpenCursor(DiskTableSession& session,
                                                         const std::string& table) {
        auto cursor = std::make_unique<MemoryTableCursor>(session, table);
        cursor->Open(nullptr, nullptr, nullptr);
        return cursor;
    }

    // count IDs from first, step apart.
    static std::vector<int32_t> IDs(int32_t first, int32_t count, int32_t step) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < count; ++i) ids.push_back(first + i * step);
        return ids;
    }

    // The rows of the IDs (variant 0) inserted in one transaction of ours.
    static void InsertInTransaction(DiskTableSession& session, MemoryTableCursor& cursor,
                                    const std::vector<int32_t>& ids, VariantModel& model) {
        session.StartTransaction();
        for (int32_t id : ids) {
            InsertRow(cursor, MakeRow(id));
            model[id] = 0;
        }
        session.Commit(false);
    }

    // The rows of the IDs (variant 1) inserted in one transaction of the
    // helper's.
    static void HelperInsertsInTransaction(TChildProcess& helper, const std::vector<int32_t>& ids,
                                           VariantModel& model) {
        ASSERT_EQ(helper.Ask("start"), "1");
        for (int32_t id : ids) {
            ASSERT_EQ(helper.Ask("insert RESULTS " + std::to_string(id) + " 1"), "1");
            model[id] = 1;
        }
        ASSERT_EQ(helper.Ask("commit"), "1");
    }

    // The table holds exactly the model's rows, and every index passes its
    // check and lists them all.
    static void ExpectTableIs(DiskTableSession& session, const std::string& table,
                              const VariantModel& model) {
        std::map<int32_t, ResultRow> expected;
        for (const auto& [id, variant] : model) expected[id] = MakeRow(id, variant);
        auto cursor = OpenCursor(session, table);
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(model.size())) << table;
        EXPECT_EQ(Difference(RowsByID(ScanRows(*cursor)), expected), "") << table;
        ExpectIndexesAgree(*cursor);
    }

    static void ExpectIndexesAgree(MemoryTableCursor& cursor) {
        const auto all = RowsByID(ScanRows(cursor));
        TQVXBaseIndexManager& indexes = *cursor.Table->IndexManager;
        for (int32_t k = 0; k < indexes.IndexDefs.GetCount(); ++k) {
            const std::string name = indexes.IndexDefs.GetIndexDef(k)->Name;
            const int32_t indexID = indexes.IndexDefs.GetIndexDef(k)->ObjectID;
            EXPECT_NO_THROW(static_cast<TQVXBTreeIndex&>(indexes.GetIndex(indexID))
                                .CheckIntegrity(cursor.Session->SessionID))
                << cursor.TableName << " " << name;
            const auto listed = RowsByID(ScanRows(cursor, name));
            EXPECT_EQ(Difference(listed, all), "") << cursor.TableName << " " << name;
        }
    }

    // The IDs one side has and the other lacks or holds otherwise; "" when equal.
    static std::string Difference(const std::map<int32_t, ResultRow>& a,
                                  const std::map<int32_t, ResultRow>& b) {
        std::string out;
        for (const auto& [id, row] : a)
            if (!b.count(id) || !(b.at(id) == row)) out += " +" + std::to_string(id);
        for (const auto& [id, row] : b)
            if (!a.count(id)) out += " -" + std::to_string(id);
        return out;
    }

    DiskTableEngine engine;
    ScratchFolder folder;
    std::string path = folder.File("meet.qvx");
};

// Look-ups in shared mode: an unchanged table is answered from the cache
// without reading a page again; after another process's commit the new row
// is found and the changed rows read as committed.
TEST_F(DiskTableProcess, LookUpsSeeAnotherProcessCommitAndRereadNothingWhileUnchanged) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    constexpr int32_t kRows = 300;  // several data and index pages
    for (int32_t id = 1; id <= kRows; ++id) InsertRow(*cursor, MakeRow(id));
    int32_t variantOf7 = 0;
    const auto lookUpAll = [&] {
        for (int32_t id = 1; id <= kRows; ++id) {
            if (!FindRow(*cursor, id)) return id;
            if (!(ReadRow(*cursor) == MakeRow(id, id == 7 ? variantOf7 : 0))) return -id;
        }
        return 0;
    };
    TQVXDiskPageManager& pages = session->Database->DiskPageManager();
    auto helper = StartHelper();

    ASSERT_EQ(lookUpAll(), 0);
    const int64_t warm = pages.PagesRead();
    ASSERT_EQ(lookUpAll(), 0);
    EXPECT_EQ(pages.PagesRead(), warm);  // nothing changed: every page from the cache

    EXPECT_EQ(helper->Ask("insert RESULTS 301 0"), "1");
    EXPECT_EQ(helper->Ask("update RESULTS 7 3"), "1");
    variantOf7 = 3;
    EXPECT_TRUE(FindRow(*cursor, kRows + 1));
    EXPECT_EQ(ReadRow(*cursor), MakeRow(kRows + 1));
    EXPECT_EQ(lookUpAll(), 0);
    EXPECT_GT(pages.PagesRead(), warm);
    const int64_t again = pages.PagesRead();
    EXPECT_EQ(lookUpAll(), 0);
    EXPECT_EQ(pages.PagesRead(), again);
}

// A look-up holds the table's read lock once around its search and fetch, and
// pages read under that lock (or an explicit LockTable) are dated with the
// counter the lock read: another process's commit between two look-ups is
// seen, a commit made before a lock was taken is never hidden by a page
// cached earlier or read under the lock, nothing unchanged is read again,
// and a step that fails leaves no lock behind.
TEST_F(DiskTableProcess, LockedLookUpsSeeEveryCommitMadeBeforeTheLock) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    constexpr int32_t kRows = 300;
    for (int32_t id = 1; id <= kRows; ++id) InsertRow(*cursor, MakeRow(id));
    std::map<int32_t, int32_t> variants;
    const auto variantOf = [&](int32_t id) { return variants.count(id) ? variants[id] : 0; };
    const auto lookUp = [&](int32_t id) {
        return FindRow(*cursor, id) && ReadRow(*cursor) == MakeRow(id, variantOf(id));
    };
    const int32_t sessionID = cursor->Session->SessionID;
    // Every row by look-up and by scan inside one explicit read lock; the
    // first ID read wrongly, or 0.
    const auto readAllLocked = [&] {
        cursor->Table->LockTable(sessionID);
        int32_t wrong = 0;
        for (int32_t id = 1; id <= kRows && wrong == 0; ++id)
            if (!lookUp(id)) wrong = id;
        for (const ResultRow& row : ScanRows(*cursor, "PK"))
            if (wrong == 0 && !(row == MakeRow(row.ID, variantOf(row.ID)))) wrong = row.ID;
        cursor->Table->UnlockTable(sessionID);
        return wrong;
    };
    TQVXDiskPageManager& pages = session->Database->DiskPageManager();
    auto helper = StartHelper();

    // Single look-ups between the other process's commits.
    EXPECT_TRUE(lookUp(7));
    EXPECT_EQ(helper->Ask("update RESULTS 7 1"), "1");
    variants[7] = 1;
    EXPECT_TRUE(lookUp(7));
    EXPECT_FALSE(FindRow(*cursor, kRows + 1));
    EXPECT_EQ(helper->Ask("insert RESULTS 301 2"), "1");
    variants[kRows + 1] = 2;
    EXPECT_TRUE(lookUp(kRows + 1));

    // Pages cached under one lock and changed by a commit made before the
    // next lock are read again under it.
    ASSERT_EQ(readAllLocked(), 0);
    const int64_t warm = pages.PagesRead();
    ASSERT_EQ(readAllLocked(), 0);
    EXPECT_EQ(pages.PagesRead(), warm);  // unchanged: every page from the cache
    EXPECT_EQ(helper->Ask("update RESULTS 7 3"), "1");
    EXPECT_EQ(helper->Ask("update RESULTS 150 4"), "1");
    variants[7] = 3;
    variants[150] = 4;
    EXPECT_EQ(readAllLocked(), 0);
    EXPECT_GT(pages.PagesRead(), warm);

    // Pages read fresh under a lock: the cache is emptied, the other process
    // commits, and the lock taken afterwards reads the new rows.
    pages.ClearCache();
    EXPECT_EQ(helper->Ask("update RESULTS 200 5"), "1");
    variants[200] = 5;
    EXPECT_EQ(readAllLocked(), 0);

    // While the lock is held the other process cannot write; once it goes it can.
    cursor->Table->LockTable(sessionID);
    EXPECT_EQ(helper->Ask("update RESULTS 9 6").substr(0, 1), "E");
    cursor->Table->UnlockTable(sessionID);
    EXPECT_EQ(helper->Ask("update RESULTS 9 6"), "1");
    variants[9] = 6;

    // A look-up that fails inside its locked step leaves no lock.
    cursor->SetIndexName("PK");
    cursor->PrepareGotoKey(1);
    cursor->SetInt32(kID, 9, cursor->GotoKeyBuffer);
    cursor->IndexID = 987654;  // no such index
    EXPECT_ANY_THROW(cursor->GotoKey(1));
    EXPECT_EQ(helper->Ask("update RESULTS 9 7"), "1");
    variants[9] = 7;
    EXPECT_EQ(readAllLocked(), 0);
}

// Reads outside any lock of a table nobody changed run on what this process
// holds in memory (cached reads: no table lock, no page read), and the next
// call after another process's commit sees that commit: the row the cursor
// stands on read again, the next row of a scan, a look-up, a Locate, a row
// inserted and a row deleted. A read that finds a page missing from the cache
// runs again under the lock from where the cursor stood.
TEST_F(DiskTableProcess, CachedReadsSeeEveryCommitAnotherProcessMadeBeforeTheCall) {
    // Whatever the machine's speed, a read is never refused for its age here.
    struct LongAge {
        LongAge() { TQVXDiskTableData::CachedReadMaxAgeMs = 3'600'000; }
        ~LongAge() { TQVXDiskTableData::CachedReadMaxAgeMs = TQVXDiskTableData::kCachedReadMaxAgeMs; }
    } longAge;
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    constexpr int32_t kRows = 300;
    for (int32_t id = 1; id <= kRows; ++id) InsertRow(*cursor, MakeRow(id));
    std::map<int32_t, int32_t> variants;
    std::set<int32_t> deleted;
    // Rows without their notes: a BLOB stream takes a lock of its own.
    const auto expected = [&](int32_t id) {
        ResultRow row = MakeRow(id, variants.count(id) ? variants[id] : 0);
        row.Notes.clear();
        return row;
    };
    const auto current = [&] {
        ResultRow row;
        row.ID = cursor->GetInt32(kID);
        row.Athlete = cursor->GetText(kAthlete);
        row.Event = cursor->GetText(kEvent);
        row.Mark = cursor->GetInt32(kMark);
        return row;
    };
    // The IDs of a scan in PK order; a row read other than expected shows as -ID.
    const auto scan = [&] {
        std::vector<int32_t> ids;
        cursor->SetIndexName("PK");
        cursor->SetToBegin();
        while (cursor->GetRecord(kCursorGetNext) == kCursorRecordFound) {
            const ResultRow row = current();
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
    auto& table = dynamic_cast<TQVXDiskTableData&>(*cursor->Table);
    TQVXDiskPageManager& pages = session->Database->DiskPageManager();
    auto helper = StartHelper();

    // Unchanged: every read after the first is cached and reads no page.
    ASSERT_EQ(scan(), expectedIDs(kRows));
    int64_t read = pages.PagesRead();
    int64_t offered = table.CachedReadsOffered();
    ASSERT_EQ(scan(), expectedIDs(kRows));
    EXPECT_EQ(pages.PagesRead(), read);
    EXPECT_GE(table.CachedReadsOffered(), offered + kRows);
    // No lock either: a second session of this process holds "RW", which
    // refuses S (11699), and the scan and a look-up still run.
    auto writer = Connect();
    auto writerCursor = OpenCursor(*writer, "RESULTS");
    const int32_t writerID = writer->SessionID;
    ASSERT_TRUE(table.LockTableInMode(kTableLockRW, writerID));
    EXPECT_EQ(scan(), expectedIDs(kRows));
    EXPECT_TRUE(FindRow(*cursor, 42));
    EXPECT_EQ(current(), expected(42));
    EXPECT_TRUE(table.UnlockTableInMode(kTableLockRW, writerID));
    writerCursor.reset();
    writer.reset();

    // The row the cursor stands on, read again after the other process changed it.
    ASSERT_TRUE(FindRow(*cursor, 7));
    EXPECT_EQ(helper->Ask("update RESULTS 7 3"), "1");
    variants[7] = 3;
    ASSERT_EQ(cursor->GetRecord(kCursorGetCurrent), kCursorRecordFound);
    EXPECT_EQ(current(), expected(7));
    // The next row of a scan.
    ASSERT_TRUE(FindRow(*cursor, 9));
    EXPECT_EQ(helper->Ask("update RESULTS 10 4"), "1");
    variants[10] = 4;
    ASSERT_EQ(cursor->GetRecord(kCursorGetNext), kCursorRecordFound);
    EXPECT_EQ(current(), expected(10));
    // A row inserted, then one deleted, each seen by the next look-up and scan.
    EXPECT_FALSE(FindRow(*cursor, kRows + 1));
    EXPECT_EQ(helper->Ask("insert RESULTS 301 2"), "1");
    variants[kRows + 1] = 2;
    ASSERT_TRUE(FindRow(*cursor, kRows + 1));
    EXPECT_EQ(current(), expected(kRows + 1));
    EXPECT_EQ(scan(), expectedIDs(kRows + 1));
    ASSERT_TRUE(FindRow(*cursor, 150));
    EXPECT_EQ(helper->Ask("delete RESULTS 150"), "1");
    deleted.insert(150);
    EXPECT_FALSE(FindRow(*cursor, 150));
    EXPECT_EQ(scan(), expectedIDs(kRows + 1));
    // A Locate (through BY_MARK) finds a mark another process just gave a row.
    EXPECT_EQ(helper->Ask("update RESULTS 20 5"), "1");
    variants[20] = 5;
    auto byMark = std::make_unique<ConjunctionExpression>(cursor->TableFieldDefs,
                                                          cursor->RecordDataSize);
    byMark->Add({kMark, sckEqual, expected(20).Mark});
    ASSERT_TRUE(cursor->LocateBy(*byMark));
    EXPECT_EQ(current(), expected(20));

    // Cached again once read: a second scan reads no page and takes no lock.
    ASSERT_EQ(scan(), expectedIDs(kRows + 1));
    read = pages.PagesRead();
    offered = table.CachedReadsOffered();
    ASSERT_EQ(scan(), expectedIDs(kRows + 1));
    EXPECT_EQ(pages.PagesRead(), read);
    EXPECT_GE(table.CachedReadsOffered(), offered + kRows);

    // Pages missing from the cache: each read that meets one is given up and
    // runs again under the lock, the scan neither skipping nor repeating a row.
    pages.ClearCache();
    EXPECT_EQ(scan(), expectedIDs(kRows + 1));
    EXPECT_GT(pages.PagesRead(), read);
}

// A write call dates the pages it reads with the counter it read after
// taking "RW": another process's commits made before the call are seen by
// it (a key that process added is refused, a row it changed is the one
// changed again), and the other process sees the call's commit.
TEST_F(DiskTableProcess, WritesSeeEveryCommitMadeBeforeTheirLock) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    VariantModel model;
    for (int32_t id = 1; id <= 300; ++id) {
        InsertRow(*cursor, MakeRow(id));
        model[id] = 0;
    }
    auto helper = StartHelper();
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(ScanRows(*cursor).size(), model.size());  // every page cached
        const int32_t theirs = 300 + 2 * round, ours = theirs + 1;
        EXPECT_EQ(helper->Ask("insert RESULTS " + std::to_string(theirs) + " 1"), "1");
        EXPECT_EQ(helper->Ask("update RESULTS " + std::to_string(round) + " 2"), "1");
        model[theirs] = 1;
        EXPECT_ANY_THROW(InsertRow(*cursor, MakeRow(theirs, 5)));
        cursor->CancelEdit(false);
        InsertRow(*cursor, MakeRow(ours, 3));
        model[ours] = 3;
        UpdateRow(*cursor, MakeRow(100 + round, 4));
        model[100 + round] = 4;
        model[round] = 2;
        EXPECT_EQ(helper->Ask("get RESULTS " + std::to_string(ours)),
                  std::to_string(MakeRow(ours, 3).Mark) + " " +
                      std::to_string(MakeRow(ours, 3).Notes.size()));
    }
    // Inside a transaction that has written the table, the counter it read
    // then dates the pages: rows changed before it are read as changed.
    ASSERT_EQ(ScanRows(*cursor).size(), model.size());
    EXPECT_EQ(helper->Ask("update RESULTS 50 6"), "1");
    EXPECT_EQ(helper->Ask("update RESULTS 250 6"), "1");
    model[50] = model[250] = 6;
    session->StartTransaction();
    InsertRow(*cursor, MakeRow(400, 1));
    model[400] = 1;
    for (int32_t id : {50, 250, 400}) {
        EXPECT_TRUE(FindRow(*cursor, id));
        EXPECT_EQ(ReadRow(*cursor), MakeRow(id, model[id])) << id;
    }
    std::map<int32_t, ResultRow> expected;
    for (const auto& [id, variant] : model) expected[id] = MakeRow(id, variant);
    EXPECT_EQ(Difference(RowsByID(ScanRows(*cursor, "PK")), expected), "");
    session->Commit(false);
    ExpectTableIs(*session, "RESULTS", model);
}

// Keys appended in key order inside a transaction go to the end of the
// primary index's rightmost leaf as this process's last insert left it.
// Between two such transactions another process adds keys lower down, whose
// leaf splits change the inner page above that leaf: our next appends, which
// split the rightmost leaf in turn, must place their separators in that inner
// page as it is now, not as our last transaction left it.
TEST_F(DiskTableProcess, AppendsInKeyOrderFollowATreeAnotherProcessChangedBetweenTransactions) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    VariantModel model;
    int32_t next = 100000;
    // Rows whose ID is a multiple of 4 carry no notes: many keys, few pages.
    const auto appendRun = [&](int rows) {
        InsertInTransaction(*session, *cursor, IDs(next, rows, 4), model);
        next += 4 * rows;
    };
    appendRun(1200);
    auto helper = StartHelper();
    for (int round = 0; round < 3; ++round) {
        const int32_t first = 4 * (round + 1);
        HelperInsertsInTransaction(*helper, IDs(first, (4 * 1500 - first + 11) / 12, 12), model);
        appendRun(700);
    }
    ExpectTableIs(*session, "RESULTS", model);
}

// Rows inserted inside a transaction go to the record and item pages this
// process's last insert found with room, without reading the page map again.
// Between two such transactions another process fills those very pages: our
// next inserts must see the pages as it left them, neither writing over its
// rows nor counting rooms it took.
TEST_F(DiskTableProcess, InsertsBetweenAnotherProcessesInsertsFillPagesAsTheyAreNow) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    VariantModel model;
    int32_t next = 1;
    InsertInTransaction(*session, *cursor, IDs(next, 25, 1), model);
    next += 25;
    auto helper = StartHelper();
    for (int round = 0; round < 4; ++round) {
        const int rows = 20 + 7 * round;
        HelperInsertsInTransaction(*helper, IDs(next, rows, 1), model);
        InsertInTransaction(*session, *cursor, IDs(next + rows, 25, 1), model);
        next += rows + 25;
    }
    ExpectTableIs(*session, "RESULTS", model);
    EXPECT_EQ(helper->Ask("count RESULTS"), std::to_string(model.size()));
}

// ---------------------------------------------------------------- streams

// What a helper's stream reported: the committed groups applied to the model,
// and the changes of a group it announced but never confirmed.
struct StreamLog {
    std::map<std::string, VariantModel> Committed;
    std::vector<std::tuple<std::string, int32_t, int32_t>> InFlight;
    bool Done = false;
    int Groups = 0;
    std::map<int32_t, int> Refusals;  // refused groups by error code

    void Apply(const std::vector<std::tuple<std::string, int32_t, int32_t>>& changes,
               std::map<std::string, VariantModel>& models) const {
        for (const auto& [table, id, variant] : changes) {
            if (variant < 0)
                models[table].erase(id);
            else
                models[table][id] = variant;
        }
    }

    // Reads lines until "D" or the end of the helper's output.
    void Read(TChildProcess& helper, int timeoutMs) {
        std::vector<std::tuple<std::string, int32_t, int32_t>> group;
        bool open = false;
        for (;;) {
            const std::optional<std::string> line = helper.ReadLine(timeoutMs);
            if (!line) break;
            std::istringstream in(*line);
            std::string kind;
            in >> kind;
            if (kind == "D") {
                Done = true;
                break;
            }
            if (kind == "B") {
                group.clear();
                open = true;
            } else if (kind == "O") {
                std::string table;
                int32_t id = 0, variant = 0;
                in >> table >> id >> variant;
                group.emplace_back(table, id, variant);
            } else if (kind == "C") {
                Apply(group, Committed);
                ++Groups;
                open = false;
            } else if (kind == "R") {
                open = false;
                int32_t number = 0, code = 0;
                if (in >> number >> code) ++Refusals[code];
            } else if (kind == "E") {
                ADD_FAILURE() << "helper: " << *line;
            }
        }
        if (open) InFlight = group;
    }
};

TEST_F(DiskTableProcess, RowsWrittenInOneProcessAreReadInTheOther) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    InsertRow(*cursor, MakeRow(1));
    auto helper = StartHelper();
    const ResultRow one = MakeRow(1);
    EXPECT_EQ(helper->Ask("get RESULTS 1"),
              std::to_string(one.Mark) + " " + std::to_string(one.Notes.size()));
    EXPECT_EQ(helper->Ask("insert RESULTS 2 0"), "1");
    EXPECT_EQ(helper->Ask("update RESULTS 1 4"), "1");
    EXPECT_EQ(RowsByID(ScanRows(*cursor)),
              (std::map<int32_t, ResultRow>{{1, MakeRow(1, 4)}, {2, MakeRow(2)}}));
    // A transaction of the other process stays its own until it commits.
    EXPECT_EQ(helper->Ask("start"), "1");
    EXPECT_EQ(helper->Ask("insert RESULTS 3 0"), "1");
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    EXPECT_EQ(helper->Ask("commit"), "1");
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    EXPECT_EQ(RowsByID(ScanRows(*cursor)).count(3), 1u);
    DeleteRow(*cursor, 2);
    EXPECT_EQ(helper->Ask("get RESULTS 2"), "N");
    EXPECT_EQ(helper->Ask("count RESULTS"), "2");
}

TEST_F(DiskTableProcess, ARecordEditedInOneProcessIsRefusedToTheOther) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    InsertRow(*cursor, MakeRow(1));
    InsertRow(*cursor, MakeRow(2));
    auto helper = StartHelper();
    ASSERT_TRUE(FindRow(*cursor, 1));
    cursor->BeginEdit();
    EXPECT_EQ(helper->Ask("edit RESULTS 1").substr(0, 7), "E 10583");
    EXPECT_EQ(helper->Ask("edit RESULTS 2"), "1");  // another record is free
    EXPECT_EQ(helper->Ask("cancel RESULTS"), "1");
    cursor->CancelEdit(false);
    EXPECT_EQ(helper->Ask("edit RESULTS 1"), "1");
    // Inside a transaction the record lock is tested against the other
    // process as well.
    session->StartTransaction();
    ASSERT_TRUE(FindRow(*cursor, 1));
    EXPECT_EQ(Raise([&] { cursor->BeginEdit(); }).Code, 10583);
    session->Rollback();
    // The process dies holding the record and its table locks: nobody waits for it.
    helper->Kill();
    ASSERT_TRUE(FindRow(*cursor, 1));
    cursor->BeginEdit();
    cursor->CancelEdit(false);
    UpdateRow(*cursor, MakeRow(1, 2));
    InsertRow(*cursor, MakeRow(3));
    ExpectTableIs(*session, "RESULTS", {{1, 2}, {2, 0}, {3, 0}});
}

// A statement handing its record lock from row to row inside a transaction
// holds the table's "IRW" throughout, so no other session can take a record
// lock meanwhile, and the lock is named to this process only. A record lock
// the other process took before still stops the statement at its row, and
// nothing stays behind for the other process once the transaction ends.
TEST_F(DiskTableProcess, ARecordLockHandedOnInATransactionStopsAtTheOtherProcessLock) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    for (int32_t id = 1; id <= 4; ++id) InsertRow(*cursor, MakeRow(id));
    auto helper = StartHelper();
    ASSERT_EQ(helper->Ask("edit RESULTS 3"), "1");
    session->StartTransaction();
    cursor->Table->KeepRecordLockBetweenEdits(*cursor, true);
    UpdateRow(*cursor, MakeRow(1, 1));
    UpdateRow(*cursor, MakeRow(2, 1));
    ASSERT_TRUE(FindRow(*cursor, 3));
    try {
        cursor->BeginEdit();
        ADD_FAILURE() << "row 3 is the other process's";
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10583);
    }
    UpdateRow(*cursor, MakeRow(4, 1));
    cursor->Table->KeepRecordLockBetweenEdits(*cursor, false);
    session->Commit(false);
    EXPECT_EQ(helper->Ask("cancel RESULTS"), "1");
    for (int32_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(helper->Ask("edit RESULTS " + std::to_string(id)), "1") << id;
        EXPECT_EQ(helper->Ask("cancel RESULTS"), "1");
    }
    ExpectTableIs(*session, "RESULTS", {{1, 1}, {2, 1}, {3, 0}, {4, 1}});
}

TEST_F(DiskTableProcess, ATableReplacedWhileAnotherProcessReadsItIsSeenWholeOldOrNew) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    {
        auto cursor = OpenCursor(*session, "RESULTS");
        for (int32_t id = 1; id <= 20; ++id) InsertRow(*cursor, MakeRow(id));
    }
    auto reader = StartHelper();
    reader->Send("readloop RESULTS 150");
    for (int round = 0; round < 15; ++round) {
        // The replacement waits for the reader's open cursor to go, the
        // inserts for its read lock; the reader's own refusals are its count.
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session, "RESULTS");
        for (int32_t id = 1; id <= 5 + round; ++id) InsertRow(*cursor, MakeRow(id, round));
    }
    const std::string answer = reader->ReadLine(kAnswerTimeoutMs).value_or("none");
    EXPECT_NE(answer.substr(0, 1), "E") << answer;
    EXPECT_NE(answer, "none");
    VariantModel last;
    for (int32_t id = 1; id <= 19; ++id) last[id] = 14;
    ExpectTableIs(*session, "RESULTS", last);
}

// The file reads (header and page reads alike) of one first-row read in
// natural order.
long ReadsOfFirstRow(MemoryTableCursor& cursor) {
    TFileFaultPlan reads({TFileOp::Read}, 0);
    cursor.SetIndexName("");
    cursor.SetToBegin();
    EXPECT_EQ(cursor.GetRecord(kCursorGetNext), kCursorRecordFound);
    return reads.Count();
}

TEST_F(DiskTableProcess, AnOpenTableIsReadAgainOnlyWhenAnotherProcessChangedIt) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto helper = StartHelper();
    {
        // Filled by the other process between the open and the first read:
        // the empty maps and index roots read at the open are not used.
        auto cursor = OpenCursor(*session, "RESULTS");
        EXPECT_EQ(helper->Ask("insert RESULTS 1 0"), "1");
        EXPECT_EQ(RowsByID(ScanRows(*cursor)), (std::map<int32_t, ResultRow>{{1, MakeRow(1)}}));
        EXPECT_EQ(RowsByID(ScanRows(*cursor, "PK")).size(), 1u);
    }
    {
        // Unchanged since the open (its pages cached): the first read reads
        // no more of the file than the next one.
        auto cursor = OpenCursor(*session, "RESULTS");
        const long first = ReadsOfFirstRow(*cursor);
        EXPECT_EQ(first, ReadsOfFirstRow(*cursor));
    }
    {
        // Changed in between: the first read reads it again.
        auto cursor = OpenCursor(*session, "RESULTS");
        EXPECT_EQ(helper->Ask("update RESULTS 1 3"), "1");
        const long first = ReadsOfFirstRow(*cursor);
        EXPECT_EQ(ReadRow(*cursor), MakeRow(1, 3));
        EXPECT_GT(first, ReadsOfFirstRow(*cursor));
    }
    // Renamed by the other process: the next open finds it under the new name only.
    EXPECT_EQ(helper->Ask("close RESULTS"), "1");
    EXPECT_EQ(helper->Ask("rename RESULTS FINALS"), "1");
    MemoryTableCursor gone(*session, "RESULTS");
    EXPECT_EQ(Raise([&] { gone.Open(nullptr, nullptr, nullptr); }).Code, 10797);
    auto renamed = OpenCursor(*session, "FINALS");
    EXPECT_EQ(RowsByID(ScanRows(*renamed)), (std::map<int32_t, ResultRow>{{1, MakeRow(1, 3)}}));
}

// Between a close and the next open, with the table's pages still in this
// process's cache, another process changes a row, then renames a field and
// drops an index under its exclusive lock, then drops the table: each next
// open and its first read see the change.
TEST_F(DiskTableProcess, AReopenSeesWhatAnotherProcessChangedSinceTheClose) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    {
        auto cursor = OpenCursor(*session, "RESULTS");
        InsertRow(*cursor, MakeRow(1));
        InsertRow(*cursor, MakeRow(2));
    }
    auto helper = StartHelper();
    struct Seen {
        ResultRow First;
        std::string EventField;
        std::set<std::string> Indexes;
    };
    auto reopen = [&] {
        auto cursor = OpenCursor(*session, "RESULTS");
        Seen seen;
        cursor->SetIndexName("PK");
        cursor->SetToBegin();
        EXPECT_EQ(cursor->GetRecord(kCursorGetNext), kCursorRecordFound);
        seen.First = ReadRow(*cursor);
        seen.EventField = cursor->Table->GetFieldDefs()->GetFieldDef(kEvent)->Name;
        const TQVXIndexDefs& indexes = cursor->Table->IndexManager->IndexDefs;
        for (int32_t k = 0; k < indexes.GetCount(); ++k)
            seen.Indexes.insert(indexes.GetIndexDef(k)->Name);
        return seen;
    };
    const std::set<std::string> all{"PK", "BY_ATHLETE", "BY_MARK"};
    Seen seen = reopen();
    EXPECT_EQ(seen.First, MakeRow(1));
    EXPECT_EQ(reopen().First, MakeRow(1));  // unchanged: from the cache
    EXPECT_EQ(helper->Ask("update RESULTS 1 5"), "1");
    EXPECT_EQ(helper->Ask("close RESULTS"), "1");
    seen = reopen();
    EXPECT_EQ(seen.First, MakeRow(1, 5));
    EXPECT_EQ(seen.EventField, "EVENT");
    EXPECT_EQ(seen.Indexes, all);
    EXPECT_EQ(helper->Ask("renamefield RESULTS EVENT DISCIPLINE"), "1");
    seen = reopen();
    EXPECT_EQ(seen.EventField, "DISCIPLINE");
    EXPECT_EQ(seen.Indexes, all);
    EXPECT_EQ(helper->Ask("dropindex RESULTS BY_ATHLETE"), "1");
    seen = reopen();
    EXPECT_EQ(seen.First, MakeRow(1, 5));
    EXPECT_EQ(seen.Indexes, (std::set<std::string>{"PK", "BY_MARK"}));
    {
        auto cursor = OpenCursor(*session, "RESULTS");
        EXPECT_EQ(RowsByID(ScanRows(*cursor, "BY_MARK")).size(), 2u);
    }
    EXPECT_EQ(helper->Ask("drop RESULTS"), "1");
    MemoryTableCursor gone(*session, "RESULTS");
    EXPECT_EQ(Raise([&] { gone.Open(nullptr, nullptr, nullptr); }).Code, 10797);
}

TEST_F(DiskTableProcess, FourProcessesChangingTwoTablesLeaveExactlyWhatTheyCommitted) {
    {
        auto session = Connect();
        CreateResultsTable(*session, "A");
        CreateResultsTable(*session, "B");
    }
    const int ops = static_cast<int>(EnvNumber("QVX_DISK_TABLE_STREAM_OPS", 60));
    std::vector<std::unique_ptr<TChildProcess>> helpers;
    for (int k = 0; k < 4; ++k) helpers.push_back(StartHelper(0, kHelperStreamWaitMs));
    for (int k = 0; k < 4; ++k)
        helpers[k]->Send("stream " + std::to_string(100 + k) + " " + std::to_string(ops) + " " +
                         std::to_string((k + 1) * 1000000) + " A B");
    std::map<std::string, VariantModel> model;
    int groups = 0;
    for (auto& helper : helpers) {
        StreamLog log;
        log.Read(*helper, kAnswerTimeoutMs);
        EXPECT_TRUE(log.Done);
        EXPECT_TRUE(log.InFlight.empty());
        groups += log.Groups;
        // A group is refused only by a lock another process holds.
        for (const auto& [code, count] : log.Refusals)
            EXPECT_TRUE(IsLockRefusal(code)) << "refused " << count << " times with " << code;
        for (const auto& [table, rows] : log.Committed)
            for (const auto& [id, variant] : rows) model[table][id] = variant;
    }
    EXPECT_GT(groups, 4 * ops / 3);
    helpers.clear();
    auto session = Connect();
    ExpectTableIs(*session, "A", model["A"]);
    ExpectTableIs(*session, "B", model["B"]);
}

// ---------------------------------------------------------------- kills

class DiskTableKill : public DiskTableProcess, public ::testing::WithParamInterface<int> {};

TEST_P(DiskTableKill, CommittedGroupsStayWholeAndTheOneInFlightIsWholeOrGone) {
    const uint64_t rounds = EnvNumber("QVX_DISK_TABLE_KILL_ROUNDS", 10);
    const uint64_t seed = EnvNumber("QVX_DISK_TABLE_KILL_SEED", 7) * 1000 + GetParam();
    std::mt19937 random(static_cast<uint32_t>(seed));
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
    }
    std::map<std::string, VariantModel> model;
    int64_t groups = 0;
    uint64_t killed = 0;
    for (uint64_t round = 0; round < rounds; ++round) {
        const long span = static_cast<long>(EnvNumber("QVX_DISK_TABLE_KILL_SPAN", 1500));
        const long killAt = span > 0 ? 1 + static_cast<long>(random() % span) : 0;
        auto helper = StartHelper(killAt);
        helper->Send("stream " + std::to_string(random()) + " 400 " +
                     std::to_string((round + 1) * 100000) + " RESULTS SCRATCH");
        StreamLog log;
        log.Read(*helper, kAnswerTimeoutMs);
        groups += log.Groups;
        if (!log.Done) ++killed;
        helper->Kill();
        for (const auto& [table, rows] : log.Committed)
            for (const auto& [id, variant] : rows) model[table][id] = variant;
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) +
                     " kill at " + std::to_string(killAt) + " groups " +
                     std::to_string(log.Groups) + " in flight " +
                     std::to_string(log.InFlight.size()) + (log.Done ? " done" : ""));
        // The database opens; RESULTS is the committed model, with the group
        // in flight whole or not at all; SCRATCH, when it exists, is sound.
        auto session = Connect();
        auto cursor = OpenCursor(*session, "RESULTS");
        std::map<int32_t, ResultRow> found = RowsByID(ScanRows(*cursor));
        auto expect = [](const VariantModel& rows) {
            std::map<int32_t, ResultRow> out;
            for (const auto& [id, variant] : rows) out[id] = MakeRow(id, variant);
            return out;
        };
        std::map<std::string, VariantModel> whole = model;
        log.Apply(log.InFlight, whole);
        const bool before = found == expect(model["RESULTS"]);
        const bool after = found == expect(whole["RESULTS"]);
        ASSERT_TRUE(before || after)
            << "seed " << seed << " round " << round << " kill at " << killAt << ": "
            << found.size() << " rows, model " << model["RESULTS"].size();
        if (!before) model = whole;
        ExpectIndexesAgree(*cursor);
        cursor.reset();
        if (session->Database->TableExists("SCRATCH")) {
            auto scratch = OpenCursor(*session, "SCRATCH");
            ExpectIndexesAgree(*scratch);
        }
    }
    // The kills fell inside the streams, after some work.
    if (EnvNumber("QVX_DISK_TABLE_KILL_SPAN", 1500) > 0) {
        EXPECT_GT(killed, rounds / 2);
    }
    EXPECT_GT(groups, static_cast<int64_t>(rounds) * 5);
    RecordProperty("groups", std::to_string(groups));
}

INSTANTIATE_TEST_SUITE_P(Shards, DiskTableKill, ::testing::Range(0, 5));

// A reader that stays open across the kills, its cache and its counters warm:
// each look-up after a kill finds the committed groups whole and the one in
// flight whole or not at all (a dead writer's commit is rolled back before a
// page of it is trusted).
TEST_F(DiskTableProcess, AReaderOpenAcrossKillsSeesOnlyWholeGroups) {
    const uint64_t rounds = EnvNumber("QVX_DISK_TABLE_KILL_ROUNDS", 10);
    std::mt19937 random(static_cast<uint32_t>(EnvNumber("QVX_DISK_TABLE_KILL_SEED", 7)));
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session, "RESULTS");
    VariantModel model;
    uint64_t killed = 0;
    for (uint64_t round = 0; round < rounds; ++round) {
        const long killAt = 1 + static_cast<long>(random() % 1500);
        auto helper = StartHelper(killAt);
        helper->Send("stream " + std::to_string(random()) + " 400 " +
                     std::to_string((round + 1) * 100000) + " RESULTS");
        StreamLog log;
        log.Read(*helper, kAnswerTimeoutMs);
        if (!log.Done) ++killed;
        helper->Kill();
        for (const auto& [id, variant] : log.Committed["RESULTS"]) model[id] = variant;
        std::map<std::string, VariantModel> whole{{"RESULTS", model}};
        log.Apply(log.InFlight, whole);
        // Look-ups first (each takes S and reads the counter), then a scan.
        std::set<int32_t> ids;
        for (const auto& [id, variant] : model) ids.insert(id);
        for (const auto& [id, variant] : whole["RESULTS"]) ids.insert(id);
        const auto readAll = [&](const VariantModel& rows) {
            for (int32_t id : ids) {
                const bool found = FindRow(*cursor, id);
                if (found != (rows.count(id) > 0)) return false;
                if (found && !(ReadRow(*cursor) == MakeRow(id, rows.at(id)))) return false;
            }
            return true;
        };
        const bool before = readAll(model);
        const bool after = readAll(whole["RESULTS"]);
        ASSERT_TRUE(before || after) << "round " << round << " kill at " << killAt;
        if (!before) model = whole["RESULTS"];
        std::map<int32_t, ResultRow> expected;
        for (const auto& [id, variant] : model) expected[id] = MakeRow(id, variant);
        EXPECT_EQ(Difference(RowsByID(ScanRows(*cursor)), expected), "") << "round " << round;
    }
    EXPECT_GT(killed, rounds / 2);
}

}  // namespace
}  // namespace qvx::testing
