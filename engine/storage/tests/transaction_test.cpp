// The transaction against doubles of the disk database (its lock manager and
// locked-table report), the page store and the tables: each double records
// what the transaction asked of it.
#include "engine/storage/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/table_access_services.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/tests/cursor_test_double.h"
#include "engine/storage/tests/fake_page_store.h"
#include "engine/storage/tests/raised_error.h"
#include "engine/storage/tests/session_test_double.h"
#include "platform/text/collation.h"

namespace qvx {
namespace {

using testing::ErrorCode;
using testing::FakePageStore;
using testing::StubCursor;
using testing::TestSession;

// The two numbers must differ: a cursor or lock belongs to the transaction only when its session
// number is 7, and that 7 also appears in the expected log lines.
constexpr int32_t kSession = 7;
constexpr int32_t kOtherSession = 8;

using Log = std::vector<std::string>;

// The database's page store: its page writes and flushes go into the log of
// lock calls, so that the order of writing and unlocking shows there.
class LoggingPageStore : public FakePageStore {
  public:
    explicit LoggingPageStore(Log& log) : log_(log) {}
    // The write is noted here and then passed on, so a test can check its place among the lock
    // calls in Calls and the number of pages in the fake's WriteLog.
    void WritePage(TQVXPage& page) override {
        log_.push_back("write " + std::to_string(page.PageNo));
        FakePageStore::WritePage(page);
    }
    // Only the call is noted and the base is not called; a commit without flush must leave no such
    // entry.
    void FlushBuffers() override { log_.push_back("flush"); }

  private:
    Log& log_;
};

// A disk database's lock manager: grants or refuses lock types per table and
// counts granted locks in the entry, as the disk engine does.
class LockingDatabase : public TQVXDatabaseData {
  public:
    // Calls is already constructed when the body runs, so the store can keep a reference to it.
    // The transaction reaches this store through PageManager, which it uses for committing and
    // rolling back pages.
    LockingDatabase() { PageManager = std::make_unique<LoggingPageStore>(Calls); }
    TQVXTableData* CreateTableData(TQVXCursor&) override { return nullptr; }

    // For a session other than kSession the list stays as passed in, so locks are taken over only
    // when the transaction asks with its own number.
    void GetSessionLockedTables(int32_t sessionID, std::vector<TQVXLockedTable>& tables) override {
        if (sessionID == kSession) tables = Held;
    }
    // A request is logged before it is decided, so refused requests show up in Calls too. The name
    // is logged as received, which makes the transaction's upper-casing visible.
    bool LockTableByName(std::string_view name, int32_t sessionID, TQVXLockedTable& counters,
                         uint8_t lockType) override {
        Calls.push_back("lock " + std::string(name) + " " + std::to_string(lockType));
        EXPECT_EQ(sessionID, kSession);
        // A refusal leaves the counters alone. A table whose IS was granted and whose IRW was
        // refused therefore keeps ISLocks 1 and IRWLocks 0.
        if (Refused.count({std::string(name), lockType})) return false;
        switch (lockType) {
            case kTableLockIS:
                ++counters.ISLocks;
                break;
            case kTableLockIRW:
                ++counters.IRWLocks;
                break;
            case kTableLockRW:
                ++counters.RWLocks;
                break;
            case kTableLockX:
                ++counters.XLocks;
                break;
            default:
                ++counters.SLocks;
        }
        return true;
    }
    // The counters are logged as the transaction hands them over and are not reset, so an entry
    // such as "unlock FIRST IS1 IRW1 RW0 X0" shows what the transaction believed it held. Shared S
    // locks are left out of the text.
    bool UnlockTableByName(std::string_view name, int32_t, TQVXLockedTable& counters) override {
        Calls.push_back("unlock " + std::string(name) + " IS" + std::to_string(counters.ISLocks) +
                        " IRW" + std::to_string(counters.IRWLocks) + " RW" +
                        std::to_string(counters.RWLocks) + " X" + std::to_string(counters.XLocks));
        return !RefuseUnlock.count(std::string(name));
    }

    // The cast holds because the constructor puts a LoggingPageStore, which derives from
    // FakePageStore, into PageManager.
    FakePageStore& Store() { return static_cast<FakePageStore&>(*PageManager); }

