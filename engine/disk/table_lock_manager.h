// Table and record locks of the sessions of one process on one disk database.
//
// Sessions of this process are arbitrated by lock counts kept here; sessions
// of other processes by the tables' lock slots (TQVXTableLockSlots, the
// tables' locks files). One item per table that a session of this process
// locks or waits for, holding one entry per such session; an entry exists
// while its session holds a lock on the table or waits for one, an item while
// it has entries. A database opened exclusively takes no slots at all.
//
// A table lock request waits: it is tried again for up to RetryCount x Delay
// ms, sleeping Delay during the first half of that budget, Delay / 2 during
// the next quarter (0 when exclusive) and 0 after that; a waiter gives way to
// a waiter of the same table that has waited longer (a higher priority) and
// wants a type that the first one's locks do not block.
//
// Threads: every operation runs under the manager's lock; a waiting LockTable
// holds it only during each attempt, never while it sleeps, and an attempt
// never waits for another process: a table whose slots are busy (another
// process testing them, or holding the table exclusively) refuses that
// attempt. Lock order: the manager's lock, then a locks file's guard byte,
// then the page manager's locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/disk/table_list_record.h"
#include "engine/disk/table_lock_slots.h"
#include "engine/disk/table_lock_types.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/rw_lock.h"

namespace qvx {

struct TQVXTableLocksSettings {
    int32_t RetryCount = 0;
    int32_t Delay = 0;       // ms
    bool Exclusive = false;  // the database is open exclusively: no slots
    std::string DatabaseFileName;  // named by Close's refusal
};

class TQVXTableLocksManager {
  public:
    // The source opens a table's slots the first time a lock needs them; it
    // must outlive the manager.
    TQVXTableLocksManager(TQVXTableLockSlotsSource& slotsSource, TQVXTableLocksSettings settings);
    // Frees every item and its slots object; never fails (see Close).
    ~TQVXTableLocksManager();
    TQVXTableLocksManager(const TQVXTableLocksManager&) = delete;
    TQVXTableLocksManager& operator=(const TQVXTableLocksManager&) = delete;

    // Frees every item; raises 10811 naming the database file when any was left.
    void Close();

    // One lock of the type for the session, waiting as described above
    // (without wait, one attempt only). Counters, when given, counts the lock
    // too. False when refused.
    bool LockTable(const TQVXTableListRecord& record, std::string_view tableName,
                   TQVXLockedTable* counters, uint8_t lockType, int32_t sessionID,
                   bool wait = true);
    // Releases the counters' count of the type (one without counters), or
    // every lock of the type with `all`. 10754 / 10755 when the session has no
    // entry for the table, 10757 when it holds fewer than asked; false when
    // the slot could not be released (the count then stays).
    bool UnlockTable(std::string_view tableName, int32_t sessionID, bool all,
                     TQVXLockedTable* counters, uint8_t lockType);
    // UnlockTable of S, "IRW", "RW", "IS" and X in that order, each while the
    // session still has an entry for the table; `all` when counters is nil.
    // False when one of them was not released.
    bool UnlockAllTypes(std::string_view tableName, int32_t sessionID, TQVXLockedTable* counters);

    // The session's one record lock on the table. The session must hold a
    // table lock on it (10765, 10766); a second record lock raises 10767.
    // False when another session, of any process, holds the record.
    // inTransaction: the session's changes stay its own until its transaction
    // ends, and an "IRW" it holds on the table is that transaction's, kept
    // to the end. Such a session that keeps its record slot (KeepRecordSlot)
    // and holds "IRW" names its record locks in this process only: while it
    // holds "IRW" no other session can write the table, nor take a record
    // lock on it (an edit outside a transaction takes its record lock while
    // it holds "IRW" itself, and a transaction holds "IRW" on every table it
    // has open). Record locks others already hold, taken before this session
    // had "IRW", still refuse the record.
    bool LockRecord(std::string_view tableName, int32_t sessionID, const TQVXRecordID& recordID,
                    bool inTransaction = false);
    // False when the session holds no record lock on the table.
    bool UnlockRecord(std::string_view tableName, int32_t sessionID, const TQVXRecordID& recordID);
    // While kept, the session's record slot in the table's slots stays taken
    // between its record locks: UnlockRecord ends the lock here but leaves
    // the slot naming the record, and the next LockRecord moves the slot to
    // its record in one step instead of releasing it and taking it again.
    // For a statement that edits record after record with nothing of its own
    // running between them. Ending the keeping releases a slot no record lock
    // holds; false when that slot could not be released. Nothing is kept for
    // a session without an entry for the table.
    bool KeepRecordSlot(std::string_view tableName, int32_t sessionID, bool keep);
    // Appends the records the other sessions, of this process and of other
    // processes, hold locked on the table. For a session holding a lock
    // that keeps every new record lock out of the table until it ends ("RW",
    // or "IRW"): the other processes' slots are read without their guard,
    // as nobody takes or moves a record slot meanwhile. 10770 when no
    // session of this process has an entry for the table.
    void RecordsLockedByOthers(std::string_view tableName, int32_t sessionID,
                               std::vector<TQVXRecordID>& records);
    // Whether any session (this one included) holds the record. 10770 when no
    // session of this process has an entry for the table; 10774 when the
    // slots' guard could not be had.
    bool IsRecordLocked(std::string_view tableName, int32_t sessionID, const TQVXRecordID& recordID);

