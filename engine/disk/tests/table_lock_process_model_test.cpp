// Random lock calls of sessions in two "processes" (two lock managers, each
// with its own store, over one in-memory database file whose byte locks
// behave as the operating system's) against a model of the compatibility
// table inside a process and of the locks file's slots between processes:
// another process holding X holds the guard and refuses everything; X tests
// the other process's "IS" slots; S its "RW" slots; "IRW" its "IRW" and "RW"
// slots; "RW" its S, "IRW" and "RW" slots; a record held in its record slot
// refuses the record. A type taken while its session holds X takes no slot.
// TABLE_LOCK_PROCESS_MODEL_SEED overrides the seed.
#include <gtest/gtest.h>

#include <random>

#include "disk_test_support.h"

#include "engine/disk/table_lock_manager.h"
#include "engine/disk/tests/table_lock_model_support.h"
#include "engine/disk/table_locks_file.h"
#include "fake_internal_file_store.h"

namespace qvx {
namespace {

constexpr const auto& kTypes = testing::kModelLockTypes;
constexpr int kPerProcess = 3;
constexpr int kSessions = 2 * kPerProcess;  // sessions 0-2 in process 0, 3-5 in process 1

using ModelSession = testing::TModelLocks;
constexpr auto Conflicts = testing::ModelLockConflicts;

int ProcessOf(int s) { return s / kPerProcess; }

TEST(TableLockProcessModel, TwoProcessesAgreeWithTheSlotRules) {
    const uint64_t seed = testing::EnvNumber("TABLE_LOCK_PROCESS_MODEL_SEED", 1214);
    SCOPED_TRACE("TABLE_LOCK_PROCESS_MODEL_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };

    testing::FakeDiskFile disk(128);
    disk.Used.insert(3);
    testing::FakeInternalFileStore storeA(disk, 1), storeB(disk, 2);
    const TQVXLockParams params{1, 0};  // one try at the guard for record locks
    TQVXTableListRecord table;
    table.TableName = "T";
    table.TableID = 1;
    table.LocksFirstPage = TQVXTableLocksFile(storeA, params).CreateFile(kSessions, 1);
    TQVXTableLocksFileSource sourceA(storeA, params), sourceB(storeB, params);
    TQVXTableLocksManager a(sourceA, {0, 0, false, "a"}), b(sourceB, {0, 0, false, "b"});
    TQVXTableLocksManager* managers[2] = {&a, &b};
    ModelSession model[kSessions];

    for (int step = 0; step < 3000; ++step) {
        const int s = pick(kSessions);
        const int p = ProcessOf(s);
        TQVXTableLocksManager& m = *managers[p];
        ModelSession& me = model[s];
        const std::string where = "step " + std::to_string(step) + " session " + std::to_string(s);
        // What the other process shows in the file.
        bool otherX = false;
        bool otherSlot[6] = {};
        for (int o = 0; o < kSessions; ++o) {
            if (ProcessOf(o) == p) continue;
            otherX = otherX || model[o].Counts[kTableLockX] > 0;
            for (uint8_t t : kTypes) otherSlot[t] = otherSlot[t] || model[o].Slot[t];
        }
        const int op = pick(10);
        if (op < 5) {
            const uint8_t type = kTypes[pick(5)];
            bool expected = me.Counts[type] > 0;
            if (!expected) {
                expected = true;
                for (int o = 0; o < kSessions; ++o) {
                    if (o == s || ProcessOf(o) != p || !model[o].HoldsAnything()) continue;
                    if (type == kTableLockX) expected = false;
                    for (uint8_t h : kTypes)
                        if (model[o].Counts[h] > 0 && Conflicts(type, h)) expected = false;
                }
                if (expected && me.Counts[kTableLockX] == 0) {
                    if (otherX) expected = false;
                    if (type == kTableLockX && otherSlot[kTableLockIS]) expected = false;
                    if (type == kTableLockS && otherSlot[kTableLockRW]) expected = false;
                    if (type == kTableLockIRW && (otherSlot[kTableLockIRW] || otherSlot[kTableLockRW]))
                        expected = false;
                    if (type == kTableLockRW &&
                        (otherSlot[kTableLockS] || otherSlot[kTableLockIRW] || otherSlot[kTableLockRW]))
                        expected = false;
                }
            }
            ASSERT_EQ(m.LockTable(table, "T", nullptr, type, s), expected) << where << " lock " << int(type);
            if (expected) {
                if (me.Counts[type] == 0 && me.Counts[kTableLockX] == 0) me.Slot[type] = true;
                me.Counts[type] += 1;
            }
        } else if (op < 8) {
            const uint8_t type = kTypes[pick(5)];
            if (me.Counts[type] == 0) continue;
            ASSERT_TRUE(m.UnlockTable("T", s, false, nullptr, type)) << where;
            if (--me.Counts[type] == 0) me.Slot[type] = false;
        } else if (op < 9) {
            if (!me.HoldsAnything()) continue;
            const TQVXRecordID id{pick(2), 0};
            if (me.RecordLocked) {
                // A shared guard is refused while the other process holds X.
                const bool expected = !me.RecordSlot || !otherX;
                ASSERT_EQ(m.UnlockRecord("T", s, me.Record), expected) << where;
                if (expected) me.RecordLocked = me.RecordSlot = false;
                continue;
            }
            bool expected = true;
            for (int o = 0; o < kSessions; ++o) {
                if (o == s || !(model[o].RecordLocked && model[o].Record == id)) continue;
                if (ProcessOf(o) == p || model[o].RecordSlot) expected = false;
            }
            if (me.Counts[kTableLockX] == 0 && otherX) expected = false;
            ASSERT_EQ(m.LockRecord("T", s, id), expected) << where << " record " << id.PageNo;
            if (expected) {
                me.RecordLocked = true;
                me.RecordSlot = me.Counts[kTableLockX] == 0;
                me.Record = id;
            }
        } else {
            if (me.RecordLocked && me.RecordSlot && otherX) continue;  // cannot let go now
            m.RemoveSessionLocks(s);
            me = ModelSession{};
        }
    }
    // X first: a record slot is let go only while the other process holds no X.
    for (int s = 0; s < kSessions; ++s) {
        if (model[s].Counts[kTableLockX] > 0) {
            ASSERT_TRUE(managers[ProcessOf(s)]->UnlockTable("T", s, true, nullptr, kTableLockX));
        }
    }
    for (int s = 0; s < kSessions; ++s) managers[ProcessOf(s)]->RemoveSessionLocks(s);
    a.Close();
    b.Close();
    for (const auto& [at, holders] : disk.Locks) EXPECT_TRUE(holders.empty()) << at.first << ":" << at.second;
}

}  // namespace
}  // namespace qvx