    // What GetSessionLockedTables reports as held before the transaction starts; a test must fill
    // it before constructing the transaction.
    std::vector<TQVXLockedTable> Held;
    // Pairs of table name and lock type to refuse. Names must be in upper case, because the
    // transaction upper-cases them before asking and the lookup is exact.
    std::set<std::pair<std::string, uint8_t>> Refused;
    // Upper-case names whose unlock reports failure. The call is still logged, so a test can tell
    // a refused unlock from one that was not tried.
    std::set<std::string> RefuseUnlock;
    Log Calls;
};

// Records a cleared key-path cache; nothing else of it is used.
class CacheIndex : public TQVXIndex {
  public:
    CacheIndex(TQVXIndexHost* host, Log& log) : TQVXIndex(host), log_(log) {}
    // The entry carries no table name. In the expected logs each "clear cache 7" belongs to the
    // table whose rollback stands right before it.
    void ClearKeyPathCache(int32_t sessionID) override {
        log_.push_back("clear cache " + std::to_string(sessionID));
    }
    void EmptyIndex(int32_t) override {}
    void GetRecord(int32_t, TQVXNavigationInfo&) override {}
    TQVXKeyPath* CreateKeyPath() override { return nullptr; }
    void FreeKeyPath(TQVXKeyPath*&) override {}
    bool FindKey(int32_t, const TQVXRecordID&, const uint8_t*, TQVXKeyPath&) override {
        return false;
    }
    int32_t CompareKeyPaths(const TQVXKeyPath*, const TQVXKeyPath*) override { return 0; }
    int64_t GetRecNo(int32_t, const TQVXRecordID&, const uint8_t*, TQVXRecordBitmap*) override {
        return 0;
    }
    void SetRecNo(int32_t, TQVXRecordBitmap*, int64_t, TQVXRecordID&) override {}
    void RemoveDuplicateKeys(int32_t, TQVXRecordBitmap*) override {}
    void RefuseDuplicateKey(int32_t, const uint8_t*, const uint8_t*) override {}
    TQVXIndexScanState* CreateScanState() override { return nullptr; }
    void FreeScanState(TQVXIndexScanState*) override {}
    bool ScanNext(int32_t, bool, bool, const TQVXScanSearchCondition*,
                  const TQVXScanSearchCondition*, const uint8_t*, TQVXRecordID&,
                  TQVXIndexScanState*) override {
        return false;
    }
    int32_t CompareRecordKeys(const uint8_t*, const uint8_t*, int32_t) override { return 0; }
    int32_t GetConditionDirection(const TQVXScanSearchCondition*) override { return 0; }
    int64_t EstimateRecordCount(int32_t, const TQVXScanSearchCondition*, int64_t,
                                const TQVXScanSearchCondition*) override {
        return 0;
    }
    bool CheckUniqueInsert(int32_t, const uint8_t*) override { return true; }
    bool CheckUniqueUpdate(int32_t, const uint8_t*, const uint8_t*) override { return true; }
    void InsertKey(TQVXCursor&) override {}
    void DeleteKey(TQVXCursor&) override {}
    void UpdateKey(TQVXCursor&) override {}
    void AppendKeyEntry(const uint8_t*, const TQVXRecordID&, std::vector<uint8_t>&) const override {
    }
    void InsertKeyEntries(int32_t, std::vector<uint8_t>&) override {}

  private:
    Log& log_;
};

// A disk table's transaction slots, recorded with the table's name.
class RecordingTable : public TQVXTableData {
  public:
    // The table gets one open index, so that clearing the session's cache through the index
    // manager reaches CacheIndex and leaves a trace in the same log as the table's own calls.
    RecordingTable(TQVXDatabaseData* database, std::string_view name, Log& log)
        : TQVXTableData(database), log_(log) {
        SetTableName(name);
        IndexManager = std::make_unique<TQVXBaseIndexManager>(this);
        IndexManager->OpenIndexes.push_back(std::make_unique<CacheIndex>(IndexManager.get(), log_));
    }
    // The index manager sits in the base class but was built on this table. Resetting it here
    // destroys it while store_ and the other members still exist.
    ~RecordingTable() override { IndexManager.reset(); }

