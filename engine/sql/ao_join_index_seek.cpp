// TQVXJoinIndexSeek: the inner rows of an outer row through an index range.
#include "engine/sql/ao_join_index_seek.h"

#include "engine/access/local_cursor.h"
#include "engine/access/table_component.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_base.h"
#include "engine/sql/ao_join_driving_side.h"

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
    TQVXTable* table = DirectLeafTable(inner);
    if (table == nullptr) return false;
    int32_t position = -1;
    const std::string index = JoinIndexLedByKey(inner, innerKeys, &position);
    if (index.empty()) return false;
    const size_t p = static_cast<size_t>(position);
    if (KeyTypeClass(outer.Column(outerKeys[p]).DataType) !=
        KeyTypeClass(inner.Column(innerKeys[p]).DataType))
        return false;
    if (inner.ResultRecordCount() < kMinRowsPerOuterRow * outer.ResultRecordCount()) return false;
    index_.Use(*table, index);
    *pair = position;
    return true;
}

void TQVXJoinIndexSeek::Seek(const TQVXVariant& value) {
    const Variant key = value.GetAsVariant();
    index_.Table()->SetRange({key}, {key});
}

void TQVXJoinIndexSeek::Stop() noexcept {
    if (index_.Table() == nullptr) return;
    try {
        index_.Table()->CancelRange();
    } catch (...) {
    }
    index_.GiveBack();
}

}  // namespace qvx
