// TQVXDatabase: the component that stands for one database. It holds the
// database's name, its file name, the open options, the five settings editors
// and the record and SQL event handlers. Connecting it makes a local session,
// fills it from the editors, connects it and reads the open file's settings
// back into the options and crypto editors. Datasets find it by DatabaseName
// in its session, link to it and count their use (UseCount).
//
// Invariants: Connected() is exactly "LocalSession() is set"; a failed connect
// leaves no session behind, whatever state the component is in (creation,
// loading, designing); UseCount() is 0 while disconnected. Misuse is reported
// as the platform's dataset error (EDatabaseError) with an English message.
// Without a designer, errors are always raised (never shown in a message box).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/database_crypto_settings.h"
#include "engine/access/database_events.h"
#include "engine/access/database_held_settings.h"
#include "engine/access/database_settings.h"
#include "engine/storage/session.h"
#include "platform/data/component.h"
#include "platform/data/data_source.h"

namespace qvx {

class TQVXDataSetLink;
class TQVXLocalSession;
class TQVXSession;

// The prefix of a new component's DatabaseName (then a unique suffix).
inline constexpr std::string_view kDatabaseNamePrefix = "QuorvexDB_";

class TQVXDatabase : public TComponent {
  public:
    // Joins the owner when it is a TQVXSession, else the default session
    // (20007 when the engine has not been started); LocalDatabase and
    // KeepConnection on, DatabaseName "QuorvexDB_" + a unique suffix.
    explicit TQVXDatabase(TComponent* owner);
    // Disconnects (linked datasets first), then leaves the session.
    ~TQVXDatabase() override;

    std::string ClassName() const override { return "TQVXDatabase"; }

    // ---- Connection ----

    bool Connected() const { return localSession_ != nullptr; }
    // While loading, held until Loaded. Otherwise DoConnect or DoDisconnect
    // when the value differs.
    void SetConnected(bool value);
    // Connects when not connected, and counts one use in any case (see the
    // class comment for failures). Errors: "Database name missing",
    // "Database open error" (not local), "Invalid session name '%s'" (20002),
    // or the engine's error for a file that cannot be opened.
    void DoConnect();
    // Closes the linked datasets and disconnects, whatever UseCount is;
    // UseCount becomes 0.
    void DoDisconnect();
    void Loaded() override;

    // ---- Names and options ----

    const std::string& DatabaseName() const { return databaseName_; }
    // Outside loading: "Cannot perform this operation on an open database"
    // while connected, or when another component of the session has the name
    // and the two do not both share handles (a temporary, unused one is freed
    // instead).
    void SetDatabaseName(const std::string& value);
    // The 8-bit file name (DatabaseFileName and DatabaseFileNameAnsi).
    const std::string& DatabaseFileName() const { return databaseFileName_; }
    // A changed name disconnects first (outside loading); the wide name is cleared.
    void SetDatabaseFileName(const std::string& value);
    // Used by the session instead of the 8-bit name when not empty.
    const std::u16string& DatabaseFileNameUnicode() const { return databaseFileNameUnicode_; }
    // The mirror of SetDatabaseFileName: clears the 8-bit name.
    void SetDatabaseFileNameUnicode(const std::u16string& value);
    // '' is the default session.
    const std::string& SessionName() const { return sessionName_; }
    // Outside loading: "Cannot perform this operation on an open database"
    // while connected; a changed name relinks the component (without
    // activating the session).
    void SetSessionName(const std::string& value);
    bool ReadOnly() const { return readOnly_; }
    // Also set from the session after a connect (a file may open read-only).
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool KeepConnection() const { return keepConnection_; }
    // Switching it off while unused disconnects.
    void SetKeepConnection(bool value);
    // The open file's format version; 4.9 while disconnected.
    double FormatVersion();
    // Writing the format version has no effect.
    void SetFormatVersion(double) {}

