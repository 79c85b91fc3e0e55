// Table, record and session locks between two processes: a helper program
// (fork+exec) holds locks that this process asks for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "disk_test_support.h"
#include "engine/disk/internal_file_disk_store.h"
#include "engine/disk/sessions_file.h"
#include "engine/disk/system_directory.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/disk/table_locks_file.h"
#include "platform/os/clock.h"
#include "platform/os/testing/child_process.h"

namespace qvx {
namespace {

using testing::TChildProcess;

constexpr uint8_t IS = kTableLockIS, S = kTableLockS, IRW = kTableLockIRW, RW = kTableLockRW,
                  X = kTableLockX;
// Small waits: a refusal costs RetryCount x Delay = 60 ms.
constexpr TQVXLockParams kParams{12, 5};
constexpr int32_t kSessions = 8;

class LocksBetweenProcesses : public ::testing::Test {
  protected:
    LocksBetweenProcesses() {
        testing::CreateDatabase(path);
        pm = std::make_unique<TQVXDiskPageManager>(kParams);
        bool readOnly = false;
        pm->OpenDatabaseFile(path, u"", readOnly, false, false);
        store = std::make_unique<TQVXDiskInternalFileStore>(*pm);
        TQVXSystemDirectory(*pm).CreateFile();  // page 3
        pm->CommitPages(-2);
        table.TableName = "T";
        table.TableID = 1;
        table.LocksFirstPage = TQVXTableLocksFile(*store, kParams).CreateFile(kSessions, 1);
        sessionsPage = TQVXActiveSessionsFile(*store).CreateFile(kSessions);
        source = std::make_unique<TQVXTableLocksFileSource>(*store, kParams);
        manager = std::make_unique<TQVXTableLocksManager>(
            *source, TQVXTableLocksSettings{kParams.RetryCount, kParams.Delay, false, path});
    }
    ~LocksBetweenProcesses() override {
        manager.reset();
        source.reset();
        store.reset();
        pm->Close();
    }

    std::unique_ptr<TChildProcess> StartHelper() {
        auto helper = std::make_unique<TChildProcess>(
            QVX_TABLE_LOCK_HELPER,
            std::vector<std::string>{path, std::to_string(table.LocksFirstPage),
                                     std::to_string(sessionsPage), std::to_string(kParams.RetryCount),
                                     std::to_string(kParams.Delay)});
        EXPECT_EQ(helper->ReadLine(testing::kAnswerTimeoutMs).value_or("none"), "R");
        return helper;
    }
    bool Lock(int32_t session, uint8_t type) {
        return manager->LockTable(table, "T", nullptr, type, session);
    }
    bool Unlock(int32_t session, uint8_t type) {
        return manager->UnlockTable("T", session, false, nullptr, type);
    }
    static std::string Cmd(const char* verb, int32_t session, int a, int b = -1) {
        std::string s = std::string(verb) + " " + std::to_string(session) + " " + std::to_string(a);
        if (b >= 0) s += " " + std::to_string(b);
        return s;
    }

