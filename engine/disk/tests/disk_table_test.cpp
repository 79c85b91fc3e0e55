// Disk tables within one process: tables created, opened, emptied, renamed,
// replaced and dropped; rows with string, fixed and BLOB fields inserted,
// updated and deleted through three indexes, outside a transaction and inside
// one; a failed write leaving nothing for the next commit. After every test
// that writes, the database is closed, reopened and compared whole with a
// model, and every index passes its B-tree check and agrees with a full scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "disk_table_test_support.h"
#include "disk_test_support.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/disk/disk_record_manager.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/internal_file_head.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/index_manager.h"
#include "platform/os/file_io.h"
#include "platform/os/testing/file_faults.h"

namespace qvx::testing {
namespace {

using Model = std::map<int32_t, ResultRow>;

// Restricts the cursor to the rows with low <= ID <= high on the primary key.
void SetIDRange(MemoryTableCursor& cursor, int32_t low, int32_t high) {
    cursor.SetIndexName("PK");
    uint8_t* lowKey = cursor.NewKey();
    uint8_t* highKey = cursor.NewKey();
    cursor.SetInt32(kID, low, lowKey);
    cursor.SetInt32(kID, high, highKey);
    cursor.SetRange(lowKey, highKey, 1, 1, false, false);
    MemoryManager().FreeAndNillMem(lowKey);
    MemoryManager().FreeAndNillMem(highKey);
}

// The database every test runs on: plain, AES-256 with a password, and a
// cipher with 24-byte blocks in its ECB mode.
struct Encryption {
    const char* Name;
    std::string Password;
    uint8_t Algorithm;
    uint8_t Mode;
    friend void PrintTo(const Encryption& encryption, std::ostream* out) {
        *out << encryption.Name;
    }
};

class DiskTable : public ::testing::TestWithParam<Encryption> {
  protected:
    void SetUp() override { DiskTableEngine::CreateDatabase(path, Options()); }

    DiskSessionOptions Options() const {
        DiskSessionOptions options;
        options.Password = GetParam().Password;
        options.CryptoAlgorithm = GetParam().Algorithm;
        options.CryptoMode = GetParam().Mode;
        return options;
    }

    std::unique_ptr<DiskTableSession> Connect() {
        return std::make_unique<DiskTableSession>(path, Options());
    }

    std::unique_ptr<MemoryTableCursor> OpenCursor(DiskTableSession& session,
                                                  const std::string& table = "RESULTS",
                                                  bool exclusive = false) {
        auto cursor = std::make_unique<MemoryTableCursor>(session, table);
        cursor->Exclusive = exclusive;
        cursor->Open(nullptr, nullptr, nullptr);
        return cursor;
    }

    // Every index's B-tree check passes and each index lists exactly the
    // model's rows in its own order.
    static void ExpectIndexesAgree(MemoryTableCursor& cursor, const Model& model) {
        TQVXTableData& table = *cursor.Table;
        const int32_t sessionID = cursor.Session->SessionID;
        for (int32_t i = 0; i < table.IndexManager->IndexDefs.GetCount(); ++i) {
            const std::string name = table.IndexManager->IndexDefs.GetIndexDef(i)->Name;
            const int32_t indexID = table.IndexManager->IndexDefs.GetIndexDef(i)->ObjectID;
            auto& index = static_cast<TQVXBTreeIndex&>(table.IndexManager->GetIndex(indexID));
            EXPECT_NO_THROW(index.CheckIntegrity(sessionID)) << name;
            const std::vector<ResultRow> rows = ScanRows(cursor, name);
            EXPECT_EQ(RowsByID(rows), model) << name;
            EXPECT_EQ(rows.size(), model.size()) << name;
            for (size_t k = 1; k < rows.size(); ++k) {
                if (name == "PK") {
                    EXPECT_LT(rows[k - 1].ID, rows[k].ID);
                }
                if (name == "BY_MARK") {
                    EXPECT_LE(rows[k - 1].Mark, rows[k].Mark);
                }
            }
        }
    }

    // The whole content as another connection sees it after every session
    // of this process has closed the file.
    void ExpectReopened(const Model& model, const std::string& table = "RESULTS") {
        auto session = Connect();
        auto cursor = OpenCursor(*session, table);
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(model.size()));
        EXPECT_EQ(RowsByID(ScanRows(*cursor)), model);
        ExpectIndexesAgree(*cursor, model);
    }

    DiskTableEngine engine;
    ScratchFolder folder;
    std::string path = folder.File("meet.qvx");
};

TEST_P(DiskTable, RowsOutsideATransactionAreCommittedAtOnceAndSurviveReopening) {
    Model model;
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session);
        for (int32_t id = 1; id <= 120; ++id) {
            model[id] = MakeRow(id);
            InsertRow(*cursor, model[id]);
        }
        // A second connection of this process sees every row at once.
        auto other = Connect();
        auto reader = OpenCursor(*other);
        EXPECT_EQ(RowsByID(ScanRows(*reader)), model);
        // Updates move keys in every index and replace BLOBs; deletes free them.
        for (int32_t id = 3; id <= 120; id += 3) {
            model[id] = MakeRow(id, 5);
            UpdateRow(*cursor, model[id]);
        }
        for (int32_t id = 5; id <= 120; id += 5) {
            DeleteRow(*cursor, id);
            model.erase(id);
        }
        EXPECT_EQ(RowsByID(ScanRows(*reader)), model);
        ExpectIndexesAgree(*cursor, model);
    }
    ExpectReopened(model);
}

