#include "engine/disk/table_lock_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "engine/storage/tests/raised_error.h"
#include "fake_table_lock_slots.h"
#include "platform/os/clock.h"

namespace qvx {
namespace {

using testing::FakeTableLockSlotsSource;
using testing::Raise;

constexpr uint8_t IS = kTableLockIS, S = kTableLockS, IRW = kTableLockIRW, RW = kTableLockRW,
                  X = kTableLockX;
constexpr uint8_t kTypes[] = {IS, S, IRW, RW, X};

TQVXTableListRecord Table(const char* name, int32_t locksPage) {
    TQVXTableListRecord r;
    r.TableName = name;
    r.TableID = locksPage;
    r.LocksFirstPage = locksPage;
    return r;
}

class TableLocks : public ::testing::Test {
  protected:
    // RetryCount 2 x Delay 1: a refusal costs a few milliseconds.
    explicit TableLocks(int32_t retryCount = 2, int32_t delay = 1, bool exclusive = false)
        : manager(source, {retryCount, delay, exclusive, "test.qvx"}) {}

    bool Lock(int32_t session, uint8_t type, const TQVXTableListRecord& t = people) {
        return manager.LockTable(t, t.TableName, nullptr, type, session);
    }
    bool Unlock(int32_t session, uint8_t type, const TQVXTableListRecord& t = people) {
        return manager.UnlockTable(t.TableName, session, false, nullptr, type);
    }
    testing::FakeTableSlotsState& Slots(const TQVXTableListRecord& t = people) {
        return source.Tables[t.LocksFirstPage];
    }

