// Rows of the results database read and written by the application's tests
// through table components of their own, so no index, range or master link
// of the data module's shared tables is touched or gets in the way. The
// module's database must be connected.
//
// Test support, not part of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/core/data_module.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app::testing {

// The table opened through a component that owner owns, on index when given.
inline TQVXTable& Own(TComponent& owner, const char* tableName, const char* index = "") {
    auto* table = new TQVXTable(&owner);
    table->SetDatabaseName(std::string(kResultsDatabaseName));
    table->SetTableName(tableName);
    if (*index) table->SetIndexName(index);
    table->Open();
    return *table;
}

// A row posted with the values; returns the posted row's field `returned`
// (e.g. an AutoInc Code), or 0.
inline int32_t Add(const char* tableName, std::initializer_list<std::pair<const char*, Variant>> values,
                   const char* returned = nullptr) {
    TComponent owner(nullptr);
    TQVXTable& table = Own(owner, tableName);
    table.Append();
    for (const auto& [field, value] : values) table.FieldByName(field).SetValue(value);
    table.Post();
    return returned ? table.FieldByName(returned).AsInteger() : 0;
}

// The rows of the whole table.
inline size_t Count(const char* tableName) {
    TComponent owner(nullptr);
    TQVXTable& table = Own(owner, tableName);
    size_t n = 0;
    for (table.First(); !table.Eof(); table.Next()) ++n;
    return n;
}

}  // namespace qvx::app::testing