// Two connections write in turn: each write starts from what the other
// committed (roots that moved while the index grew from empty, maps of pages
// the other filled or emptied), also when its own last write left the maps
// and state in memory.
TEST_P(DiskTable, WritersTakingTurnsEachStartFromTheOthersCommit) {
    Model model;
    {
        auto first = Connect();
        CreateResultsTable(*first, "RESULTS");
        auto second = Connect();
        auto a = OpenCursor(*first);
        auto b = OpenCursor(*second);
        for (int32_t id = 1; id <= 160; ++id) {
            MemoryTableCursor& writer = (id / 7) % 2 == 0 ? *a : *b;
            InsertRow(writer, model[id] = MakeRow(id));
        }
        for (int32_t id = 2; id <= 160; id += 2) {
            MemoryTableCursor& writer = (id / 6) % 2 == 0 ? *b : *a;
            if (id % 4 == 0) {
                DeleteRow(writer, id);
                model.erase(id);
            } else {
                UpdateRow(writer, model[id] = MakeRow(id, 3));
            }
        }
        ExpectIndexesAgree(*a, model);
        ExpectIndexesAgree(*b, model);
    }
    ExpectReopened(model);
}

// A scan that stands inside an index goes on from its row after another
// session of this process changed the pages its cached key path rests on
// (leaves split by a committed transaction, pages dropped by a rolled-back
// one): it skips and repeats nothing.
// A reader walking the primary key goes on from its row while a writer
// commits rows between those read next (one at a time and in one unit), rolls
// a unit back and deletes a row ahead. The walk keeps the index leaf, the
// record page and its text's page of each step pinned for the next one; it
// runs three ways: as cursor calls do (the pages kept between calls) with the
// writer in another session, the same with the writer a second cursor of the
// reader's own session, and as one run of moves and fetches (as a search
// makes under its lock). Closing the reader leaves no page pinned.
TEST_P(DiskTable, AScanGoesOnFromItsRowAfterAnotherSessionChangedItsLeaves) {
    enum Walk { kCalls, kCallsSameSession, kRun };
    auto readerSession = Connect();
    auto otherSession = Connect();
    for (const Walk walk : {kCalls, kCallsSameSession, kRun}) {
        SCOPED_TRACE(walk);
        const std::string name = "RESULTS" + std::to_string(walk);
        CreateResultsTable(*readerSession, name);
        auto reader = OpenCursor(*readerSession, name);
        auto& writerSession = walk == kCallsSameSession ? *readerSession : *otherSession;
        auto writer = OpenCursor(writerSession, name);
        writerSession.StartTransaction();
        for (int32_t id = 2; id <= 400; id += 2) InsertRow(*writer, MakeRow(id));
        writerSession.Commit(false);
        auto& table = dynamic_cast<TQVXDiskTableData&>(*reader->Table);
        const TQVXPageManager& pages = table.DiskDatabase().DiskPageManager();
        const auto pinned = [&] { return PinnedPageCount(pages); };
        std::vector<int32_t> seen;
        const auto next = [&] {
            if (reader->GetRecord(kCursorGetNext) != kCursorRecordFound) return false;
            seen.push_back(reader->GetInt32(kID));
            return true;
        };
        reader->SetIndexName("PK");
        reader->SetToBegin();
        {
            std::optional<TQVXFetchRun> run;
            std::optional<TQVXIndexFetchRun> moves;
            if (walk == kRun) {
                run.emplace(*table.DiskRecords());
                moves.emplace(*table.IndexManager);
            }
            while (seen.empty() || seen.back() < 100) ASSERT_TRUE(next());
            EXPECT_EQ(pinned(), 3) << "the leaf, the record page and the page of its text";
            for (int32_t id = 101; id < 150; id += 2) InsertRow(*writer, MakeRow(id));
            writerSession.StartTransaction();
            for (int32_t id = 151; id < 400; id += 2) InsertRow(*writer, MakeRow(id));
            writerSession.Commit(false);
            while (seen.back() < 200) ASSERT_TRUE(next());
            writerSession.StartTransaction();
            for (int32_t id = 401; id < 600; ++id) InsertRow(*writer, MakeRow(id));
            writerSession.Rollback();
            DeleteRow(*writer, 300);
            while (next()) {
            }
        }
        reader.reset();
        writer.reset();
        EXPECT_EQ(pinned(), 0);
        std::vector<int32_t> expected;
        for (int32_t id = 2; id <= 100; id += 2) expected.push_back(id);
        for (int32_t id = 101; id <= 400; ++id)
            if (id != 300) expected.push_back(id);
        EXPECT_EQ(seen, expected);
    }
}

