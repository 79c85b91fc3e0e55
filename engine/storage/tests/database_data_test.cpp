/*
 * Exercises the state a database object shares between its sessions, which is the session list,
 * the table list and the object-ID sequence, and then the registry that EngineDatabases() hands
 * out. TestDatabase supplies the table creation the base class calls for, and its Open and Find
 * drive the lookups with a short-lived cursor that carries just a table name. Tables and databases
 * count their creation and destruction in a Counters object, so ownership can still be checked
 * once they are gone. The registry outlives a single test, so those tests must leave it without
 * their databases and factory.
 */
#include "engine/storage/database_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

#include "engine/foundation/encryption.h"
#include "engine/foundation/types.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/tests/cursor_test_double.h"
#include "engine/storage/tests/session_test_double.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

using testing::StubCursor;
using testing::TestSession;

// Atomic because one test opens tables from several threads. Destructors of tables and databases
// still write here, so a test declares its Counters before the database and thereby destroys it
// after.
struct Counters {
    std::atomic<int> tablesCreated{0};
    std::atomic<int> tablesDestroyed{0};
    std::atomic<int> databasesDestroyed{0};
};

class TestTable : public TQVXTableData {
  public:
    TestTable(TQVXDatabaseData* database, Counters& counters)
        : TQVXTableData(database), counters_(counters) {}
    ~TestTable() override { ++counters_.tablesDestroyed; }
    // Throws on demand, so a test can make the freeing of one chosen table fail while its
    // neighbours behave.
    void PrepareFree() override {
        if (failPrepareFree) throw EQVXException(12345, "cannot flush");
    }
    bool IsInMemoryTable() const override { return false; }
    bool IsTemporaryTable() const override { return false; }
    int64_t GetTableRecordCount() override { return 0; }

    bool failPrepareFree = false;

  private:
    Counters& counters_;
};

class TestDatabase : public TQVXDatabaseData {
  public:
    explicit TestDatabase(Counters& counters) : counters_(counters) {}
    ~TestDatabase() override { ++counters_.databasesDestroyed; }

    // Reached through GetTableData when no listed table has the cursor's name. The table gets its
    // name before it is added, so it is never listed nameless. Nothing here deletes it: from
    // AddTableData on, the database's list is responsible for it.
    TQVXTableData* CreateTableData(TQVXCursor& cursor) override {
        // Slow enough that a second opener would come in between.
        if (slowCreate) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto* table = new TestTable(this, counters_);
        table->SetTableName(cursor.TableName);
        AddTableData(table);
        ++counters_.tablesCreated;
        return table;
    }
    // Finds or creates. The downcast holds because CreateTableData makes nothing but TestTable
    // objects.
    TestTable* Open(const std::string& name) {
        StubCursor cursor;
        cursor.TableName = name;
        return static_cast<TestTable*>(GetTableData(cursor));
    }
    // Looks up without creating, and gives null when no table has the name.
    TQVXTableData* Find(const std::string& name) {
        StubCursor cursor;
        cursor.TableName = name;
        return FindTableData(cursor);
    }

    // A plain bool, so it has to be set before the threads that read it start.
    bool slowCreate = false;

  private:
    Counters& counters_;
};

TEST(DatabaseData, FreeSessionIDIsTheSmallestUnused) {
    Counters counters;
    TestDatabase db(counters);
    EXPECT_EQ(db.GetFreeSessionID(), 1);
    TestSession s4(4), s2(2), s1(1);
    // Connected in the order 4, 2, 1, so the right answer can't come from the list happening to be
    // sorted.
    for (TestSession* s : {&s4, &s2, &s1}) db.ConnectSession(*s);
    EXPECT_EQ(db.GetSessionCount(), 3);
    // With 1, 2 and 4 taken the gap at 3 is found. Once 3 is connected there is no gap and the
    // answer is 5, and when session 1 leaves, 1 is free again although 2, 3 and 4 remain.
    EXPECT_EQ(db.GetFreeSessionID(), 3);
    TestSession s3(3);
    db.ConnectSession(s3);
    EXPECT_EQ(db.GetFreeSessionID(), 5);
    db.DisconnectSession(s1);
    EXPECT_EQ(db.GetFreeSessionID(), 1);
    EXPECT_EQ(db.GetSessionCount(), 3);
}

TEST(DatabaseData, TablesAreFoundByNameInAnyLetterCase) {
    Counters counters;
    TestDatabase db(counters);
    EXPECT_FALSE(db.TableExists("Results"));
    TestTable* results = db.Open("Results");
    EXPECT_EQ(db.Open("RESULTS"), results);
    EXPECT_EQ(db.Find("results"), results);
    EXPECT_TRUE(db.TableExists("rEsUlTs"));
    EXPECT_FALSE(db.TableExists(""));
    // The hash ignores letter case too: the table was opened as "Results" and hashes like
    // "RESULTS".
    EXPECT_EQ(results->TableNameHash(), GetNameHash("RESULTS"));
    db.Open("Athletes");
    db.AddTableData(nullptr);  // a nil element is skipped everywhere
    std::vector<std::string> names;
    db.GetTableNames(names);
    // Names come back in the order of opening and in the spelling of the first open; the later
    // "RESULTS" changed nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"Results", "Athletes"}));
    EXPECT_EQ(counters.tablesCreated, 2);
}

