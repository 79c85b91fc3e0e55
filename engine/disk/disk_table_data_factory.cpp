/*
 * Holds one process-wide factory behind a mutex; registration replaces it, and each creation runs
 * a private copy.
 */
#include "engine/disk/disk_table_data_factory.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace qvx {
namespace {

// Built on first call, so registering during another file's static initialization still finds a
// constructed mutex.
std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}

TQVXDiskTableDataFactory& Factory() {
    static TQVXDiskTableDataFactory factory;
    return factory;
}

}  // namespace

void SetDiskTableDataFactory(TQVXDiskTableDataFactory factory) {
    std::lock_guard guard(FactoryLock());
    Factory() = std::move(factory);
}

std::unique_ptr<TQVXTableData> NewDiskTableData(TQVXDiskDatabaseData& database,
                                                TQVXCursor& cursor) {
    // Copied under the lock but called after it is released: a factory that registers or builds
    // tables itself would otherwise deadlock on this non-recursive mutex.
    TQVXDiskTableDataFactory factory;
    {
        std::lock_guard guard(FactoryLock());
        factory = Factory();
    }
    if (!factory) throw std::logic_error("no disk table class is registered");
    return factory(database, cursor);
}

}  // namespace qvx