TEST_P(DiskTable, ExclusiveCursorsWriteAndReadWithoutRereadingTheMaps) {
    Model model;
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session, "RESULTS", true);
        for (int32_t id = 1; id <= 60; ++id) InsertRow(*cursor, model[id] = MakeRow(id));
        for (int32_t id = 2; id <= 60; id += 2) {
            DeleteRow(*cursor, id);
            model.erase(id);
        }
        EXPECT_EQ(cursor->GetRecordCount(), 30);
        auto other = Connect();
        auto refused = std::make_unique<MemoryTableCursor>(*other, "RESULTS");
        EXPECT_EQ(Raise([&] { refused->Open(nullptr, nullptr, nullptr); }).Code, 10810);
    }
    ExpectReopened(model);
}

// A move through an index starts from the stored record, whatever the
// cursor's buffer holds: along the path it came by, after a change of the
// tree dropped that path (the record's key is then looked for), and off the
// end, where the buffer is left with the stored record.
TEST_P(DiskTable, IndexMovesStartFromTheStoredRecordWhateverTheBufferHolds) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session);
    std::vector<ResultRow> rows;
    for (int32_t id = 1; id <= 40; ++id) {
        rows.push_back(MakeRow(id));
        InsertRow(*cursor, rows.back());
    }
    const std::vector<ResultRow> listed = ScanRows(*cursor, "BY_MARK");
    ASSERT_EQ(RowsByID(listed), RowsByID(rows));
    cursor->SetIndexName("BY_MARK");
    cursor->SetToBegin();
    auto scribble = [&] {
        cursor->SetInt32(kMark, -7);
        cursor->SetInt32(kID, 999);
    };
    for (size_t k = 0; k < listed.size(); ++k) {
        ASSERT_EQ(cursor->GetRecord(kCursorGetNext), kCursorRecordFound) << k;
        EXPECT_EQ(ReadRow(*cursor), listed[k]) << k;
        if (k == 10) {
            // A row added through another cursor changes the tree.
            auto other = OpenCursor(*session);
            InsertRow(*other, MakeRow(1000));
            EXPECT_EQ(other->GetRecordCount(), 41);
            DeleteRow(*other, 1000);
        }
        scribble();
    }
    EXPECT_EQ(cursor->GetRecord(kCursorGetNext), kCursorAtEOF);
    EXPECT_EQ(ReadRow(*cursor), listed.back());
}

TEST_P(DiskTable, TableLevelOperationsAndTheirRefusals) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    CreateResultsTable(*session, "HEATS", false);
    {
        auto cursor = OpenCursor(*session);
        for (int32_t id = 1; id <= 10; ++id) InsertRow(*cursor, MakeRow(id));
        // The open table refuses every table-level change.
        MemoryTableCursor other(*session, "RESULTS");
        EXPECT_EQ(Raise([&] { other.EmptyTable(); }).Code, 10785);
        EXPECT_EQ(Raise([&] { other.RenameTable("X"); }).Code, 10789);
        EXPECT_EQ(Raise([&] {
                      session->Database->GetTableData(other)->DeleteTable(session.get(), true,
                                                                          false);
                  }).Code,
                  10782);
    }
    MemoryTableCursor renamer(*session, "RESULTS");
    EXPECT_EQ(Raise([&] { renamer.RenameTable("HEATS"); }).Code, 11490);
    renamer.RenameTable("FINALS");
    std::vector<std::string> names;
    session->Database->GetTableNames(names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"FINALS", "HEATS"}));
    {
        auto cursor = OpenCursor(*session, "FINALS");
        EXPECT_EQ(cursor->GetRecordCount(), 10);
    }
    MemoryTableCursor emptier(*session, "FINALS");
    emptier.EmptyTable();
    MemoryTableCursor dropper(*session, "HEATS");
    dropper.DeleteTable(true);
    names.clear();
    session->Database->GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"FINALS"});
    MemoryTableCursor missing(*session, "HEATS");
    EXPECT_EQ(Raise([&] { missing.Open(nullptr, nullptr, nullptr); }).Code, 10797);
    session.reset();
    ExpectReopened({}, "FINALS");
}

TEST_P(DiskTable, DroppedAndReplacedTablesGiveTheirPagesBack) {
    auto session = Connect();
    TQVXDiskDatabaseData& database = *session->Database;
    CreateResultsTable(*session, "RESULTS");
    const int32_t freeBefore = database.GetFreePageCount(*session);
    const int32_t pagesBefore = database.GetPageCount(*session);
    {
        auto cursor = OpenCursor(*session);
        for (int32_t id = 1; id <= 200; ++id) InsertRow(*cursor, MakeRow(id));
    }
    ASSERT_GT(database.GetPageCount(*session), pagesBefore + 10);
    // Creating it again replaces it: one empty table, the old pages free.
    CreateResultsTable(*session, "RESULTS");
    const int32_t grown = database.GetPageCount(*session) - pagesBefore;
    EXPECT_GE(database.GetFreePageCount(*session), freeBefore + grown - 8);
    {
        auto cursor = OpenCursor(*session);
        EXPECT_EQ(cursor->GetRecordCount(), 0);
        InsertRow(*cursor, MakeRow(1));
    }
    MemoryTableCursor dropper(*session, "RESULTS");
    dropper.DeleteTable(true);
    std::vector<std::string> names;
    database.GetTableNames(names);
    EXPECT_TRUE(names.empty());
}

