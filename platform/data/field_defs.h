// Field definitions of a dataset (`TFieldDefs` of `TFieldDef`): what the
// dataset's table holds, from which default fields are made. Names are
// compared without regard to case; field numbers are 1-based positions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/field_type.h"

namespace qvx {

class TComponent;
class TDataSet;
class TField;
class TFieldDefs;

class TFieldDef {
  public:
    explicit TFieldDef(TFieldDefs* collection) : collection_(collection) {}

    const std::string& Name() const { return name_; }
    // Raises "Duplicate name '%s' in TFieldDefs" for a name another definition has.
    void SetName(const std::string& name);
    TFieldType DataType = ftUnknown;
    int32_t Size = 0;
    int32_t Precision = 0;
    bool Required = false;
    bool InternalCalcField = false;
    // 1-based position in the collection.
    int32_t FieldNo() const;
    TFieldDefs* Collection() const { return collection_; }

    // Makes a field of the class that the data type calls for, named and sized
    // after this definition, owned by owner and bound to dataSet.
    TField* CreateField(TComponent* owner, TDataSet* dataSet) const;
    void Assign(const TFieldDef& source);

  private:
    TFieldDefs* collection_;
    std::string name_;
};

class TFieldDefs {
  public:
    explicit TFieldDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
    TFieldDefs(const TFieldDefs&) = delete;
    TFieldDefs& operator=(const TFieldDefs&) = delete;

    TDataSet* DataSet() const { return dataSet_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TFieldDef& operator[](int index) const;
    TFieldDef& Items(int index) const { return (*this)[index]; }

    // "Field name missing" for an empty name.
    TFieldDef& Add(const std::string& name, TFieldType dataType, int32_t size = 0,
                   bool required = false);
    TFieldDef& AddFieldDef();
    int IndexOf(std::string_view name) const;
    TFieldDef* FindDef(std::string_view name) const;
    // DatabaseError "Field '%s' not found" (naming the dataset) when none.
    TFieldDef& Find(std::string_view name) const;
    void Clear();
    void Assign(const TFieldDefs& source);

    // Updated: the definitions describe the dataset's table. Update asks the
    // dataset to fill them when they do not (TDataSet::UpdateFieldDefs).
    bool Updated = false;
    void Update();
    // Tells the dataset that the definitions changed (TDataSet::DefChanged).
    void Changed();

  private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TFieldDef>> items_;
};

}  // namespace qvx
