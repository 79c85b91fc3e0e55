// The index collection of a table. Temporary definitions live in memory only
// and are left out of the stored form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/schema_collection.h"
#include "engine/foundation/schema_index_def.h"

namespace qvx {

class TQVXIndexDefs : public TQVXMetaObjectDefs {
  public:
    TQVXMetaObjectDef* InternalAddCreated() override;
    void LoadFromStream(TStream& stream) override;
    // The count of the definitions that are not temporary, then those definitions.
    void SaveToStream(TStream& stream) const override;

    TQVXIndexDef* GetIndexDef(int32_t position) const {
        return static_cast<TQVXIndexDef*>(GetDef(position));
    }
    // Frees the definition at the position and puts the new one there.
    void SetIndexDef(int32_t position, std::unique_ptr<TQVXIndexDef> def) {
        SetDef(position, std::move(def));
    }
    TQVXIndexDef* AddIndexDef() { return static_cast<TQVXIndexDef*>(InternalAddCreated()); }
    TQVXIndexDef* FindIndexDef(std::string_view name) const {
        return static_cast<TQVXIndexDef*>(FindByName(name));
    }
    // The first definition with the primary flag, or nullptr.
    TQVXIndexDef* GetPrimaryIndexDef() const;

    // Object ID of the first index whose leading columns match the lists entry
    // by entry (names ignoring case; "ASC"/"DESC" and "CASE"/"NO_CASE" demand a
    // direction or case flag, any other text nothing); -1 when none. A missing
    // list raises 10389, 10390 or 10391; lists of other lengths 10276 or 10277.
    int32_t FindIndexByColumns(const std::vector<std::string>* fieldNames,
                               const std::vector<std::string>* sortDirections,
                               const std::vector<std::string>* caseFlags) const;

  protected:
    const char* ClassName() const override { return "TQVXIndexDefs"; }
};

}  // namespace qvx
