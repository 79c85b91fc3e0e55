#include "engine/foundation/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "engine/foundation/exception.h"

namespace qvx {
namespace {

using namespace std::chrono_literals;

// Waits until the condition holds, for two minutes at most (a bound no loaded
// machine reaches); the tests never depend on timing for their outcome, only
// for how soon they see it.
template <class F>
bool Eventually(F f) {
    const auto deadline = std::chrono::steady_clock::now() + 2min;
    while (!f() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return f();
}

TEST(TQVXReadWriteThreadSync, OneThreadNestsReadWriteAndCountsState) {
    TQVXReadWriteThreadSyncByCriticalSections lock;
    lock.BeginRead();
    EXPECT_EQ(1, lock.LockState());
    lock.BeginWrite();  // sole reader upgrades at once
    EXPECT_EQ(-1, lock.LockState());
    lock.BeginRead();  // a writer reads at once, state stays -1
    EXPECT_EQ(-1, lock.LockState());
    lock.EndAccess();
    lock.EndAccess();
    EXPECT_EQ(-1, lock.LockState());
    lock.EndAccess();
    EXPECT_EQ(0, lock.LockState());
    try {
        lock.EndAccess();
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(11638, e.NativeError);
        EXPECT_NE(std::string::npos, e.Message().find("ItemCount = 0"));
    }
    EXPECT_EQ(0, lock.LockState());
}

TEST(TQVXReadWriteThreadSync, TwoReadersHoldAndAWriterWaitsForBoth) {
    TQVXReadWriteThreadSyncByCriticalSections lock;
    std::promise<void> release1, release2;
    std::atomic<int> entered{0};
    auto reader = [&](std::shared_future<void> release) {
        lock.BeginRead();
        ++entered;
        release.wait();
        lock.EndAccess();
    };
    std::thread r1(reader, release1.get_future().share());
    std::thread r2(reader, release2.get_future().share());
    ASSERT_TRUE(Eventually([&] { return entered == 2; }));
    EXPECT_EQ(2, lock.LockState());
    std::atomic<bool> wrote{false};
    std::thread w([&] {
        lock.BeginWrite();
        wrote = true;
        lock.EndAccess();
    });
    ASSERT_TRUE(Eventually([&] { return lock.WritersWaiting() == 1; }));
    release1.set_value();
    r1.join();
    EXPECT_FALSE(wrote);
    release2.set_value();
    r2.join();
    w.join();
    EXPECT_TRUE(wrote);
    EXPECT_EQ(0, lock.LockState());
}

TEST(TQVXReadWriteThreadSync, SecondUpgradingReaderFailsInsteadOfDeadlocking) {
    TQVXReadWriteThreadSyncByCriticalSections lock;
    lock.SetOwner(&lock, "TQVXTestOwner");
    std::promise<void> bothRead;
    std::shared_future<void> bothReadF = bothRead.get_future().share();
    std::atomic<int> readers{0};
    std::atomic<bool> firstUpgraded{false};
    std::thread first([&] {
        lock.BeginRead();
        ++readers;
        bothReadF.wait();
        lock.BeginWrite();  // waits for the second reader to leave
        firstUpgraded = true;
        lock.EndAccess();
        lock.EndAccess();
    });
    ASSERT_TRUE(Eventually([&] { return readers == 1; }));
    lock.BeginRead();
    bothRead.set_value();
    ASSERT_TRUE(Eventually([&] { return lock.WritersWaiting() == 1; }));
    try {
        lock.BeginWrite();
        FAIL() << "second upgrade entered";
    } catch (const EQVXException& e) {
        EXPECT_EQ(kLockUpgradeDeadlockError, e.NativeError);
        EXPECT_NE(std::string::npos, e.Message().find("TQVXTestOwner"));
    }
    EXPECT_FALSE(firstUpgraded);
    lock.EndAccess();  // giving up the read lets the first one write
    first.join();
    EXPECT_TRUE(firstUpgraded);
    EXPECT_EQ(0, lock.LockState());
}

TEST(TQVXReadWriteThreadSync, HammeringThreadsLoseNoUpdate) {
    TQVXReadWriteThreadSyncByCriticalSections lock;
    int64_t counter = 0;  // guarded by the lock only
    std::atomic<int> readerViolations{0};
    constexpr int kThreads = 6, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if ((i + t) % 3 == 0) {
                    lock.BeginRead();
                    const int64_t a = counter;
                    std::this_thread::yield();
                    if (a != counter) ++readerViolations;
                    lock.EndAccess();
                } else if ((i + t) % 3 == 1) {
                    lock.BeginWrite();
                    lock.BeginRead();  // nested read inside a write
                    ++counter;
                    lock.EndAccess();
                    lock.EndAccess();
                } else {
                    lock.BeginRead();
                    try {
                        lock.BeginWrite();  // upgrade, may be refused
                        ++counter;
                        lock.EndAccess();
                    } catch (const EQVXException&) {
                        lock.EndAccess();
                        lock.BeginWrite();
                        ++counter;
                        lock.EndAccess();
                        continue;
                    }
                    lock.EndAccess();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    int64_t expected = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRounds; ++i) expected += (i + t) % 3 != 0;
    EXPECT_EQ(expected, counter);
    EXPECT_EQ(0, readerViolations);
    EXPECT_EQ(0, lock.LockState());
    EXPECT_EQ(0, lock.HolderCount());
}

TEST(TQVXReadWriteThreadSync, SingleCriticalSectionIsReentrant) {
    TQVXReadWriteThreadSyncBySingleCriticalSection lock;
    lock.BeginRead();
    lock.BeginWrite();
    lock.EndAccess();
    lock.EndAccess();
    EXPECT_EQ("NULL Pointer", lock.OwnerClassName());
    std::thread([&] { TQVXLockGuard g(lock, true); }).join();
}

// Re-entry is counted per thread: a thread inside at any depth keeps every
// other thread out until its last EndAccess, and a thread that waited enters
// as soon as it is free.
TEST(TQVXReadWriteThreadSync, SingleCriticalSectionKeepsOthersOutAtEveryDepth) {
    TQVXReadWriteThreadSyncBySingleCriticalSection lock;
    // Held at depth two, then one: another thread waits until the last end.
    lock.BeginWrite();
    lock.BeginRead();
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        TQVXLockGuard g(lock, false);
        entered = true;
    });
    lock.EndAccess();
    EXPECT_FALSE(entered.load());
    lock.EndAccess();
    waiter.join();
    EXPECT_TRUE(entered.load());
    // Many threads nesting to different depths: never two inside at once.
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const int depth = 1 + (i + t) % 3;
                for (int d = 0; d < depth; ++d) lock.BeginWrite();
                if (inside.fetch_add(1) != 0) ++overlaps;
                ++counter;
                inside.fetch_sub(1);
                for (int d = 0; d < depth; ++d) lock.EndAccess();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ(int64_t{kThreads} * kRounds, counter);
}

}  // namespace
}  // namespace qvx