TEST_P(DiskTable, ATransactionIsTheSessionsUntilCommitAndGoneAfterRollback) {
    Model model;
    {
        auto writer = Connect();
        CreateResultsTable(*writer, "RESULTS");
        auto cursor = OpenCursor(*writer);
        for (int32_t id = 1; id <= 20; ++id) InsertRow(*cursor, model[id] = MakeRow(id));
        auto readerSession = Connect();
        auto reader = OpenCursor(*readerSession);

        writer->StartTransaction();
        Model inTransaction = model;
        for (int32_t id = 21; id <= 40; ++id) InsertRow(*cursor, inTransaction[id] = MakeRow(id));
        UpdateRow(*cursor, inTransaction[2] = MakeRow(2, 9));
        DeleteRow(*cursor, 3);
        inTransaction.erase(3);
        EXPECT_EQ(RowsByID(ScanRows(*cursor)), inTransaction);
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(inTransaction.size()));
        // The other session keeps the table as it was at the start.
        EXPECT_EQ(RowsByID(ScanRows(*reader, "")).size(), model.size());
        EXPECT_EQ(reader->GetRecordCount(), static_cast<int64_t>(model.size()));
        writer->Rollback();
        EXPECT_EQ(RowsByID(ScanRows(*cursor)), model);
        ExpectIndexesAgree(*cursor, model);

        // The other session's reads between the transaction's writes take the
        // table's maps to the committed view; every write after them works on
        // the transaction's own view again.
        writer->StartTransaction();
        inTransaction = model;
        for (int32_t round = 0; round < 4; ++round) {
            for (int32_t id = 41 + round * 40; id < 81 + round * 40; ++id)
                InsertRow(*cursor, inTransaction[id] = MakeRow(id));
            DeleteRow(*cursor, 7 + round);
            inTransaction.erase(7 + round);
            EXPECT_EQ(RowsByID(ScanRows(*reader)), model);
        }
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(inTransaction.size()));
        writer->Commit(true);
        model = inTransaction;
        EXPECT_EQ(RowsByID(ScanRows(*reader)), model);
        EXPECT_EQ(reader->GetRecordCount(), static_cast<int64_t>(model.size()));
        ExpectIndexesAgree(*reader, model);
    }
    ExpectReopened(model);
}

TEST_P(DiskTable, TheFirstRowOfAnEmptyTableInsideATransactionIsRolledBackWithItsIndexRoots) {
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session);
        session->StartTransaction();
        InsertRow(*cursor, MakeRow(1));
        session->Rollback();
        EXPECT_TRUE(ScanRows(*cursor, "PK").empty());
        InsertRow(*cursor, MakeRow(2));
    }
    ExpectReopened({{2, MakeRow(2)}});
}

// Inside a transaction that writes the table (and on a table held alone) an
// insert takes the place its primary-key check found: rows posted in a
// scattered order, with refused duplicates, other sessions' rows and a
// rollback between them, leave every index in order and agreeing with the rows.
TEST_P(DiskTable, InsertsInATransactionTakeThePlaceTheirKeyCheckFound) {
    Model model;
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto other = Connect();
        auto cursor = OpenCursor(*session);
        auto otherCursor = OpenCursor(*other);
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= 300; ++id) ids.push_back(id * 3);
        std::shuffle(ids.begin(), ids.end(), std::mt19937(20261215u));
        for (int round = 0; round < 3; ++round) {
            session->StartTransaction();
            Model kept = model;
            const size_t first = static_cast<size_t>(round) * 100;
            for (size_t i = first; i < first + 100; ++i) {
                InsertRow(*cursor, kept[ids[i]] = MakeRow(ids[i]));
                if (i % 7 == 0) {
                    // A refused duplicate leaves nothing behind for the next insert.
                    EXPECT_THROW(InsertRow(*cursor, MakeRow(ids[first + (i - first) / 2], 5)),
                                 EQVXException);
                }
            }
            if (round == 1) {
                session->Rollback();
            } else {
                session->Commit(false);
                model = kept;
            }
            // Another session's rows between the transactions.
            InsertRow(*otherCursor, model[1000 + round] = MakeRow(1000 + round));
            ExpectIndexesAgree(*cursor, model);
        }
    }
    ExpectReopened(model);
}

