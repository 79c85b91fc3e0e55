// TField: one column of a dataset as the dataset's users see it. A field reads
// and writes its value through the dataset's record buffers (GetFieldData /
// SetFieldData); it holds no value of its own. Typed descendants (fields.h)
// give the value its C++ form; an access the type has no form for raises
// "Cannot access field '%s' as type %s".
//
// Field kinds: data fields (fkData) map to the table's column FieldNo (1-based);
// calculated and lookup fields (FieldNo -1) live in the calculated-field area
// of each record buffer at Offset: one has-value byte, then DataSize bytes.
// A lookup field takes its value from LookupDataSet.Lookup(LookupKeyFields,
// this dataset's KeyFields values, LookupResultField) whenever the calculated
// fields are computed.
//
// "Native" data is what the dataset's record buffer holds: dates as the day
// number (int32, 0001-01-01 = 1), times as milliseconds of the day (int32),
// date-times as milliseconds (double, (TDateTime + 693594) * 86400000), time
// stamps as TSQLTimeStamp; the dataset's DataConvert turns them into TDateTime.
// Strings are zero-terminated Windows-1252 bytes (Size + 1), wide strings
// zero-terminated UTF-16 ((Size + 1) * 2 bytes), integers and floats in their
// C++ form, booleans 16 bits (0 false, 0xFFFF true, any non-zero reads true),
// currency a double.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/db_types.h"
#include "platform/data/field_type.h"
#include "platform/data/variant.h"
#include "platform/os/currency.h"
#include "platform/os/datetime.h"

namespace qvx {

class TDataSet;
class TField;
class TParam;

using TFieldNotifyEvent = std::function<void(TField& sender)>;
using TFieldGetTextEvent = std::function<void(TField& sender, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField& sender, const std::string& text)>;

class TField : public TComponent {
  public:
    ~TField() override;
    std::string ClassName() const override { return "TField"; }

