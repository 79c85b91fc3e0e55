/*
 * Connects typed access to a column with the record buffers of its dataset, and keeps the ordered
 * list of a dataset's fields. Reads pass through GetData and writes through SetData, and both hand
 * over to the dataset, except that reads during a validation event see the value being written.
 * Changes of name, size, kind or dataset are refused while the dataset is open. SetDataSet keeps
 * the field's dataset pointer and the dataset's list in step. The typed accessors raise an error
 * or build on another accessor until a descendant overrides them.
 */
#include "platform/data/field.h"

#include <algorithm>
#include <cstring>

#include "platform/data/dataset.h"
#include "platform/data/db_error.h"
#include "platform/data/params.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace qvx {

TField::TField(TComponent* owner, TFieldType dataType, int32_t size)
    : TComponent(owner), dataType_(dataType), size_(size) {}

TField::~TField() {
    if (dataSet_ == nullptr) return;
    // An open dataset closes first: its links and buffers must not keep this field.
    if (dataSet_->Active() && !dataSet_->InState(csDestroying)) dataSet_->CloseQuietly();
    // The list holds plain pointers, so a field that did not take itself out would leave a
    // dangling one behind.
    dataSet_->fields_.Remove(this);
}

void TField::CheckInactive() const {
    if (dataSet_ != nullptr && dataSet_->Active())
        DatabaseError("Cannot perform this operation on an open dataset", dataSet_);
}

void TField::SetFieldName(const std::string& name) {
    // Setting the same name again is accepted even on an open dataset, because this test comes
    // before CheckInactive.
    if (name == fieldName_) return;
    CheckInactive();
    if (dataSet_ != nullptr) dataSet_->fields_.CheckFieldName(name);
    fieldName_ = name;
}

// The base class accepts only size 0; a field type with a size of its own has to override this.
void TField::CheckTypeSize(int32_t size) const {
    if (size != 0) DatabaseError("Invalid field size");
}

void TField::SetSize(int32_t size) {
    CheckInactive();
    CheckTypeSize(size);
    size_ = size;
}

void TField::SetFieldKind(TFieldKind kind) {
    if (kind == fieldKind_) return;
    CheckInactive();
    fieldKind_ = kind;
}

void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    // Both datasets and the name are checked before either list is touched, so a refused move
    // leaves the field where it was.
    CheckInactive();
    if (dataSet != nullptr) {
        if (dataSet->Active()) DatabaseError("Cannot perform this operation on an open dataset", dataSet);
        dataSet->fields_.CheckFieldName(fieldName_);
    }
    if (dataSet_ != nullptr) dataSet_->fields_.Remove(this);
    dataSet_ = dataSet;
    if (dataSet_ != nullptr) dataSet_->fields_.Add(this);
}

int TField::Index() const {
    return dataSet_ != nullptr ? dataSet_->fields_.IndexOf(this) : -1;
}

