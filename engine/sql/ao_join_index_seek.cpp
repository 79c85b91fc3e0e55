// TQVXJoinIndexSeek: the inner rows of an outer row through an index range.
#include "engine/sql/ao_join_index_seek.h"

#include "engine/access/local_cursor.h"
#include "engine/access/table_component.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_join_driving_side.h"
#include "engine/sql/ao_table.h"

namespace qvx {

namespace {

// Types whose values the index can take from each other without changing
// what equality means: texts, numbers, or one and the same type.
int32_t KeyTypeClass(uint8_t type) {
    if (type >= 1 && type <= 4) return 1;
    if ((type >= 5 && type <= 22) || type == 24) return 2;
    return 100 + type;
}

}  // namespace

bool TQVXJoinIndexSeek::Start(TQVXAO& outer, const std::vector<int32_t>& outerKeys, TQVXAO& inner,
                              const std::vector<int32_t>& innerKeys, int32_t* pair) {
    Stop();
    auto* leaf = dynamic_cast<TQVXAOTable*>(&inner);
    if (leaf == nullptr || !leaf->SourceKept() || !leaf->Projection().empty()) return false;
    auto* table = dynamic_cast<TQVXTable*>(leaf->Source());
    if (table == nullptr || table->Cursor() == nullptr) return false;
    int32_t position = -1;
    const std::string index = JoinIndexLedByKey(inner, innerKeys, &position);
    if (index.empty()) return false;
    const size_t p = static_cast<size_t>(position);
    if (KeyTypeClass(outer.Column(outerKeys[p]).DataType) !=
        KeyTypeClass(inner.Column(innerKeys[p]).DataType))
        return false;
    if (inner.ResultRecordCount() < kMinRowsPerOuterRow * outer.ResultRecordCount()) return false;
    savedIndexName_ = table->IndexName();
    table->SetIndexName(index);
    table_ = table;
    *pair = position;
    return true;
}

void TQVXJoinIndexSeek::Seek(const TQVXVariant& value) {
    const Variant key = value.GetAsVariant();
    table_->SetRange({key}, {key});
}

void TQVXJoinIndexSeek::Stop() noexcept {
    if (table_ == nullptr) return;
    TQVXTable* table = table_;
    table_ = nullptr;
    try {
        table->CancelRange();
        table->SetIndexName(savedIndexName_);
    } catch (...) {
    }
}

}  // namespace qvx
