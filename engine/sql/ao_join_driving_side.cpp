// Choosing the driving side of a key join.
#include "engine/sql/ao_join_driving_side.h"

#include "engine/access/dataset_component.h"
#include "engine/access/local_cursor.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/sql/ao_base.h"
#include "engine/sql/sql_table_reference.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// The same range as KeyTypeClass uses for texts in the index seek; the two have to agree on which
// types are text.
bool IsTextType(uint8_t type) { return type >= 1 && type <= 4; }

}  // namespace

// Indexes are tried in definition order and, within an index, keys in pair order, so the first
// match wins. When nothing matches, *keyPosition is left as the caller set it.
std::string JoinIndexLedByKey(TQVXAO& side, const std::vector<int32_t>& keys,
                              int32_t* keyPosition) {
    // A side without a local cursor counts as having no index, which makes it the driving side if
    // the other side has one.
    TQVXLocalCursor* cursor = side.ResultCursor();
    if (cursor == nullptr) return std::string();
    const TQVXIndexDefs& indexes = cursor->IndexDefs;
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
        const TQVXIndexDef& index = *indexes.GetIndexDef(i);
        if (index.GetColumnCount() == 0) continue;
        const TQVXIndexColumn& first = index.GetColumn(0);
        for (size_t k = 0; k < keys.size(); ++k) {
            const TQVXFieldLink& key = side.Column(keys[k]);
            if (CollateAnsi(first.FieldName, key.Name, true) != 0) continue;
            // An index that ranks texts equal regardless of case cannot
            // find the rows whose key equals a text exactly.
            if (IsTextType(key.DataType) && first.CaseInsensitive) continue;
            if (keyPosition != nullptr) *keyPosition = static_cast<int32_t>(k);
            return index.Name;
        }
    }
    return std::string();
}

// A disk table of 300 rows with variable-length text weighs 1500, so an in-memory side of 1000
// rows drives against it. Without a dataset or cursor to ask, the plain count stands.
int64_t JoinSideWeight(TQVXAO& side) {
    const int64_t count = side.ResultRecordCount();
    TQVXDataSet* dataSet = side.ResultDataSet();
    TQVXLocalCursor* cursor = side.ResultCursor();
    if (dataSet == nullptr || cursor == nullptr) return count;
    // Reading a disk row with variable-length text costs more than holding it.
    if (!dataSet->InMemory() && !cursor->IsTemporaryTable() &&
        dataSet->AdvFieldDefs().HasVarcharField())
        return count * 5;
    return count;
}

bool JoinLeftSideDrives(uint8_t kind, TQVXAO& left, const std::vector<int32_t>& leftKeys,
                        TQVXAO& right, const std::vector<int32_t>& rightKeys) {
    // An outer join returns the rows of its preserved side even when nothing matches, so that side
    // is the one read row by row. These kinds are settled before any index or count is looked at.
    if (kind == jtLeft || kind == jtCross) return true;
    if (kind == jtRight) return false;
    const bool leftIndexed = !JoinIndexLedByKey(left, leftKeys, nullptr).empty();
    const bool rightIndexed = !JoinIndexLedByKey(right, rightKeys, nullptr).empty();
    // Row counts play no part here: with an index on the right side only, a left side of a million
    // rows still drives.
    if (leftIndexed != rightIndexed) return rightIndexed;
    return JoinSideWeight(left) <= JoinSideWeight(right);
}

}  // namespace qvx
