// Parameters of a statement (`TParams` of `TParam`): name, data type, kind,
// value and whether the value was given (Bound); and ParseSQL, which finds the
// named parameters (":name") in SQL text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/field_type.h"
#include "platform/data/variant.h"

namespace qvx {

class TField;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParams;

class TParam : public TPersistent {
  public:
    explicit TParam(TParams* collection = nullptr) : collection_(collection) {}
    std::string ClassName() const override { return "TParam"; }

    std::string Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = ptUnknown;
    // Set by every value assignment; the query clears it again where it takes
    // values from a master.
    bool Bound = false;
    int32_t Size = 0;
    int32_t Precision = 0;
    int32_t NumericScale = 0;
    TParams* Collection() const { return collection_; }

    const Variant& Value() const { return value_; }
    // Keeps DataType when it is set; otherwise takes it from the value's kind.
    void SetValue(const Variant& value);
    bool IsNull() const { return value_.IsClear(); }
    void Clear();

    // Each setter sets DataType and Bound.
    void SetAsString(const std::string& v);
    void SetAsWideString(const std::u16string& v);
    void SetAsInteger(int32_t v);
    void SetAsSmallInt(int32_t v);
    void SetAsWord(int32_t v);
    void SetAsLargeInt(int64_t v);
    void SetAsFloat(double v);
    void SetAsCurrency(TCurrency v);
    void SetAsBoolean(bool v);
    void SetAsDate(TDateTime v);
    void SetAsTime(TDateTime v);
    void SetAsDateTime(TDateTime v);
    void SetAsMemo(const std::string& v);
    void SetAsBlob(const std::string& v);
    std::string AsString() const { return VarToStr(value_); }
    int32_t AsInteger() const { return value_.IsClear() ? 0 : value_.AsInteger(); }
    int64_t AsLargeInt() const { return value_.IsClear() ? 0 : value_.AsInt64(); }
    double AsFloat() const { return value_.IsClear() ? 0 : value_.AsDouble(); }
    bool AsBoolean() const { return !value_.IsClear() && value_.AsBoolean(); }
    TDateTime AsDateTime() const { return value_.IsClear() ? 0 : value_.AsDateTime(); }

    // Takes the field's data type, name (when none is set) and value.
    void AssignField(const TField& field);
    // Takes the field's data type and the given value.
    void AssignFieldValue(const TField& field, const Variant& value);
    // From another parameter (everything) or a field (AssignField).
    void Assign(const TPersistent& source) override;

  private:
    void Set(TFieldType type, Variant value);
    TParams* collection_;
    Variant value_;
};

class TParams : public TPersistent {
  public:
    TParams() = default;
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;
    std::string ClassName() const override { return "TParams"; }

    int Count() const { return static_cast<int>(items_.size()); }
    TParam& operator[](int index) const;
    TParam& Items(int index) const { return (*this)[index]; }
    TParam& AddParam();
    TParam& CreateParam(TFieldType dataType, const std::string& name, TParamType paramType);
    // Compared without regard to case; nullptr when none.
    TParam* FindParam(std::string_view name) const;
    // DatabaseError "Parameter '%s' not found".
    TParam& ParamByName(std::string_view name) const;
    void Clear();
    // Copies every parameter of source.
    void Assign(const TPersistent& source) override;
    // Takes over the values (and data types) of source's parameters of the same
    // names; parameters source lacks keep theirs.
    void AssignValues(const TParams& source);

    // Finds the named parameters of sql: a ':' outside a quoted literal followed
    // by a name (identifier characters, or a quoted name), "::" standing for one
    // colon. Returns the text with each parameter replaced by '?' and "::" by
    // ':'. With doCreate, the list is cleared and gets one parameter per name in
    // order of first appearance.
    std::string ParseSQL(std::string_view sql, bool doCreate);

  private:
    std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace qvx