// A transaction's commit writes the table's state when the transaction moved
// it (index roots while the indexes grow, an auto-increment value) and keeps
// it when nothing of it moved: a reopened database finds every row through
// every index and numbers the next row after the last committed one.
TEST_P(DiskTable, ATransactionsCommitWritesTheStateItMovedAndKeepsTheRest) {
    Model model;
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session);
        session->StartTransaction();  // roots move from empty through splits
        for (int32_t id = 1; id <= 400; ++id) InsertRow(*cursor, model[id] = MakeRow(id));
        session->Commit(false);
        session->StartTransaction();  // no root moves
        ASSERT_TRUE(FindRow(*cursor, 7));
        UpdateRow(*cursor, model[7] = MakeRow(7, 3));
        session->Commit(false);
        session->StartTransaction();  // nothing written
        session->Commit(false);

        TQVXFieldDefs fields;
        TQVXFieldDef& seq = *fields.AddFieldDef();
        seq.Name = "SEQ";
        seq.SetDataType(15, 0);  // AutoIncInteger
        AddResultsField(fields, "N", bftInt32, 0);
        TQVXIndexDefs indexes;
        AddResultsIndex(indexes, "PK", "N", true);
        MemoryTableCursor runs(*session, "RUNS");
        runs.CreateTable(&fields, &indexes, nullptr);
        runs.Open(nullptr, nullptr, nullptr);
        for (int32_t n = 1; n <= 3; ++n) {
            if (n > 1) session->StartTransaction();  // the value moves, the root does not
            runs.BeginInsert();
            runs.SetInt32(1, n);
            runs.PostRecord(true);
            ASSERT_EQ(runs.ErrorCode, kCursorNoError) << runs.ErrorMessage;
            if (n > 1) session->Commit(false);
        }
        EXPECT_EQ(runs.GetLastAutoIncValue(0), 3);
    }
    ExpectReopened(model);
    auto session = Connect();
    MemoryTableCursor runs(*session, "RUNS");
    runs.Open(nullptr, nullptr, nullptr);
    runs.BeginInsert();
    runs.SetInt32(1, 4);
    runs.PostRecord(true);
    EXPECT_EQ(runs.GetInt32(0), 4);
}

TEST_P(DiskTable, WritesThatFailHalfWayLeaveNothingForTheNextCommit) {
    Model model;
    int32_t refused = 0;
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session);
        for (int32_t id = 1; id <= 8; ++id) InsertRow(*cursor, model[id] = MakeRow(id));
        // Each write gets a little more engine memory than the last, so that
        // it is refused at every point of its way, pages already changed.
        int32_t id = 100;
        for (int64_t slack = 0; slack < 60000; slack += 200, ++id) {
            const ResultRow row = MakeRow(id);
            const int64_t used = MemoryManager().MemoryUsed();
            bool stored = true;
            MemoryManager().SetMemoryLimit(used + slack);
            try {
                if (id % 3 == 0 && model.count(id - 1)) {
                    const ResultRow changed = MakeRow(id - 1, 3);
                    UpdateRow(*cursor, changed);
                    MemoryManager().SetMemoryLimit(0);
                    model[id - 1] = changed;
                } else if (id % 5 == 0 && model.count(id - 2)) {
                    DeleteRow(*cursor, id - 2);
                    MemoryManager().SetMemoryLimit(0);
                    model.erase(id - 2);
                } else {
                    InsertRow(*cursor, row);
                    MemoryManager().SetMemoryLimit(0);
                    model[id] = row;
                }
            } catch (...) {
                stored = false;
            }
            MemoryManager().SetMemoryLimit(0);
            if (!stored) {
                ++refused;
                // A stream the refused write left open must not serve the next one.
                cursor->CloseAllBLOBs(false);
                cursor->CancelEdit(false);
            }
        }
        InsertRow(*cursor, model[9] = MakeRow(9));
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(model.size()));
    }
    EXPECT_GT(refused, 10);
    ExpectReopened(model);
}

// An insert or update refused at any point of its commit, its BLOB already
// in the table's pages, leaves the record as the caller gave it: posted
// again, the same record is stored whole, its BLOB included. So does one
// refused at the primary key; a refused record cancelled frees what it held,
// and so does a cursor closed on one (the sanitizer build checks for leaks).
TEST_P(DiskTable, ARefusedWriteKeepsItsRecordForTheNextTry) {
    Model model;
    int32_t refused = 0;
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session);
        for (int32_t id = 1; id <= 8; ++id) InsertRow(*cursor, model[id] = MakeRow(id));
        // 0 when stored; else what refused it.
        const auto post = [&](bool insert) -> int32_t {
            try {
                cursor->PostRecord(insert);
            } catch (const EQVXException& e) {
                return e.NativeError != 0 ? e.NativeError : -1;
            }
            return cursor->ErrorCode == kCursorNoError ? 0 : -2;
        };
        // Each write, truncation or flush of a commit fails in turn.
        int32_t id = 100;
        for (long failAt = 1; failAt <= 16; ++failAt) {
            for (const bool insert : {true, false}) {
                const ResultRow row = insert ? MakeRow(id) : MakeRow(1 + id % 8, id);
                ++id;
                if (insert) {
                    cursor->BeginInsert();
                } else {
                    ASSERT_TRUE(FindRow(*cursor, row.ID));
                    cursor->BeginEdit();
                }
                FillRow(*cursor, row);
                int32_t code = 0;
                {
                    TFileFaultPlan plan({TFileOp::Write, TFileOp::Truncate, TFileOp::Flush},
                                        failAt);
                    code = post(insert);
                }
                if (code != 0) {
                    ++refused;
                    ASSERT_EQ(post(insert), 0) << "row " << row.ID << " after " << code;
                }
                model[row.ID] = row;
            }
        }
        // Refused by the primary key after the BLOB went to the table: stored
        // under a free key, or cancelled.
        ResultRow twin = MakeRow(3, 7);
        cursor->BeginInsert();
        FillRow(*cursor, twin);
        EXPECT_NE(post(true), 0);
        twin.ID = 50;
        cursor->SetInt32(kID, twin.ID);
        EXPECT_EQ(post(true), 0);
        model[twin.ID] = twin;
        cursor->BeginInsert();
        FillRow(*cursor, MakeRow(4, 9));
        EXPECT_NE(post(true), 0);
        cursor->CancelEdit(false);
        EXPECT_EQ(RowsByID(ScanRows(*cursor)), model);
        // And one the cursor is closed on, as a dataset closes on a record
        // it is still inserting.
        cursor->BeginInsert();
        FillRow(*cursor, MakeRow(5, 9));
        EXPECT_NE(post(true), 0);
    }
    EXPECT_GT(refused, 10);
    ExpectReopened(model);
}

