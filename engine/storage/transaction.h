// One session's explicit transaction on a disk database.
//
// There is no log: the transaction's changes are the session's dirty pages in
// the page cache, written at commit and dropped at rollback. The transaction
// adds what the cache cannot do alone: it keeps every table lock the session
// takes while it runs until its end, puts the session's tables into
// transaction mode (they keep their state as it was at the start), takes "RW"
// on every table it may have changed before committing, and on rollback puts
// the session's cursors back where they stood at the start.
//
// Every table the transaction started or locked is committed or rolled back,
// also one whose cursors the session closed inside the transaction. A table
// that fails to commit its kept state rolls the whole transaction back and
// its error is raised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/database_data.h"

namespace qvx {

class TQVXBaseSession;
class TQVXTableData;

class TQVXTransaction {
  public:
    // Takes over the tables the session holds only "IS" or "X" locks on,
    // starts the session's tables and keeps the state of its cursors. 10824
    // when the session holds any other table or record lock; a lock error of
    // LockTable. A failed start releases the locks it took and leaves nothing.
    TQVXTransaction(TQVXBaseSession& session, TQVXDatabaseData& databaseData);
    // Never fails; an unfinished transaction is abandoned without its checks
    // (owners call Free).
    ~TQVXTransaction();
    TQVXTransaction(const TQVXTransaction&) = delete;
    TQVXTransaction& operator=(const TQVXTransaction&) = delete;

    // The check made when the owner frees the transaction: 10819 while it is
    // neither committed nor rolled back.
    void Free() const;

    // Takes "RW" on every table written in the transaction (10826 after a
    // rollback when one is refused), commits the tables and the session's
    // pages, flushes the store when asked, and releases the transaction's locks.
    void Commit(bool flush);
    // Drops the session's pages, rolls the tables back, clears the session's
    // cached key paths, restores the cursors and releases the locks. Errors of
    // the page store and of the tables are raised after all of that is done.
    void Rollback();

    // "X" (exclusive) or "IS" plus "IRW" on the table for the transaction.
    void LockTable(std::string_view tableName, bool exclusive);
    // "IRW" on a table the transaction has open, before it is written.
    void LockTableForWrite(std::string_view tableName);

    TQVXBaseSession& Session;
    const int32_t SessionID;
    TQVXDatabaseData& DatabaseData;
    bool Finished = false;
    std::vector<TQVXLockedTable> LockedTables;

  private:
    // The name LockTableForWrite was last given, and its upper case.
    struct TWriteName {
        std::string Given;
        std::string Upper;
    };
    TWriteName LastWriteName;

    TQVXLockedTable* FindLockedTable(const std::string& upperName);
    void AddLockedTable(const TQVXLockedTable& held);
    // The session's tables: those with an open cursor of the session, and
    // those the transaction started or locked that are still open.
    std::vector<TQVXTableData*> SessionTables();
    bool IsSessionCursorOn(TQVXTableData& table);
    void SaveCursors();
    void RestoreCursors();
    void StartTables();
    void SetActiveOnTables();
    // Both raise the first error of a table after every table was reached.
    // The tables whose commit hook ran, to be told the commit's counter.
    std::vector<TQVXTableData*> CommitTables();
    void RollbackTables();
    bool LockModifiedTables();
    void UnlockTables();
    // The locks the transaction took, released without raising.
    void ReleaseLocksQuietly() noexcept;

    // Upper-cased names of the tables the transaction started.
    std::vector<std::string> startedTables_;
};

}  // namespace qvx
