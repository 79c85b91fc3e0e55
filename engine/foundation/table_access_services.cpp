/*
 * Keeps one process-wide set of service pointers and hands each service out by reference.
 * Registration overwrites the whole set under a mutex, and the accessors go through one template
 * that reads its slot under the same mutex and throws when the slot is null.
 */
#include "engine/foundation/table_access_services.h"

#include <mutex>
#include <string>

namespace qvx {
namespace {

// Built on first call, so registering from another file's static initializer works whatever the
// initialization order.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

TQVXTableAccessServices& Registry() {
    static TQVXTableAccessServices services;
    return services;
}

template <class T>
T& Required(T* TQVXTableAccessServices::*slot, const char* name) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    T* service = Registry().*slot;
    if (!service)
        throw ETableAccessServiceMissing(std::string("table-access service not registered: ") +
                                         name);
    // The lock ends here, so a replaced implementation must outlive the callers still using its
    // reference.
    return *service;
}

}  // namespace

void RegisterTableAccessServices(const TQVXTableAccessServices& services) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry() = services;
}

TQVXTableAccessServices GetTableAccessServices() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    return Registry();
}

IQVXLocalCursorServices& LocalCursorServices() {
    return Required(&TQVXTableAccessServices::LocalCursors, "local cursor");
}
IQVXLocalBLOBStreamServices& LocalBLOBStreamServices() {
    return Required(&TQVXTableAccessServices::LocalBLOBStreams, "local BLOB stream");
}
IQVXExpressionServices& ExpressionServices() {
    return Required(&TQVXTableAccessServices::Expressions, "expression");
}
IQVXDataSetServices& DataSetServices() {
    return Required(&TQVXTableAccessServices::DataSets, "dataset");
}
IQVXSchemaConverterServices& SchemaConverterServices() {
    return Required(&TQVXTableAccessServices::SchemaConverter, "schema converter");
}

}  // namespace qvx