TEST_P(DiskTable, TwoSessionsCannotEditOneRecord) {
    auto first = Connect();
    CreateResultsTable(*first, "RESULTS");
    auto a = OpenCursor(*first);
    InsertRow(*a, MakeRow(1));
    auto second = Connect();
    auto b = OpenCursor(*second);
    ASSERT_TRUE(FindRow(*a, 1));
    a->BeginEdit();
    ASSERT_TRUE(FindRow(*b, 1));
    EXPECT_EQ(Raise([&] { b->BeginEdit(); }).Code, 10583);
    a->CancelEdit(false);
    b->BeginEdit();
    b->CancelEdit(false);
}

TEST_P(DiskTable, LockTableFreezesTheCountUntilUnlockTable) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    auto cursor = OpenCursor(*session);
    for (int32_t id = 1; id <= 3; ++id) InsertRow(*cursor, MakeRow(id));
    TQVXTableData& table = *cursor->Table;
    table.LockTable(session->SessionID);
    EXPECT_EQ(table.GetTableRecordCount(), 3);
    auto other = Connect();
    auto writer = OpenCursor(*other);
    // S excludes "RW": the other session waits out its budget and is refused.
    EXPECT_EQ(Raise([&] { InsertRow(*writer, MakeRow(9)); }).Code, 10533);
    writer->CancelEdit(false);
    table.UnlockTable(session->SessionID);
    InsertRow(*writer, MakeRow(9));
    EXPECT_EQ(table.GetTableRecordCount(), 4);
    // A LockTable left open is reported when the last cursor closes.
    table.LockTable(session->SessionID);
    writer->Close();
    EXPECT_EQ(Raise([&] { cursor->Close(); }).Code, 11246);
}

TEST_P(DiskTable, DeletesMoveTheCursorAndBatchDeletesFreeOnlyTheirOwnValues) {
    Model model;
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session);
        for (int32_t id = 1; id <= 30; ++id) InsertRow(*cursor, model[id] = MakeRow(id));
        // On the last row, a delete ends on the one before.
        ASSERT_TRUE(FindRow(*cursor, 30));
        cursor->DeleteRecord();
        model.erase(30);
        EXPECT_FALSE(cursor->BOF);
        EXPECT_EQ(cursor->GetRecord(kCursorGetCurrent), kCursorRecordFound);
        EXPECT_EQ(cursor->GetInt32(kID), 29);
        // A restricted set goes record by record, with its stored BLOB values.
        SetIDRange(*cursor, 5, 12);
        EXPECT_EQ(cursor->GetRecordCount(), 8);
        cursor->DeleteRecords();
        cursor->CancelRange();
        for (int32_t id = 5; id <= 12; ++id) model.erase(id);
        EXPECT_EQ(RowsByID(ScanRows(*cursor)), model);
        ExpectIndexesAgree(*cursor, model);
        // Inside a transaction the table cannot be emptied.
        session->StartTransaction();
        MemoryTableCursor emptier(*session, "HEATS");
        CreateResultsTable(*session, "HEATS");
        EXPECT_EQ(Raise([&] { emptier.EmptyTable(); }).Code, 10836);
        session->Rollback();
        EXPECT_EQ(Raise([&] { cursor->SetLastAutoIncValue(5, 1); }).Code, 10584);
    }
    ExpectReopened(model);
    {
        // The whole table in one step; the only row left leaves the cursor before the first.
        auto session = Connect();
        auto cursor = OpenCursor(*session);
        cursor->DeleteRecords();
        EXPECT_EQ(cursor->GetRecordCount(), 0);
        InsertRow(*cursor, MakeRow(1));
        ASSERT_TRUE(FindRow(*cursor, 1));
        cursor->DeleteRecord();
        EXPECT_TRUE(cursor->BOF);
    }
    ExpectReopened({});
}

TEST_P(DiskTable, ARestrictedCursorKeepsItsSetAcrossItsOwnInsertsAndUpdates) {
    Model model;
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session);
        for (int32_t id = 1; id <= 20; ++id) InsertRow(*cursor, model[id] = MakeRow(id));
        SetIDRange(*cursor, 10, 30);
        EXPECT_EQ(cursor->GetRecordCount(), 11);
        InsertRow(*cursor, model[25] = MakeRow(25));
        EXPECT_EQ(cursor->GetRecordCount(), 12);
        EXPECT_EQ(cursor->GetInt32(kID), 25);
        cursor->BeginEdit();
        model[25] = MakeRow(25, 2);
        FillRow(*cursor, model[25]);
        cursor->PostRecord(false);
        EXPECT_EQ(cursor->ErrorCode, kCursorNoError);
        EXPECT_EQ(cursor->GetRecordCount(), 12);
        cursor->CancelRange();
    }
    ExpectReopened(model);
}

