// The table-access layer's engine for tests and benchmarks: fresh MEMORY and
// TEMP databases, the disk engine, and the layer's own services (cursors,
// BLOB streams, expressions) registered. Free of any test framework.
#pragma once

#include "engine/access/expr_services.h"
#include "engine/access/local_blob_stream.h"
#include "engine/access/local_cursor_services.h"
#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/disk_table_data_factory.h"
#include "engine/foundation/table_access_services.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/memory_database_data.h"
#include "engine/storage/temp_database_data.h"
#include "engine/storage/tests/local_service_doubles.h"

namespace qvx::testing {

// The key constraint an index implies, until the definition converters land.
class KeyConstraintService : public IQVXSchemaConverterServices {
  public:
    TQVXConstraintDef* AddKeyConstraintFromIndexDef(const TQVXIndexDef& index,
                                                    TQVXConstraintDefs& defs) override {
        return AddKeyConstraintOfIndex(index, defs);
    }
};

// A fresh engine for as long as the object lives.
class LocalEngine {
  public:
    LocalEngine() {
        ResetEngine();
        InstallMemoryDatabase();
        InstallTemporaryDatabase();
        InstallDiskDatabase();
        InstallDiskTables();
        RegisterTableAccessServices({&LocalCursorServicesInstance(),
                                     &LocalBLOBStreamServicesInstance(),
                                     &ExpressionServicesInstance(), nullptr, &keys_});
    }
    ~LocalEngine() {
        ResetEngine();
        RegisterTableAccessServices({});
        SetDiskTableDataFactory(nullptr);
    }
    LocalEngine(const LocalEngine&) = delete;
    LocalEngine& operator=(const LocalEngine&) = delete;

  private:
    KeyConstraintService keys_;
};

}  // namespace qvx::testing