    static inline const TQVXTableListRecord people = Table("People", 7);
    static inline const TQVXTableListRecord events = Table("Events", 9);
    FakeTableLockSlotsSource source;
    TQVXTableLocksManager manager;
};

// Every pair of types held by one session and asked for by another session of
// the same process is granted exactly when the compatibility table allows it.
TEST_F(TableLocks, TwoSessionsFollowTheCompatibilityTable) {
    const std::map<uint8_t, std::set<uint8_t>> conflicts = {
        {IS, {X}}, {S, {X, RW}}, {IRW, {X, IRW, RW}}, {RW, {X, S, IRW, RW}}, {X, {IS, S, IRW, RW, X}}};
    for (uint8_t held : kTypes) {
        for (uint8_t asked : kTypes) {
            ASSERT_TRUE(Lock(1, held));
            const bool expected = !conflicts.at(asked).contains(held);
            EXPECT_EQ(Lock(2, asked), expected) << int(held) << " held, " << int(asked) << " asked";
            if (expected) {
                EXPECT_TRUE(Unlock(2, asked));
            }
            EXPECT_TRUE(Unlock(1, held));
            EXPECT_EQ(manager.ItemCount(), 0);
            EXPECT_TRUE(Slots().Held.empty());
        }
    }
}

TEST_F(TableLocks, IrwHolderBlocksRwUntilReleasedButNotIs) {
    ASSERT_TRUE(Lock(1, IRW));
    EXPECT_FALSE(Lock(2, RW));
    EXPECT_FALSE(manager.HasEntry("People", 2));  // a refused waiter holding nothing leaves
    EXPECT_TRUE(Lock(2, IS));
    EXPECT_TRUE(Unlock(1, IRW));
    EXPECT_TRUE(Lock(2, RW));
}

// Locks of one table are found by the name's hash, whatever its letter case.
TEST_F(TableLocks, TablesAreMatchedByNameWithoutCase) {
    ASSERT_TRUE(Lock(1, X));
    EXPECT_FALSE(manager.LockTable(people, "PEOPLE", nullptr, IS, 2));
    EXPECT_TRUE(Lock(2, X, events));
    EXPECT_TRUE(manager.UnlockTable("people", 1, false, nullptr, X));
}

TEST_F(TableLocks, ASecondLockOfAHeldTypeIsCountedWithoutTouchingTheSlots) {
    ASSERT_TRUE(Lock(1, RW));
    ASSERT_TRUE(Lock(1, RW));
    EXPECT_EQ(Slots().LockCalls, 1);
    EXPECT_TRUE(Unlock(1, RW));
    EXPECT_EQ(Slots().UnlockCalls, 0);
    EXPECT_TRUE(manager.HasEntry("People", 1));
    EXPECT_TRUE(Unlock(1, RW));
    EXPECT_EQ(Slots().UnlockCalls, 1);
    EXPECT_FALSE(manager.HasEntry("People", 1));
}

TEST_F(TableLocks, CountersCountWithTheSessionAndSayHowMuchToRelease) {
    TQVXLockedTable counters;
    ASSERT_TRUE(manager.LockTable(people, "People", &counters, RW, 1));
    EXPECT_EQ(counters.RWLocks, 1);
    counters.RWLocks = 2;  // more than the session holds
    const auto e = Raise([&] { manager.UnlockTable("People", 1, false, &counters, RW); });
    EXPECT_EQ(e.Code, 10757);
    EXPECT_NE(e.Message.find("invalid lock counter = 1, lock type = 3, table name = 'People'"),
              std::string::npos);
    counters.RWLocks = 1;
    ASSERT_TRUE(manager.LockTable(people, "People", &counters, IS, 1));
    ASSERT_TRUE(manager.LockTable(people, "People", &counters, IS, 1));
    EXPECT_TRUE(manager.UnlockAllTypes("People", 1, &counters));
    EXPECT_EQ(counters.RWLocks + counters.ISLocks, 0);
    EXPECT_FALSE(manager.HasEntry("People", 1));
    // Counters holding nothing release nothing, even without an entry.
    EXPECT_TRUE(manager.UnlockTable("People", 1, false, &counters, RW));
}

TEST_F(TableLocks, UnlockingWhatIsNotHeldIsRefused) {
    EXPECT_EQ(Raise([&] { Unlock(1, S); }).Code, 10754);
    ASSERT_TRUE(Lock(2, S));
    EXPECT_EQ(Raise([&] { Unlock(1, S); }).Code, 10755);
    EXPECT_EQ(Raise([&] { Unlock(2, RW); }).Code, 10757);
    EXPECT_EQ(Raise([&] { Lock(2, kTableLockRecordSlot); }).Code, 10746);
}

// A type taken before X keeps its slot until its own release, also when it is
// released while the session holds X; types taken under X take no slot.
TEST_F(TableLocks, SlotsFollowTheTypesThatTookThem) {
    ASSERT_TRUE(Lock(1, S));
    ASSERT_TRUE(Lock(1, X));
    ASSERT_TRUE(Lock(1, RW));  // under X: no slot
    EXPECT_EQ(Slots().LockCalls, 2);
    EXPECT_TRUE(Unlock(1, S));
    EXPECT_FALSE(Slots().Held.contains({1, S}));
    EXPECT_TRUE(Unlock(1, X));
    EXPECT_TRUE(Unlock(1, RW));
    EXPECT_TRUE(Slots().Held.empty());
}

TEST_F(TableLocks, RefusedSlotsRefuseTheLock) {
    Slots().RefuseLocks = true;
    EXPECT_FALSE(Lock(1, S));
    source.RefuseOpen = true;  // another process holds the table exclusively
    EXPECT_FALSE(Lock(1, IS, events));
    EXPECT_EQ(manager.ItemCount(), 0);
    source.RefuseOpen = false;
    EXPECT_TRUE(Lock(1, IS, events));
}

TEST_F(TableLocks, ARecordIsLockedByOneSessionAtATime) {
    const TQVXRecordID r{12, 3};
    EXPECT_EQ(Raise([&] { manager.LockRecord("People", 1, r); }).Code, 10765);
    ASSERT_TRUE(Lock(1, IRW));
    ASSERT_TRUE(Lock(2, IS));
    EXPECT_EQ(Raise([&] { manager.LockRecord("People", 3, r); }).Code, 10766);
    ASSERT_TRUE(manager.LockRecord("People", 1, r));
    const auto twice = Raise([&] { manager.LockRecord("People", 1, TQVXRecordID{5, 1}); });
    EXPECT_EQ(twice.Code, 10767);
    EXPECT_NE(twice.Message.find("Canot lock record - already locked, tableName = 'People', "
                                 "pageNo = 5, pageItemNo = 1, SessionID = 1, locked pageNo = 12, "
                                 "locked pageItemNo = 3"),
              std::string::npos);
    EXPECT_FALSE(manager.LockRecord("People", 2, r));
    EXPECT_TRUE(manager.IsRecordLocked("People", 2, r));
    EXPECT_FALSE(manager.IsRecordLocked("People", 2, TQVXRecordID{12, 4}));
    EXPECT_TRUE(manager.LockRecord("People", 2, TQVXRecordID{12, 4}));
    EXPECT_TRUE(manager.UnlockRecord("People", 1, r));
    EXPECT_FALSE(manager.UnlockRecord("People", 1, r));
    EXPECT_TRUE(manager.UnlockRecord("People", 2, TQVXRecordID{12, 4}));
    EXPECT_TRUE(manager.LockRecord("People", 2, r));
    EXPECT_EQ(Slots().Records.at(2), r);
}

// While kept, the record slot is taken once and then moved from record to
// record; the session's entry lasts while the slot is held, and the slot goes
// when the keeping ends or the session's locks are removed.
TEST_F(TableLocks, AKeptRecordSlotIsMovedFromRecordToRecordAndThenGivenBack) {
    const TQVXRecordID a{12, 3}, b{12, 4}, c{13, 0};
    const std::pair<int32_t, uint8_t> slot{1, kTableLockRecordSlot};
    ASSERT_TRUE(Lock(1, IRW));
    ASSERT_TRUE(Lock(2, IS));
    ASSERT_TRUE(manager.KeepRecordSlot("People", 1, true));
    ASSERT_TRUE(manager.LockRecord("People", 1, a));
    ASSERT_TRUE(manager.UnlockRecord("People", 1, a));
    EXPECT_TRUE(Slots().Held.contains(slot));
    EXPECT_FALSE(manager.UnlockRecord("People", 1, a));  // the lock itself is gone
    ASSERT_TRUE(manager.LockRecord("People", 1, b));
    EXPECT_EQ(Slots().MoveCalls, 1);
    EXPECT_EQ(Slots().Records.at(1), b);
    EXPECT_FALSE(manager.LockRecord("People", 2, b));
    ASSERT_TRUE(manager.LockRecord("People", 2, a));
    ASSERT_TRUE(manager.UnlockRecord("People", 2, a));
    ASSERT_TRUE(manager.UnlockRecord("People", 1, b));
    ASSERT_TRUE(Unlock(1, IRW));
    EXPECT_TRUE(manager.HasEntry("People", 1));
    ASSERT_TRUE(manager.KeepRecordSlot("People", 1, false));
    EXPECT_FALSE(Slots().Held.contains(slot));
    EXPECT_FALSE(manager.HasEntry("People", 1));
    EXPECT_TRUE(manager.KeepRecordSlot("People", 1, true));  // no entry: nothing kept

    ASSERT_TRUE(Lock(1, IRW));
    ASSERT_TRUE(manager.KeepRecordSlot("People", 1, true));
    ASSERT_TRUE(manager.LockRecord("People", 1, c));
    ASSERT_TRUE(manager.UnlockRecord("People", 1, c));
    manager.RemoveSessionLocks(1);
    EXPECT_FALSE(Slots().Held.contains(slot));
    EXPECT_FALSE(manager.HasEntry("People", 1));
    EXPECT_EQ(Slots().MoveCalls, 1);
}

// A record lock taken before X keeps its slot until it is released under X.
TEST_F(TableLocks, RecordSlotTakenBeforeXIsReleasedUnderX) {
    const TQVXRecordID r{4, 0};
    ASSERT_TRUE(Lock(1, IRW));
    ASSERT_TRUE(manager.LockRecord("People", 1, r));
    ASSERT_TRUE(Lock(1, X));
    EXPECT_TRUE(manager.UnlockRecord("People", 1, r));
    EXPECT_FALSE(Slots().Held.contains({1, kTableLockRecordSlot}));
    EXPECT_TRUE(manager.LockRecord("People", 1, r));  // under X: no slot
    EXPECT_FALSE(Slots().Held.contains({1, kTableLockRecordSlot}));
}

TEST_F(TableLocks, GetSessionLockedTablesReportsEveryTableOfTheSession) {
    ASSERT_TRUE(Lock(1, IS));
    ASSERT_TRUE(Lock(1, IS));
    ASSERT_TRUE(Lock(1, IRW));
    ASSERT_TRUE(manager.LockRecord("People", 1, TQVXRecordID{8, 2}));
    ASSERT_TRUE(Lock(1, X, events));
    ASSERT_TRUE(Lock(2, S));
    std::vector<TQVXLockedTable> list;
    manager.GetSessionLockedTables(1, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].TableName, "People");
    EXPECT_EQ(list[0].TableID, 7);
    EXPECT_EQ(list[0].ISLocks, 2);
    EXPECT_EQ(list[0].IRWLocks, 1);
    EXPECT_EQ(list[0].SLocks, 0);
    EXPECT_TRUE(list[0].RecordLocked);
    EXPECT_EQ(list[0].LockedRecordID, (TQVXRecordID{8, 2}));
    EXPECT_EQ(list[1].XLocks, 1);
}

// Every failure is collected, the other locks are released all the same, and
// the message names the session and each failure.
TEST_F(TableLocks, RemoveSessionLocksGoesOnAfterFailuresAndReportsThemAll) {
    ASSERT_TRUE(Lock(1, S));
    ASSERT_TRUE(Lock(1, IRW));
    ASSERT_TRUE(manager.LockRecord("People", 1, TQVXRecordID{1, 1}));
    ASSERT_TRUE(Lock(1, IS, events));
    const TQVXTableListRecord third = Table("Third", 11);
    ASSERT_TRUE(Lock(1, RW, third));
    Slots().FailUnlocks = true;
    Slots(third).FailUnlocks = true;
    const auto e = Raise([&] { manager.RemoveSessionLocks(1); });
    EXPECT_EQ(e.Code, 11570);
    EXPECT_EQ(e.Message.rfind("Error removing all locks for session 1. Error log:\r\n", 0), 0u);
    // People: the record and the table; Third: the table.
    EXPECT_EQ(std::count(e.Message.begin(), e.Message.end(), '\n'), 1 + 3);
    EXPECT_FALSE(manager.HasEntry("Events", 1));
    EXPECT_TRUE(Slots(events).Held.empty());
    Slots().FailUnlocks = false;
    Slots(third).FailUnlocks = false;
    manager.RemoveSessionLocks(1);
    EXPECT_EQ(manager.ItemCount(), 0);
    EXPECT_TRUE(Slots().Held.empty());
}

TEST_F(TableLocks, CloseRefusesWhileLocksAreLeft) {
    ASSERT_TRUE(Lock(1, S));
    const auto e = Raise([&] { manager.Close(); });
    EXPECT_EQ(e.Code, 10811);
    EXPECT_NE(e.Message.find("not all locks were removed from database file 'test.qvx'"),
              std::string::npos);
    EXPECT_EQ(manager.ItemCount(), 0);
    manager.Close();
}

// A waiter that gives up stops waiting: it must not keep later requests of
// other sessions yielding to it.
TEST_F(TableLocks, AWaiterThatGaveUpNoLongerTakesPriority) {
    ASSERT_TRUE(Lock(1, S));
    ASSERT_TRUE(Lock(2, S));
    EXPECT_FALSE(Lock(1, RW));  // session 2's S blocks it; session 1 keeps its S
    EXPECT_TRUE(manager.HasEntry("People", 1));
    EXPECT_FALSE(manager.IsWaiting("People", 1));
    EXPECT_TRUE(Lock(3, S));
    EXPECT_TRUE(Unlock(3, S));
}

TEST(TableLockWait, RetryDelaysFollowTheBudget) {
    // RetryCount 20000, Delay 16: 16 ms for 160 s, 8 ms until 240 s, then 0.
    constexpr int64_t total = 20000 * 16;
    const struct {
        uint32_t elapsed;
        uint32_t delay;
    } cases[] = {{0, 16}, {159999, 16}, {160000, 8}, {239999, 8}, {240000, 0}, {400000, 0}};
    for (const auto& c : cases) EXPECT_EQ(TableLockRetryDelay(c.elapsed, total, 16, 8), c.delay);
}

TEST(TableLockWait, PriorityGrowsWithTheWait) {
    const uint32_t start = 0xFFFFFF00u;  // the tick counter wraps during the wait
    EXPECT_EQ(PriorityFromWait(start, start, 1000), 0);
    EXPECT_EQ(PriorityFromWait(start, start + 500, 1000), 128);
    EXPECT_EQ(PriorityFromWait(start, start + 1, 1000), 1);
    EXPECT_EQ(PriorityFromWait(start, start + 1000, 1000), 255);
    EXPECT_EQ(PriorityFromWait(start, start + 5000, 1000), 255);
    EXPECT_EQ(PriorityFromWait(start, start + 500, 0), 0);
}

class TableLockBudget : public TableLocks {
  protected:
    TableLockBudget() : TableLocks(8, 10) {}  // 80 ms
};

TEST_F(TableLockBudget, ARefusedRequestWaitsOutItsBudget) {
    ASSERT_TRUE(Lock(1, X));
    const uint32_t start = GetTickCount();
    EXPECT_FALSE(Lock(2, IS));
    EXPECT_GE(GetTickCount() - start, 80u);
}

class TableLockPriority : public TableLocks {
  protected:
    // A minute: no wait here ends by running out of it.
    static constexpr int32_t kRetryCount = 6000, kDelay = 10;
    TableLockPriority() : TableLocks(kRetryCount, kDelay) {}
};

// Session 1 waits for "RW" behind session 2's S. Session 3's S would be
// compatible with everything held, but it gives way to the longer waiter for
// as long as that one waits; once session 1 got its lock and let it go,
// session 3 gets S. Every step waits for the state before it, never for time.
TEST_F(TableLockPriority, ALaterWaiterGivesWayToALongerOne) {
    ASSERT_TRUE(Lock(2, S));
    std::atomic<bool> firstGranted{false}, thirdGranted{false};
    std::promise<void> releaseFirst;
    std::thread first([&] {
        EXPECT_TRUE(Lock(1, RW));
        firstGranted = true;
        releaseFirst.get_future().wait();
        EXPECT_TRUE(Unlock(1, RW));
    });
    while (!manager.IsWaiting("People", 1)) Sleep(1);
    // A waiter's priority rises by one every 1/255 of the budget it waited:
    // from here on session 1's is above that of any later waiter.
    Sleep(kRetryCount * kDelay / 255 + 20);
    std::thread third([&] {
        EXPECT_TRUE(Lock(3, S));
        thirdGranted = true;
    });
    while (!manager.IsWaiting("People", 3)) Sleep(1);
    Sleep(100);
    EXPECT_FALSE(thirdGranted.load()) << "the later waiter did not give way";
    EXPECT_TRUE(manager.IsWaiting("People", 1));
    EXPECT_TRUE(Unlock(2, S));  // session 1 gets "RW", which keeps session 3 out
    while (!firstGranted) Sleep(1);
    EXPECT_FALSE(thirdGranted.load());
    releaseFirst.set_value();
    first.join();
    third.join();
    EXPECT_TRUE(thirdGranted.load());
    EXPECT_TRUE(Unlock(3, S));
}

class ExclusiveDatabaseLocks : public TableLocks {
  protected:
    ExclusiveDatabaseLocks() : TableLocks(2, 1, true) {}
};

TEST_F(ExclusiveDatabaseLocks, TakeNoSlots) {
    ASSERT_TRUE(Lock(1, IRW));
    ASSERT_TRUE(manager.LockRecord("People", 1, TQVXRecordID{3, 3}));
    EXPECT_FALSE(Lock(2, RW));
    EXPECT_EQ(source.Opens, 0);
}

}  // namespace
}  // namespace qvx
