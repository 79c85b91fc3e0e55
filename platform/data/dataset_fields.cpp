// TDataSet: fields, their data and the calculated-field area.
#include <cmath>
#include <cstring>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// Binds fields to their definitions and carries values between fields and record buffers.
// BindFields lays out an area behind the record's own bytes, where each calculated or lookup field
// has a flag byte followed by its data; ClearCalcFields, GetFieldData and SetFieldData rely on
// that layout. The dataset's state selects the buffer through GetActiveRecordBuffer, so
// GetCalcFields switches the state while values are computed. ReadFieldData and WriteFieldData add
// the conversion between TDateTime and the stored date and time forms.
std::vector<std::string> SplitNames(std::string_view names) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The bound includes names.size() so that the last part is taken too; pos then passes it and
    // the loop ends. "A; B;;" gives A and B, as blank parts are dropped.
    while (pos <= names.size()) {
        size_t end = names.find(';', pos);
        if (end == std::string_view::npos) end = names.size();
        std::string_view part = names.substr(pos, end - pos);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) out.emplace_back(part);
        pos = end + 1;
    }
    return out;
}

bool IsCalcKind(const TField* f) {
    return f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup;
}

bool ConvertsNative(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

bool SameFieldType(TFieldType field, TFieldType def) {
    if (field == def) return true;
    // Types in one group may stand in for each other, such as ftString and ftFixedChar. The others
    // get 100 plus their own value, which keeps them clear of groups 1 to 3 and equal only to
    // themselves.
    auto group = [](TFieldType t) {
        switch (t) {
            case ftString:
            case ftFixedChar:
                return 1;
            case ftMemo:
            case ftFmtMemo:
                return 2;
            case ftBlob:
            case ftParadoxOle:
            case ftDBaseOle:
            case ftTypedBinary:
                return 3;
            default:
                return 100 + static_cast<int>(t);
        }
    };
    return group(field) == group(def);
}

}  // namespace

void TDataSet::GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const {
    list.clear();
    for (const std::string& name : SplitNames(fieldNames)) list.push_back(&FieldByName(name));
}

void TDataSet::CheckFieldNames(std::string_view fieldNames) const {
    for (const std::string& name : SplitNames(fieldNames)) FieldByName(name);
}

void TDataSet::GetFieldNames(std::vector<std::string>& names) {
    names.clear();
    // Existing fields take precedence; without them the names come from the definitions, which are
    // brought up to date first.
    if (fields_.Count() > 0) {
        for (int i = 0; i < fields_.Count(); ++i) names.push_back(fields_[i]->FieldName());
        return;
    }
    fieldDefs_.Update();
    for (int i = 0; i < fieldDefs_.Count(); ++i) names.push_back(fieldDefs_[i].Name());
}

Variant TDataSet::GetFieldValues(std::string_view fieldNames) const {
    std::vector<TField*> list;
    GetFieldList(list, fieldNames);
    // One name gives the bare value. Several names give an array in the order named, and no names
    // give an empty array.
    if (list.size() == 1) return list[0]->Value();
    std::vector<Variant> values;
    for (TField* f : list) values.push_back(f->Value());
    return Variant::ArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view fieldNames, const Variant& values) {
    std::vector<TField*> list;
    GetFieldList(list, fieldNames);
    if (list.size() == 1 && !values.IsArray()) {
        list[0]->SetValue(values);
        return;
    }
    // The count is checked before the first assignment, so a mismatch changes no field. A single
    // field also accepts an array of one.
    if (!values.IsArray() || values.Items.size() != list.size())
        throw EVariantError("Invalid variant operation");
    for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(values.Items[i]);
}

void TDataSet::CreateFields() {
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef& def = fieldDefs_[i];
        if (def.DataType != ftUnknown) def.CreateField(this, this);
    }
}

void TDataSet::DestroyFields() {
    // Works on a copy, because removing a field changes the list being walked. Fields with another
    // owner are only detached, not deleted.
    std::vector<TField*> fields = fields_.list_;
    for (TField* f : fields) {
        if (f->Owner() == this) {
            delete f;
        } else {
            f->dataSet_ = nullptr;
            fields_.Remove(f);
        }
    }
}

