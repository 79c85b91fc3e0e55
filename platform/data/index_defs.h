// Index definitions of a dataset (`TIndexDefs` of `TIndexDef`): name, the
// ';'-separated field list, options (primary, unique, descending,
// case-insensitive), the fields that are descending and those compared
// without regard to case, and the search for an index over a field list.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/db_types.h"

namespace qvx {

class TDataSet;
class TIndexDefs;

class TIndexDef {
  public:
    explicit TIndexDef(TIndexDefs* collection) : collection_(collection) {}

    const std::string& Name() const { return name_; }
    // Raises "Duplicate name '%s' in TIndexDefs" for a name another definition has.
    void SetName(const std::string& name);
    std::string Fields;
    TIndexOptions Options;
    std::string DescFields;
    std::string CaseInsFields;
    std::string Expression;
    std::string Source;
    int32_t GroupingLevel = 0;
    TIndexDefs* Collection() const { return collection_; }

    // Copies every property but the collection.
    void Assign(const TIndexDef& source);

  private:
    TIndexDefs* collection_;
    std::string name_;
};

class TIndexDefs {
  public:
    explicit TIndexDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
    TIndexDefs(const TIndexDefs&) = delete;
    TIndexDefs& operator=(const TIndexDefs&) = delete;

    TDataSet* DataSet() const { return dataSet_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TIndexDef& operator[](int index) const;
    TIndexDef& Items(int index) const { return (*this)[index]; }

    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    TIndexDef& AddIndexDef();
    int IndexOf(std::string_view name) const;
    // DatabaseError "Index '%s' not found" (naming the dataset) when none.
    TIndexDef& Find(std::string_view name) const;
    void Clear();
    // Copies every definition with its descending and case-insensitive fields.
    void Assign(const TIndexDefs& source);

    // The first index neither descending nor an expression (and, when asked,
    // case-insensitive) whose Fields equal `fields`, compared without regard to
    // case; failing that the first whose Fields begin with the whole list
    // `fields`; nullptr when none. Calls Update first.
    TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive);
    // DatabaseError "No index for fields '%s'" when GetIndexForFields finds none.
    TIndexDef& FindIndexForFields(std::string_view fields);

    bool Updated = false;
    // Asks the dataset to fill the definitions when they are not up to date
    // (TDataSet::UpdateIndexDefs).
    void Update();
    void Changed();

  private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TIndexDef>> items_;
};

}  // namespace qvx
