// The dataset component's own definition lists, which carry what the
// framework's field and index definitions cannot: per field the engine type,
// default value, CHECK limits, auto-increment and BLOB settings
// (TQVXAdvFieldDefs), and the table's foreign keys (TQVXForeignKeyDefs).
// Both lists own their items; names are compared without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/kept_blocks.h"
#include "engine/foundation/variant.h"
#include "platform/data/component.h"

namespace qvx {

// Names of fields, indexes, keys and tables match when their upper-cased forms
// are equal.
bool SameDefinitionName(std::string_view a, std::string_view b);

class TQVXAdvFieldDef {
  public:
    TQVXAdvFieldDef() = default;
    TQVXAdvFieldDef(const TQVXAdvFieldDef&) = delete;
    TQVXAdvFieldDef& operator=(const TQVXAdvFieldDef&) = delete;

    // Every dataset open makes one for each field of its table.
    static void* operator new(std::size_t size) { return NewKeptBlock(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        DeleteKeptBlock(block, size);
    }

    // Copies every field; the three values are copied, not shared.
    void Assign(const TQVXAdvFieldDef& source);

    std::string Name;
    uint8_t DataType = 0;  // advanced field type
    bool Required = false;
    int32_t Size = 0;
    TQVXVariant DefaultValue;
    TQVXVariant MinValue;  // CHECK limits; null is no limit
    TQVXVariant MaxValue;
    int64_t AutoincIncrement = 1;
    int64_t AutoincInitialValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = 9223372036854775807LL;
    bool AutoincCycled = false;
    uint8_t BlobCompressionAlgorithm = 0;
    uint8_t BlobCompressionMode = 0;
    int32_t BlobBlockSize = 102400;
};

class TQVXAdvFieldDefs {
  public:
    TQVXAdvFieldDefs() = default;
    TQVXAdvFieldDefs(const TQVXAdvFieldDefs&) = delete;
    TQVXAdvFieldDefs& operator=(const TQVXAdvFieldDefs&) = delete;

    // A new definition with the defaults, appended; the list owns it.
    TQVXAdvFieldDef* Add();
    int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
    // A position outside the list is EListError.
    TQVXAdvFieldDef* GetItem(int32_t index) const;
    // The first definition of that name, or nullptr.
    TQVXAdvFieldDef* Find(std::string_view name) const;
    // Frees the first definition of that name; 30349 "Field '%s' not found"
    // when there is none.
    void Delete(std::string_view name);
    void Clear() { items_.clear(); }
    // Room for count items without moving the list again while they are added.
    void Reserve(int32_t count) { items_.reserve(static_cast<size_t>(count)); }
    void Assign(const TQVXAdvFieldDefs& source);
    // Some field is Varchar (2) or WideVarchar (4).
    bool HasVarcharField() const;

  private:
    std::vector<std::unique_ptr<TQVXAdvFieldDef>> items_;
};

// Match type: 0 not given, 1 FULL, 2 PARTIAL. Actions: 0 not given, 1 CASCADE,
// 2 SET NULL, 3 SET DEFAULT, 4 NO ACTION.
class TQVXForeignKeyDef : public TPersistent {
  public:
    std::string ClassName() const override { return "TQVXForeignKeyDef"; }
    // Copies all six from another foreign-key definition.
    void Assign(const TPersistent& source) override;

    std::string Name;
    uint8_t MatchType = 0;
    uint8_t DeleteAction = 0;
    uint8_t UpdateAction = 0;
    std::string ReferencedTable;
    std::string Columns;  // the referencing columns, separated by ";"
};

class TQVXForeignKeyDefs : public TPersistent {
  public:
    TQVXForeignKeyDefs() = default;
    TQVXForeignKeyDefs(const TQVXForeignKeyDefs&) = delete;
    TQVXForeignKeyDefs& operator=(const TQVXForeignKeyDefs&) = delete;

    std::string ClassName() const override { return "TQVXForeignKeyDefs"; }
    // Clear, then a copy of each definition of another list.
    void Assign(const TPersistent& source) override;

    TQVXForeignKeyDef* Add();
    int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
    // nullptr for a negative index or one past the end.
    TQVXForeignKeyDef* GetItem(int32_t index) const;
    // The first definition whose upper-cased Name equals the upper-cased
    // name; -1 when none.
    int32_t IndexOf(std::string_view name) const;
    TQVXForeignKeyDef* Find(std::string_view name) const { return GetItem(IndexOf(name)); }
    void Clear() { items_.clear(); }

  private:
    std::vector<std::unique_ptr<TQVXForeignKeyDef>> items_;
};

}  // namespace qvx