    bool Exclusive = false;
    // The memory, in KiB, the database file's page cache may keep in clean
    // pages (taken when this component opens the file; a file another
    // component opened keeps its cache). At least 200 pages are kept.
    int32_t PageCacheSize = kDefaultPageCacheSize;
    // May share the local session of another connected component of the same
    // name in the same session when both share handles.
    bool HandleShared = false;
    // Only local databases connect.
    bool LocalDatabase = true;

    // ---- Settings editors (owned) ----

    TQVXBackupParamsEditor& BackupParams() { return backupParams_; }
    TQVXConnectionParamsEditor& ConnectionParams() { return connectionParams_; }
    TQVXLockParamsEditor& LockParams() { return lockParams_; }
    TQVXOptionsEditor& Options() { return options_; }
    TQVXCryptoParamsEditor& CryptoParams() { return cryptoParams_; }

    // ---- Database operations ----

    // False for an empty name. A disconnected component connects for the
    // question (a failed connect answers False) and is disconnected again.
    bool TableExists(const std::string& tableName);
    // The names of the database's tables; "Database is not opened" when
    // disconnected.
    void GetTableNames(std::vector<std::string>& names);
    // True while connected; otherwise a session made from the settings is
    // asked whether the file exists.
    bool DatabaseExists();
    // Creates the database file with the component's settings (options,
    // encryption, lock parameters). "Cannot perform this operation on an open
    // database" while connected; the engine's 20092 while any session of the
    // process has the database open (MEMORY and TEMP always are).
    void CreateDatabase();

    // Each raises "Database is not opened" while disconnected, then runs the
    // local session's operation (which refuses a transaction on MEMORY and
    // TEMP with 10831).
    bool InTransaction();
    void StartTransaction();
    void Commit(bool flush = true);
    void Rollback();

    // ---- Record and SQL events ----

    // A Before operation sets abort to false, then calls the handler when one
    // is assigned; the caller blocks the change when abort comes back true
    // (RaiseBlockedByDatabaseEvent).
    void DoBeforeInsertRecord(TQVXDataSet* dataSet, const std::string& tableName,
                              const TQVXArrayOfTQVXVariant& fieldValues, bool& abort);
    void DoAfterInsertRecord(TQVXDataSet* dataSet, const std::string& tableName,
                             const TQVXArrayOfTQVXVariant& fieldValues);
    void DoBeforeUpdateRecord(TQVXDataSet* dataSet, const std::string& tableName,
                              const TQVXArrayOfTQVXVariant& oldFieldValues,
                              const TQVXArrayOfTQVXVariant& newFieldValues, bool& abort);
    void DoAfterUpdateRecord(TQVXDataSet* dataSet, const std::string& tableName,
                             const TQVXArrayOfTQVXVariant& oldFieldValues,
                             const TQVXArrayOfTQVXVariant& newFieldValues);
    void DoBeforeDeleteRecord(TQVXDataSet* dataSet, const std::string& tableName,
                              const TQVXArrayOfTQVXVariant& fieldValues, bool& abort);
    void DoAfterDeleteRecord(TQVXDataSet* dataSet, const std::string& tableName,
                             const TQVXArrayOfTQVXVariant& fieldValues);
    void DoBeforeExecuteSQL(TQVXQuery* query, bool& abort);
    void DoAfterExecuteSQL(TQVXQuery* query);

    TQVXBeforeRecordEvent BeforeInsertRecord;
    TQVXBeforeUpdateRecordEvent BeforeUpdateRecord;
    TQVXBeforeRecordEvent BeforeDeleteRecord;
    TQVXBeforeExecuteSQLEvent BeforeExecuteSQL;
    TQVXAfterRecordEvent AfterInsertRecord;
    TQVXAfterUpdateRecordEvent AfterUpdateRecord;
    TQVXAfterRecordEvent AfterDeleteRecord;
    TQVXAfterExecuteSQLEvent AfterExecuteSQL;

