// The abstract engine session: one connection of a database component to one
// database (a disk file, "MEMORY" or "TEMP"). It declares 26 virtual
// operations and keeps the connection settings, the session's SessionID and
// the session's cache of the last values its sequences gave it. The local
// session of the table-access layer implements the slots.
//
// The password and crypto settings a session holds are wiped when the session
// is destroyed (and by WipeSecrets).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/encryption.h"

namespace qvx {

class TQVXTransaction;

// The connection parameters: crypto settings and a text.
struct TQVXConnectParams {
    TQVXCryptoInfo CryptoInfo;
    std::string Text;
};

// Overwrites the key, password, IV and settings with zeros and drops the keyed
// cipher; the password is left empty and the key kCryptoKeyBytes zero bytes.
void WipeCryptoInfo(TQVXCryptoInfo& info);

class TQVXSessionNamedObject {
  public:
    explicit TQVXSessionNamedObject(std::string name) : Name(std::move(name)) {}
    virtual ~TQVXSessionNamedObject() = default;

    std::string Name;
};

// The last value a sequence gave this session.
class TQVXSessionNamedObjectSequenceValue : public TQVXSessionNamedObject {
  public:
    TQVXSessionNamedObjectSequenceValue(std::string name, int64_t value)
        : TQVXSessionNamedObject(std::move(name)), Value(value) {}

    int64_t Value;
};

// The memory (KiB) a disk database's page cache keeps in clean pages unless
// told otherwise: 64 MiB holds the whole of the application's file with
// 100,000 results (the measured knee: look-ups and scans of a 16 MB table
// stop gaining once its pages fit), and pages are only taken as they are read.
constexpr int32_t kDefaultPageCacheSize = 64 * 1024;

class TQVXBaseSession {
  public:
    // No named objects, SessionID -1.
    TQVXBaseSession() = default;
    // Wipes the secrets and frees the named objects. The implementing session
    // disconnects (SetConnected(false)) in its own destructor, before this runs.
    virtual ~TQVXBaseSession();
    TQVXBaseSession(const TQVXBaseSession&) = delete;
    TQVXBaseSession& operator=(const TQVXBaseSession&) = delete;

    // ---- Virtual operations, in slot order ----

    virtual bool GetConnected() = 0;
    virtual void SetConnected(bool value) = 0;
    // Base: raise 10888, 10889, 10890 "Error - operation is not supported".
    virtual void CreateDatabase();
    virtual void ReservedOperation();
    virtual void ReservedOperation(std::string_view text);
    virtual void FlushBuffers() = 0;
    virtual double GetDatabaseVersion() = 0;
    virtual int32_t GetPageCount() = 0;
    virtual int32_t GetFreePageCount() = 0;
    virtual bool IsEncrypted() = 0;
    virtual bool IsPasswordSet() = 0;
    virtual bool CheckPassword() = 0;
    virtual bool DatabaseExists() = 0;
    virtual void GetTableNames(std::vector<std::string>& names) = 0;
    virtual bool TableExists(std::string_view name) = 0;
    virtual void AppendToExecutable(std::string_view executableFileName,
                                    std::string_view outputFileName) = 0;
    virtual void RemoveFromExecutable() = 0;
    virtual bool ExecutableContainsDatabase() = 0;
    virtual bool InTransaction() = 0;
    virtual void StartTransaction() = 0;
    virtual void Commit(bool flush) = 0;
    virtual void Rollback() = 0;
    // Base: nothing.
    virtual void NoOperation(int32_t value1, int32_t value2) {}
    virtual void NoOperation() {}
    virtual void RemoveSessionLocks() {}
    virtual void ClearPageCache() {}
    // The transaction the session runs, nullptr outside one; the disk tables
    // take their locks through it. Base: none.
    virtual TQVXTransaction* ActiveTransaction() { return nullptr; }

    // ---- Operations of the base ----

    // The first named sequence value whose name equals name exactly
    // (case-sensitive), or nullptr.
    TQVXSessionNamedObjectSequenceValue* FindSequenceValue(std::string_view name) const;
    // Stores the value under the name, appending a new object when there is none.
    void SetSequenceValue(std::string_view name, int64_t value);

    // Wipes both passwords, both crypto settings and the connection text.
    void WipeSecrets() noexcept;

    // ---- State ----

    std::vector<std::unique_ptr<TQVXSessionNamedObject>> NamedObjects;
    std::string DatabaseName;
    std::string DatabaseFileName;
    std::u16string DatabaseFileNameUnicode;
    int32_t SessionID = -1;
    // Passed to the disk engine when it opens the file (it may set it).
    bool ReadOnly = false;
    bool Exclusive = false;
    // DatabaseExists asks for an open database object of the name instead of
    // looking for the file.
    bool CheckOpenDatabaseOnly = false;
    // Options of a disk database: sent when a file is created, read back at connection.
    int32_t MaxSessionCount = 0;
    int32_t PageSize = 0;
    int32_t ExtentPageCount = 0;
    int32_t RandomSearchRetryCount = 0;
    // Lock retries and milliseconds between them.
    int32_t RetryCount = 0;
    int32_t Delay = 0;
    // The memory, in KiB, the disk database's page cache may keep in clean
    // pages; taken by the session that opens the file.
    int32_t PageCacheSize = kDefaultPageCacheSize;
    TQVXCryptoInfo CryptoInfo;
    TQVXConnectParams ConnectParams;
};

}  // namespace qvx