    // Each table has a store of its own, so its pages do not mix with those counted in the
    // database's store.
    TQVXPageManager& GetPageManager() override { return store_; }
    int64_t GetTableRecordCount() override { return 0; }
    void StartTransaction(int32_t id) override { Record("start", id); }
    // The call is recorded before the failure is raised, so a failed commit still shows in the
    // log. The same holds for RollbackTransaction.
    void CommitTransaction(int32_t id) override {
        Record("commit", id);
        if (FailCommit) throw EQVXException(12001, "cannot write table state");
    }
    void RollbackTransaction(int32_t id) override {
        Record("rollback", id);
        if (FailRollback) throw EQVXException(12002, "cannot reload table state");
    }
    void SetActiveTransaction(int32_t id) override { Record("active", id); }

    // Both switches are set by a test after the transaction has started, to make one chosen table
    // fail at the end while the others go on.
    bool FailCommit = false;
    bool FailRollback = false;

  private:
    // The table's name is logged in its own spelling, such as "Results", whereas the lock calls
    // show "RESULTS".
    void Record(const char* what, int32_t id) {
        log_.push_back(std::string(what) + " " + TableName() + " " + std::to_string(id));
    }
    Log& log_;
    FakePageStore store_;
};

// Keeps a cursor's record ID at SaveState and puts it back at RestoreState.
class StateCursors : public IQVXLocalCursorServices {
  public:
    TQVXCursor* CreateLocalCursor() override { return nullptr; }
    void OpenOnTableData(TQVXCursor&, TQVXTableData&) override {}
    void SaveState(TQVXCursor& cursor) override {
        // Saves are counted over all cursors from 1, so a FailingSave of 0 matches none. The
        // failing call keeps nothing: with FailingSave 2, only the first cursor's record ID is in
        // the map.
        if (++saves == FailingSave) throw EQVXException(12003, "cannot keep cursor state");
        saved[&cursor] = cursor.CurrentRecordID;
    }
    // A cursor without a kept state is left where it is. A restored one is taken out of the map,
    // so an empty map after a rollback means that no kept state was left over.
    void RestoreState(TQVXCursor& cursor) override {
        const auto it = saved.find(&cursor);
        if (it == saved.end()) return;
        cursor.CurrentRecordID = it->second;
        saved.erase(it);
    }
    void LoadFromStream(TQVXCursor&, TStream&) override {}
    void SaveToStream(TQVXCursor&, TStream&, TCompressionAlgorithm, uint8_t, int32_t,
                      bool) override {}

    std::map<TQVXCursor*, TQVXRecordID> saved;
    int saves = 0;
    int FailingSave = 0;  // the number of the SaveState call that fails; 0 for none
};

// Only the page number is set, which is enough to tell positions apart; the tests compare nothing
// else of the ID.
TQVXRecordID RecordID(int32_t page) {
    TQVXRecordID id;
    id.PageNo = page;
    return id;
}

// Tables and page store write to two separate logs: table and cache calls go to log, lock and page
// calls to database.Calls. The tables keep a reference to log, which is declared first and so
// destroyed after the other members.
class TransactionTest : public ::testing::Test {
  protected:
    // The transaction finds the cursor services through this registration and not through an
    // argument, so it must be in place before a test constructs one.
    void SetUp() override {
        TQVXTableAccessServices services;
        services.LocalCursors = &cursors;
        RegisterTableAccessServices(services);
    }
    void TearDown() override {
        // The cursors must leave the tables' lists before open_ destroys them, or the lists would
        // hold dangling pointers. For a cursor that CloseCursor already removed, nothing is found
        // and the erase does nothing.
        for (auto& [table, cursor] : open_) {
            auto& list = table->Cursors;
            list.erase(std::remove(list.begin(), list.end(), cursor.get()), list.end());
        }
        // The registered pointer leads to a member of this fixture and must not stay behind for
        // the next test.
        RegisterTableAccessServices({});
    }

