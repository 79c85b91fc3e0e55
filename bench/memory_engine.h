// A started engine with a MEMORY database component, for the benchmarks of
// table components: the components made here live as long as it does, and
// the engine stops when it goes.
#pragma once

#include <memory>
#include <string>

#include "engine/access/database_component.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"
#include "engine/access/tests/component_services_support.h"

namespace qvx::bench {

struct MemoryEngine {
    MemoryEngine() {
        StartEngine();
        qvx::testing::RegisterComponentServices();
        owner = std::make_unique<TComponent>(nullptr);
        database = new TQVXDatabase(owner.get());
        database->SetDatabaseName("MEMORY");
        database->SetConnected(true);
    }
    ~MemoryEngine() {
        owner.reset();
        StopEngine();
    }
    MemoryEngine(const MemoryEngine&) = delete;
    MemoryEngine& operator=(const MemoryEngine&) = delete;

    // A table component of the MEMORY database, not yet opened.
    TQVXTable& MemoryTable(const std::string& name) {
        auto* table = new TQVXTable(owner.get());
        table->SetDatabaseName("MEMORY");
        table->SetTableName(name);
        return *table;
    }

    std::unique_ptr<TComponent> owner;
    TQVXDatabase* database = nullptr;
};

}  // namespace qvx::bench