void TDataSet::BindFields(bool binding) {
    // The area is laid out afresh on each call. AllocRecordBuffer adds this size, so buffers must
    // be allocated after binding to have room for it.
    calcFieldsSize_ = 0;
    internalCalcFields_ = false;
    for (int i = 0; i < fields_.Count(); ++i) {
        TField* f = fields_[i];
        if (!binding) {
            f->Bind(false);
            f->fieldNo_ = 0;
            continue;
        }
        if (IsCalcKind(f)) {
            f->fieldNo_ = -1;
            f->offset_ = calcFieldsSize_;
            // The extra byte is the flag. Data sizes of 4 and 8 give offsets 0 and 5 and a total
            // of 14.
            calcFieldsSize_ += f->DataSize() + 1;
        } else {
            TFieldDef* def = fieldDefs_.FindDef(f->FieldName());
            if (def == nullptr) DatabaseErrorFmt("Field '%s' not found", this, f->DisplayName());
            // Only fkData fields must match the definition's type; an fkInternalCalc field needs
            // just a definition of its name.
            if (f->FieldKind() == fkData && !SameFieldType(f->DataType(), def->DataType))
                DatabaseErrorFmt("Type mismatch for field '%s', expecting: %s actual: %s", this, f->DisplayName(),
                                 std::string(FieldTypeName(f->DataType())), std::string(FieldTypeName(def->DataType)));
            f->fieldNo_ = def->FieldNo();
            if (f->FieldKind() == fkInternalCalc) internalCalcFields_ = true;
        }
        f->Bind(true);
    }
}

// Zeroing the area clears the flag bytes, which makes each field in it read as null.
void TDataSet::ClearCalcFields(TRecordBuffer buffer) {
    if (buffer != nullptr && calcFieldsSize_ > 0)
        std::memset(buffer + GetRecordSize(), 0, static_cast<size_t>(calcFieldsSize_));
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    if (calcFieldsSize_ <= 0 && !internalCalcFields_) return;
    TDataSetState saved = SetTempState(dsCalcFields);
    // The destructor puts the state back even when a calculation throws.
    struct Restore {
        TDataSet* ds;
        TDataSetState state;
        ~Restore() { ds->RestoreState(state); }
    } restore{this, saved};
    CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
    // Set before anything is calculated, because fields read and write this buffer in the
    // calculating states.
    calcBuffer_ = buffer;
    // Clearing first means a field the handler does not set reads as null, not as a value from an
    // earlier record. Lookups come before the handler, which can then use them. In dsInternalCalc
    // both steps are skipped and the area keeps its values.
    if (state_ != dsInternalCalc && IsCursorOpen()) {
        ClearCalcFields(buffer);
        for (int i = 0; i < fields_.Count(); ++i)
            if (fields_[i]->FieldKind() == fkLookup) fields_[i]->CalcLookupValue();
    }
    DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
    if ((state_ == dsEdit || state_ == dsInsert) && AutoCalcFields && calcFieldsSize_ > 0)
        GetCalcFields(ActiveBuffer());
}

// Chooses the record that fields work on from the state alone. A null result, as when browsing an
// empty dataset, makes GetFieldData report no value.
TRecordBuffer TDataSet::GetActiveRecordBuffer() {
    switch (state_) {
        case dsBrowse:
            return IsEmpty() ? nullptr : ActiveBuffer();
        case dsEdit:
        case dsInsert:
            return ActiveBuffer();
        case dsCalcFields:
        case dsInternalCalc:
            return calcBuffer_;
        case dsFilter:
            return FilterBuffer;
        default:
            return nullptr;
    }
}

// Returns false for null, and also for fields kept outside the calculated area. A null buffer asks
// only whether there is a value.
bool TDataSet::GetFieldData(TField* field, void* buffer) {
    if (!IsCalcKind(field)) return false;
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) return false;
    // With a 40-byte record and offset 5, the flag is byte 45 and the data starts at byte 46.
    const uint8_t* p = record + GetRecordSize() + field->Offset();
    if (p[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, p + 1, static_cast<size_t>(field->DataSize()));
    return true;
}

bool TDataSet::StateAcceptsFieldData() const {
    switch (state_) {
        case dsEdit:
        case dsInsert:
        case dsSetKey:
        case dsCalcFields:
        case dsFilter:
        case dsNewValue:
        case dsInternalCalc:
            return true;
        default:
            return false;
    }
}