    TNotifyEvent BeforeConnect;
    TNotifyEvent AfterConnect;
    TNotifyEvent BeforeDisconnect;
    TNotifyEvent AfterDisconnect;

    // Held for programs that set them; this engine never fires them.
    std::function<void(const std::string& text)> OnReceiveTextMessage;
    std::function<void(const std::u16string& text)> OnReceiveUnicodeTextMessage;
    std::function<void(const char* buffer, int32_t size)> OnReceiveBinaryMessage;
    TQVXDatabaseProgressEvent OnProgress;
    TQVXTableProgressEvent OnTableProgress;
    TNotifyEvent AfterServerShutdown;
    TNotifyEvent BeforeServerShutdown;
    TNotifyEvent AfterConnectionLost;
    TNotifyEvent BeforeConnectionLost;

    // ---- Links ----

    // The session the component belongs to; nullptr only once that session
    // has been freed.
    TQVXSession* Session() const { return session_; }
    // The connection; nullptr while disconnected. Owned unless SharedSession().
    TQVXLocalSession* LocalSession() const { return localSession_; }
    // The local session belongs to another component of the same name.
    bool SharedSession() const { return sharedSession_; }
    // How many times datasets and Connected connected it since it was last
    // disconnected.
    int32_t UseCount() const { return useCount_; }
    // Made by a session for a dataset that named a database nobody placed.
    bool IsTemporary = false;

    // The linked datasets, in the order they joined.
    const std::vector<TQVXDataSetLink*>& DataSets() const { return dataSets_; }
    void AddDataSet(TQVXDataSetLink* dataSet);
    void RemoveDataSet(TQVXDataSetLink* dataSet);
    // Disconnects every linked dataset, the last first, until none is left.
    void CloseDataSets();

    // Looks up the session named SessionName: with activate, by GetSession
    // (20002 for an unknown name) and the session is then made active;
    // otherwise by FindSession (an unknown name changes nothing). A different
    // session is joined and DatabaseName checked in it; a clash clears
    // DatabaseName and passes the error on.
    void SetSessionLink(bool activate);

    // ---- Checks ----

    // "Database is not opened" while disconnected.
    void CheckActive() const;
    // While connected: disconnects when designing, else "Cannot perform this
    // operation on an open database".
    void CheckInactive();
    // "Database name missing" for an empty name of a component that is not temporary.
    void CheckDatabaseNameSet() const;
    // See SetDatabaseName.
    void CheckDatabaseName(const std::string& name);

    // Makes LocalSession from the settings (nothing for a component that is
    // not local); SharedSession is cleared.
    void CreateSession();
    // Disconnects and frees an owned local session.
    void FreeSession();

  private:
    // A session filled from the settings, not connected; nullptr for a
    // component that is not local.
    std::unique_ptr<TQVXLocalSession> MakeSession() const;
    // Disconnects the components of the session that share this one's local
    // session, so that none keeps it after it is freed.
    void DisconnectSharers();
    [[noreturn]] void RaiseDatabaseError(std::string_view message) const;

    TQVXSession* session_ = nullptr;
    TQVXLocalSession* localSession_ = nullptr;
    std::unique_ptr<TQVXLocalSession> ownedSession_;
    bool sharedSession_ = false;
    int32_t useCount_ = 0;
    bool streamedConnected_ = false;
    std::vector<TQVXDataSetLink*> dataSets_;

    std::string databaseName_;
    std::string databaseFileName_;
    std::u16string databaseFileNameUnicode_;
    std::string sessionName_;
    bool readOnly_ = false;
    bool keepConnection_ = true;

    TQVXBackupParamsEditor backupParams_;
    TQVXLockParamsEditor lockParams_;
    TQVXOptionsEditor options_;
    TQVXCryptoParamsEditor cryptoParams_;
    TQVXConnectionParamsEditor connectionParams_;

    friend class TQVXSession;
};

}  // namespace qvx