    // The pointer is also returned so that a test can switch on failures later. The order of the
    // calls matters: the expected logs list the tables in the order they were added.
    RecordingTable* AddTable(std::string_view name) {
        auto* table = new RecordingTable(&database, name, log);
        database.AddTableData(table);
        return table;
    }
    // A cursor of the session on the table, entered in its cursor list.
    StubCursor& OpenCursor(RecordingTable& table, TestSession& owner, int32_t page) {
        // The cursor is owned by open_ while the table's list gets a plain pointer. Being held by
        // unique_ptr, it keeps its address when open_ grows, so the returned reference stays valid
        // until the fixture ends.
        auto cursor = std::make_unique<StubCursor>();
        cursor->Session = &owner;
        cursor->CurrentRecordID = RecordID(page);
        table.Cursors.push_back(cursor.get());
        open_.emplace_back(&table, std::move(cursor));
        return *open_.back().second;
    }
    // The cursor only leaves the table's list, which is how the transaction sees it as closed. The
    // object lives on in open_.
    void CloseCursor(RecordingTable& table, StubCursor& cursor) {
        auto& list = table.Cursors;
        list.erase(std::remove(list.begin(), list.end(), &cursor), list.end());
    }
    // The name is kept in the spelling given, so a test can show that "first" becomes "FIRST" in
    // the lock calls; the test sets the lock counts itself.
    static TQVXLockedTable Held(std::string name) {
        TQVXLockedTable entry;
        entry.TableName = std::move(name);
        return entry;
    }

    Log log;
    StateCursors cursors;
    LockingDatabase database;
    TestSession session{kSession};
    TestSession other{kOtherSession};

  private:
    std::vector<std::pair<RecordingTable*, std::unique_ptr<StubCursor>>> open_;
};

// The message without the " - Native error: nnnnn" that every engine error ends with.
std::string Plain(const EQVXException& e) {
    const std::string& text = e.Message();
    // The last occurrence is the one cut at. When the ending is absent, rfind gives npos and the
    // whole text comes back.
    return text.substr(0, text.rfind(" - Native error: "));
}

// Any S, IRW, RW or record lock still held stops the start with 10824. Each case sets a single
// field, so each condition is shown to be enough by itself.
TEST_F(TransactionTest, StartRefusesOtherLocksAndReleasesWhatItTook) {
    struct Case {
        const char* what;
        void (*set)(TQVXLockedTable&);
    };
    const Case cases[] = {
        {"S", [](TQVXLockedTable& e) { e.SLocks = 1; }},
        {"IRW", [](TQVXLockedTable& e) { e.IRWLocks = 1; }},
        {"RW", [](TQVXLockedTable& e) { e.RWLocks = 2; }},
        {"record", [](TQVXLockedTable& e) { e.RecordLocked = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TQVXLockedTable blocking = Held("Blocked");
        c.set(blocking);
        TQVXLockedTable first = Held("first");
        first.ISLocks = 1;
        // The blocked table comes second, so the first one is already locked when the refusal
        // happens and there is something to give back.
        database.Held = {first, blocking};
        database.Calls.clear();
        log.clear();
        try {
            TQVXTransaction transaction(session, database);
            FAIL() << "started";
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, 10824);
            EXPECT_EQ(Plain(e),
                      "Cannot start transaction due to remaining table locks in table "
                      "'Blocked'");
        }
        // The locks taken over for the first table are given back at once.
        EXPECT_EQ(database.Calls,
                  (Log{"lock FIRST 0", "lock FIRST 2", "unlock FIRST IS1 IRW1 RW0 X0"}));
        // The refusal comes before the tables are started, so there is no start to undo.
        EXPECT_TRUE(log.empty());
    }
}

// Held IS locks become IS plus IRW, a held X lock stays X alone, and the tables where the session
// has a cursor enter transaction mode. Meetings has only the other session's cursor and is left
// out.
TEST_F(TransactionTest, StartTakesOverISAndXTablesAndStartsSessionTables) {
    TQVXLockedTable shared = Held("Results");
    // The count is not carried over: the transaction's own entry is new and asks for IS once,
    // however many were held before.
    shared.ISLocks = 3;
    TQVXLockedTable exclusive = Held("athletes");
    exclusive.XLocks = 1;
    database.Held = {shared, exclusive};
    RecordingTable* results = AddTable("Results");
    RecordingTable* athletes = AddTable("Athletes");
    RecordingTable* foreign = AddTable("Meetings");
    OpenCursor(*results, session, 1);
    OpenCursor(*athletes, session, 2);
    OpenCursor(*foreign, other, 3);

    TQVXTransaction transaction(session, database);
    // Type 5 is X. An exclusive table asks for no IRW here; that comes with its first write.
    EXPECT_EQ(database.Calls, (Log{"lock RESULTS 0", "lock RESULTS 2", "lock ATHLETES 5"}));
    ASSERT_EQ(transaction.LockedTables.size(), 2u);
    EXPECT_EQ(transaction.LockedTables[0].TableName, "RESULTS");
    EXPECT_EQ(transaction.LockedTables[0].IRWLocks, 1);
    EXPECT_EQ(transaction.LockedTables[1].XLocks, 1);
    EXPECT_EQ(log, (Log{"start Results 7", "start Athletes 7"}));
    EXPECT_EQ(cursors.saved.size(), 2u);  // the other session's cursor is not kept
    // Free only checks that the transaction has ended. It raises 10819 here and passes after the
    // rollback below.
    EXPECT_EQ(ErrorCode([&] { transaction.Free(); }), 10819);
    transaction.Rollback();
    EXPECT_NO_THROW(transaction.Free());
}

// Each lock mode has its own error code, and a refused request must leave the transaction usable,
// so one transaction goes through all the refusals in turn.
TEST_F(TransactionTest, LockErrors) {
    TQVXTransaction transaction(session, database);
    struct Case {
        const char* name;
        bool exclusive;
        uint8_t refused;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"a", true, kTableLockX, 10827,
         "Error - cannot lock table in 'X' mode, table name = 'A', SessionID = 7"},
        {"b", false, kTableLockIS, 10828,
         "Error - cannot lock table in 'IS' mode, table name = 'B', SessionID = 7"},
        {"c", false, kTableLockIRW, 10829,
         "Error - cannot lock table in 'IRW' mode, table name = 'C', SessionID = 7"},
    };
    for (const Case& c : cases) {
        // The refusal is replaced in each round. For "c" the IS request passes and only the IRW
        // that follows is refused, which gives 10829 and not 10828.
        database.Refused = {{AnsiUpperCase(c.name), c.refused}};
        try {
            transaction.LockTable(c.name, c.exclusive);
            ADD_FAILURE() << c.name;
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, c.code);
            EXPECT_EQ(Plain(e), c.message);
        }
    }
    // The entries stay listed with the locks already taken.
    ASSERT_EQ(transaction.LockedTables.size(), 3u);
    // Entry 2 is "C". Its granted IS has to stay counted, or the unlock at the end would not know
    // of it.
    EXPECT_EQ(transaction.LockedTables[2].ISLocks, 1);

