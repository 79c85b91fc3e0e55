// The engine's process-wide databases: the list of open disk databases that
// the sessions of the process share (one object per database file), and the
// one MEMORY and one TEMP database. They live as long as the process, but the
// whole set can be reset so that a test starts from a fresh engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace qvx {

class TQVXBaseSession;
class TQVXDatabaseData;

// Makes the disk database object for a session's database file; the disk
// engine registers it at start-up (this layer cannot name the disk class).
using TQVXDiskDatabaseFactory = std::function<TQVXDatabaseData*(const TQVXBaseSession&)>;

constexpr std::string_view kMemoryDatabaseName = "MEMORY";
constexpr std::string_view kTempDatabaseName = "TEMP";

class TQVXEngineDatabases {
  public:
    ~TQVXEngineDatabases();

    // Disk databases are listed, not owned: each is freed by its own
    // ReleaseIfUnused when its last session leaves, and its destructor takes
    // it out of the list.
    void AddDiskDatabase(TQVXDatabaseData* database);
    void RemoveDiskDatabase(TQVXDatabaseData* database);
    // The listed disk database whose DatabaseName equals the file name,
    // compared upper-cased; nullptr when none.
    TQVXDatabaseData* FindDiskDatabase(std::string_view fileName);
    int32_t DiskDatabaseCount();
    // The factory stays registered across Reset, as code rather than state.
    void SetDiskDatabaseFactory(TQVXDiskDatabaseFactory factory);
    // A new disk database object with the session's file name and settings,
    // listed; std::logic_error when no disk engine was installed.
    TQVXDatabaseData* NewDiskDatabase(const TQVXBaseSession& session);

    // The MEMORY and TEMP databases, owned; set once at start-up by their engines.
    void SetMemoryDatabase(std::unique_ptr<TQVXDatabaseData> database);
    void SetTempDatabase(std::unique_ptr<TQVXDatabaseData> database);
    TQVXDatabaseData* MemoryDatabase();
    TQVXDatabaseData* TempDatabase();
    // MEMORY or TEMP by name (any letter case), else a listed disk database.
    TQVXDatabaseData* FindDatabase(std::string_view name);

    // Frees MEMORY, TEMP and every disk database still listed. Nothing of
    // theirs may be in use.
    void Reset();

  private:
    std::mutex lock_;
    std::vector<TQVXDatabaseData*> diskDatabases_;
    std::unique_ptr<TQVXDatabaseData> memoryDatabase_;
    std::unique_ptr<TQVXDatabaseData> tempDatabase_;
    TQVXDiskDatabaseFactory diskFactory_;
};

TQVXEngineDatabases& EngineDatabases();

// Returns the engine to its state at start-up: the databases above are freed
// and the BLOB block handles forgotten.
void ResetEngine();

}  // namespace qvx
