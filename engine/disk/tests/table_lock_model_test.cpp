// Random lock, unlock and record-lock calls of several sessions of one
// process against a model of the compatibility table. Every grant and refusal
// must agree with the model, no count may go negative, and the slots taken in
// the tables' locks files must be exactly those the model expects.
// TABLE_LOCK_MODEL_SEED and TABLE_LOCK_MODEL_STEPS override the defaults.
#include <gtest/gtest.h>

#include <random>

#include "disk_test_support.h"

#include "engine/disk/table_lock_manager.h"
#include "engine/disk/tests/table_lock_model_support.h"
#include "fake_table_lock_slots.h"

namespace qvx {
namespace {

using testing::kModelLockTypes;
// Sessions are numbered from 1 to kSessions, so loops over them start at 1.
constexpr int kSessions = 4;
constexpr int kTables = 3;

using ModelEntry = testing::TModelLocks;
constexpr auto Conflicts = testing::ModelLockConflicts;

TEST(TableLockModel, GrantsAndRefusalsAgreeWithTheCompatibilityTable) {
    const uint64_t seed = testing::EnvNumber("TABLE_LOCK_MODEL_SEED", 20261214);
    const uint64_t steps = testing::EnvNumber("TABLE_LOCK_MODEL_STEPS", 2500);
    SCOPED_TRACE("TABLE_LOCK_MODEL_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // Each draw advances the one seeded generator, so adding, dropping or reordering a pick
    // changes every later step for the same seed.
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };

    testing::FakeTableLockSlotsSource source;
    // RetryCount 0: a refusal is final after about a millisecond.
    TQVXTableLocksManager manager(source, {0, 0, false, "model.qvx"});
    // The second index is the session number itself; column 0 stays unused.
    ModelEntry model[kTables][kSessions + 1];
    std::vector<TQVXTableListRecord> tables;
    for (int t = 0; t < kTables; ++t) {
        TQVXTableListRecord r;
        r.TableName = "T" + std::to_string(t);
        // The ID is the model row plus one, and the comparison of reported counts below turns it
        // back with TableID - 1. The locks page, 10 + t, is likewise the key under which the
        // source keeps this table's slots.
        r.TableID = t + 1;
        r.LocksFirstPage = 10 + t;
        tables.push_back(r);
    }

    for (uint64_t step = 0; step < steps; ++step) {
        const int t = pick(kTables);
        const int32_t s = 1 + pick(kSessions);
        const std::string& name = tables[t].TableName;
        ModelEntry& me = model[t][s];
        // Tells from the model alone whether another session's locks on this table refuse the
        // asked type.
        const auto othersBlock = [&](uint8_t asked) {
            for (int o = 1; o <= kSessions; ++o) {
                if (o == s || !model[t][o].HoldsAnything()) continue;
                // A session may hold just a record lock after its last type is released. Its
                // counts are then all zero, so the loop below would miss it, yet it still refuses
                // X.
                if (asked == kTableLockX) return true;
                for (uint8_t h : kModelLockTypes)
                    if (model[t][o].Counts[h] > 0 && Conflicts(asked, h)) return true;
            }
            return false;
        };
        const std::string where = "step " + std::to_string(step) + " table " + name + " session " +
                                  std::to_string(s);
        // Out of ten draws, 0-3 lock, 4-6 unlock, 7-8 handle a record and 9 drops the whole
        // session.
        const int op = pick(10);
        if (op < 4) {  // lock a type
            const uint8_t type = kModelLockTypes[pick(5)];
            // A type the session already holds is granted again whatever the others hold.
            const bool expected = me.Counts[type] > 0 || !othersBlock(type);
            ASSERT_EQ(manager.LockTable(tables[t], name, nullptr, type, s), expected)
                << where << " lock " << int(type);
            if (expected) {
                // Must run before the count is raised, since only a first lock takes a slot. With
                // X already held the type gets none, while X itself, at count 0 here, does.
                if (me.Counts[type] == 0 && me.Counts[kTableLockX] == 0) me.Slot[type] = true;
                me.Counts[type] += 1;
            }
        } else if (op < 7) {  // unlock a type, sometimes one not held
            const uint8_t type = kModelLockTypes[pick(5)];
            const auto e = testing::Raise([&] {
                ASSERT_TRUE(manager.UnlockTable(name, s, false, nullptr, type)) << where;
            });
            // Which of the two codes comes depends on whether other sessions have entries for the
            // table, so either is accepted.
            if (!me.HoldsAnything()) {
                ASSERT_TRUE(e.Code == 10754 || e.Code == 10755) << where << " " << e.Message;
            } else if (me.Counts[type] == 0) {
                ASSERT_EQ(e.Code, 10757) << where;
            } else {
                ASSERT_EQ(e.Code, 0) << where << " " << e.Message;
                // Two locks of S go 2, 1, 0 and the slot leaves only at 0, even if the session
                // holds X by then.
                if (--me.Counts[type] == 0) me.Slot[type] = false;
            }
        } else if (op < 9) {  // lock or unlock the session's record
            // Three pages with two items each give six records for four sessions, so they often
            // ask for the same one.
            const TQVXRecordID id{pick(3), static_cast<uint16_t>(pick(2))};
            // Half of the draws fall through with the record still locked, to provoke the refusal
            // of a second record lock.
            if (me.RecordLocked && pick(2) == 0) {
                ASSERT_TRUE(manager.UnlockRecord(name, s, me.Record)) << where;
                me.RecordLocked = me.RecordSlot = false;
                continue;
            }
            bool takenByOther = false;
            for (int o = 1; o <= kSessions; ++o)
                if (o != s && model[t][o].RecordLocked && model[t][o].Record == id) takenByOther = true;
            bool granted = false;
            const auto e = testing::Raise([&] { granted = manager.LockRecord(name, s, id); });
            if (!me.HoldsAnything()) {
                ASSERT_TRUE(e.Code == 10765 || e.Code == 10766) << where << " " << e.Message;
            } else if (me.RecordLocked) {
                ASSERT_EQ(e.Code, 10767) << where;
            } else {
                ASSERT_EQ(e.Code, 0) << where << " " << e.Message;
                ASSERT_EQ(granted, !takenByOther) << where;
                if (granted) {
                    me.RecordLocked = true;
                    // Decided once, at the grant: taking X later does not give this slot back.
                    me.RecordSlot = me.Counts[kTableLockX] == 0;
                    me.Record = id;
                }
            }
        } else {  // the session lets go of everything
            manager.RemoveSessionLocks(s);
            // Removal spans every table, so the session's column is cleared in each row.
            for (auto& table : model) table[s] = ModelEntry{};
        }

        // The counts, the entries and the slots agree with the model.
        for (int tt = 0; tt < kTables; ++tt) {
            // Built afresh for every table, so a slot leaked or lost on a table this step did not
            // touch is caught too.
            std::set<std::pair<int32_t, uint8_t>> slots;
            for (int32_t ss = 1; ss <= kSessions; ++ss) {
                const ModelEntry& m = model[tt][ss];
                for (uint8_t type : kModelLockTypes)
                    if (m.Slot[type]) slots.insert({ss, type});
                if (m.RecordSlot) slots.insert({ss, kTableLockRecordSlot});
                // An entry lasts exactly as long as the session holds some type or a record.
                ASSERT_EQ(manager.HasEntry(tables[tt].TableName, ss), m.HoldsAnything()) << where;
            }
            ASSERT_EQ(source.Tables[10 + tt].Held, slots) << where;
        }
        std::vector<TQVXLockedTable> held;
        manager.GetSessionLockedTables(s, held);
        for (const TQVXLockedTable& h : held) {
            const ModelEntry& m = model[h.TableID - 1][s];
            ASSERT_EQ(h.XLocks, m.Counts[kTableLockX]) << where;
            ASSERT_EQ(h.ISLocks, m.Counts[kTableLockIS]) << where;
            ASSERT_EQ(h.SLocks, m.Counts[kTableLockS]) << where;
            ASSERT_EQ(h.IRWLocks, m.Counts[kTableLockIRW]) << where;
            ASSERT_EQ(h.RWLocks, m.Counts[kTableLockRW]) << where;
            ASSERT_EQ(h.RecordLocked, m.RecordLocked) << where;
            for (int32_t c : {h.XLocks, h.ISLocks, h.SLocks, h.IRWLocks, h.RWLocks}) ASSERT_GE(c, 0);
        }
    }
    for (int32_t s = 1; s <= kSessions; ++s) manager.RemoveSessionLocks(s);
    // Close raises an error while any lock is left, so every session is emptied first.
    manager.Close();
}

}  // namespace
}  // namespace qvx