TEST(DatabaseData, TwoNamesWithOneHashAreTwoTables) {
    Counters counters;
    TestDatabase db(counters);
    // Two names whose CRC-32 name hashes are equal.
    ASSERT_EQ(GetNameHash("T_UEJGTCUO"), GetNameHash("T_IIWUCOUP"));
    TestTable* first = db.Open("T_UEJGTCUO");
    // Only the first table is open here, so a lookup that trusted the hash alone would wrongly
    // report the second name as present.
    EXPECT_FALSE(db.TableExists("T_IIWUCOUP"));
    EXPECT_EQ(db.Find("t_iiwucoup"), nullptr);
    TestTable* second = db.Open("t_iiwucoup");
    EXPECT_NE(first, second);
    EXPECT_EQ(second->TableName(), "t_iiwucoup");
    EXPECT_EQ(db.Find("T_UEJGTCUO"), first);
    EXPECT_EQ(db.Find("T_IIWUCOUP"), second);
}

TEST(DatabaseData, SessionsOpeningOneTableAtOnceShareOneTableObject) {
    Counters counters;
    TestDatabase db(counters);
    db.slowCreate = true;
    std::vector<std::thread> threads;
    // Sized up front so that each thread writes its own element and the vector never reallocates
    // under them.
    std::vector<TestTable*> found(6, nullptr);
    for (size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&, i] { found[i] = db.Open("Heats"); });
    for (auto& t : threads) t.join();
    // Six threads ask for a table that doesn't exist yet. One creation means the search and the
    // creation happen as one step under the lock; otherwise several threads would miss during the
    // 20 ms pause and each create a table.
    EXPECT_EQ(counters.tablesCreated, 1);
    for (TestTable* t : found) EXPECT_EQ(t, found[0]);
}

TEST(DatabaseData, EmptyNameIsAnsweredWithoutTheLock) {
    Counters counters;
    TestDatabase db(counters);
    std::promise<void> locked;
    std::promise<void> release;
    std::thread writer([&] {
        db.BeginAccess(true);
        locked.set_value();
        release.get_future().wait();
        db.EndAccess();
    });
    // Without this wait the question could be asked before the writer holds the lock, and the test
    // would pass without proving anything.
    locked.get_future().wait();
    auto answer = std::async(std::launch::async, [&] { return db.TableExists(""); });
    // A question that took the lock would wait for the release below, forever.
    const bool ready = answer.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    // Released before any expectation is checked, so a question that did block can finish; the
    // future from std::async would otherwise wait for it in its destructor.
    release.set_value();
    writer.join();
    EXPECT_TRUE(ready);
    EXPECT_FALSE(answer.get());
}

TEST(DatabaseData, FreeingReleasesEveryTableAlsoWhenOneFails) {
    Counters counters;
    {
        TestDatabase db(counters);
        db.Open("A");
        // The failing table sits between A and C, so whichever end the freeing starts from, a
        // healthy table is still waiting behind it.
        db.Open("B")->failPrepareFree = true;
        db.AddTableData(nullptr);
        db.Open("C");
        db.FreeAllTableData();
        EXPECT_EQ(counters.tablesDestroyed, 3);
        std::vector<std::string> names;
        db.GetTableNames(names);
        EXPECT_TRUE(names.empty());

        // A table freed by someone else leaves the list by itself.
        db.Open("D");
        delete db.Open("E");
        EXPECT_FALSE(db.TableExists("E"));
        EXPECT_TRUE(db.TableExists("D"));
        // This failure happens inside the database's destructor, where an escaping exception would
        // end the process.
        db.Open("F")->failPrepareFree = true;
    }
    // The destructor frees what is left.
    EXPECT_EQ(counters.tablesDestroyed, 6);
    EXPECT_EQ(counters.databasesDestroyed, 1);
}

TEST(DatabaseData, ObjectIDsCountFromOneAndStayInTheSignedRange) {
    Counters counters;
    TestDatabase db(counters);
    EXPECT_EQ(db.ObjectIDSequence->BaseFieldType, bftUInt32);
    EXPECT_EQ(db.ObjectIDSequence->MaxValue, 4294967295LL);
    EXPECT_TRUE(db.ObjectIDSequence->Cycled);
    EXPECT_EQ(db.GetNextObjectID(), 1);
    EXPECT_EQ(db.GetNextObjectID(), 2);
    EXPECT_EQ(db.GetNextObjectID(), 3);
    // One below the signed limit 2147483647: the next draw returns the limit itself and the one
    // after throws. The sequence's own maximum is higher and it is cycled, so the signed limit is
    // a separate check, and a refused draw leaves LastValue where it was.
    db.ObjectIDSequence->LastValue = std::numeric_limits<int32_t>::max() - 1;
    EXPECT_EQ(db.GetNextObjectID(), std::numeric_limits<int32_t>::max());
    EXPECT_THROW(db.GetNextObjectID(), ERangeError);
    EXPECT_EQ(db.ObjectIDSequence->LastValue, std::numeric_limits<int32_t>::max());
}