TEST_P(DiskTable, AnEditIsRefusedWhileAnotherSessionsTransactionWritesTheTable) {
    auto first = Connect();
    CreateResultsTable(*first, "RESULTS");
    auto a = OpenCursor(*first);
    InsertRow(*a, MakeRow(1));
    InsertRow(*a, MakeRow(2));
    auto second = Connect();
    auto b = OpenCursor(*second);
    second->StartTransaction();
    UpdateRow(*b, MakeRow(2, 1));
    // The probe for "IRW" is refused and no record lock is taken.
    ASSERT_TRUE(FindRow(*a, 1));
    EXPECT_EQ(Raise([&] { a->BeginEdit(); }).Code, 10552);
    second->Commit(false);
    a->BeginEdit();
    a->CancelEdit(false);
    EXPECT_EQ(RowsByID(ScanRows(*a)), (Model{{1, MakeRow(1)}, {2, MakeRow(2, 1)}}));
}

TEST_P(DiskTable, ADamagedPageMapFileFailsTheFirstReadNotTheOpen) {
    auto session = Connect();
    CreateResultsTable(*session, "RESULTS");
    int32_t mapPage = -1;
    {
        auto cursor = OpenCursor(*session);
        InsertRow(*cursor, MakeRow(1));
        mapPage = static_cast<TQVXDiskTableData*>(cursor->Table)->GetEntry().PFSMapFirstPage;
    }
    // A file of two bytes cannot hold its tracked page count.
    TQVXDiskPageManager& pages = session->Database->DiskPageManager();
    constexpr int32_t kWriter = 77;
    TQVXPage* page = pages.GetPage(kWriter, mapPage);
    WriteInternalFileHead(page->GetData(), 2);
    page->SetDirty(true);
    pages.ReleasePage(page);
    pages.CommitPages(kWriter);

    auto cursor = OpenCursor(*session);
    EXPECT_EQ(Raise([&] { cursor->GetRecordCount(); }).Code, 10663);
    cursor->SetToBegin();
    EXPECT_EQ(Raise([&] { cursor->GetRecord(kCursorGetNext); }).Code, 10663);
}

TEST_P(DiskTable, AWrongPasswordIsRefused) {
    if (GetParam().Password.empty()) GTEST_SKIP() << "the database has no password";
    {
        auto session = Connect();
        CreateResultsTable(*session, "RESULTS");
        auto cursor = OpenCursor(*session);
        InsertRow(*cursor, MakeRow(1));
    }
    DiskSessionOptions wrong = Options();
    wrong.Password = GetParam().Password + "x";
    EXPECT_EQ(Raise([&] { DiskTableSession session(path, wrong); }).Code, 10712);
    ExpectReopened({{1, MakeRow(1)}});
}

INSTANTIATE_TEST_SUITE_P(
    Databases, DiskTable,
    ::testing::Values(Encryption{"Plain", "", craNone, acmCTS},
                      Encryption{"Aes256", "Grüße €5 secret", craRijndael_256, acmCBC},
                      Encryption{"TripleDes24Ecb", "another secret", craDES_Triple_24,
                                 kCryptoModeECB}),
    [](const ::testing::TestParamInfo<Encryption>& info) { return info.param.Name; });

// A transaction committed with a flush is ordered on the device: the journal
// reaches it before the first database write and the database before the
// journal is given up, so that a power loss at any point leaves what the
// journal can put right. (The journal is given up by cutting it.)
TEST(DiskTableDurability, AFlushedTransactionFlushesTheJournalBeforeAndTheDatabaseAfterItsWrites) {
    DiskTableEngine engine;
    ScratchFolder folder;
    const std::string path = folder.File("durable.qvx");
    DiskTableEngine::CreateDatabase(path, {});
    DiskTableSession session(path);
    CreateResultsTable(session, "RESULTS");
    auto cursor = std::make_unique<MemoryTableCursor>(session, "RESULTS");
    cursor->Open(nullptr, nullptr, nullptr);
    session.StartTransaction();
    for (int32_t id = 1; id <= 50; ++id) InsertRow(*cursor, MakeRow(id));
    std::string ops;
    SetFileOpHook(
        [](TFileOp op, void* context) {
            *static_cast<std::string*>(context) += "RWTF"[static_cast<int>(op)];
            return TFileFault{};
        },
        &ops);
    session.Commit(true);
    SetFileOpHook(nullptr, nullptr);
    ops.erase(std::remove(ops.begin(), ops.end(), 'R'), ops.end());
    // W...: journal records, then pages; the journal cut after the last page.
    const size_t firstWrite = ops.find('W');
    const size_t lastWrite = ops.rfind('W');
    const size_t cut = ops.find('T', lastWrite);
    ASSERT_NE(firstWrite, std::string::npos) << ops;
    ASSERT_NE(cut, std::string::npos) << ops;
    EXPECT_NE(ops.find('F', firstWrite), std::string::npos) << ops;
    EXPECT_LT(ops.find('F', firstWrite), lastWrite) << ops;
    const size_t flushAfterWrites = ops.find('F', lastWrite);
    EXPECT_LT(flushAfterWrites, cut) << ops;
}

}  // namespace
}  // namespace qvx::testing

