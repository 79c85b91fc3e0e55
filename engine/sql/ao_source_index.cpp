// The table a leaf reads directly, and lending it another index.
#include "engine/sql/ao_source_index.h"

#include "engine/access/table_component.h"
#include "engine/sql/ao_cursor_scan.h"
#include "engine/sql/ao_table.h"

namespace qvx {

TQVXTable* DirectLeafTable(TQVXAO& node) {
    auto* leaf = dynamic_cast<TQVXAOTable*>(&node);
    if (leaf == nullptr || !leaf->SourceKept() || !leaf->Projection().empty()) return nullptr;
    auto* table = dynamic_cast<TQVXTable*>(leaf->Source());
    return table != nullptr && table->Cursor() != nullptr ? table : nullptr;
}

void TQVXSourceIndexUse::Use(TQVXTable& table, const std::string& index) {
    GiveBack();
    // Changing the index moves the table to its first row through its filter.
    RunFilterSubQueriesAhead(*table.Cursor());
    savedIndexName_ = table.IndexName();
    table.SetIndexName(index);
    table_ = &table;
}

void TQVXSourceIndexUse::GiveBack() noexcept {
    if (table_ == nullptr) return;
    TQVXTable* table = table_;
    table_ = nullptr;
    try {
        table->SetIndexName(savedIndexName_);
    } catch (...) {
    }
}

}  // namespace qvx