    database.Refused.clear();
    try {
        // A name that LockTable has not listed is turned down before the lock manager is asked.
        transaction.LockTableForWrite("unknown");
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10830);
        EXPECT_EQ(Plain(e), "Error - table 'UNKNOWN' is not opened");
    }
    // "A" is listed from its refused X request above but holds no IRW, so a write must ask for it
    // and meets this refusal.
    database.Refused = {{"A", kTableLockIRW}};
    database.Calls.clear();
    try {
        transaction.LockTableForWrite("a");
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10831);
        EXPECT_EQ(Plain(e),
                  "Error - cannot lock table in 'IRW' mode, table name = 'A', SessionID = 7");
    }
    EXPECT_TRUE(log.empty());  // no table was made active
    // The refused name is asked for again.
    database.Refused.clear();
    database.Calls.clear();
    transaction.LockTableForWrite("a");
    transaction.LockTableForWrite("a");
    // The first call raises IRWLocks from 0 to 1 and the second finds it there, so only one
    // request goes out. The earlier refusal was not remembered as a success.
    EXPECT_EQ(database.Calls, (Log{"lock A 2"}));
    transaction.Rollback();
}

// A table locked as shared already has its IRW and needs nothing at a write. An exclusive one asks
// once, whatever spelling of the name is used.
TEST_F(TransactionTest, WriteLocksAreTakenOnceAndActivateTheTables) {
    RecordingTable* results = AddTable("Results");
    OpenCursor(*results, session, 1);
    TQVXTransaction transaction(session, database);
    transaction.LockTable("Results", false);  // opened shared: IS and IRW at once
    transaction.LockTable("Athletes", true);  // exclusive: IRW at the first write
    log.clear();
    database.Calls.clear();

    transaction.LockTableForWrite("results");
    // LockTable took the IRW for Results, so the write neither calls the lock manager nor makes a
    // table active.
    EXPECT_TRUE(database.Calls.empty());
    EXPECT_TRUE(log.empty());
    transaction.LockTableForWrite("athletes");
    transaction.LockTableForWrite("athletes");
    // Switching between names and spellings replaces the remembered name, so these calls take the
    // path through the upper-cased lookup and must still find the locks held.
    transaction.LockTableForWrite("Results");
    transaction.LockTableForWrite("Athletes");
    EXPECT_EQ(database.Calls, (Log{"lock ATHLETES 2"}));
    // The lock on ATHLETES makes Results active: activation goes to the tables of the session
    // known to the database, and no table object named Athletes was added.
    EXPECT_EQ(log, (Log{"active Results 7"}));
    transaction.Rollback();
}