    // Appends one entry per table on which the session has an entry.
    void GetSessionLockedTables(int32_t sessionID, std::vector<TQVXLockedTable>& list);
    // Releases every record and table lock of the session, going on after a
    // failure; raises 11570 with the session and every failure's message.
    void RemoveSessionLocks(int32_t sessionID);

    // ---- inspection, for tests ----
    int32_t ItemCount();
    bool HasEntry(std::string_view tableName, int32_t sessionID);
    bool IsWaiting(std::string_view tableName, int32_t sessionID);
    int64_t TotalWait() const { return TotalWaitMs; }

  private:
    struct Entry {
        int32_t SessionID = 0;
        std::array<int32_t, kTableLockTypeCount> Counts{};
        // Types whose slot this entry holds in the table's slots (a type taken
        // while the session held X, or on an exclusive database, holds none).
        uint8_t SlotTypes = 0;
        bool RecordLocked = false;
        bool RecordSlotHeld = false;
        bool KeepSlot = false;  // see KeepRecordSlot
        TQVXRecordID RecordID;
        uint32_t WaitStart = 0;  // tick of the wait's start; after a grant the time waited
        int32_t FailedAttempts = 0;
        bool Waiting = false;
        uint8_t WantedType = 0;

        bool HoldsAnything() const;
    };
    struct Item {
        std::string TableName;
        uint32_t NameHash = 0;
        int32_t TableID = 0;
        int32_t LocksFirstPage = -1;
        std::unique_ptr<TQVXTableLockSlots> Slots;  // opened by the first lock that needs it
        std::vector<Entry> Entries;
    };

    // One attempt; returns the wait's start through waitStart.
    bool TryLockTable(const TQVXTableListRecord& record, std::string_view tableName,
                      TQVXLockedTable* counters, uint8_t lockType, int32_t sessionID,
                      bool firstAttempt, uint32_t& waitStart);
    // Ends a wait that was given up: the entry stops waiting and goes, with
    // its item, when it holds nothing.
    void GiveUpWait(uint32_t nameHash, int32_t sessionID);
    bool MustYield(const Item& item, const Entry& entry, uint32_t now) const;
    bool CompatibleWithOthers(const Item& item, const Entry& entry, uint8_t lockType) const;
    uint8_t GetPriority(const Entry& entry, uint32_t now) const;
    // Opens the item's slots when needed; false when they cannot be had now.
    bool EnsureSlots(Item& item);
    // The slots through which other processes' record locks on the table are
    // seen, opened when needed; nullptr when no other process can hold any
    // (an exclusive database, or an X lock of this process). 10774 when the
    // slots cannot be had now.
    TQVXTableLockSlots* OtherProcessesSlots(Item& item);

    Item* FindItem(uint32_t nameHash, int32_t* index = nullptr);
    // GetNameHash of the name; under the manager's lock.
    uint32_t NameHash(std::string_view tableName);
    Entry* FindEntry(Item& item, int32_t sessionID);
    // Drops the entry when it holds nothing and is not waiting, then the item
    // when it has no entries.
    void DropIfEmpty(uint32_t nameHash, int32_t sessionID);
    bool UnlockRecordLocked(Item& item, Entry& entry);

    TQVXReadWriteThreadSyncBySingleCriticalSection Lock;
    TQVXTableLockSlotsSource& SlotsSource;
    TQVXTableLocksSettings Settings;
    int64_t TotalWaitMs;
    uint32_t MiddleDelay;
    std::vector<std::unique_ptr<Item>> Items;
    std::string HashedName;  // the name NameHash answered last, and its hash
    uint32_t HashedNameHash = 0;
};

}  // namespace qvx
