// TQVXGroupIndexOrder: a grouping node's table input read in index order.
#include "engine/sql/ao_group_by_ordered.h"

#include "engine/access/local_cursor.h"
#include "engine/access/table_component.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/sql/ao_base.h"
#include "platform/text/collation.h"

namespace qvx {

// Looks for a table index that brings the rows of each group together, and makes it the serving
// one through index_. Start first gives back an index held from an earlier call, then turns down
// an empty group list, an input without a directly read table and the text types. Indexes are
// tried in their own order and the first that fits wins; false leaves none in use.
bool TQVXGroupIndexOrder::Start(TQVXAO& input, const std::vector<int32_t>& groupColumns) {
    Stop();
    if (groupColumns.empty()) return false;
    TQVXTable* table = DirectLeafTable(input);
    if (table == nullptr) return false;
    for (int32_t column : groupColumns) {
        const uint8_t type = input.Column(column).DataType;
        if (type >= 1 && type <= 4) return false;
    }
    const TQVXIndexDefs& indexes = table->Cursor()->IndexDefs;
    const auto count = static_cast<int32_t>(groupColumns.size());
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
        const TQVXIndexDef& index = *indexes.GetIndexDef(i);
        if (index.GetColumnCount() < count) continue;
        // The leading columns, in any order, are the group columns.
        bool serves = true;
        for (int32_t k = 0; k < count && serves; ++k) {
            bool found = false;
            for (int32_t column : groupColumns)
                found = found || CollateAnsi(index.GetColumn(k).FieldName, input.Column(column).Name,
                                             true) == 0;
            serves = found;
        }
        // A repeated group column would make count larger than the set of columns it stands for,
        // so it rules out every index. GROUP BY A, B takes an index on (B, A, C), but not one on
        // (A, C, B).
        for (int32_t a = 0; a < count && serves; ++a)
            for (int32_t b = a + 1; b < count && serves; ++b)
                serves = groupColumns[static_cast<size_t>(a)] != groupColumns[static_cast<size_t>(b)];
        if (!serves) continue;
        index_.Use(*table, index.Name);
        return true;
    }
    return false;
}

void TQVXGroupIndexOrder::Stop() noexcept {
    index_.GiveBack();
}

}  // namespace qvx
