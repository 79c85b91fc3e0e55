// A foreign key spelled as plain values, and the constraint definition it
// stands for, for tests that build tables with keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/schema_constraint_def.h"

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

}  // namespace qvx::testing
