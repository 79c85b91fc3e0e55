// TQVXDataSet: field data between the framework's native forms and the
// engine's stored forms, and the field values the SQL processor and the
// expression engine read and write.
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/access/dataset_blob_stream.h"
#include "engine/access/dataset_component.h"
#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/fixed_bytes.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "platform/data/field.h"
#include "platform/os/format.h"

namespace qvx {

namespace {

// The extended conversions below copy ten bytes into and out of a long double, so on a platform
// where it has only eight they would overrun it; the build stops there instead.
static_assert(sizeof(long double) >= 10, "the 10-byte extended form needs an x87 long double");

constexpr int32_t kExtendedSize = 10;

// The callers sort these fields out before they use FieldNo - 1 as an index into the cursor's
// definitions, because such fields have no place there.
bool IsCalcField(const TField* field) {
    return field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup ||
           field->FieldNo() < 0;
}

// The bytes may lie at any offset in a record, so they are copied out with memcpy; reading through
// a cast pointer would be undefined behaviour for a misaligned value.
template <class T>
T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes sizeof(T) bytes, so the type of the argument decides the stored width. The casts at the
// calls are therefore part of the format and not decoration.
template <class T>
void Store(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Widens a stored integer to 64 bits, the form that lies between the engine's widths and the
// framework's. Signed types extend their sign and unsigned ones are filled with zeros: the byte
// 0xFF gives -1 as bftInt8 and 255 as bftUInt8. A type not listed gives 0, which looks like a real
// value, so callers ask IsEngineInteger first.
int64_t LoadEngineInteger(uint8_t base, const uint8_t* p) {
    switch (base) {
        case bftInt8:
            return Load<int8_t>(p);
        case bftInt16:
            return Load<int16_t>(p);
        case bftInt32:
            return Load<int32_t>(p);
        case bftInt64:
            return Load<int64_t>(p);
        case bftUInt8:
            return Load<uint8_t>(p);
        case bftUInt16:
        case bftLogical:
            return Load<uint16_t>(p);
        case bftUInt32:
            return Load<uint32_t>(p);
        default:
            return 0;
    }
}

// The reverse of LoadEngineInteger. It keeps the low bytes and checks no range: 300 stored as
// bftUInt8 becomes 44. A type not listed leaves the target as it was.
void StoreEngineInteger(uint8_t base, uint8_t* p, int64_t v) {
    switch (base) {
        case bftInt8:
            Store(p, static_cast<int8_t>(v));
            break;
        case bftInt16:
            Store(p, static_cast<int16_t>(v));
            break;
        case bftInt32:
            Store(p, static_cast<int32_t>(v));
            break;
        case bftInt64:
            Store(p, v);
            break;
        case bftUInt8:
            Store(p, static_cast<uint8_t>(v));
            break;
        case bftUInt16:
        case bftLogical:
            Store(p, static_cast<uint16_t>(v));
            break;
        case bftUInt32:
            Store(p, static_cast<uint32_t>(v));
            break;
        default:
            break;
    }
}

}  // namespace

// Eight and four bytes tell the form by themselves, but two bytes need the field type for their
// sign: 0xFFFF is -1 in an ftSmallint field and 65535 in another two-byte field.
int64_t LoadNativeInteger(TFieldType type, int32_t size, const void* p) {
    if (size == 8) return Load<int64_t>(p);
    if (size == 4) return Load<int32_t>(p);
    if (type == ftSmallint) return Load<int16_t>(p);
    return Load<uint16_t>(p);
}

namespace {

// Unlike the load, this needs no field type: the low two bytes are the same for signed and
// unsigned values, so -1 and 65535 both store 0xFFFF.
void StoreNativeInteger(int32_t size, void* p, int64_t v) {
    if (size == 8)
        Store(p, v);
    else if (size == 4)
        Store(p, static_cast<int32_t>(v));
    else
        Store(p, static_cast<uint16_t>(v));
}

// A logical is kept as a two-byte number and passes here. Callers that must treat a boolean field
// differently test for ftBoolean themselves.
bool IsEngineInteger(uint8_t base) {
    return IsIntegerBaseFieldType(base) || base == bftLogical;
}

// Bytes LoadEngineInteger reads.
int32_t EngineIntegerWidth(uint8_t base) {
    // The 0 for other types cannot equal a positive MemoryDataSize, so CopiesStoredBytes turns
    // them down.
    switch (base) {
        case bftInt8:
        case bftUInt8:
            return 1;
        case bftInt16:
        case bftUInt16:
        case bftLogical:
            return 2;
        case bftInt32:
        case bftUInt32:
            return 4;
        case bftInt64:
            return 8;
        default:
            return 0;
    }
}

// Whether GetDataFieldData, given a buffer, comes down to copying the
// field's stored bytes: a value of fixed size that needs no conversion, or
// an integer stored at the width of the framework's form. Text, BLOB and
// converted types (single, extended, time stamp) never do.
bool CopiesStoredBytes(const TField& field, const TQVXFieldDef& shown, const TQVXFieldDef& stored) {
    const uint8_t base = shown.BaseFieldType;
    const int32_t size = stored.MemoryDataSize;
    if (stored.BaseFieldType != base || shown.MemoryDataSize != size || size <= 0 ||
        stored.MemoryOffset < 0 || IsBLOBAdvancedFieldType(stored.AdvancedFieldType) ||
        IsStringAdvancedFieldType(stored.AdvancedFieldType))
        return false;
    // Three widths must agree: the base type's, the stored size and the framework's DataSize. A
    // bftInt8 value shown in a two-byte field fails, since a raw copy would fill one byte and
    // leave the other undefined; it is converted through LoadEngineInteger and StoreNativeInteger
    // instead.
    if (IsEngineInteger(base) && field.DataType() != ftBoolean)
        return EngineIntegerWidth(base) == size && field.DataSize() == size &&
               (size == 2 || size == 4 || size == 8);
    // The stored size may be smaller than DataSize but not larger, because the copy writes that
    // many bytes into a buffer meant for DataSize bytes.
    switch (base) {
        case bftDouble:
        case bftDate:
        case bftTime:
        case bftCurrency:
        case bftLogical:
            return size <= field.DataSize();
        default:
            return false;
    }
}

// Whether a field's non-null value is written as the cursor's field write
// would write it, straight into the stored place: an 8-bit text shown as one
// and stored in a place of its own (zero-ended, at least the zero's byte).
bool WritesStoredText(const TQVXFieldDef& shown, const TQVXFieldDef& stored) {
    return IsTextBaseFieldType(shown.BaseFieldType) &&
           !IsWideTextBaseFieldType(shown.BaseFieldType) &&
           !IsBLOBBaseFieldType(shown.BaseFieldType) &&
           (stored.AdvancedFieldType == 1 || stored.AdvancedFieldType == 2) &&
           stored.MemoryOffset >= 0 && stored.MemoryDataSize >= 1;
}

// A single written from a double goes through its 15-digit decimal text, so
// that the stored single is the one nearest to the value the user sees.
float DoubleToSingleByText(double v) {
    // For example 0.30000000000000004 becomes 0.3 in 15 digits, and the single nearest to 0.3 is
    // stored. A direct cast rounds the hidden digits too and can land on the neighbouring single.
    const std::string text = FormatGeneralFloat(v, 15);
    // Starting from v matters: from_chars leaves its output alone when it cannot convert the text,
    // and the plain value is then used.
    double parsed = v;
    std::from_chars(text.data(), text.data() + text.size(), parsed);
    return static_cast<float>(parsed);
}

}  // namespace

bool TQVXDataSet::GetFieldData(TField* field, void* buffer) {
    if (IsCalcField(field)) return TDataSet::GetFieldData(field, buffer);
    if (!Active()) return false;
    CheckCursor(10050);
    TRecordBuffer record = GetActiveRecordBuffer();
    // Having no active record reads like a null field: the answer is false and the buffer stays
    // untouched.
    if (record == nullptr) return false;
    return ReadFieldData(field, buffer, record);
}

TTextView TQVXDataSet::ViewFieldText(const TField* field, std::string_view& text) {
    // Only a mapped 8-bit text of the record buffer: its stored place holds
    // the text and its closing zero, which is what the cursor's read copies.
    if (IsCalcField(field) || !Active() || cursor_ == nullptr) return tvNotServed;
    // A FieldNo of 0 gives -1, which turns into a huge size_t, so the single bounds test below
    // also catches it.
    const auto fieldNo = static_cast<size_t>(field->FieldNo() - 1);
    if (fieldNo >= directFields_.size() || directFields_[fieldNo].Text != field) return tvNotServed;
    const TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) return tvNotServed;
    const TDirectField& direct = directFields_[fieldNo];
    if (IsFieldNull(record, direct.TableFieldNo)) return tvNull;
    // The view points straight into the record buffer. It is good only while that buffer lives and
    // keeps this record, so a caller that needs the text longer must copy it.
    const auto* place = reinterpret_cast<const char*>(record + direct.Offset);
    // A place without its zero is the cursor's read to refuse.
    const void* end = std::memchr(place, 0, static_cast<size_t>(direct.Size));
    if (end == nullptr) return tvNotServed;
    text = std::string_view(place, static_cast<size_t>(static_cast<const char*>(end) - place));
    return tvServed;
}

bool TQVXDataSet::ReadFieldData(TField* field, void* buffer, const uint8_t* record) {
    const auto fieldNo = static_cast<size_t>(field->FieldNo() - 1);
    if (fieldNo >= directFields_.size()) return GetDataFieldData(field, buffer, record);
    const TDirectField& direct = directFields_[fieldNo];
    // A slot is found by field number, but it must also name this very TField. Any other object
    // with the same number takes the general path, which converts by the definitions.
    if (direct.Field != field) {
        // Whether a mapped text is null is its null bit, as the cursor's read says.
        if (buffer == nullptr && direct.Text == field)
            return !IsFieldNull(record, direct.TableFieldNo);
        return GetDataFieldData(field, buffer, record);
    }
    // The null bit is tested before the bytes are copied, so a null field leaves the caller's
    // buffer as it was. With no buffer, the call asks only whether there is a value.
    if (IsFieldNull(record, direct.TableFieldNo)) return false;
    if (buffer == nullptr) return true;
    CopyFixedBytes(buffer, record + direct.Offset, direct.Size);
    return true;
}

void TQVXDataSet::MapDirectFields() {
    // Builds one slot for each visible field definition, and needs an open cursor. Slots that the
    // loop does not fill name no field, so the pointer comparisons in the readers and writers fail
    // and those fields go the general way. The map holds offsets and field pointers, so it must be
    // built again when the fields or the definitions change.
    directFields_.clear();
    const TQVXLocalCursor& cursor = *cursor_;
    const int32_t shownCount = cursor.VisibleFieldDefs.GetCount();
    directFields_.resize(static_cast<size_t>(shownCount));
    for (int i = 0; i < Fields().Count(); ++i) {
        TField* field = Fields()[i];
        const int32_t fieldNo = field->FieldNo() - 1;
        if (IsCalcField(field) || fieldNo < 0 || fieldNo >= shownCount) continue;
        const TQVXFieldDef& shown = *cursor.VisibleFieldDefs.GetFieldDef(fieldNo);
        const int32_t tableFieldNo = shown.TableFieldNo;
        if (tableFieldNo < 0 || tableFieldNo >= cursor.TableFieldDefs.GetCount()) continue;
        const TQVXFieldDef& stored = *cursor.TableFieldDefs.GetFieldDef(tableFieldNo);
        // The slot is placed by visible number but keeps the table's number and offset, since null
        // bits and bytes lie in the record by table field. If visible field 0 shows table field 3,
        // slot 0 tests null bit 3.
        TDirectField& direct = directFields_[static_cast<size_t>(fieldNo)];
        if (CopiesStoredBytes(*field, shown, stored))
            direct = {field, nullptr, tableFieldNo, stored.MemoryOffset, stored.MemoryDataSize};
        else if (WritesStoredText(shown, stored))
            direct = {nullptr, field, tableFieldNo, stored.MemoryOffset, stored.MemoryDataSize};
    }
}

// False means that nothing was written and the caller must use SetDataFieldData. The buffer must
// not be null; SetFieldData sends a null value to the cursor instead.
bool TQVXDataSet::WriteDirectField(const TField* field, const void* buffer, uint8_t* record) const {
    const auto fieldNo = static_cast<size_t>(field->FieldNo() - 1);
    if (fieldNo >= directFields_.size()) return false;
    const TDirectField& direct = directFields_[fieldNo];
    uint8_t* place = record + direct.Offset;
    if (direct.Field == field) {
        // The null bit must be cleared along with the copy; otherwise a field that was null would
        // go on reading as null whatever bytes it holds.
        SetFieldNull(record, direct.TableFieldNo, false);
        CopyFixedBytes(place, buffer, direct.Size);
        return true;
    }
    if (direct.Text != field) return false;
    // As much of the text as the place holds before its closing zero; an
    // empty text is stored as null.
    const size_t length =
        strnlen(static_cast<const char*>(buffer), static_cast<size_t>(direct.Size - 1));
    if (length == 0) {
        SetFieldNull(record, direct.TableFieldNo, true);
        return true;
    }
    // With a place of 5 bytes and the text "abcdefg", the length stops at 4: "abcd" is copied and
    // the zero goes to place[4], the last byte of the place.
    SetFieldNull(record, direct.TableFieldNo, false);
    std::memcpy(place, buffer, length);
    place[length] = 0;
    return true;
}

bool TQVXDataSet::GetDataFieldData(TField* field, void* buffer, const uint8_t* record) {
    TQVXLocalCursor& cursor = *cursor_;
    const int32_t fieldNo = field->FieldNo() - 1;
    // Without a buffer the cursor is asked only whether the field holds a value, so no conversion
    // is needed.
    if (buffer == nullptr) return cursor.GetFieldData(fieldNo, nullptr, record);
    const TQVXFieldDef& def = *cursor.VisibleFieldDefs.GetFieldDef(fieldNo);
    const uint8_t base = def.BaseFieldType;
    // A BLOB's contents do not travel through this buffer: only its presence is reported, and the
    // data is read through TQVXBlobStream.
    if (IsBLOBBaseFieldType(base)) return cursor.GetFieldData(fieldNo, nullptr, record);
    if (IsWideStringBaseFieldType(base)) {
        const uint8_t* text = nullptr;
        if (!cursor.GetFieldData(fieldNo, &text, record)) return false;
        // The engine hands out the text where it lies in the record; the
        // framework's form is a zero-terminated copy of at most Size units.
        auto* out = static_cast<uint8_t*>(buffer);
        int32_t n = 0;
        // Units are tested byte by byte because the text may lie at an odd address. With Size 5
        // and the text "abc", n stops at 3, six bytes are copied and bytes 6 and 7 become the
        // zero. The buffer must therefore hold Size + 1 units. A null text pointer gives an empty
        // string.
        while (text != nullptr && n < field->Size() && (text[2 * n] != 0 || text[2 * n + 1] != 0))
            ++n;
        if (n > 0) std::memcpy(out, text, static_cast<size_t>(n) * 2);
        out[2 * n] = 0;
        out[2 * n + 1] = 0;
        return true;
    }
    if (IsTextBaseFieldType(base)) return cursor.GetFieldData(fieldNo, buffer, record);
    // The cursor writes the engine's form here first, so that a conversion to a wider form does
    // not read and write the same bytes. The alignment suits the widest stored type.
    alignas(16) uint8_t stored[32] = {};
    if (def.MemoryDataSize > static_cast<int32_t>(sizeof stored)) {
        // Bytes wider than the scratch: the forms agree, copy straight through.
        return cursor.GetFieldData(fieldNo, buffer, record);
    }
    if (!cursor.GetFieldData(fieldNo, stored, record)) return false;
    switch (base) {
        case bftSingle:
            Store(buffer, static_cast<double>(Load<float>(stored)));
            return true;
        case bftExtended: {
            // The value starts at zero because only ten of its bytes are filled; what a long
            // double has beyond them is padding.
            long double v = 0;
            std::memcpy(&v, stored, kExtendedSize);
            Store(buffer, static_cast<double>(v));
            return true;
        }
        case bftTimeStamp: {
            const TStoredDateTime s = Load<TStoredDateTime>(stored);
            // A time stamp field gets the framework's own structure, and other date-time fields
            // get milliseconds counted as one number: day 2 at 1000 ms is 2 * 86400000 + 1000 =
            // 172801000. The day number becomes a double first, since in 32-bit integers 25 days
            // would already overflow.
            if (field->DataType() == ftTimeStamp) {
                Store(buffer, DateTimeToSQLTimeStamp(StoredDateTimeToDateTime(s)));
            } else {
                Store(buffer, static_cast<double>(s.Date) * kMSecsPerDay + s.Time);
            }
            return true;
        }
        default:
            break;
    }
    // The stored width and the field's width may differ here, for instance one stored byte shown
    // in a two-byte field, so the value goes through 64 bits.
    if (IsEngineInteger(base) && field->DataType() != ftBoolean) {
        StoreNativeInteger(field->DataSize(), buffer, LoadEngineInteger(base, stored));
        return true;
    }
    // Dates (day numbers), times (milliseconds), booleans, doubles, currency
    // and bytes have one form on both sides.
    std::memcpy(buffer, stored,
                static_cast<size_t>(std::min(def.MemoryDataSize, field->DataSize())));
    return true;
}

void TQVXDataSet::SetFieldData(TField* field, const void* buffer) {
    // The order of the checks matters: state and key rules are settled before anything is marked
    // or written.
    if (!StateAcceptsFieldData()) throw EQVXException(10007, "Dataset not in edit or insert mode");
    // While a search key is being filled in, only fields of the current index may be set. With no
    // index fields known, a field passes if its number is not negative.
    if (State() == dsSetKey &&
        (field->FieldNo() < 0 || (indexFieldCount_ > 0 && !GetIsIndexField(field))))
        throw EQVXException::CreateFmt(20019, "Field %s is not in the current index",
                                       field->DisplayName());
    ValuesModified = true;
    if (IsCalcField(field)) {
        TDataSet::SetFieldData(field, buffer);
        return;
    }
    CheckCursor(10051);
    // Validation comes before the record is touched, so a validation that throws leaves the stored
    // bytes unchanged.
    field->Validate(buffer);
    TRecordBuffer record = GetActiveRecordBuffer();
    // The mapped write is tried first, and only for a real value. When it answers false, or the
    // value is null, the cursor's own field write does the work.
    if (record != nullptr && (buffer == nullptr || !WriteDirectField(field, buffer, record)))
        SetDataFieldData(field, buffer, record);
    // In the calculating, filtering and new-value states the values are set for internal use, so
    // no field change is announced for them.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TQVXDataSet::SetDataFieldData(TField* field, const void* buffer, uint8_t* record) {
    TQVXLocalCursor& cursor = *cursor_;
    const int32_t fieldNo = field->FieldNo() - 1;
    if (buffer == nullptr) {
        cursor.SetFieldData(fieldNo, nullptr, record);
        return;
    }
    const TQVXFieldDef& def = *cursor.VisibleFieldDefs.GetFieldDef(fieldNo);
    const uint8_t base = def.BaseFieldType;
    if (IsWideStringBaseFieldType(base)) {
        const auto* text = static_cast<const uint8_t*>(buffer);
        // The cursor takes the address of the text pointer, not the text itself, matching the read
        // in GetDataFieldData, which receives a pointer in the same way.
        cursor.SetFieldData(fieldNo, &text, record);
        return;
    }
    // These forms need no conversion. The limit of 32 is the size of the scratch buffer below, so
    // a wider value must leave here.
    if (IsTextBaseFieldType(base) || IsBLOBBaseFieldType(base) || def.MemoryDataSize > 32) {
        cursor.SetFieldData(fieldNo, buffer, record);
        return;
    }
    alignas(16) uint8_t stored[32] = {};
    switch (base) {
        case bftSingle:
            Store(stored, DoubleToSingleByText(Load<double>(buffer)));
            break;
        case bftExtended: {
            const long double v = Load<double>(buffer);
            std::memcpy(stored, &v, kExtendedSize);
            break;
        }
        case bftTimeStamp:
            if (field->DataType() == ftTimeStamp) {
                // DataConvert already gave the stored form.
                std::memcpy(stored, buffer, sizeof(TStoredDateTime));
            } else {
                const double msecs = Load<double>(buffer);
                // The day is rounded down, not towards zero, so that the time of day stays
                // positive before day 0: -1 ms gives day -1 and time 86399999.
                double days = std::floor(msecs / kMSecsPerDay);
                double time = std::round(msecs - days * kMSecsPerDay);
                // Rounding can reach a full day: 86399999.7 ms gives day 0 and time 86400000,
                // which is carried over to day 1 and time 0.
                if (time >= kMSecsPerDay) {
                    days += 1;
                    time -= kMSecsPerDay;
                }
                // Written as a negated range so that NaN is refused too, since each comparison
                // with it is false. It must come before the casts, because converting an
                // out-of-range double to int32_t is undefined.
                if (!(days >= INT32_MIN && days <= INT32_MAX)) throw ERangeError();
                Store(stored,
                      TStoredDateTime{static_cast<int32_t>(days), static_cast<int32_t>(time)});
            }
            break;
        default:
            // The integer is read at the framework's width and narrowed to the engine's. The other
            // types are copied as they are, up to the smaller of the two sizes, so that neither
            // side is overrun.
            if (IsEngineInteger(base) && field->DataType() != ftBoolean)
                StoreEngineInteger(base, stored,
                                   LoadNativeInteger(field->DataType(), field->DataSize(), buffer));
            else
                std::memcpy(stored, buffer,
                            static_cast<size_t>(std::min(def.MemoryDataSize, field->DataSize())));
            break;
    }
    cursor.SetFieldData(fieldNo, stored, record);
}

void TQVXDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
    // Only the way to the stored form is handled here. On reading, GetDataFieldData has already
    // produced the framework's time stamp, so the inherited conversion is enough.
    if (field->DataType() == ftTimeStamp && toNative) {
        const TStoredDateTime stored =
            DateTimeToStoredDateTime(SQLTimeStampToDateTime(Load<TSQLTimeStamp>(source)));
        Store(dest, stored);
        return;
    }
    TDataSet::DataConvert(field, source, dest, toNative);
}