namespace qvx::testing {
namespace {

// A long random stream of one session's changes, with transactions that
// commit and roll back, against a model; every index agrees with a full scan
// after every group (DISK_TABLE_STREAM_SEED, DISK_TABLE_STREAM_GROUPS). The
// database is opened shared, or held alone (its reads then come from a
// mapping of the file, which every growth and rollback must keep true).
class DiskTableStream : public ::testing::TestWithParam<bool> {};

TEST_P(DiskTableStream, IndexesAgreeWithTheRowsAfterEveryGroup) {
    DiskTableEngine engine;
    ScratchFolder folder;
    const std::string path = folder.File("stream.qvx");
    DiskTableEngine::CreateDatabase(path);
    DiskSessionOptions options;
    options.Exclusive = GetParam();
    DiskTableSession session(path, options);
    CreateResultsTable(session, "RESULTS");
    MemoryTableCursor cursor(session, "RESULTS");
    cursor.Open(nullptr, nullptr, nullptr);
    const uint64_t seed = EnvNumber("DISK_TABLE_STREAM_SEED", 2);
    const uint64_t groups = EnvNumber("DISK_TABLE_STREAM_GROUPS", 400);
    std::mt19937 random(static_cast<uint32_t>(seed));
    std::map<int32_t, ResultRow> model;
    int32_t nextID = 1;
    for (uint64_t group = 0; group < groups; ++group) {
        SCOPED_TRACE("group " + std::to_string(group));
        const bool inTransaction = random() % 3 == 0;
        auto pending = model;
        const bool trace = EnvNumber("DISK_TABLE_STREAM_TRACE", 0) != 0;
        if (inTransaction) session.StartTransaction();
        const int changes = inTransaction ? 1 + static_cast<int>(random() % 4) : 1;
        for (int c = 0; c < changes; ++c) {
            const int kind = static_cast<int>(random() % 10);
            if (pending.empty() || kind < 5) {
                if (trace)
                    std::fprintf(stderr, "g%d tx%d insert %d\n", int(group), int(inTransaction),
                                 nextID);
                pending[nextID] = MakeRow(nextID);
                InsertRow(cursor, pending[nextID]);
                ++nextID;
                continue;
            }
            auto it = pending.begin();
            std::advance(it, static_cast<long>(random() % pending.size()));
            const int32_t id = it->first;
            if (trace)
                std::fprintf(stderr, "g%d tx%d %s %d\n", int(group), int(inTransaction),
                             kind < 8 ? "update" : "delete", id);
            if (kind < 8) {
                pending[id] = MakeRow(id, 1 + static_cast<int32_t>(random() % 50));
                UpdateRow(cursor, pending[id]);
            } else {
                DeleteRow(cursor, id);
                pending.erase(id);
            }
        }
        if (inTransaction && random() % 8 == 0) {
            if (trace) std::fprintf(stderr, "g%d rollback\n", int(group));
            session.Rollback();
        } else {
            if (inTransaction) session.Commit(false);
            model = pending;
        }
        // Every clean page the cache shares holds what the file holds.
        {
            TQVXDiskPageManager& pm = session.Database->DiskPageManager();
            const TQVXPageList& shared = pm.GetSharedPages();
            for (int32_t i = 0; i < shared.Count(); ++i) {
                TQVXPage* cached = shared[i];
                if (!cached || cached->IsDirty() || cached->GetUseCount() > 0) continue;
                TQVXPage stored(&pm);
                stored.PageNo = cached->PageNo;
                pm.ReadPage(stored);
                ASSERT_EQ(std::memcmp(stored.GetBuffer(), cached->GetBuffer(), pm.PageSize), 0)
                    << "page " << cached->PageNo << " type "
                    << static_cast<int>(cached->GetBuffer()[0]);
            }
        }
        // Nothing of the group is left uncommitted for the session.
        const TQVXPageSessionEntry* pages =
            session.Database->DiskPageManager().GetSession(session.SessionID);
        ASSERT_TRUE(!pages || pages->DirtyPages.Empty()) << "group " << group;
        const auto rows = RowsByID(ScanRows(cursor));
        ASSERT_EQ(rows.size(), model.size()) << "group " << group;
        for (const char* index : {"PK", "BY_ATHLETE", "BY_MARK"}) {
            const auto listed = RowsByID(ScanRows(cursor, index));
            std::string diff;
            for (const auto& [id, row] : model)
                if (!listed.count(id)) diff += " -" + std::to_string(id);
            for (const auto& [id, row] : listed)
                if (!model.count(id)) diff += " +" + std::to_string(id);
            ASSERT_EQ(listed.size(), model.size()) << "group " << group << " " << index << diff;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DiskTableStream, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Exclusive" : "Shared";
                         });

}  // namespace
}  // namespace qvx::testing
