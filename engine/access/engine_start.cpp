#include "engine/access/engine_start.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>

#include "engine/access/dataset_services.h"
#include "engine/access/expr_services.h"
#include "engine/access/local_blob_stream.h"
#include "engine/access/local_cursor_services.h"
#include "engine/access/schema_converter_services.h"
#include "engine/access/session_component.h"
#include "engine/access/session_list.h"
#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/disk_table_data_factory.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/table_access_services.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/memory_database_data.h"
#include "engine/storage/temp_database_data.h"

namespace qvx {

namespace {

constexpr const char* kNotInitialized = "Database Engine is not initialized";

struct EngineObjects {
    std::mutex startLock;
    bool started = false;
    std::unique_ptr<TQVXEngineDataSets> dataSets;
    std::unique_ptr<TQVXSessionList> sessions;
    // Read without the start lock by every component.
    std::atomic<TQVXEngineDataSets*> dataSetsView{nullptr};
    std::atomic<TQVXSessionList*> sessionsView{nullptr};
};

// Never destroyed: a program that ends without StopEngine leaves the engine
// as it stands to the end of the process, as a killed process would (the
// files and their locks go with the process, what was committed is stored,
// a transaction still open is undone by the journal when the file is next
// opened). Freeing it while the process ends would reach objects of the
// lower layers that are gone already. Still reachable, so no leak.
EngineObjects& Engine() {
    static EngineObjects* const engine = new EngineObjects;
    return *engine;
}

// Filled before main by the layers above; guarded by the start lock. Never
// destroyed, like the engine, for a StopEngine run while the process ends.
std::vector<TQVXEngineExtension>& Extensions() {
    static auto* const extensions = new std::vector<TQVXEngineExtension>;
    return *extensions;
}

void StartExtensions() {
    for (const TQVXEngineExtension& e : Extensions())
        if (e.Start) e.Start();
}

void StopExtensions() noexcept {
    auto& list = Extensions();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->Stop) it->Stop();
}

// The databases every process has, and the disk engine: its databases and
// the table objects they make.
void InstallDatabases() {
    InstallMemoryDatabase();
    InstallTemporaryDatabase();
    InstallDiskDatabase();
    InstallDiskTables();
}

// What this layer implements of the seam the storage core calls through.
void RegisterLayerServices() {
    TQVXTableAccessServices services;
    services.LocalCursors = &LocalCursorServicesInstance();
    services.LocalBLOBStreams = &LocalBLOBStreamServicesInstance();
    services.Expressions = &ExpressionServicesInstance();
    services.DataSets = &DataSetServicesInstance();
    services.SchemaConverter = &SchemaConverterServicesInstance();
    RegisterTableAccessServices(services);
}

// In the reverse order of start-up; also undoes a start that failed half-way.
void FreeEngineObjects(EngineObjects& engine) {
    StopExtensions();
    if (engine.sessions) {
        engine.sessions->CloseAll();
        engine.sessionsView = nullptr;
        engine.sessions.reset();
    }
    RegisterTableAccessServices({});
    ResetEngine();
    SetDiskTableDataFactory(nullptr);
    engine.dataSetsView = nullptr;
    engine.dataSets.reset();
}

}  // namespace

std::string CurrentVersionText() {
    char text[16];
    const auto result =
        std::to_chars(text, text + sizeof text, kEngineVersion, std::chars_format::fixed, 2);
    return std::string(text, result.ptr) + " ";
}

void StartEngine() {
    EngineObjects& engine = Engine();
    std::lock_guard guard(engine.startLock);
    if (engine.started) return;
    try {
        engine.dataSets = std::make_unique<TQVXEngineDataSets>();
        engine.dataSetsView = engine.dataSets.get();
        InstallDatabases();
        RegisterLayerServices();
        StartExtensions();
        engine.sessions = std::make_unique<TQVXSessionList>();
        engine.sessionsView = engine.sessions.get();
        // The first session added becomes the default one; the list frees it.
        auto* defaultSession = new TQVXSession(nullptr);
        defaultSession->SetSessionName("Default");
    } catch (...) {
        FreeEngineObjects(engine);
        throw;
    }
    engine.started = true;
}

void StopEngine() {
    EngineObjects& engine = Engine();
    std::lock_guard guard(engine.startLock);
    if (!engine.started) return;
    engine.started = false;
    FreeEngineObjects(engine);
}

void RegisterEngineExtension(TQVXEngineExtension extension) {
    EngineObjects& engine = Engine();
    std::lock_guard guard(engine.startLock);
    for (const TQVXEngineExtension& e : Extensions())
        if (e.Start == extension.Start && e.Stop == extension.Stop) return;
    Extensions().push_back(extension);
    if (engine.started && extension.Start) extension.Start();
}

bool EngineStarted() {
    EngineObjects& engine = Engine();
    std::lock_guard guard(engine.startLock);
    return engine.started;
}

TQVXSessionList& Sessions() {
    TQVXSessionList* sessions = Engine().sessionsView.load();
    if (!sessions) throw EQVXException(20007, kNotInitialized);
    return *sessions;
}

TQVXEngineDataSets& EngineDataSets() {
    TQVXEngineDataSets* dataSets = Engine().dataSetsView.load();
    if (!dataSets) throw EQVXException(20007, kNotInitialized);
    return *dataSets;
}

void TQVXEngineDataSets::Add(TQVXDataSetLink* dataSet) {
    std::lock_guard guard(lock_);
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void TQVXEngineDataSets::Remove(TQVXDataSetLink* dataSet) {
    std::lock_guard guard(lock_);
    const auto it = std::find(dataSets_.begin(), dataSets_.end(), dataSet);
    if (it != dataSets_.end()) dataSets_.erase(it);
}

bool TQVXEngineDataSets::Contains(TQVXDataSetLink* dataSet) {
    std::lock_guard guard(lock_);
    return std::find(dataSets_.begin(), dataSets_.end(), dataSet) != dataSets_.end();
}

int32_t TQVXEngineDataSets::Count() {
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(dataSets_.size());
}

}  // namespace qvx
