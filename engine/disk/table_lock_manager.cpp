/*
 * Grants and releases table and record locks for the sessions of this process, and carries them to
 * other processes through lock slots in the table's locks file. Each locked table has an Item, and
 * each session using it an Entry with its lock counts, its record lock and its wait state. A
 * request is tested against the other entries first and then, unless the file or the table is held
 * exclusively, against the slots. A session needs an entry, made by LockTable, before it can lock
 * a record. Entries and items go when nothing is held or awaited.
 */
#include "engine/disk/table_lock_manager.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "platform/os/clock.h"

namespace qvx {

namespace {

// The mask of a lock type in SlotTypes, which tells for which types an entry has taken a slot.
constexpr uint8_t Bit(uint8_t type) { return static_cast<uint8_t>(1u << type); }

// The order in which UnlockAllTypes releases the types.
constexpr uint8_t kReleaseOrder[] = {kTableLockS, kTableLockIRW, kTableLockRW, kTableLockIS,
                                     kTableLockX};

// Reports -1 as the item number, the index FindItem gives when there is no match.
[[noreturn]] void RaiseNoItem(int32_t code, int32_t itemCount) {
    throw EQVXException::CreateFmt(code, "Invalid item number - ItemNo = %d, ItemCount = %d", -1,
                                   itemCount);
}

[[noreturn]] void RaiseNoSession(int32_t code, int32_t sessionID, std::string_view tableName) {
    throw EQVXException::CreateFmt(code, "Cannot find session %d for locking table '%s'", sessionID,
                                   tableName);
}

}  // namespace

// A slot kept without a record lock counts as held. Otherwise DropIfEmpty would erase the entry
// and with it the knowledge that the slot has to be released.
bool TQVXTableLocksManager::Entry::HoldsAnything() const {
    if (RecordLocked || RecordSlotHeld) return true;
    return std::any_of(Counts.begin(), Counts.end(), [](int32_t c) { return c > 0; });
}

// The waits are computed from the member Settings, because the parameter has been moved from by
// then; Settings must stay declared before them. With RetryCount 20 and Delay 100 the total wait
// is 2000 ms and the middle delay 50 ms, or 0 ms when the file is held exclusively. Negative
// settings count as 0.
TQVXTableLocksManager::TQVXTableLocksManager(TQVXTableLockSlotsSource& slotsSource,
                                             TQVXTableLocksSettings settings)
    : SlotsSource(slotsSource),
      Settings(std::move(settings)),
      TotalWaitMs(static_cast<int64_t>(std::max(Settings.RetryCount, 0)) *
                  std::max(Settings.Delay, 0)),
      MiddleDelay(Settings.Exclusive ? 0u : static_cast<uint32_t>(std::max(Settings.Delay, 0) / 2)) {
    Lock.SetOwner(this, "TQVXTableLocksManager");
}

TQVXTableLocksManager::~TQVXTableLocksManager() = default;

void TQVXTableLocksManager::Close() {
    TQVXLockGuard guard(Lock, true);
    const bool left = !Items.empty();
    // Cleared before the error is raised, so the leftover items are gone even when Close throws
    // and a second Close finds nothing to report.
    Items.clear();
    if (left)
        throw EQVXException::CreateFmt(
            10811, "Error - not all locks were removed from database file '%s'",
            Settings.DatabaseFileName);
}

// ---------------------------------------------------------------- lookup

uint32_t TQVXTableLocksManager::NameHash(std::string_view tableName) {
    // A table's calls come one after another: the last name's hash answers
    // again without upper-casing the name.
    if (tableName != HashedName) {
        // This writes to shared fields, so NameHash may run only under the guard taken with true.
        // HasEntry, IsWaiting and LockTable call GetNameHash themselves because they do not hold
        // it so at that point.
        HashedName.assign(tableName);
        HashedNameHash = GetNameHash(tableName);
    }
    return HashedNameHash;
}

// Matches on the hash alone, as the table list does, so names that differ only in case share an
// item.
TQVXTableLocksManager::Item* TQVXTableLocksManager::FindItem(uint32_t nameHash, int32_t* index) {
    for (size_t i = 0; i < Items.size(); ++i) {
        if (Items[i]->NameHash == nameHash) {
            if (index) *index = static_cast<int32_t>(i);
            return Items[i].get();
        }
    }
    if (index) *index = -1;
    return nullptr;
}

// The pointer leads into the item's entries. Do not use it after DropIfEmpty, which may erase the
// entry.
TQVXTableLocksManager::Entry* TQVXTableLocksManager::FindEntry(Item& item, int32_t sessionID) {
    for (Entry& e : item.Entries)
        if (e.SessionID == sessionID) return &e;
    return nullptr;
}

// Removes the session's entry once it neither waits nor holds anything, then the item once it has
// no entries. Leaving an idle entry behind would matter: CompatibleWithOthers refuses an X lock
// while another session has an entry at all.
void TQVXTableLocksManager::DropIfEmpty(uint32_t nameHash, int32_t sessionID) {
    int32_t index;
    Item* item = FindItem(nameHash, &index);
    if (!item) return;
    std::erase_if(item->Entries, [&](const Entry& e) {
        return e.SessionID == sessionID && !e.Waiting && !e.HoldsAnything();
    });
    // The item's open slots go with it; the next lock on the table creates a new item and opens
    // them again when needed.
    if (item->Entries.empty()) Items.erase(Items.begin() + index);
}

int32_t TQVXTableLocksManager::ItemCount() {
    TQVXLockGuard guard(Lock, false);
    return static_cast<int32_t>(Items.size());
}

bool TQVXTableLocksManager::HasEntry(std::string_view tableName, int32_t sessionID) {
    TQVXLockGuard guard(Lock, false);
    Item* item = FindItem(GetNameHash(tableName));
    return item && FindEntry(*item, sessionID);
}

bool TQVXTableLocksManager::IsWaiting(std::string_view tableName, int32_t sessionID) {
    TQVXLockGuard guard(Lock, false);
    Item* item = FindItem(GetNameHash(tableName));
    const Entry* entry = item ? FindEntry(*item, sessionID) : nullptr;
    return entry && entry->Waiting;
}

// ---------------------------------------------------------------- waiting

uint8_t TQVXTableLocksManager::GetPriority(const Entry& entry, uint32_t now) const {
    // WaitStart is a tick count only while the entry waits, so it must not be read here otherwise.
    return entry.Waiting ? PriorityFromWait(entry.WaitStart, now, TotalWaitMs) : 0;
}

// Decides whether this request should be refused in favour of a session with a higher priority. If
// this entry has priority 10 and another waiter 40, it gives way, unless a lock it already holds
// conflicts with the type the other wants.
bool TQVXTableLocksManager::MustYield(const Item& item, const Entry& entry, uint32_t now) const {
    const uint8_t own = GetPriority(entry, now);
    // From 254 on a request no longer gives way, not even to a waiter at 255.
    if (own >= 254) return false;
    for (const Entry& other : item.Entries) {
        if (&other == &entry || !other.Waiting) continue;
        // Equal priorities do not yield, so two such waiters cannot keep refusing in favour of
        // each other.
        if (GetPriority(other, now) <= own) continue;
        // Giving way helps only when this entry's locks let the other one in.
        bool blocks = false;
        for (uint8_t held = 0; held < kTableLockTypeCount && !blocks; ++held) {
            if (IsTableLockType(held) && entry.Counts[held] > 0)
                blocks = TableLockTypesConflict(other.WantedType, held);
        }
        if (!blocks) return true;
    }
    return false;
}

// Tests only this process's sessions; the slots answer for the others. The entry's own locks are
// skipped, so a session is not blocked by what it holds itself.
bool TQVXTableLocksManager::CompatibleWithOthers(const Item& item, const Entry& entry,
                                                 uint8_t lockType) const {
    for (const Entry& other : item.Entries) {
        if (&other == &entry) continue;
        // An entry that merely waits, or has no table lock count, is enough to refuse an X lock.
        if (lockType == kTableLockX) return false;  // any other session's entry
        for (uint8_t held = 0; held < kTableLockTypeCount; ++held) {
            if (IsTableLockType(held) && other.Counts[held] > 0 &&
                TableLockTypesConflict(lockType, held))
                return false;
        }
    }
    return true;
}

// Opens the slots at first need and keeps them with the item. After a null result the next call
// tries again.
bool TQVXTableLocksManager::EnsureSlots(Item& item) {
    if (!item.Slots) item.Slots = SlotsSource.OpenTableLockSlots(item.LocksFirstPage);
    return item.Slots != nullptr;
}

// ---------------------------------------------------------------- table locks

bool TQVXTableLocksManager::TryLockTable(const TQVXTableListRecord& record,
                                         std::string_view tableName, TQVXLockedTable* counters,
                                         uint8_t lockType, int32_t sessionID, bool firstAttempt,
                                         uint32_t& waitStart) {
    // Held for one attempt only. LockTable sleeps between attempts without it, so other sessions
    // can release their locks meanwhile.
    TQVXLockGuard guard(Lock, true);
    const uint32_t hash = NameHash(tableName);
    Item* item = FindItem(hash);
    if (!item) {
        auto created = std::make_unique<Item>();
        created->TableName = std::string(tableName);
        created->NameHash = hash;
        // The TableID and the locks page come from the record that created the item; a record
        // passed later is not looked at while the item lives.
        created->TableID = record.TableID;
        created->LocksFirstPage = record.LocksFirstPage;
        Items.push_back(std::move(created));
        item = Items.back().get();
    }
    Entry* entry = FindEntry(*item, sessionID);
    if (!entry) {
        item->Entries.push_back(Entry{});
        entry = &item->Entries.back();
        entry->SessionID = sessionID;
    }
    const uint32_t now = GetTickCount();
    // Retries keep the first WaitStart, so the wait is measured from the first attempt. If the
    // entry is not waiting, for example because it had to be created again, the wait starts
    // afresh.
    if (firstAttempt || !entry->Waiting) {
        entry->Waiting = true;
        entry->WaitStart = now;
        entry->FailedAttempts = 0;
        entry->WantedType = lockType;
    }

    // A type the session already holds is granted by raising its count, without yielding, a
    // conflict test or a second slot.
    const bool holds = entry->Counts[lockType] > 0;
    bool granted = false;
    if (holds) {
        granted = true;
    } else if (!MustYield(*item, *entry, now) && CompatibleWithOthers(*item, *entry, lockType)) {
        // With its own X lock, or with the file held exclusively, the session needs no slot. The
        // type's bit in SlotTypes then stays clear, which tells UnlockTable that there is no slot
        // to release.
        if (entry->Counts[kTableLockX] > 0 || Settings.Exclusive) {
            granted = true;
        } else {
            try {
                granted = EnsureSlots(*item) && item->Slots->LockTableType(sessionID, lockType);
            } catch (...) {
                granted = false;  // a failing slot counts as a refusal
            }
            if (granted) entry->SlotTypes |= Bit(lockType);
        }
    }

    // Copied out before a grant overwrites WaitStart; LockTable measures the elapsed time from it.
    waitStart = entry->WaitStart;
    if (granted) {
        entry->Counts[lockType] += 1;
        if (counters) LockCounterOf(*counters, lockType) += 1;
        entry->Waiting = false;
        // From here WaitStart holds the length of the wait in milliseconds, not a start tick. The
        // next attempt that begins a wait sets it to a tick again.
        entry->WaitStart = TickCountDiff(GetTickCount(), waitStart);
    } else {
        // The entry stays marked as waiting after a refusal, so that others can yield to it.
        // LockTable must therefore end an unsuccessful wait with GiveUpWait.
        entry->FailedAttempts += 1;
    }
    return granted;
}

void TQVXTableLocksManager::GiveUpWait(uint32_t nameHash, int32_t sessionID) {
    TQVXLockGuard guard(Lock, true);
    Item* item = FindItem(nameHash);
    if (!item) return;
    // A waiter that gave up no longer waits: others must not keep yielding to it.
    if (Entry* entry = FindEntry(*item, sessionID)) entry->Waiting = false;
    // An entry that was created only for the failed request disappears here; one that still holds
    // other locks stays.
    DropIfEmpty(nameHash, sessionID);
}

bool TQVXTableLocksManager::LockTable(const TQVXTableListRecord& record,
                                      std::string_view tableName, TQVXLockedTable* counters,
                                      uint8_t lockType, int32_t sessionID, bool wait) {
    if (!IsTableLockType(lockType))
        throw EQVXException::CreateFmt(10746, "Error - invalid lock type = %d", lockType);
    uint32_t waitStart = 0;
    bool first = true;
    try {
        // Without wait a single attempt is made. Otherwise attempts go on until more than
        // TotalWaitMs has passed: with 2000 ms, a refusal at 2000 still leads to another try and
        // one at 2001 does not.
        for (;;) {
            if (TryLockTable(record, tableName, counters, lockType, sessionID, first, waitStart))
                return true;
            first = false;
            if (!wait) break;
            const uint32_t elapsed = TickCountDiff(GetTickCount(), waitStart);
            if (elapsed > TotalWaitMs) break;
            Sleep(TableLockRetryDelay(elapsed, TotalWaitMs, static_cast<uint32_t>(Settings.Delay),
                                      MiddleDelay));
        }
    } catch (...) {
        // An exception must end the wait too, or the entry left behind would keep others yielding
        // and refuse their X locks.
        GiveUpWait(GetNameHash(tableName), sessionID);
        throw;
    }
    GiveUpWait(GetNameHash(tableName), sessionID);
    return false;
}

bool TQVXTableLocksManager::UnlockTable(std::string_view tableName, int32_t sessionID, bool all,
                                        TQVXLockedTable* counters, uint8_t lockType) {
    TQVXLockGuard guard(Lock, true);
    // Counters that are all zero mean the caller has nothing to release. This is tested before the
    // lookups, so it succeeds even when the table has no item any more.
    if (!all && counters && counters->XLocks == 0 && counters->ISLocks == 0 &&
        counters->SLocks == 0 && counters->IRWLocks == 0 && counters->RWLocks == 0 &&
        !counters->RecordLocked)
        return true;
    if (!IsTableLockType(lockType))
        throw EQVXException::CreateFmt(10746, "Error - invalid lock type = %d", lockType);
    const uint32_t hash = NameHash(tableName);
    Item* item = FindItem(hash);
    if (!item) RaiseNoItem(10754, static_cast<int32_t>(Items.size()));
    Entry* entry = FindEntry(*item, sessionID);
    if (!entry) RaiseNoSession(10755, sessionID, tableName);

    // With counters, the caller's whole share of this type is released at once. If the session
    // holds 5 and the counters say 2, 3 remain and the slot stays; without counters one lock is
    // released, or the full count when all is set.
    const int32_t wanted = counters ? LockCounterOf(*counters, lockType) : 1;
    const int32_t held = entry->Counts[lockType];
    if (!all && held < wanted)
        throw EQVXException::CreateFmt(
            10757, "Error - invalid lock counter = %d, lock type = %d, table name = '%s'", held,
            lockType, tableName);
    const int32_t remaining = all ? 0 : held - wanted;

    bool released = true;
    // The slot goes with the last count, and only when this entry took one.
    if (remaining == 0 && held > 0 && (entry->SlotTypes & Bit(lockType))) {
        if (!item->Slots) throw EQVXException(10762, "Nil pointer occured");
        try {
            released = item->Slots->UnlockTableType(sessionID, lockType);
        } catch (...) {
            released = false;
        }
        // The bit is cleared only after a successful release, so after a failure a later call
        // tries the slot again.
        if (released) entry->SlotTypes &= static_cast<uint8_t>(~Bit(lockType));
    }
    // A failed slot release leaves the entry's counts and the caller's counters unchanged, so both
    // still agree with the slot.
    if (released) {
        entry->Counts[lockType] = remaining;
        if (counters) {
            int32_t& count = LockCounterOf(*counters, lockType);
            count = all ? 0 : count - wanted;
        }
        // Comes last because it may erase the entry and the item.
        DropIfEmpty(hash, sessionID);
    }
    return released;
}

bool TQVXTableLocksManager::UnlockAllTypes(std::string_view tableName, int32_t sessionID,
                                           TQVXLockedTable* counters) {
    // UnlockTable takes the same lock again while this guard holds it, so Lock has to allow nested
    // use by its holder.
    TQVXLockGuard guard(Lock, true);
    const uint32_t hash = NameHash(tableName);
    bool released = true;
    for (uint8_t type : kReleaseOrder) {
        // Looked up again for each type, because the previous UnlockTable may have erased the
        // entry or the whole item.
        Item* item = FindItem(hash);
        if (!item || !FindEntry(*item, sessionID)) break;
        // The call stands before the && so that a type that could not be released does not keep
        // the later ones from being tried. Without counters the session's full count goes, with
        // them only their share.
        released = UnlockTable(tableName, sessionID, counters == nullptr, counters, type) && released;
    }
    return released;
}

// ---------------------------------------------------------------- record locks

bool TQVXTableLocksManager::LockRecord(std::string_view tableName, int32_t sessionID,
                                       const TQVXRecordID& recordID, bool inTransaction) {
    // The session must already have an entry for the table. A conflict gives false, while a
    // missing entry or a second record lock raises.
    TQVXLockGuard guard(Lock, true);
    Item* item = FindItem(NameHash(tableName));
    if (!item) RaiseNoItem(10765, static_cast<int32_t>(Items.size()));
    Entry* entry = FindEntry(*item, sessionID);
    if (!entry) RaiseNoSession(10766, sessionID, tableName);
    // An entry has room for one record, so a session must release its record before it locks
    // another in the same table.
    if (entry->RecordLocked)
        throw EQVXException::CreateFmt(
            10767,
            "Canot lock record - already locked, tableName = '%s', pageNo = %d, pageItemNo = %d, "
            "SessionID = %d, locked pageNo = %d, locked pageItemNo = %d",
            tableName, recordID.PageNo, recordID.PageItemNo, sessionID, entry->RecordID.PageNo,
            entry->RecordID.PageItemNo);
    // Settles conflicts within this process before the slots are asked. The session's own entry
    // cannot match, as it has no record locked here.
    for (const Entry& e : item->Entries)
        if (e.RecordLocked && e.RecordID == recordID) return false;
    // Under an X lock or exclusive use of the file no other process can lock a record, so the
    // entry alone is enough.
    if (!Settings.Exclusive && entry->Counts[kTableLockX] == 0) {
        if (inTransaction && entry->KeepSlot && entry->Counts[kTableLockIRW] > 0) {
            // Named here only (see the declaration): a slot kept from before
            // the transaction's write lock would name a record no longer
            // held, so it goes.
            if (!EnsureSlots(*item)) return false;
            if (entry->RecordSlotHeld) {
                if (!item->Slots->UnlockRecordSlot(sessionID, entry->RecordID)) return false;
                entry->RecordSlotHeld = false;
            }
            // Only looks at the other processes' slots and takes none. RecordSlotHeld stays false,
            // so unlocking this record will not touch the slots.
            if (item->Slots->GlanceRecordLockedByOther(sessionID, recordID)) return false;
        } else if (entry->RecordSlotHeld) {
            // The slots test the other processes' record locks and take this
            // session's slot (or move the slot it kept) as one step.
            if (!item->Slots) throw EQVXException(10762, "Nil pointer occured");
            if (!item->Slots->MoveRecordSlot(sessionID, recordID)) return false;
        } else {
            if (!EnsureSlots(*item) || !item->Slots->LockRecordSlot(sessionID, recordID))
                return false;
            entry->RecordSlotHeld = true;
        }
    }
    // Set only after the last possible refusal, so a refused call does not mark a record as
    // locked.
    entry->RecordLocked = true;
    // RecordID also names the record of the slot, and it stays in place after an unlock:
    // KeepRecordSlot needs it to release a slot that was kept.
    entry->RecordID = recordID;
    return true;
}

// Ends the record lock but leaves the slot when KeepSlot is set, so the next LockRecord can move
// it instead of taking a new one. If the slot cannot be released, the record stays locked and the
// result is false.
bool TQVXTableLocksManager::UnlockRecordLocked(Item& item, Entry& entry) {
    if (entry.RecordSlotHeld && !entry.KeepSlot) {
        if (!item.Slots) throw EQVXException(10762, "Nil pointer occured");
        if (!item.Slots->UnlockRecordSlot(entry.SessionID, entry.RecordID)) return false;
        entry.RecordSlotHeld = false;
    }
    entry.RecordLocked = false;
    return true;
}

bool TQVXTableLocksManager::UnlockRecord(std::string_view tableName, int32_t sessionID,
                                         const TQVXRecordID& recordID) {
    TQVXLockGuard guard(Lock, true);
    const uint32_t hash = NameHash(tableName);
    Item* item = FindItem(hash);
    if (!item) RaiseNoItem(10768, static_cast<int32_t>(Items.size()));
    Entry* entry = FindEntry(*item, sessionID);
    if (!entry) RaiseNoSession(10769, sessionID, tableName);
    if (!entry->RecordLocked) return false;
    if (!UnlockRecordLocked(*item, *entry)) return false;
    // A kept slot still counts as held, so the entry survives here until KeepRecordSlot releases
    // it.
    DropIfEmpty(hash, sessionID);
    return true;
}

bool TQVXTableLocksManager::KeepRecordSlot(std::string_view tableName, int32_t sessionID,
                                           bool keep) {
    TQVXLockGuard guard(Lock, true);
    const uint32_t hash = NameHash(tableName);
    Item* item = FindItem(hash);
    Entry* entry = item ? FindEntry(*item, sessionID) : nullptr;
    // No entry means no slot to keep or release, which counts as success.
    if (!entry) return true;
    entry->KeepSlot = keep;
    // Turning keeping off while a record is locked releases nothing yet: UnlockRecord will release
    // the slot, as KeepSlot is now false. Only a slot left without its record lock has to go at
    // once.
    if (keep || entry->RecordLocked || !entry->RecordSlotHeld) return true;
    if (!item->Slots) throw EQVXException(10762, "Nil pointer occured");
    if (!item->Slots->UnlockRecordSlot(sessionID, entry->RecordID)) return false;
    entry->RecordSlotHeld = false;
    DropIfEmpty(hash, sessionID);
    return true;
}

bool TQVXTableLocksManager::IsRecordLocked(std::string_view tableName, int32_t sessionID,
                                           const TQVXRecordID& recordID) {
    TQVXLockGuard guard(Lock, true);
    Item* item = FindItem(NameHash(tableName));
    if (!item) RaiseNoItem(10770, static_cast<int32_t>(Items.size()));
    // The asking session's own lock counts here too, unlike in RecordsLockedByOthers.
    for (const Entry& e : item->Entries)
        if (e.RecordLocked && e.RecordID == recordID) return true;
    // Null means that no other process can hold a lock, so the answer is then false.
    TQVXTableLockSlots* slots = OtherProcessesSlots(*item);
    return slots && slots->IsRecordLockedByOther(sessionID, recordID);
}

void TQVXTableLocksManager::RecordsLockedByOthers(std::string_view tableName, int32_t sessionID,
                                                  std::vector<TQVXRecordID>& records) {
    TQVXLockGuard guard(Lock, true);
    Item* item = FindItem(NameHash(tableName));
    if (!item) RaiseNoItem(10770, static_cast<int32_t>(Items.size()));
    // Appends to the caller's vector without clearing it: first the other sessions of this
    // process, then the records found in the slots.
    for (const Entry& e : item->Entries)
        if (e.SessionID != sessionID && e.RecordLocked) records.push_back(e.RecordID);
    if (TQVXTableLockSlots* slots = OtherProcessesSlots(*item))
        slots->GlanceRecordsLockedByOthers(sessionID, records);
}

TQVXTableLockSlots* TQVXTableLocksManager::OtherProcessesSlots(Item& item) {
    // Under an X lock of this process no other process holds anything on the
    // table, and the slots' guard is this process's own.
    const bool xHeld = std::any_of(item.Entries.begin(), item.Entries.end(),
                                   [](const Entry& e) { return e.Counts[kTableLockX] > 0; });
    // Null says there is nobody else to ask. Slots that cannot be opened raise instead, so a
    // failure is not taken for an absence of locks.
    if (Settings.Exclusive || xHeld) return nullptr;
    if (!EnsureSlots(item)) throw EQVXException(10774, "Error - cannot lock table locks file");
    return item.Slots.get();
}

// ---------------------------------------------------------------- sessions

void TQVXTableLocksManager::GetSessionLockedTables(int32_t sessionID,
                                                   std::vector<TQVXLockedTable>& list) {
    TQVXLockGuard guard(Lock, false);
    for (const auto& item : Items) {
        for (const Entry& e : item->Entries) {
            // An entry that is still waiting is listed as well, possibly with all its counts at
            // zero.
            if (e.SessionID != sessionID) continue;
            TQVXLockedTable t;
            t.TableName = item->TableName;
            t.TableID = item->TableID;
            t.XLocks = e.Counts[kTableLockX];
            t.ISLocks = e.Counts[kTableLockIS];
            t.SLocks = e.Counts[kTableLockS];
            t.IRWLocks = e.Counts[kTableLockIRW];
            t.RWLocks = e.Counts[kTableLockRW];
            t.RecordLocked = e.RecordLocked;
            t.LockedRecordID = e.RecordID;
            list.push_back(std::move(t));
        }
    }
}

void TQVXTableLocksManager::RemoveSessionLocks(int32_t sessionID) {
    TQVXLockGuard guard(Lock, true);
    // The names are copied first, because the unlocking below erases entries and items and would
    // break a loop over Items.
    std::vector<std::string> tables;
    for (const auto& item : Items)
        if (FindEntry(*item, sessionID)) tables.push_back(item->TableName);

    std::string log;
    const auto note = [&log](std::string_view message) {
        log += message;
        log += "\r\n";
    };
    // Errors are collected in the log instead of ending the loop, so trouble with one table does
    // not leave the session's locks on the others.
    for (const std::string& name : tables) {
        try {
            Item* item = FindItem(NameHash(name));
            Entry* entry = item ? FindEntry(*item, sessionID) : nullptr;
            // The record lock goes before the table locks. If a slot is being kept, this call
            // leaves it and the next one releases it.
            if (entry && entry->RecordLocked && !UnlockRecord(name, sessionID, entry->RecordID))
                note(EQVXException(10772, "Error - cannot unlock table locks file").Message());
            // A slot kept without a record lock goes too.
            if (!KeepRecordSlot(name, sessionID, false))
                note(EQVXException(10772, "Error - cannot unlock table locks file").Message());
        } catch (const EQVXException& e) {
            note(e.Message());
        } catch (const std::exception& e) {
            note(e.what());
        }
        // A separate try, so the table locks are released even when the record part has thrown.
        try {
            if (!UnlockAllTypes(name, sessionID, nullptr))
                note(EQVXException(10752, "Error - cannot unlock table locks file").Message());
        } catch (const EQVXException& e) {
            note(e.Message());
        } catch (const std::exception& e) {
            note(e.what());
        }
    }
    // Raised once, after all the session's tables have been tried, with one log line for each
    // failure message.
    if (!log.empty())
        throw EQVXException::CreateFmt(11570, "Error removing all locks for session %d. Error log:\r\n%s",
                                       sessionID, log);
}

}  // namespace qvx
