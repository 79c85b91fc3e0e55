// The engine's session: one connection of the program to one database. It
// finds or creates the database object that stands for the database in this
// process (the engine-wide "MEMORY" and "TEMP", or one object per disk file,
// shared by every session of that file), connects to it and so gets its
// SessionID, answers questions about the database file, and owns the
// connection's transaction.
//
// The engine-wide list of databases has one lock; connect, disconnect,
// database creation and the questions asked while disconnected run under it,
// so that two sessions never make two objects for one file.
//
// Disk databases are made through the factory the disk engine registers with
// the engine-wide list (TQVXEngineDatabases::SetDiskDatabaseFactory); without
// one, a session of a disk file cannot connect (10003).
//
// Secrets: the destructor disconnects and wipes both passwords and both sets
// of encryption settings (the base's WipeSecrets); a disk database object
// gets a copy of the settings and wipes its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/session.h"

namespace qvx {

class TQVXDatabaseData;
class TQVXTransaction;

class TQVXLocalSession : public TQVXBaseSession {
  public:
    // SessionID -1, not connected, lock parameters 1 try and 0 ms.
    TQVXLocalSession();
    // Disconnects (an open transaction is rolled back; errors are swallowed)
    // and wipes the secrets.
    ~TQVXLocalSession() override;

    bool GetConnected() override;
    // Connect: DatabaseData := the matching object (made when there is none);
    // its ConnectSession gives the SessionID and the file's settings. A failed
    // connect leaves the session disconnected and the list as it was.
    // Disconnect: rolls back an open transaction, leaves the database.
    void SetConnected(bool value) override;
    // 20092 while an object of this database is open (MEMORY and TEMP always are).
    void CreateDatabase() override;
    void ReservedOperation() override {}
    void ReservedOperation(std::string_view) override {}
    // 11235 when not connected.
    void FlushBuffers() override;
    double GetDatabaseVersion() override;
    int32_t GetPageCount() override;
    int32_t GetFreePageCount() override;
    // Asked connected or not: a disconnected session borrows the open object
    // of its database (or a new one, freed afterwards) for the question.
    bool IsEncrypted() override;
    bool IsPasswordSet() override;
    bool CheckPassword() override;
    // Whether the file can be opened for reading (the wide name when set);
    // with CheckOpenDatabaseOnly, whether an object of this database is open.
    bool DatabaseExists() override;
    void GetTableNames(std::vector<std::string>& names) override;
    bool TableExists(std::string_view name) override;
    void AppendToExecutable(std::string_view executableFileName,
                            std::string_view outputFileName) override;
    void RemoveFromExecutable() override;
    bool ExecutableContainsDatabase() override;
    bool InTransaction() override;
    // 10813 not connected, 10814 already in one, 10831 on MEMORY and TEMP.
    void StartTransaction() override;
    // 10815 not connected, 10816 no transaction.
    void Commit(bool flush) override;
    // 10817 not connected, 10818 no transaction.
    void Rollback() override;
    void RemoveSessionLocks() override;
    void ClearPageCache() override;
    // The open transaction, nullptr outside one. Disk tables take their locks
    // through it, also those opened after it started: without it a table
    // opened inside the transaction would hold only "IS", and another
    // process's write to it would be undone by the commit.
    TQVXTransaction* ActiveTransaction() override;

    // Whether this session addresses the database object: "MEMORY" and "TEMP"
    // by exact name, any other by file name compared case-insensitively.
    bool MatchesDatabaseData(const TQVXDatabaseData& databaseData) const;

    // Attached while connected; nullptr otherwise.
    TQVXDatabaseData* DatabaseData = nullptr;
    std::unique_ptr<TQVXTransaction> Transaction;

  private:
    // Both under the engine-wide list's lock (held by the caller).
    TQVXDatabaseData* FindOpenDatabaseData();
    TQVXDatabaseData& CreateDiskDatabaseData();
    // The open object, else a new one; made says which.
    TQVXDatabaseData& GetDatabaseData(bool& made);
    // Runs ask on the attached object, or on one borrowed for the question
    // when disconnected (a new one is released again afterwards).
    template <class Ask>
    auto AskDatabase(Ask ask);
    void Connect();
    void Disconnect();
    // Rolls back and frees an open transaction without raising.
    void AbandonTransaction() noexcept;
    [[noreturn]] void RaiseNotConnected(int32_t code) const;
};

}  // namespace qvx
