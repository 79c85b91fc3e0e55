// The definition of one index: its key columns in key order, its unique and
// primary flags and the root page of its B-tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/schema_def.h"

namespace qvx {

// One key column of an index (not a schema object).
struct TQVXIndexColumn {
    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
};

class TQVXIndexDef : public TQVXMetaObjectDef {
  public:
    void Assign(const TQVXMetaObjectDef& source) override;
    // Clears Temporary and resizes the columns to the stored count first.
    void LoadFromStream(TStream& stream) override;

    // A position outside the columns is a range error. The reference holds
    // until the column count changes.
    TQVXIndexColumn& GetColumn(int32_t position);
    const TQVXIndexColumn& GetColumn(int32_t position) const;
    int32_t GetColumnCount() const { return static_cast<int32_t>(columns_.size()); }
    // New columns are empty; surplus columns are freed. A negative count is a range error.
    void SetColumnCount(int32_t count);

    uint8_t IndexKind = 0;
    bool Unique = false;
    bool Primary = false;
    int32_t RootPageNo = -1;
    bool Temporary = false;  // lives in memory only; a collection never stores it

  protected:
    // Column names must hold 1 to 255 characters.
    void CheckStoredNames() const override;
    void WriteStoredForm(TStream& stream) const override;

  private:
    // Held by value: a definition is copied with every cursor and index
    // object, and its columns then come with one allocation.
    std::vector<TQVXIndexColumn> columns_;
};

}  // namespace qvx