void TDataSet::SetFieldData(TField* field, const void* buffer) {
    if (!StateAcceptsFieldData()) DatabaseError("Dataset not in edit or insert mode", this);
    // A null buffer stores null: the flag becomes 0 and the data is zeroed. For the other field
    // kinds this method only validates and stores nothing itself.
    if (IsCalcKind(field)) {
        TRecordBuffer record = GetActiveRecordBuffer();
        if (record == nullptr) return;
        uint8_t* p = record + GetRecordSize() + field->Offset();
        p[0] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr)
            std::memcpy(p + 1, buffer, static_cast<size_t>(field->DataSize()));
        else
            std::memset(p + 1, 0, static_cast<size_t>(field->DataSize()));
    } else {
        field->Validate(buffer);
    }
    // Values written while calculating, filtering or supplying new values are not announced to the
    // links.
    if (state_ != dsCalcFields && state_ != dsFilter && state_ != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

TTextView TDataSet::ViewFieldText(const TField*, std::string_view&) {
    return tvNotServed;
}

bool TDataSet::ReadFieldData(TField* field, void* buffer, bool nativeFormat) {
    // A null buffer is only a test for null, so there is nothing to convert.
    if (nativeFormat || buffer == nullptr || !ConvertsNative(field->DataType())) return GetFieldData(field, buffer);
    alignas(8) uint8_t native[16] = {};
    // For a null field the caller's buffer is left untouched.
    if (!GetFieldData(field, native)) return false;
    DataConvert(field, native, buffer, false);
    return true;
}

void TDataSet::WriteFieldData(TField* field, const void* buffer, bool nativeFormat) {
    if (nativeFormat || buffer == nullptr || !ConvertsNative(field->DataType())) {
        SetFieldData(field, buffer);
        return;
    }
    alignas(8) uint8_t native[16] = {};
    DataConvert(field, buffer, native, true);
    SetFieldData(field, native);
}

namespace {

// Reads a From from `source`, converts it and writes the To to `dest`; either
// side may be unaligned inside a record buffer.
template <class From, class To, class Convert>
void ConvertValue(const void* source, void* dest, Convert convert) {
    From from;
    std::memcpy(&from, source, sizeof from);
    const To to = convert(from);
    std::memcpy(dest, &to, sizeof to);
}

// Joins day and time of day into one count of milliseconds: day 2 at 1000 ms becomes 172801000.
double DateTimeToNativeMSecs(TDateTime v) {
    const TStoredDateTime s = DateTimeToStoredDateTime(v);
    return static_cast<double>(s.Date) * kMSecsPerDay + s.Time;
}

TDateTime NativeMSecsToDateTime(double msecs) {
    // Rounding down keeps the time of day from going negative: -1000 ms becomes day -1 with
    // 86399000 ms.
    const double days = std::floor(msecs / kMSecsPerDay);
    // Written as a negated range test so that NaN fails it too; the cast to int32_t below needs a
    // value in range.
    if (!(days >= INT32_MIN && days <= INT32_MAX)) throw ERangeError();
    return StoredDateTimeToDateTime(
        {static_cast<int32_t>(days), static_cast<int32_t>(msecs - days * kMSecsPerDay)});
}

}  // namespace

void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
    switch (field->DataType()) {
        case ftDate:
            if (toNative)
                ConvertValue<TDateTime, int32_t>(source, dest, DateTimeToStoredDate);
            else
                ConvertValue<int32_t, TDateTime>(source, dest, [](int32_t days) {
                    // The stored day count and TDateTime start from different days, kDateDelta
                    // apart.
                    return static_cast<double>(days) - kDateDelta;
                });
            return;
        case ftTime:
            if (toNative)
                ConvertValue<TDateTime, int32_t>(source, dest, DateTimeToStoredTime);
            else
                ConvertValue<int32_t, TDateTime>(source, dest, StoredTimeToDateTime);
            return;
        case ftDateTime:
            if (toNative)
                ConvertValue<TDateTime, double>(source, dest, DateTimeToNativeMSecs);
            else
                ConvertValue<double, TDateTime>(source, dest, NativeMSecsToDateTime);
            return;
        default:
            // ftTimeStamp passes through here as well and is copied unchanged in both directions.
            std::memcpy(dest, source, static_cast<size_t>(field->DataSize()));
    }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
    return nullptr;
}

}  // namespace qvx