// Results holds an IRW and counts as modified, so it needs RW before the commit. Athletes holds X
// only, was not written, and is committed without any further lock.
TEST_F(TransactionTest, CommitTakesRWOnWrittenTablesCommitsAndUnlocks) {
    RecordingTable* results = AddTable("Results");
    RecordingTable* athletes = AddTable("Athletes");
    OpenCursor(*results, session, 1);
    OpenCursor(*athletes, session, 2);
    TQVXTransaction transaction(session, database);
    transaction.LockTable("Results", false);
    transaction.LockTable("Athletes", true);
    FakePageStore& store = database.Store();
    // A page added for the session stands for its unsaved change; this one has number 0 and shows
    // as "write 0".
    TQVXPage* page = store.AddPage(kSession);
    store.ReleasePage(page);
    log.clear();
    database.Calls.clear();

    // Type 3 is RW and comes first, as a refusal has to be known before any page reaches the file.
    // The unlock texts then show RW1 for Results and IRW0 for the unwritten Athletes.
    transaction.Commit(true);
    // The pages are written and flushed before any lock is given up: no other
    // session may see the tables before their changes are in the file.
    EXPECT_EQ(database.Calls,
              (Log{"lock RESULTS 3", "write 0", "flush", "unlock RESULTS IS1 IRW1 RW1 X0",
                   "unlock ATHLETES IS0 IRW0 RW0 X1"}));
    EXPECT_EQ(log, (Log{"commit Results 7", "commit Athletes 7"}));
    EXPECT_EQ(store.WriteLog.size(), 1u);  // the session's dirty page reached the store
    // The store may have no record of the session any more; that counts as no dirty pages.
    EXPECT_EQ(store.GetSession(kSession) ? store.GetSession(kSession)->DirtyPages.Count() : 0, 0);
    EXPECT_TRUE(transaction.Finished);
    EXPECT_TRUE(transaction.LockedTables.empty());
    store.Close();
}

// Without the flush argument no "flush" entry may appear, yet both pages still have to be written
// before the unlock.
TEST_F(TransactionTest, CommitWithoutFlushWritesThePagesBeforeUnlocking) {
    RecordingTable* results = AddTable("Results");
    OpenCursor(*results, session, 1);
    TQVXTransaction transaction(session, database);
    transaction.LockTable("Results", false);
    FakePageStore& store = database.Store();
    store.ReleasePage(store.AddPage(kSession));
    store.ReleasePage(store.AddPage(kSession));
    database.Calls.clear();

    transaction.Commit(false);
    EXPECT_EQ(database.Calls,
              (Log{"lock RESULTS 3", "write 0", "write 1", "unlock RESULTS IS1 IRW1 RW1 X0"}));
    store.Close();
}

// A cursor whose state cannot be kept stops the start: the tables already
// started leave transaction mode, the cursor states kept so far are dropped
// and the locks taken over are given back.
TEST_F(TransactionTest, FailedCursorSaveAtStartRollsBackTheStartedTables) {
    TQVXLockedTable shared = Held("Results");
    shared.ISLocks = 1;
    database.Held = {shared};
    RecordingTable* results = AddTable("Results");
    RecordingTable* athletes = AddTable("Athletes");
    OpenCursor(*results, session, 1);
    OpenCursor(*athletes, session, 2);
    // The first save is that of the Results cursor and the second that of Athletes, so one state
    // is already kept when the failure comes.
    cursors.FailingSave = 2;
    database.Calls.clear();

    EXPECT_EQ(ErrorCode([&] { TQVXTransaction transaction(session, database); }), 12003);
    // Both tables are started before any cursor is saved, so both have to be rolled back,
    // including Athletes, whose cursor caused the failure.
    EXPECT_EQ(log, (Log{"start Results 7", "start Athletes 7", "rollback Results 7",
                        "clear cache 7", "rollback Athletes 7", "clear cache 7"}));
    EXPECT_EQ(database.Calls,
              (Log{"lock RESULTS 0", "lock RESULTS 2", "unlock RESULTS IS1 IRW1 RW0 X0"}));
    // The one kept state, of the Results cursor, was handed back and thereby left the map; the
    // second was not stored at all.
    EXPECT_TRUE(cursors.saved.empty());
}

