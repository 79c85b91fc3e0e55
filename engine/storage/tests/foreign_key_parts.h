// A foreign key spelled as plain values, and the constraint definition it
// stands for, for tests that build tables with keys.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/schema_constraint_def.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/types.h"

namespace qvx::testing {

struct ForeignKeyParts {
    std::string Name;
    std::string Referenced;
    std::vector<std::string> Columns;
    uint8_t OnDelete = raNoAction;
    uint8_t OnUpdate = raNoAction;
    uint8_t Match = mtSimple;
};

inline std::unique_ptr<TQVXConstraintDefForeignKey> MakeForeignKey(const ForeignKeyParts& parts) {
    auto key = std::make_unique<TQVXConstraintDefForeignKey>();
    key->Name = parts.Name;
    key->TableName = parts.Referenced;
    for (const std::string& column : parts.Columns) key->Columns.push_back({column, 0});
    key->DeleteAction = parts.OnDelete;
    key->UpdateAction = parts.OnUpdate;
    key->MatchType = parts.Match;
    return key;
}

// The columns of a key test's table: int32 fields with their defaults
// (nullopt none), or BLOB fields for the names blobColumn picks.
inline void AddForeignKeyTestFields(TQVXFieldDefs& fields, const std::vector<std::string>& columns,
                                    const std::vector<std::optional<int32_t>>& defaults,
                                    bool (*blobColumn)(const std::string&) = nullptr) {
    for (size_t i = 0; i < columns.size(); ++i) {
        TQVXFieldDef* field = fields.AddFieldDef();
        field->Name = columns[i];
        const bool blob = blobColumn && blobColumn(columns[i]);
        field->SetDataType(BaseToAdvancedFieldType(blob ? bftBlob : bftInt32), 0);
        if (i < defaults.size() && defaults[i]) field->DefaultValue.SetAsInteger(*defaults[i]);
    }
}

}  // namespace qvx::testing
