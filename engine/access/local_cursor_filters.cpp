// Projection, filters, Locate, key search and ranges of the local cursor. The
// cursor only builds and keeps the conditions; the table applies them when it
// fills the record bitmap or searches.
#include <cstring>
#include <memory>

#include "engine/access/expr_expression.h"
#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/schema_stream.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

constexpr const char* kNotSupported = "Error - operation is not supported";

// Names joined by ";", as the expression's Locate condition takes them.
std::string JoinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ';';
        joined += name;
    }
    return joined;
}

}  // namespace

// ---------------------------------------------------------------- projection

void TQVXLocalCursor::SetProjection(const std::vector<std::string>& fieldNames,
                                    const std::vector<std::string>& aliases) {
    if (fieldNames.size() != aliases.size())
        throw EQVXException::CreateFmt(10321, "Error - different lists length. L1 = %d, L2 = %d",
                                       static_cast<int64_t>(fieldNames.size()),
                                       static_cast<int64_t>(aliases.size()));
    if (fieldNames.empty())
        throw EQVXException(10322, "No fields were specified while setting projection");
    // Every name is found before the shown fields change: a name the table
    // lacks leaves the projection in force as it was.
    std::vector<int32_t> tableFieldNos;
    for (const std::string& name : fieldNames) {
        const int32_t tableFieldNo = TableFieldDefs.IndexOfName(name);
        if (tableFieldNo < 0) throw EQVXException::CreateFmt(10323, "Cannot find field %s", name);
        tableFieldNos.push_back(tableFieldNo);
    }
    VisibleFieldDefs.Clear();
    for (size_t i = 0; i < fieldNames.size(); ++i) {
        TQVXFieldDef* shown = VisibleFieldDefs.AddFieldDef();
        shown->Assign(*TableFieldDefs.GetFieldDef(tableFieldNos[i]));
        shown->TableFieldNo = tableFieldNos[i];
        if (!aliases[i].empty()) shown->Name = aliases[i].substr(0, schema_stream::kMaxNameLength);
    }
}

// ---------------------------------------------------------------- filters

void TQVXLocalCursor::SetFilter(std::string_view text, bool caseInsensitive, bool partialCompare) {
    // The new text is parsed apart from the filter in force: a text that does
    // not parse raises its error once and leaves that filter as it was.
    auto parsed = std::make_unique<TQVXExpression>();
    parsed->ParseFilter(this, text, caseInsensitive, partialCompare);
    FilterExpression = std::move(parsed);
    ResetRecordBitmap();
}

void TQVXLocalCursor::ClearFilter() {
    // While the SQL processor's condition is installed the cursor's set is its
    // to decide: the filter text stays with it.
    if (EngineFilter) return;
    FilterExpression.reset();
    ResetRecordBitmap();
}

void TQVXLocalCursor::SetFilterExpression(IQVXExpression* expression) {
    EngineFilter = expression;
    if (auto* bound = dynamic_cast<TQVXExpression*>(expression)) bound->BindToCursor(this);
}

// ---------------------------------------------------------------- search

bool TQVXLocalCursor::Locate(const std::vector<std::string>& fieldNames,
                             std::span<TQVXVariant* const> values, bool caseInsensitive,
                             bool partial) {
    TQVXTableData& table = OpenTableData();
    TQVXExpression condition;
    condition.BuildLocateCondition(this, JoinNames(fieldNames), values, caseInsensitive, partial);
    return table.Locate(*this, condition);
}

bool TQVXLocalCursor::GotoKey(uint8_t mode) {
    return OpenTableData().GotoKey(*this, mode);
}

bool TQVXLocalCursor::GotoKey(uint8_t mode, uint8_t* foundRecord) {
    TQVXTableData& table = OpenTableData();
    if (table.RepairRead != RepairMode) table.RepairRead = RepairMode;
    return table.GotoKey(*this, mode, foundRecord);
}

void TQVXLocalCursor::SetRange(uint8_t* startKey, uint8_t* endKey, int32_t startFieldCount,
                               int32_t endFieldCount, bool startExclusive, bool endExclusive) {
    // The bounds are the cursor's own copies, so the caller's key buffers
    // need not outlive the range.
    auto copyOf = [this](const uint8_t* key) -> uint8_t* {
        if (!key) return nullptr;
        uint8_t* copy = AllocKeyBuffer();
        std::memcpy(copy, key, static_cast<size_t>(KeyBufferSize));
        return copy;
    };
    uint8_t* start = copyOf(startKey);
    uint8_t* end = nullptr;
    try {
        end = copyOf(endKey);
    } catch (...) {
        MemoryManager().FreeAndNillMem(start);
        throw;
    }
    if (RangeStartKey) MemoryManager().FreeAndNillMem(RangeStartKey);
    if (RangeEndKey) MemoryManager().FreeAndNillMem(RangeEndKey);
    RangeStartKey = start;
    RangeEndKey = end;
    RangeStartFieldCount = startFieldCount;
    RangeEndFieldCount = endFieldCount;
    RangeStartExclusive = startExclusive;
    RangeEndExclusive = endExclusive;
    ResetRecordBitmap();
}

void TQVXLocalCursor::CancelRange() {
    if (RangeStartKey) MemoryManager().FreeAndNillMem(RangeStartKey);
    if (RangeEndKey) MemoryManager().FreeAndNillMem(RangeEndKey);
    ResetRecordBitmap();
}

// ---------------------------------------------------------------- indexes

bool TQVXLocalCursor::FindIndexByColumns(const std::vector<std::string>& fieldNames,
                                         const std::vector<std::string>& directions,
                                         const std::vector<std::string>& caseFlags,
                                         std::string& indexName) {
    OpenTableData().FindIndexByFields(this, fieldNames, directions, caseFlags, indexName);
    return !indexName.empty();
}

void TQVXLocalCursor::UnsupportedOperation1(int32_t, int32_t) {
    throw EQVXException(11394, kNotSupported);
}

}  // namespace qvx