// ---------------------------------------------------------------- field values

TField* TQVXDataSet::FieldOfIndex(int32_t fieldIndex) {
    MakeDeferredFields();
    // The data field of that definition, wherever persistent fields put it.
    if (TField* field = FieldByNumber(fieldIndex + 1)) return field;
    return Fields()[fieldIndex];
}

void TQVXDataSet::GetFieldValue(TQVXVariant& value, int32_t fieldIndex, bool copyData,
                                bool byTableFieldNo) {
    TQVXLocalCursor& cursor = CheckCursor(10315);
    const TQVXAdvFieldDef* def = advFieldDefs_.GetItem(fieldIndex);
    if (IsBLOBAdvancedFieldType(def->DataType)) {
        TQVXBlobStream stream(FieldOfIndex(fieldIndex), bmRead);
        const int64_t size = stream.Size();
        // The size must fit an int32_t together with the two zero bytes added below, so the
        // largest BLOB taken is INT32_MAX - 2 bytes.
        if (size > INT32_MAX - 2) throw ERangeError();
        auto* data = MemoryManager().GetMemAs<uint8_t>(size + 2);
        try {
            stream.SetPosition(0);
            stream.ReadBuffer(data, static_cast<int32_t>(size));
        } catch (...) {
            MemoryManager().FreeAndNillMem(data);
            throw;
        }
        // Two zeros close the data, so that it is terminated both as 8-bit and as wide text. They
        // are not counted in the size handed to the value.
        data[size] = 0;
        data[size + 1] = 0;
        value.SetData(data, static_cast<int32_t>(size), AdvancedToBaseFieldType(def->DataType),
                      false, true);
        return;
    }
    // The cursor reads from its current record buffer, so it is pointed at the dataset's active
    // record first; with no active record it keeps the buffer it has.
    if (TRecordBuffer record = GetActiveRecordBuffer()) cursor.CurrentRecordBuffer = record;
    cursor.GetFieldValue(value, fieldIndex, copyData, byTableFieldNo);
}

void TQVXDataSet::SetFieldValue(const TQVXVariant& value, int32_t fieldIndex, bool byTableFieldNo) {
    TQVXLocalCursor& cursor = CheckCursor(10316);
    const TQVXAdvFieldDef* def = advFieldDefs_.GetItem(fieldIndex);
    if (IsBLOBAdvancedFieldType(def->DataType) && !value.IsNull()) {
        TQVXBlobStream stream(FieldOfIndex(fieldIndex), bmWrite);
        int32_t size = value.DataSize;
        // The stream counts bytes while GetLength counts characters, so five wide characters are
        // written as ten bytes. A null value does not come here but goes to the cursor's own
        // write.
        if (value.IsString()) size = value.GetLength() * (value.IsWideString() ? 2 : 1);
        stream.WriteBuffer(value.Data, size);
        return;
    }
    cursor.SetFieldValue(value, fieldIndex, GetActiveRecordBuffer(), byTableFieldNo);
}

void TQVXDataSet::GetCurrentRecordID(TQVXRecordID& recordID) {
    recordID = CheckCursor(11352).CurrentRecordID;
}

}  // namespace qvx
