/*
 * Stores the lasting indexes of a table and finds one that fits a wanted column order. Saving
 * walks the collection twice, first to check names and count, then to write, and skips temporary
 * definitions both times. Searches run in collection order and do include temporary definitions,
 * so the position of an index decides which of several matches is returned.
 */
#include "engine/foundation/schema_index_defs.h"

#include "engine/foundation/exception.h"
#include "platform/text/collation.h"

namespace qvx {

TQVXMetaObjectDef* TQVXIndexDefs::InternalAddCreated() {
    auto owned = std::make_unique<TQVXIndexDef>();
    TQVXIndexDef* def = owned.get();
    InternalAdd(std::move(owned));
    return def;
}

void TQVXIndexDefs::LoadFromStream(TStream& stream) {
    const int32_t count = ReadCount(stream);
    TItems loaded;
    for (int32_t i = 0; i < count; ++i) {
        auto def = std::make_unique<TQVXIndexDef>();
        def->LoadFromStream(stream);
        loaded.push_back(std::move(def));
    }
    ReplaceItems(std::move(loaded), count);
}

void TQVXIndexDefs::SaveToStream(TStream& stream) const {
    int32_t stored = 0;
    for (const auto& item : items_) {
        if (static_cast<const TQVXIndexDef&>(*item).Temporary) continue;
        // The names are checked in the counting pass, so a bad one raises before even the count is
        // written.
        item->CheckStoredNames();
        ++stored;
    }
    WriteFieldToStream<int32_t>(stream, stored, 10343);
    for (const auto& item : items_)
        if (!static_cast<const TQVXIndexDef&>(*item).Temporary) item->SaveToStream(stream);
}

TQVXIndexDef* TQVXIndexDefs::GetPrimaryIndexDef() const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (GetIndexDef(i)->Primary) return GetIndexDef(i);
    return nullptr;
}

namespace {

// Text other than the four exact words sets no condition, and that comparison is case-sensitive:
// "asc" accepts either direction.
bool ColumnMatches(const TQVXIndexColumn& column, const std::string& upperName,
                   const std::string& direction, const std::string& caseFlag) {
    if (AnsiUpperCase(column.FieldName) != upperName) return false;
    if (direction == "ASC" && column.Descending) return false;
    if (direction == "DESC" && !column.Descending) return false;
    if (caseFlag == "CASE" && column.CaseInsensitive) return false;
    if (caseFlag == "NO_CASE" && !column.CaseInsensitive) return false;
    return true;
}

}  // namespace

int32_t TQVXIndexDefs::FindIndexByColumns(const std::vector<std::string>* fieldNames,
                                          const std::vector<std::string>* sortDirections,
                                          const std::vector<std::string>* caseFlags) const {
    if (!fieldNames) throw EQVXException(10389, "Nil pointer occured");
    if (!sortDirections) throw EQVXException(10390, "Nil pointer occured");
    if (!caseFlags) throw EQVXException(10391, "Nil pointer occured");
    const auto count = static_cast<int32_t>(fieldNames->size());
    const char* kLengths = "Error - different lists length. L1 = %d, L2 = %d";
    // Equal lengths let one position j index all three lists below.
    if (static_cast<int32_t>(sortDirections->size()) != count)
        throw EQVXException::CreateFmt(10276, kLengths, count,
                                       static_cast<int32_t>(sortDirections->size()));
    if (static_cast<int32_t>(caseFlags->size()) != count)
        throw EQVXException::CreateFmt(10277, kLengths, count,
                                       static_cast<int32_t>(caseFlags->size()));
    std::vector<std::string> upperNames;
    // Converted once here instead of again for each index compared.
    for (const auto& name : *fieldNames) upperNames.push_back(AnsiUpperCase(name));
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TQVXIndexDef& def = *GetIndexDef(i);
        // An index may have more columns than asked for: (Name, Age) serves a search for Name, but
        // not one for Age, which isn't its leading column. Empty lists match the first index, as
        // the inner loop never runs.
        if (def.GetColumnCount() < count) continue;
        bool matches = true;
        for (int32_t j = 0; j < count && matches; ++j)
            matches = ColumnMatches(def.GetColumn(j), upperNames[j], (*sortDirections)[j],
                                    (*caseFlags)[j]);
        if (matches) return def.ObjectID;
    }
    return -1;
}

}  // namespace qvx