// When another session keeps the RW lock from being granted, the commit turns into a complete
// rollback and reports that with an error of its own.
TEST_F(TransactionTest, RefusedRWRollsBackAndReports10826) {
    RecordingTable* results = AddTable("Results");
    OpenCursor(*results, session, 1);
    TQVXTransaction transaction(session, database);
    transaction.LockTable("Results", false);
    FakePageStore& store = database.Store();
    store.ReleasePage(store.AddPage(kSession));  // the inserted records' page
    database.Refused = {{"RESULTS", kTableLockRW}};
    log.clear();

    try {
        transaction.Commit(false);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10826);
        EXPECT_EQ(Plain(e),
                  "Commit operation failed - rollback called. Some of modified tables are "
                  "locked by other sessions");
    }
    EXPECT_TRUE(store.WriteLog.empty());
    EXPECT_EQ(store.DeallocationLog.size(), 1u);  // the new page was given back
    // No "commit" entry comes first: the RW locks are asked for before any table is told to
    // commit.
    EXPECT_EQ(log, (Log{"rollback Results 7", "clear cache 7"}));
    EXPECT_TRUE(transaction.Finished);
    EXPECT_TRUE(transaction.LockedTables.empty());
    store.Close();
}

// Both cursors are on the same table and both move by one page. Mine returns from 11 to the 10
// saved at the start, while the other session's stays at 21.
TEST_F(TransactionTest, RollbackRestoresOnlyTheSessionsCursors) {
    RecordingTable* results = AddTable("Results");
    StubCursor& mine = OpenCursor(*results, session, 10);
    StubCursor& theirs = OpenCursor(*results, other, 20);
    TQVXTransaction transaction(session, database);
    mine.CurrentRecordID = RecordID(11);
    theirs.CurrentRecordID = RecordID(21);
    transaction.Rollback();
    EXPECT_EQ(mine.CurrentRecordID.PageNo, 10);
    EXPECT_EQ(theirs.CurrentRecordID.PageNo, 21);
}

// A table whose cursors the session closed inside the transaction is still
// committed or rolled back: else it would keep the state it froze at the start.
TEST_F(TransactionTest, TablesWhoseCursorsClosedAreStillEnded) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        // The database lives through both rounds, so the names must differ. The first round's
        // tables stay in its list and have to be passed over in the second.
        RecordingTable* kept = AddTable(commit ? "Kept1" : "Kept2");
        RecordingTable* closed = AddTable(commit ? "Closed1" : "Closed2");
        OpenCursor(*kept, session, 1);
        StubCursor& cursor = OpenCursor(*closed, session, 2);
        log.clear();
        TQVXTransaction transaction(session, database);
        // A table opened and closed again inside the transaction.
        RecordingTable* later = AddTable(commit ? "Later1" : "Later2");
        // Later was not there at the start and has no cursor. It is found at the end only through
        // its entry in LockedTables.
        transaction.LockTable(later->TableName(), false);
        // Closed has neither a cursor nor a lock entry after this. The name recorded when the
        // transaction started it is what leads back to it.
        CloseCursor(*closed, cursor);
        log.clear();
        if (commit) {
            transaction.Commit(false);
            EXPECT_EQ(log, (Log{"commit Kept1 7", "commit Closed1 7", "commit Later1 7"}));
        } else {
            transaction.Rollback();
            EXPECT_EQ(log, (Log{"rollback Kept2 7", "clear cache 7", "rollback Closed2 7",
                                "clear cache 7", "rollback Later2 7", "clear cache 7"}));
        }
        // Without this the session would still have a cursor on Kept1, and the second round would
        // start and roll back that table as well.
        CloseCursor(*kept, static_cast<StubCursor&>(*kept->Cursors.front()));
    }
}