bool TField::GetData(void* buffer, bool nativeFormat) const {
    if (dataSet_ == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", nullptr, DisplayName());
    // While OnValidate runs, the pending value answers instead of the record buffer. A null
    // valueBuffer_ means that null is being written. A null buffer only asks whether there is a
    // value, as IsNull does, and nothing is copied.
    if (validating_) {
        if (valueBuffer_ == nullptr) return false;
        if (buffer == nullptr) return true;
        // The native form is copied as it is, so the caller's buffer must hold DataSize bytes;
        // otherwise the dataset converts the value.
        if (nativeFormat)
            std::memcpy(buffer, valueBuffer_, static_cast<size_t>(DataSize()));
        else
            dataSet_->DataConvert(const_cast<TField*>(this), valueBuffer_, buffer, false);
        return true;
    }
    return dataSet_->ReadFieldData(const_cast<TField*>(this), buffer, nativeFormat);
}

TTextView TField::ViewStoredText(std::string_view& text) const {
    // The stored text is not the value under validation, so the caller is sent back to GetData.
    if (dataSet_ == nullptr || validating_) return tvNotServed;
    return dataSet_->ViewFieldText(this, text);
}

void TField::SetData(const void* buffer, bool nativeFormat) {
    if (dataSet_ == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", nullptr, DisplayName());
    dataSet_->WriteFieldData(this, buffer, nativeFormat);
}

bool TField::CanModify() const {
    if (ReadOnly || dataSet_ == nullptr) return false;
    // Calculated and lookup fields can be modified only in dsSetKey, and then only if the dataset
    // agrees.
    if (fieldKind_ != fkData && dataSet_->State() != dsSetKey) return false;
    return dataSet_->CanModify();
}

void TField::Validate(const void* buffer) {
    if (!OnValidate) return;
    validating_ = true;
    valueBuffer_ = buffer;
    // Reset by a destructor so that a handler that refuses the value by raising cannot leave
    // GetData reading a buffer that is no longer valid.
    struct Reset {
        TField* f;
        ~Reset() {
            f->validating_ = false;
            f->valueBuffer_ = nullptr;
        }
    } reset{this};
    OnValidate(*this);
}

void TField::Change() {
    if (OnChange) OnChange(*this);
}

void TField::FocusControl() {
    if (dataSet_ != nullptr) dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
}

void TField::SetValue(const Variant& v) {
    // Null and Empty are handled here, so SetVarValue receives from this path only variants that
    // carry a value.
    if (v.IsClear())
        Clear();
    else
        SetVarValue(v);
}

std::string TField::TextOf(bool displayText) const {
    if (OnGetText) {
        // The handler starts with an empty text, so one that assigns nothing shows the field as
        // blank; GetText is not consulted.
        std::string text;
        const_cast<TField*>(this)->OnGetText(*const_cast<TField*>(this), text, displayText);
        return text;
    }
    return GetText(displayText);
}

void TField::SetText(const std::string& text) {
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetTextValue(text);
}

void TField::Assign(const TPersistent& source) {
    if (auto* field = dynamic_cast<const TField*>(&source)) {
        // A null source arrives as a Null variant, which SetValue turns into Clear.
        SetValue(field->Value());
        return;
    }
    if (auto* param = dynamic_cast<const TParam*>(&source)) {
        SetValue(param->Value());
        return;
    }
    TComponent::Assign(source);
}

// Only lookup fields being bound have work here; releasing does nothing. An incomplete or wrong
// definition is thus reported when the dataset opens, not when the first record is computed.
void TField::Bind(bool binding) {
    if (!binding || fieldKind_ != fkLookup) return;
    if (LookupDataSet == nullptr || KeyFields.empty() || LookupKeyFields.empty() ||
        LookupResultField.empty())
        DatabaseErrorFmt("Lookup information for field '%s' is incomplete", nullptr, DisplayName());
    dataSet_->CheckFieldNames(KeyFields);
    // Opened before the names are checked against it, and not closed again by this class.
    LookupDataSet->Open();
    LookupDataSet->CheckFieldNames(LookupKeyFields);
    // The result is dropped: the call serves only to check the name.
    LookupDataSet->FieldByName(LookupResultField);
}

void TField::CalcLookupValue() {
    // Without an open lookup dataset the field is left untouched, not cleared. A Null result from
    // Lookup does clear it, through SetValue.
    if (LookupDataSet != nullptr && LookupDataSet->Active())
        SetValue(LookupDataSet->Lookup(LookupKeyFields, dataSet_->GetFieldValues(KeyFields),
                                       LookupResultField));
}

void TField::AccessError(std::string_view typeName) const {
    DatabaseErrorFmt("Cannot access field '%s' as type %s", nullptr, DisplayName(), std::string(typeName));
}

std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringValue(const std::string&) { AccessError("String"); }
// Built on GetAsString, so a descendant that overrides only the string accessors gets the wide
// forms as well.
std::u16string TField::GetAsWideString() const { return AnsiToWide(GetAsString()); }
void TField::SetAsWideStringValue(const std::u16string& v) { SetAsStringValue(WideToAnsi(v)); }
int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(int32_t) { AccessError("Integer"); }
int64_t TField::GetAsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeIntValue(int64_t) { AccessError("LargeInt"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
// Currency goes through the float accessors in the same way, so a type without a float form raises
// the "Float" error.
TCurrency TField::GetAsCurrency() const { return TCurrency::FromFloat(GetAsFloat()); }
void TField::SetAsCurrencyValue(TCurrency v) { SetAsFloatValue(v.ToDouble()); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

// ---- TFields ------------------------------------------------------------------

TField* TFields::operator[](int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return list_[index];
}

// Compares addresses, not names; -1 means the field is not listed.
int TFields::IndexOf(const TField* field) const {
    auto it = std::find(list_.begin(), list_.end(), field);
    return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

// A linear search in list order that returns the first match; CheckFieldName uses it too, so
// lookups and the duplicate test agree on what counts as the same name.
TField* TFields::FindField(std::string_view name) const {
    for (TField* f : list_)
        if (AnsiSameText(f->FieldName(), name))
            return f;
    return nullptr;
}

TField& TFields::FieldByName(std::string_view name) const {
    TField* f = FindField(name);
    if (f == nullptr) DatabaseErrorFmt("Field '%s' not found", dataSet_, std::string(name));
    return *f;
}

// Unbound fields hold number 0, so asking for 0 gives the first of them, not a particular column.
TField* TFields::FieldByNumber(int32_t fieldNo) const {
    for (TField* f : list_)
        if (f->FieldNo() == fieldNo) return f;
    return nullptr;
}

void TFields::CheckFieldName(std::string_view name) const {
    if (name.empty()) DatabaseError("Field name missing", dataSet_);
    if (FindField(name) != nullptr) DatabaseErrorFmt("Duplicate field name '%s'", dataSet_, std::string(name));
}

// Checks nothing itself: SetDataSet has already tested the name and that the dataset is closed.
void TFields::Add(TField* field) {
    list_.push_back(field);
}

void TFields::Remove(TField* field) {
    auto it = std::find(list_.begin(), list_.end(), field);
    // A field that is not listed is ignored.
    if (it != list_.end()) list_.erase(it);
}

}  // namespace qvx
