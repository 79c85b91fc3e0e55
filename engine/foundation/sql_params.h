// SQL parameters: typed values with a name, and the ordered list of them that
// the lexer resolves ":name" against and the SQL processor hashes to know
// whether the values changed since the last run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/variant.h"

namespace qvx {

class TQVXSQLParam : public TQVXVariant {
  public:
    TQVXSQLParam() = default;

    const std::string& Name() const { return name_; }
    // GetNameHash of the name: CRC-32 from 0 over the upper-cased name.
    int32_t NameHash() const { return nameHash_; }
    void SetName(std::string name);

    // The value's Assign; a parameter source gives its name as well.
    void Assign(const TQVXVariant& source, bool copyData) override;
    // Name length (4 bytes), the name's characters, then the value's stream form.
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;

  private:
    std::string name_;
    int32_t nameHash_ = 0;
};

class TQVXSQLParams {
  public:
    int32_t GetCount() const { return static_cast<int32_t>(params_.size()); }
    // Position 0 to GetCount − 1; another position is a range error.
    TQVXSQLParam& GetParam(int32_t position) const;
    // A new parameter without type, null, appended.
    TQVXSQLParam& AddParam();
    void Clear() { params_.clear(); }
    // The first parameter whose upper-cased name equals the upper-cased name, or null.
    TQVXSQLParam* FindParam(std::string_view name) const;
    int32_t IndexOfNameHash(int32_t hash) const;
    // 0 for an empty list; else CRC-32 from the row hash start over the values'
    // hashes, as 4-byte little-endian words in list order.
    uint32_t GetHash() const;
    // Counts the executions of the statement the list belongs to: what runs
    // once per execution (a sub-query) runs again when the number moved.
    uint64_t RunNumber() const { return runNumber_; }
    void BeginRun() { ++runNumber_; }

  private:
    std::vector<std::unique_ptr<TQVXSQLParam>> params_;
    uint64_t runNumber_ = 0;
};

}  // namespace qvx