TEST(DatabaseData, BaseAnswersOfTheDiskOnlyOperations) {
    Counters counters;
    TestDatabase db(counters);
    TestSession session(1);
    TQVXLockedTable entry;
    std::vector<TQVXLockedTable> locked;
    EXPECT_EQ(db.GetDatabaseVersion(session), 0.0);
    EXPECT_EQ(db.GetPageCount(session), 0);
    EXPECT_EQ(db.GetFreePageCount(session), 0);
    EXPECT_FALSE(db.IsEncrypted(session));
    EXPECT_TRUE(db.IsPasswordSet(session));
    EXPECT_TRUE(db.CheckPassword(session));
    EXPECT_FALSE(db.ExecutableContainsDatabase(session));
    // The base grants the lock without recording it: SLocks stays 0 and the session's list of
    // locked tables stays empty.
    EXPECT_TRUE(db.LockTableByName("A", 1, entry, kTableLockS));
    EXPECT_TRUE(db.UnlockTableByName("A", 1, entry));
    db.GetSessionLockedTables(1, locked);
    EXPECT_TRUE(locked.empty());
    EXPECT_EQ(entry.SLocks, 0);
    EXPECT_EQ(db.PageManager, nullptr);
    // Has to cope with the null PageManager checked above.
    db.ClearPageCache();  // nothing to clear
}

TEST(EngineDatabases, MemoryTempAndDiskDatabasesCanBeResetForAFreshEngine) {
    Counters counters;
    TQVXEngineDatabases& engine = EngineDatabases();
    engine.SetMemoryDatabase(std::make_unique<TestDatabase>(counters));
    engine.SetTempDatabase(std::make_unique<TestDatabase>(counters));
    engine.MemoryDatabase()->DatabaseName = "MEMORY";
    EXPECT_EQ(engine.FindDatabase("memory"), engine.MemoryDatabase());
    // The test names just the memory database; the temporary one must answer to "Temp" without
    // that.
    EXPECT_EQ(engine.FindDatabase("Temp"), engine.TempDatabase());

    auto* disk = new TestDatabase(counters);
    disk->DatabaseName = "/data/Velkaro.kvb";
    engine.AddDiskDatabase(disk);
    engine.AddDiskDatabase(disk);  // listed once
    EXPECT_EQ(engine.DiskDatabaseCount(), 1);
    EXPECT_EQ(engine.FindDatabase("/DATA/VELKARO.KVB"), disk);
    EXPECT_EQ(engine.FindDiskDatabase("/data/other.kvb"), nullptr);
    delete disk;  // leaves the list
    EXPECT_EQ(engine.DiskDatabaseCount(), 0);

    // Left in the list on purpose, with an open table, so that ResetEngine has to delete both.
    auto* left = new TestDatabase(counters);
    left->DatabaseName = "/data/left.kvb";
    left->Open("T");
    engine.AddDiskDatabase(left);
    int block = 0;
    const uint32_t handle = BLOBBlockHandles().Register(&block);
    ResetEngine();
    EXPECT_EQ(engine.MemoryDatabase(), nullptr);
    EXPECT_EQ(engine.TempDatabase(), nullptr);
    EXPECT_EQ(engine.DiskDatabaseCount(), 0);
    // The memory and temporary databases, the disk database deleted by hand, and the one left
    // listed.
    EXPECT_EQ(counters.databasesDestroyed, 4);
    EXPECT_EQ(counters.tablesDestroyed, 1);
    EXPECT_EQ(BLOBBlockHandles().Resolve(handle), nullptr);
}

TEST(EngineDatabases, DiskDatabasesComeFromTheInstalledFactoryAndAreListed) {
    Counters counters;
    TQVXEngineDatabases& engine = EngineDatabases();
    TestSession session;
    session.DatabaseFileName = "/data/Meet.kvb";
    engine.SetDiskDatabaseFactory(nullptr);
    // Caught by hand because the error number is checked, not only the exception's type.
    try {
        engine.NewDiskDatabase(session);
        ADD_FAILURE() << "a disk database without an installed engine";
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10003);
    }
    // The factory only builds and names the database; NewDiskDatabase puts it in the list. It
    // holds a reference to this test's counters, so it must be removed before the test returns.
    engine.SetDiskDatabaseFactory([&](const TQVXBaseSession& s) -> TQVXDatabaseData* {
        auto* database = new TestDatabase(counters);
        database->DatabaseName = s.DatabaseFileName;
        return database;
    });
    TQVXDatabaseData* made = engine.NewDiskDatabase(session);
    EXPECT_EQ(engine.FindDiskDatabase("/DATA/MEET.KVB"), made);
    delete made;  // leaves the list
    EXPECT_EQ(engine.DiskDatabaseCount(), 0);
    engine.SetDiskDatabaseFactory(nullptr);
}

}  // namespace
}  // namespace qvx
