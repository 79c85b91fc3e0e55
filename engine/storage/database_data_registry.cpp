/*
 * Holds the process-wide set of databases behind one mutex: plain pointers to the disk databases,
 * the owned MEMORY and TEMP objects, and the factory for new disk databases. A database's
 * destructor calls RemoveDiskDatabase, which locks that mutex, and the mutex cannot be entered
 * twice by one thread. For this reason databases are destroyed, and the factory is run, only after
 * the lock is released. Lookups return plain pointers that do not keep the database alive.
 */
#include "engine/storage/database_data_registry.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/foundation/exception.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/database_data.h"
#include "platform/text/collation.h"

namespace qvx {

TQVXEngineDatabases::~TQVXEngineDatabases() {
    Reset();
}

void TQVXEngineDatabases::AddDiskDatabase(TQVXDatabaseData* database) {
    std::lock_guard guard(lock_);
    // A second add changes nothing, so NewDiskDatabase also works with a factory whose database
    // has already listed itself.
    if (std::find(diskDatabases_.begin(), diskDatabases_.end(), database) == diskDatabases_.end())
        diskDatabases_.push_back(database);
}

void TQVXEngineDatabases::RemoveDiskDatabase(TQVXDatabaseData* database) {
    std::lock_guard guard(lock_);
    const auto it = std::find(diskDatabases_.begin(), diskDatabases_.end(), database);
    if (it != diskDatabases_.end()) diskDatabases_.erase(it);
}

TQVXDatabaseData* TQVXEngineDatabases::FindDiskDatabase(std::string_view fileName) {
    // Names are compared as text, without resolving paths: "a.db" finds "A.DB" but not "./a.db".
    const std::string wanted = AnsiUpperCase(fileName);
    std::lock_guard guard(lock_);
    for (TQVXDatabaseData* database : diskDatabases_)
        if (AnsiUpperCase(database->DatabaseName) == wanted) return database;
    return nullptr;
}

int32_t TQVXEngineDatabases::DiskDatabaseCount() {
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(diskDatabases_.size());
}

void TQVXEngineDatabases::SetDiskDatabaseFactory(TQVXDiskDatabaseFactory factory) {
    std::lock_guard guard(lock_);
    diskFactory_ = std::move(factory);
}

TQVXDatabaseData* TQVXEngineDatabases::NewDiskDatabase(const TQVXBaseSession& session) {
    TQVXDiskDatabaseFactory factory;
    {
        std::lock_guard guard(lock_);
        // Copied so that the factory runs without the lock. It creates a database, and
        // constructing or destroying one may call back into this object.
        factory = diskFactory_;
    }
    TQVXDatabaseData* database = factory ? factory(session) : nullptr;
    // Covers both a factory that was never set and one that returned nullptr. Nothing has been
    // listed at this point.
    if (!database) throw EQVXException(10003, "Nil pointer occured");
    AddDiskDatabase(database);
    return database;
}

void TQVXEngineDatabases::SetMemoryDatabase(std::unique_ptr<TQVXDatabaseData> database) {
    // Declared outside the locked block so that the replaced database is destroyed after the lock
    // is released.
    std::unique_ptr<TQVXDatabaseData> old;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(memoryDatabase_, std::move(database));
    }
}

void TQVXEngineDatabases::SetTempDatabase(std::unique_ptr<TQVXDatabaseData> database) {
    std::unique_ptr<TQVXDatabaseData> old;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(tempDatabase_, std::move(database));
    }
}

TQVXDatabaseData* TQVXEngineDatabases::MemoryDatabase() {
    std::lock_guard guard(lock_);
    return memoryDatabase_.get();
}

TQVXDatabaseData* TQVXEngineDatabases::TempDatabase() {
    std::lock_guard guard(lock_);
    return tempDatabase_.get();
}

// Takes no lock itself, since each method it calls does. "temp" becomes "TEMP" and gives the
// temporary database, or nullptr when none is set. The two reserved names are tested first, so a
// disk database with exactly such a name is not reached from here.
TQVXDatabaseData* TQVXEngineDatabases::FindDatabase(std::string_view name) {
    const std::string upper = AnsiUpperCase(name);
    if (upper == kMemoryDatabaseName) return MemoryDatabase();
    if (upper == kTempDatabaseName) return TempDatabase();
    return FindDiskDatabase(name);
}

void TQVXEngineDatabases::Reset() {
    std::vector<TQVXDatabaseData*> disk;
    std::unique_ptr<TQVXDatabaseData> memory;
    std::unique_ptr<TQVXDatabaseData> temp;
    {
        std::lock_guard guard(lock_);
        // Emptying the shared list first means that RemoveDiskDatabase, called by each destructor
        // below, finds nothing to erase and leaves the local list being walked untouched. TEMP and
        // then MEMORY are freed after the disk databases, when the locals go out of scope.
        disk.swap(diskDatabases_);
        memory = std::move(memoryDatabase_);
        temp = std::move(tempDatabase_);
    }
    // Freed outside the list's lock: a database's destructor takes it again.
    for (TQVXDatabaseData* database : disk) delete database;
}

// Never destroyed, like the engine that fills it (engine/access/engine_start):
// a program that ends without stopping the engine leaves its databases open
// to the end of the process instead of freeing them under sessions and
// cursors that still use them.
TQVXEngineDatabases& EngineDatabases() {
    static auto* const databases = new TQVXEngineDatabases;
    return *databases;
}

void ResetEngine() {
    EngineDatabases().Reset();
    BLOBBlockHandles().Reset();
}

}  // namespace qvx