// A table that cannot commit its kept state undoes the transaction and its
// error reaches the caller; the other tables are rolled back as well.
TEST_F(TransactionTest, TableCommitErrorIsReportedAfterRollback) {
    RecordingTable* results = AddTable("Results");
    RecordingTable* athletes = AddTable("Athletes");
    OpenCursor(*results, session, 1);
    OpenCursor(*athletes, session, 2);
    TQVXTransaction transaction(session, database);
    FakePageStore& store = database.Store();
    store.ReleasePage(store.AddPage(kSession));
    results->FailCommit = true;
    log.clear();

    EXPECT_EQ(ErrorCode([&] { transaction.Commit(false); }), 12001);
    // Athletes is still asked to commit after Results has failed. Then both are rolled back, even
    // though the commit of Athletes went through.
    EXPECT_EQ(log, (Log{"commit Results 7", "commit Athletes 7", "rollback Results 7",
                        "clear cache 7", "rollback Athletes 7", "clear cache 7"}));
    // Pages are committed only after all the tables have succeeded, so the failure left the file
    // untouched.
    EXPECT_TRUE(store.WriteLog.empty());
    EXPECT_TRUE(transaction.Finished);
    store.Close();
}

TEST_F(TransactionTest, RollbackReachesEveryTableAndReportsTheFirstError) {
    RecordingTable* results = AddTable("Results");
    RecordingTable* athletes = AddTable("Athletes");
    StubCursor& cursor = OpenCursor(*results, session, 5);
    OpenCursor(*athletes, session, 6);
    TQVXTransaction transaction(session, database);
    transaction.LockTable("Results", false);
    // Two steps are set to fail: the table's rollback with 12002 and later the unlock of RESULTS.
    // The earlier error has to be the one the caller gets.
    results->FailRollback = true;
    database.RefuseUnlock = {"RESULTS"};
    cursor.CurrentRecordID = RecordID(9);
    log.clear();
    database.Calls.clear();

    EXPECT_EQ(ErrorCode([&] { transaction.Rollback(); }), 12002);
    EXPECT_EQ(log,
              (Log{"rollback Results 7", "clear cache 7", "rollback Athletes 7", "clear cache 7"}));
    // The cursor goes back from 9 to 5 although its table failed to roll back; restoring the
    // cursors does not depend on the tables' success.
    EXPECT_EQ(cursor.CurrentRecordID.PageNo, 5);
    EXPECT_TRUE(transaction.Finished);
    // The unlock was tried once even after the earlier failure, and its refusal did not replace
    // the first error.
    EXPECT_EQ(database.Calls.size(), 1u);
}

// After a rollback the caller learns of a table that stayed locked. After a commit the changes are
// already written, and an unlock error would make a completed commit look failed.
TEST_F(TransactionTest, UnlockFailureIsRaisedByRollbackAndSwallowedByCommit) {
    {
        TQVXTransaction transaction(session, database);
        transaction.LockTable("Results", false);
        transaction.LockTable("Athletes", false);
        database.RefuseUnlock = {"RESULTS"};
        database.Calls.clear();
        try {
            transaction.Rollback();
            FAIL();
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, 10825);
            EXPECT_EQ(Plain(e), "Cannot unlock table 'RESULTS' in transaction, SessionID = 7");
        }
        // The other table is released all the same.
        EXPECT_EQ(database.Calls.size(), 2u);
        EXPECT_TRUE(transaction.LockedTables.empty());
    }
    // RESULTS is still in RefuseUnlock, so this commit meets the same refusal as the rollback
    // above and must finish without raising it.
    TQVXTransaction transaction(session, database);
    transaction.LockTable("Results", false);
    EXPECT_NO_THROW(transaction.Commit(false));
    EXPECT_TRUE(transaction.Finished);
}

TEST_F(TransactionTest, PageStoreErrorsPassThrough) {
    FakePageStore& store = database.Store();
    // In this mode the fake store refuses to roll back the session's pages, which is the first
    // step of Rollback.
    store.InPlace = true;
    RecordingTable* results = AddTable("Results");
    OpenCursor(*results, session, 1);
    TQVXTransaction transaction(session, database);
    store.ReleasePage(store.AddPage(kSession));
    log.clear();
    // The store's own error code reaches the caller unchanged, though it is raised only after
    // tables, cursors and locks have been dealt with.
    EXPECT_EQ(ErrorCode([&] { transaction.Rollback(); }), kRollbackInPlaceError);
    // The tables were rolled back all the same.
    EXPECT_EQ(log, (Log{"rollback Results 7", "clear cache 7"}));
    EXPECT_TRUE(transaction.Finished);
}

}  // namespace
}  // namespace qvx