    testing::ScratchFolder folder;
    std::string path = folder.File("locks.qvx");
    std::unique_ptr<TQVXDiskPageManager> pm;
    std::unique_ptr<TQVXDiskInternalFileStore> store;
    std::unique_ptr<TQVXTableLocksFileSource> source;
    std::unique_ptr<TQVXTableLocksManager> manager;
    TQVXTableListRecord table;
    int32_t sessionsPage = -1;
};

// What the other process holds, what this one asks for, and whether it gets it.
TEST_F(LocksBetweenProcesses, RequestsFollowTheOtherProcessLocks) {
    auto helper = StartHelper();
    const struct {
        uint8_t held, asked;
        bool granted;
    } cases[] = {
        {X, IS, false}, {RW, S, false},  {IRW, IRW, false}, {IRW, IS, true}, {IRW, S, true},
        {S, S, true},   {S, RW, false},  {IS, X, false},    {IS, RW, true},  {RW, RW, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(helper->Ask(Cmd("lock", 1, c.held)), "1") << int(c.held);
        const uint32_t start = GetTickCount();
        EXPECT_EQ(Lock(2, c.asked), c.granted) << int(c.held) << " held, " << int(c.asked) << " asked";
        if (!c.granted) {
            // A refusal comes only after the whole wait.
            EXPECT_GE(GetTickCount() - start, uint32_t(kParams.RetryCount * kParams.Delay));
        } else {
            EXPECT_TRUE(Unlock(2, c.asked));
        }
        ASSERT_EQ(helper->Ask(Cmd("unlock", 1, c.held)), "1");
        // Once the other process let go, the request is granted.
        if (!c.granted) {
            EXPECT_TRUE(Lock(2, c.asked));
            EXPECT_TRUE(Unlock(2, c.asked));
        }
    }
}

TEST_F(LocksBetweenProcesses, ARecordLockedHereIsRefusedThereUntilReleased) {
    auto helper = StartHelper();
    const TQVXRecordID r{40, 3};
    ASSERT_TRUE(Lock(2, IRW));
    ASSERT_TRUE(manager->LockRecord("T", 2, r));
    ASSERT_EQ(helper->Ask(Cmd("lock", 1, IS)), "1");
    EXPECT_EQ(helper->Ask("lockrec 1 40 3"), "0");
    EXPECT_EQ(helper->Ask("isrec 1 40 3"), "1");
    EXPECT_EQ(helper->Ask("isrec 1 40 4"), "0");
    EXPECT_EQ(helper->Ask("lockrec 1 40 4"), "1");
    EXPECT_TRUE(manager->IsRecordLocked("T", 2, TQVXRecordID{40, 4}));
    EXPECT_EQ(helper->Ask("unlockrec 1 40 4"), "1");
    EXPECT_TRUE(manager->UnlockRecord("T", 2, r));
    EXPECT_EQ(helper->Ask("lockrec 1 40 3"), "1");
    EXPECT_FALSE(manager->LockRecord("T", 2, r));
}

// A record lock handed from record to record (KeepRecordSlot) is seen by
// the other process on the record it names now and on no earlier one; a
// record the other process holds refuses the hand-over and leaves the slot
// where it was; ending the keeping frees the last record.
TEST_F(LocksBetweenProcesses, AHandedOnRecordLockIsSeenThereOnItsCurrentRecordOnly) {
    auto helper = StartHelper();
    ASSERT_TRUE(Lock(2, IRW));
    ASSERT_EQ(helper->Ask(Cmd("lock", 1, IS)), "1");
    ASSERT_TRUE(manager->KeepRecordSlot("T", 2, true));
    ASSERT_TRUE(manager->LockRecord("T", 2, TQVXRecordID{40, 3}));
    EXPECT_EQ(helper->Ask("isrec 1 40 3"), "1");
    ASSERT_TRUE(manager->UnlockRecord("T", 2, TQVXRecordID{40, 3}));
    ASSERT_TRUE(manager->LockRecord("T", 2, TQVXRecordID{40, 4}));
    EXPECT_EQ(helper->Ask("isrec 1 40 4"), "1");
    EXPECT_EQ(helper->Ask("lockrec 1 40 4"), "0");
    EXPECT_EQ(helper->Ask("lockrec 1 40 3"), "1");
    ASSERT_TRUE(manager->UnlockRecord("T", 2, TQVXRecordID{40, 4}));
    // Held there: refused here, and the slot still names 40/4.
    EXPECT_FALSE(manager->LockRecord("T", 2, TQVXRecordID{40, 3}));
    EXPECT_EQ(helper->Ask("unlockrec 1 40 3"), "1");
    ASSERT_TRUE(manager->LockRecord("T", 2, TQVXRecordID{40, 5}));
    ASSERT_TRUE(manager->UnlockRecord("T", 2, TQVXRecordID{40, 5}));
    ASSERT_TRUE(manager->KeepRecordSlot("T", 2, false));
    EXPECT_EQ(helper->Ask("isrec 1 40 5"), "0");
    EXPECT_EQ(helper->Ask("lockrec 1 40 5"), "1");
    EXPECT_FALSE(manager->LockRecord("T", 2, TQVXRecordID{40, 5}));
    EXPECT_EQ(helper->Ask("unlockrec 1 40 5"), "1");
    EXPECT_TRUE(Unlock(2, IRW));
}

// Letting a record go never waits for the slots' guard: while another
// process holds the guard longer than this manager tries (here as the
// table's X lock), a record lock ends, and so does a record slot kept from
// record to record, and the other process finds the record free.
TEST_F(LocksBetweenProcesses, ARecordIsLetGoWhileAnotherProcessHoldsTheGuard) {
    auto helper = StartHelper();
    const TQVXRecordID r{40, 3};
    const TQVXRecordID kept{40, 4};
    ASSERT_EQ(helper->Ask(Cmd("lock", 1, IS)), "1");
    ASSERT_TRUE(Lock(2, IRW));
    ASSERT_TRUE(manager->LockRecord("T", 2, r));
    EXPECT_TRUE(Unlock(2, IRW));
    ASSERT_EQ(helper->Ask(Cmd("lock", 1, X)), "1");
    EXPECT_TRUE(manager->UnlockRecord("T", 2, r));
    ASSERT_EQ(helper->Ask(Cmd("unlock", 1, X)), "1");
    EXPECT_EQ(helper->Ask("isrec 1 40 3"), "0");

    ASSERT_TRUE(Lock(2, IRW));
    ASSERT_TRUE(manager->KeepRecordSlot("T", 2, true));
    ASSERT_TRUE(manager->LockRecord("T", 2, kept));
    ASSERT_TRUE(manager->UnlockRecord("T", 2, kept));  // the slot stays on the record
    EXPECT_TRUE(Unlock(2, IRW));
    ASSERT_EQ(helper->Ask(Cmd("lock", 1, X)), "1");
    EXPECT_TRUE(manager->KeepRecordSlot("T", 2, false));
    ASSERT_EQ(helper->Ask(Cmd("unlock", 1, X)), "1");
    EXPECT_EQ(helper->Ask("isrec 1 40 4"), "0");
    EXPECT_EQ(manager->ItemCount(), 0);
    EXPECT_EQ(helper->Ask(Cmd("unlock", 1, IS)), "1");
}

// The operating system drops the locks of a process that dies: its table,
// record and session locks are free for the others.
TEST_F(LocksBetweenProcesses, AKilledProcessLeavesNoLocksBehind) {
    TQVXActiveSessionsFile sessions(*store);
    ASSERT_TRUE(sessions.OpenFile(sessionsPage));
    auto helper = StartHelper();
    EXPECT_EQ(helper->Ask("connect"), "0");
    EXPECT_EQ(sessions.Connect(), 1);  // the second process gets the next slot
    ASSERT_EQ(helper->Ask(Cmd("lock", 0, RW)), "1");
    ASSERT_EQ(helper->Ask("lockrec 0 7 1"), "1");
    ASSERT_TRUE(Lock(1, IS));
    EXPECT_FALSE(Lock(1, S));
    EXPECT_FALSE(manager->LockRecord("T", 1, TQVXRecordID{7, 1}));
    helper->Kill();
    EXPECT_TRUE(Lock(1, S));
    EXPECT_TRUE(Lock(1, RW));
    EXPECT_TRUE(manager->LockRecord("T", 1, TQVXRecordID{7, 1}));
    EXPECT_EQ(sessions.Connect(), 0);  // the dead process's slot
    manager->RemoveSessionLocks(1);

    // A process killed while it holds the table exclusively (the guard).
    auto exclusive = StartHelper();
    ASSERT_EQ(exclusive->Ask(Cmd("lock", 3, X)), "1");
    EXPECT_FALSE(Lock(1, IS));
    exclusive->Kill();
    EXPECT_TRUE(Lock(1, IS));
    EXPECT_TRUE(Unlock(1, IS));
    sessions.Disconnect(0);
    sessions.Disconnect(1);
}

// A request waiting for a table that another process holds exclusively
// keeps the manager's lock only during its attempts: other threads lock
// other tables meanwhile.
TEST_F(LocksBetweenProcesses, AWaitingRequestDoesNotStallOtherThreads) {
    TQVXTableListRecord other = table;
    other.TableName = "U";
    other.TableID = 2;
    other.LocksFirstPage = TQVXTableLocksFile(*store, kParams).CreateFile(kSessions, 2);
    // A budget of five minutes for this manager: the wait ends only when the
    // helper goes, however slow the machine.
    TQVXTableLocksManager patient(*source, {30000, 10, false, path});
    auto helper = StartHelper();
    ASSERT_EQ(helper->Ask(Cmd("lock", 1, X)), "1");
    // Granted once the helper is gone.
    std::thread waiter([&] { EXPECT_TRUE(patient.LockTable(table, "T", nullptr, IS, 2)); });
    while (!patient.IsWaiting("T", 2)) Sleep(1);
    EXPECT_TRUE(patient.LockTable(other, "U", nullptr, S, 3));
    EXPECT_TRUE(patient.UnlockTable("U", 3, false, nullptr, S));
    EXPECT_TRUE(patient.IsWaiting("T", 2));  // answered while the other still waits
    helper->Kill();
    waiter.join();
    EXPECT_TRUE(patient.UnlockTable("T", 2, false, nullptr, IS));
}

// An empty file of one page that helpers map to count who holds what.
std::string SharedCounters(testing::ScratchFolder& folder) {
    const std::string shared = folder.File("holders");
    const int fd = ::open(shared.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);
    return shared;
}

// Two readers (S) and a writer ("RW") in three processes take and release
// the table straight through its slots as fast as they can: the writer never
// holds it while a reader does. The second reader's S slot lies between the
// guard and the "RW" slots, so both ways of testing them are raced.
TEST_F(LocksBetweenProcesses, ReadersAndAWriterNeverHoldTheTableTogether) {
    const std::string shared = SharedCounters(folder);
    auto reader1 = StartHelper();
    auto reader2 = StartHelper();
    auto writer = StartHelper();
    const std::string n = std::to_string(testing::EnvNumber("TABLE_LOCK_RACE_ROUNDS", 3000));
    reader1->Send(Cmd("tablerace", 1, S) + " " + n + " " + shared);
    reader2->Send(Cmd("tablerace", 3, S) + " " + n + " " + shared);
    writer->Send(Cmd("tablerace", 2, RW) + " " + n + " " + shared);
    long grants[3], overlaps[3];
    TChildProcess* helpers[3] = {reader1.get(), reader2.get(), writer.get()};
    for (int i = 0; i < 3; ++i) {
        const std::string r = helpers[i]->ReadLine(testing::kAnswerTimeoutMs).value_or("none");
        ASSERT_EQ(std::sscanf(r.c_str(), "%ld %ld", &grants[i], &overlaps[i]), 2) << r;
        EXPECT_EQ(overlaps[i], 0) << "helper " << i;
        EXPECT_GT(grants[i], 0) << "helper " << i;
    }
}

// Two processes race for one record many times; never do both hold it.
TEST_F(LocksBetweenProcesses, TwoProcessesNeverHoldOneRecordTogether) {
    const std::string shared = SharedCounters(folder);
    auto a = StartHelper();
    auto b = StartHelper();
    ASSERT_EQ(a->Ask(Cmd("lock", 1, IS)), "1");
    ASSERT_EQ(b->Ask(Cmd("lock", 2, IS)), "1");
    const std::string n = std::to_string(testing::EnvNumber("TABLE_LOCK_RACE_ROUNDS", 3000));
    a->Send("race 1 9 9 " + n + " " + shared);
    b->Send("race 2 9 9 " + n + " " + shared);
    const std::string ra = a->ReadLine(testing::kAnswerTimeoutMs).value_or("none");
    const std::string rb = b->ReadLine(testing::kAnswerTimeoutMs).value_or("none");
    long grantsA = -1, overlapsA = -1, grantsB = -1, overlapsB = -1;
    ASSERT_EQ(std::sscanf(ra.c_str(), "%ld %ld", &grantsA, &overlapsA), 2) << ra;
    ASSERT_EQ(std::sscanf(rb.c_str(), "%ld %ld", &grantsB, &overlapsB), 2) << rb;
    EXPECT_EQ(overlapsA + overlapsB, 0) << "grants " << grantsA << " and " << grantsB;
    EXPECT_GT(grantsA, 0);
    EXPECT_GT(grantsB, 0);
}

}  // namespace
}  // namespace qvx