    // Identity. Changing the name, size, kind or dataset of a field requires
    // its dataset to be closed ("Cannot perform this operation on an open dataset").
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    std::string DisplayLabel;
    // DisplayLabel, or FieldName when that is empty.
    std::string DisplayName() const { return DisplayLabel.empty() ? fieldName_ : DisplayLabel; }
    TFieldType DataType() const { return dataType_; }
    int32_t Size() const { return size_; }
    void SetSize(int32_t size);
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind kind);
    bool Calculated() const { return fieldKind_ == fkCalculated; }
    bool Lookup() const { return fieldKind_ == fkLookup; }
    // 1-based column number of a bound data field; -1 for calculated and
    // lookup fields; 0 while unbound.
    int32_t FieldNo() const { return fieldNo_; }
    // Position in the calculated-field area (calculated and lookup fields).
    int32_t Offset() const { return offset_; }
    // Bytes of the native value in a record buffer.
    virtual int32_t DataSize() const { return 0; }
    virtual bool IsBlob() const { return false; }

    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    int32_t DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }
    void SetDisplayWidth(int32_t width) { displayWidth_ = width; }

    // Lookup definition (fkLookup).
    TDataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;

    TDataSet* DataSet() const { return dataSet_; }
    // Adds the field to dataSet's Fields (nullptr takes it out); both datasets
    // must be closed, and the name must be free in the new one.
    void SetDataSet(TDataSet* dataSet);
    // Position in the dataset's Fields.
    int Index() const;

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    // Raw access. Inside OnValidate, GetData reads the value being written.
    // "Field '%s' has no dataset" without a dataset.
    bool GetData(void* buffer, bool nativeFormat = true) const;
    void SetData(const void* buffer, bool nativeFormat = true);
    bool IsNull() const { return !GetData(nullptr); }
    virtual void Clear() { SetData(nullptr); }
    // Not read-only, and the dataset can be modified.
    bool CanModify() const;
    // Runs OnValidate with buffer as the value being written (the dataset calls
    // this from SetFieldData before it stores a data field's value).
    void Validate(const void* buffer);
    void Change();
    void FocusControl();

    // Typed access. Null reads as 0, false, "" or an empty value.
    std::string AsString() const { return GetAsString(); }
    void SetAsString(const std::string& v) { SetAsStringValue(v); }
    std::u16string AsWideString() const { return GetAsWideString(); }
    void SetAsWideString(const std::u16string& v) { SetAsWideStringValue(v); }
    int32_t AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(int32_t v) { SetAsIntegerValue(v); }
    int64_t AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(int64_t v) { SetAsLargeIntValue(v); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double v) { SetAsFloatValue(v); }
    TCurrency AsCurrency() const { return GetAsCurrency(); }
    void SetAsCurrency(TCurrency v) { SetAsCurrencyValue(v); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool v) { SetAsBooleanValue(v); }
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(TDateTime v) { SetAsDateTimeValue(v); }
    // Null for a null value.
    Variant Value() const { return IsNull() ? Variant::Null() : GetAsVariant(); }
    // Null or Empty clears the field.
    void SetValue(const Variant& v);

    // The text shown (DisplayText) and edited (Text); OnGetText and OnSetText
    // replace the field's own forms.
    std::string DisplayText() const { return TextOf(true); }
    std::string Text() const { return TextOf(false); }
    void SetText(const std::string& text);

    // Copies another field's value (null clears), or a parameter's.
    void Assign(const TPersistent& source) override;
    void AssignValue(const Variant& value) { SetValue(value); }

    // Resolves or releases what the field refers to when the dataset opens or
    // closes (lookup fields check their definition and open their dataset).
    virtual void Bind(bool binding);
    // Lookup fields: fetch the value from the lookup dataset.
    void CalcLookupValue();

  protected:
    TField(TComponent* owner, TFieldType dataType, int32_t size);

    void SetDataType(TFieldType type) { dataType_ = type; }
    // The dataset's view of this field's stored text (TDataSet::ViewFieldText);
    // never served inside OnValidate or without a dataset, where GetData
    // answers.
    TTextView ViewStoredText(std::string_view& text) const;
    [[noreturn]] void AccessError(std::string_view typeName) const;
    void CheckInactive() const;
    virtual void CheckTypeSize(int32_t size) const;
    virtual int32_t DefaultWidth() const { return 10; }
    virtual std::string GetText(bool displayText) const { return GetAsString(); }
    virtual void SetTextValue(const std::string& text) { SetAsStringValue(text); }

    virtual std::string GetAsString() const;
    virtual void SetAsStringValue(const std::string& v);
    virtual std::u16string GetAsWideString() const;
    virtual void SetAsWideStringValue(const std::u16string& v);
    virtual int32_t GetAsInteger() const;
    virtual void SetAsIntegerValue(int32_t v);
    virtual int64_t GetAsLargeInt() const;
    virtual void SetAsLargeIntValue(int64_t v);
    virtual double GetAsFloat() const;
    virtual void SetAsFloatValue(double v);
    virtual TCurrency GetAsCurrency() const;
    virtual void SetAsCurrencyValue(TCurrency v);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBooleanValue(bool v);
    virtual TDateTime GetAsDateTime() const;
    virtual void SetAsDateTimeValue(TDateTime v);
    // Called only for a non-null value.
    virtual Variant GetAsVariant() const;
    virtual void SetVarValue(const Variant& v);

  private:
    friend class TDataSet;
    std::string TextOf(bool displayText) const;

    TDataSet* dataSet_ = nullptr;
    std::string fieldName_;
    TFieldType dataType_;
    int32_t size_;
    TFieldKind fieldKind_ = fkData;
    int32_t fieldNo_ = 0;
    int32_t offset_ = 0;
    int32_t displayWidth_ = 0;
    bool validating_ = false;
    const void* valueBuffer_ = nullptr;
};

// The fields of a dataset in their order. The list refers to the fields; the
// components that own them (the dataset for default fields) free them.
class TFields {
  public:
    explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
    int Count() const { return static_cast<int>(list_.size()); }
    TField* operator[](int index) const;
    int IndexOf(const TField* field) const;
    TField* FindField(std::string_view name) const;
    // DatabaseError "Field '%s' not found" naming the dataset.
    TField& FieldByName(std::string_view name) const;
    // The data field of that 1-based column number, or nullptr.
    TField* FieldByNumber(int32_t fieldNo) const;
    // Raises "Duplicate field name '%s'" when a field of that name is listed.
    void CheckFieldName(std::string_view name) const;

  private:
    friend class TField;
    friend class TDataSet;
    void Add(TField* field);
    void Remove(TField* field);

    TDataSet* dataSet_;
    std::vector<TField*> list_;
};

}  // namespace qvx
