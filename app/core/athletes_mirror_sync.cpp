#include "app/core/athletes_mirror_sync.h"

#include <limits>
#include <string>

#include "app/core/athletes_mirror.h"
#include "app/core/data_module.h"
#include "app/core/own_table.h"
#include "engine/access/database_component.h"
#include "engine/access/local_session.h"
#include "engine/access/table_component.h"
#include "engine/storage/database_data.h"
#include "engine/storage/page_change_counter.h"

namespace qvx::app {

namespace {

// The data part of the results file's change counter, read from the file;
// nullopt while the database is not connected.
std::optional<uint32_t> DataChangeCounter(const TDataMDL& module) {
    TQVXLocalSession* session = module.QVXDatabase1().LocalSession();
    if (session == nullptr || session->DatabaseData == nullptr || !session->DatabaseData->PageManager)
        return std::nullopt;
    const auto word = static_cast<uint32_t>(session->DatabaseData->PageManager->GetChangeCounter());
    return word & ChangeCounterPartMask(kCounterPartData);
}

// The highest code of a table open on an index led by the code; 0 when it is empty.
int32_t HighestCode(TQVXTable& byCode, const char* codeField) {
    byCode.Last();
    return byCode.IsEmpty() ? 0 : byCode.FieldByName(codeField).AsInteger();
}

// The highest code the mirror holds, read through a component of its own so
// that the shared one keeps its index and row.
int32_t MirrorsHighestCode(const TQVXTable& mirror) {
    TQVXTable byCode(nullptr);
    byCode.SetDatabaseName(mirror.DatabaseName());
    byCode.SetTableName(mirror.TableName());
    byCode.SetIndexName("PrimaryKey");
    byCode.Open();
    return HighestCode(byCode, "code");
}

}  // namespace

bool TAthletesMirrorSync::Sync() {
    TQVXTable& mirror = module_.MySQLMemTable();
    if (!mirror.Active() || mirror.State() != dsBrowse) return false;
    // Read before the table: a commit made meanwhile is seen next time.
    const std::optional<uint32_t> counter = DataChangeCounter(module_);
    if (counter && inStepAt_ == counter) return false;
    TOwnTable athletes("Athletes", "key");
    const int64_t stored = athletes->RecordCount();
    const int32_t storedTop = HighestCode(*athletes, "Code");
    const int32_t mirroredTop = MirrorsHighestCode(mirror);
    TAthletesMirror keeper(mirror);
    if (storedTop > mirroredTop) {
        athletes->SetRange({Variant(mirroredTop + 1)}, {Variant(std::numeric_limits<int32_t>::max())});
        keeper.AddMissing(*athletes);
        athletes->CancelRange();
    }
    if (mirror.RecordCount() != stored) keeper.Merge(*athletes);
    inStepAt_ = counter;
    return true;
}

}  // namespace qvx::app
