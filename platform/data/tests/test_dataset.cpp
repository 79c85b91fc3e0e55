/*
 * Keeps rows as byte images in a shared ordered map, so datasets on the same table see each
 * other's posts and deletes. Navigation sets cursor_ and cursorKey_; GetRecord then recomputes the
 * visible keys through range and filter, picks a row and fills the buffer through ReadRowIntoTemp.
 * Edits go the other way: SetFieldData changes the active buffer and InternalPost copies its image
 * into the map. The filter, FindRow and Lookup read fields from a temporary record by pointing
 * FilterBuffer at it under dsFilter, then put both back. The master link drives the range.
 */
#include "test_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/fields.h"
#include "platform/text/collation.h"

namespace qvx::testing {

// Strings count one more character for the terminating zero, and wide ones two bytes a character:
// size 10 takes 11 bytes as ftString and 22 as ftWideString. The offsets are summed from these
// sizes and the field accessors copy by them, so a change here changes the image layout. A type
// not listed takes no value bytes, only its null byte.
int32_t NativeSize(TFieldType type, int32_t size) {
    switch (type) {
        case ftString:
        case ftFixedChar:
            return size + 1;
        case ftWideString:
            return (size + 1) * 2;
        case ftSmallint:
        case ftWord:
        case ftBoolean:
            return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime:
            return 4;
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftDateTime:
            return 8;
        case ftTimeStamp:
            return 16;
        default:
            return 0;
    }
}

// The null bytes come first, so the values start at the column count. An ftInteger, an ftString of
// size 10 and an ftFloat get the offsets 3, 7 and 18 and an ImageSize of 26. Nothing is aligned,
// which is why values are read and written through memcpy.
MemTable::MemTable(std::vector<ColumnDef> columns) : Columns(std::move(columns)) {
    int32_t offset = static_cast<int32_t>(Columns.size());
    for (const ColumnDef& c : Columns) {
        Offsets.push_back(offset);
        offset += NativeSize(c.Type, c.Size);
    }
    ImageSize = offset;
}

std::vector<uint8_t> MemTable::NewImage() const {
    return std::vector<uint8_t>(static_cast<size_t>(ImageSize), 0);
}

// Does not look at the column's null byte: a null key in a zeroed image reads as 0. InternalPost
// therefore tests record[0] before it calls this.
int32_t MemTable::KeyOf(const uint8_t* image, const MemTable& t) {
    int32_t key;
    std::memcpy(&key, image + t.Offsets[0], 4);
    return key;
}

// Columns without a value stay null, and values past the last column are ignored. The row goes
// straight into the map, replacing one with the same key, and open datasets are not told: they
// meet it at their next fetch.
void MemTable::Put(const std::vector<Variant>& values) {
    std::vector<uint8_t> image = NewImage();
    for (size_t i = 0; i < values.size() && i < Columns.size(); ++i) {
        const Variant& v = values[i];
        if (v.IsClear()) continue;
        image[i] = 1;
        uint8_t* p = image.data() + Offsets[i];
        switch (Columns[i].Type) {
            case ftInteger: {
                int32_t x = v.AsInteger();
                std::memcpy(p, &x, 4);
                break;
            }
            case ftString: {
                // The cut to Size leaves at least one byte of the zeroed slot behind the text, and
                // that byte ends the string.
                std::string s = v.AsString().substr(0, static_cast<size_t>(Columns[i].Size));
                std::memcpy(p, s.data(), s.size());
                break;
            }
            case ftFloat: {
                double x = v.AsDouble();
                std::memcpy(p, &x, 8);
                break;
            }
            case ftDate: {
                int32_t days = DateTimeToStoredDate(v.AsDateTime());
                std::memcpy(p, &days, 4);
                break;
            }
            case ftBoolean: {
                uint16_t b = v.AsBoolean() ? 0xFFFF : 0;
                std::memcpy(p, &b, 2);
                break;
            }
            default:
                break;
        }
    }
    // The key can still be read here, because std::move alone moves nothing; the image is given up
    // inside the assignment.
    Rows[KeyOf(image.data(), *this)] = std::move(image);
}

TestDataSet::TestDataSet(TComponent* owner, std::shared_ptr<MemTable> table)
    : TDataSet(owner), table_(std::move(table)) {
    MasterLink.OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
    MasterLink.OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
}

// Closing has to happen in this destructor: once the base destructor runs, virtual calls no longer
// reach InternalClose of this class, and table_ is gone.
TestDataSet::~TestDataSet() {
    CloseBeforeDestroy();
}

// The cycle test comes before the link is touched, so a refused source leaves the present one in
// place. Null skips the test.
void TestDataSet::SetMasterSource(TDataSource* source) {
    if (source != nullptr && IsLinkedTo(source)) DatabaseError("Circular datalinks are not allowed", this);
    MasterLink.SetDataSource(source);
}

void TestDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    for (const ColumnDef& c : table_->Columns) FieldDefs().Add(c.Name, c.Type, c.Size, c.Required);
}

void TestDataSet::InternalOpen() {
    open_ = true;  // the cursor exists from here on: field definitions come from it
    // A bookmark is the 4-byte key itself.
    SetBookmarkSize(4);
    FieldDefs().Updated = false;
    UpdateFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    cursor_ = kBof;
    // A master that is already active sets the range directly. SetRange would also call First, and
    // so fetch records while the open is still under way.
    if (MasterLink.Active() && !MasterLink.Fields().empty()) {
        rangeColumn_ = MasterRangeColumn;
        rangeValue_ = MasterLink.Fields()[0]->AsInteger();
    }
}

// Fields are unbound while they still exist; default fields are destroyed after that.
void TestDataSet::InternalClose() {
    open_ = false;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
}

// The range is tested first, which spares the filter handler the rows outside it. A null in the
// range column matches no value. The column's bytes are compared as an int32, so it has to be one
// of the 4-byte types. Without a handler, Filtered alone hides nothing.
bool TestDataSet::Visible(const std::vector<uint8_t>& image) {
    if (rangeColumn_ >= 0) {
        if (image[static_cast<size_t>(rangeColumn_)] == 0) return false;
        int32_t v;
        std::memcpy(&v, image.data() + table_->Offsets[static_cast<size_t>(rangeColumn_)], 4);
        if (v != rangeValue_) return false;
    }
    if (Filtered() && OnFilterRecord()) {
        // The handler reads whole records, so the image is laid into a buffer with room for the
        // bookmark, the flag and the calculated fields behind it.
        std::vector<uint8_t> temp(static_cast<size_t>(GetRecordSize() + CalcFieldsSize()), 0);
        std::memcpy(temp.data(), image.data(), image.size());
        TRecordBuffer savedFilter = FilterBuffer;
        FilterBuffer = temp.data();
        // In dsFilter, field reads are served from FilterBuffer, so the handler sees this row and
        // not the active record. The former pointer and state are saved because this can run
        // inside another temporary read.
        TDataSetState saved = SetTempState(dsFilter);
        bool accept = true;
        try {
            OnFilterRecord()(*this, accept);
        } catch (...) {
            // The exception is reported here and not passed on. The row then keeps the verdict
            // accept had at that moment, which is true unless the handler had already changed it.
            InternalHandleException();
        }
        RestoreState(saved);
        FilterBuffer = savedFilter;
        return accept;
    }
    return true;
}

// Map order makes the result ascending, and the binary searches in GetRecord and GetRecNo depend
// on that. Each call scans the table and runs the filter for the rows in range, so a handler must
// not remove rows while it runs.
std::vector<int32_t> TestDataSet::VisibleKeys() {
    std::vector<int32_t> keys;
    for (auto& [key, image] : table_->Rows)
        if (Visible(image)) keys.push_back(key);
    return keys;
}

// Steps by key and not by position, so it copes with a cursor whose row is gone. With the visible
// keys 10 and 30 and the cursor on a deleted 20, gmNext gives 30 and gmPrior gives 10.
TGetResult TestDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
    std::vector<int32_t> keys = VisibleKeys();
    std::optional<int32_t> found;
    switch (getMode) {
        case gmCurrent:
            if (cursor_ == kOn && std::binary_search(keys.begin(), keys.end(), cursorKey_)) found = cursorKey_;
            // A row that was deleted or is now hidden gives grError, and the cursor stays where it
            // was.
            if (!found) return cursor_ == kBof ? grBOF : cursor_ == kEof ? grEOF : grError;
            break;
        case gmNext: {
            if (cursor_ == kEof) return grEOF;
            auto it = cursor_ == kBof ? keys.begin() : std::upper_bound(keys.begin(), keys.end(), cursorKey_);
            if (it == keys.end()) {
                // Remembering the end lets a following gmPrior return the last visible row.
                cursor_ = kEof;
                return grEOF;
            }
            found = *it;
            break;
        }
        case gmPrior: {
            if (cursor_ == kBof) return grBOF;
            // With no visible rows end() equals begin(), so even a cursor at the end gets grBOF
            // and std::prev is not reached.
            auto it = cursor_ == kEof ? keys.end() : std::lower_bound(keys.begin(), keys.end(), cursorKey_);
            if (it == keys.begin()) {
                cursor_ = kBof;
                return grBOF;
            }
            found = *std::prev(it);
            break;
        }
    }
    cursor_ = kOn;
    cursorKey_ = *found;
    ReadRowIntoTemp(*found, buffer);
    return grOK;
}

// Builds a complete record for ring buffers and temporary ones alike, so the buffer must hold
// GetRecordSize() + CalcFieldsSize() bytes. The key must be in the table, or at() throws.
void TestDataSet::ReadRowIntoTemp(int32_t key, TRecordBuffer buffer) {
    const std::vector<uint8_t>& image = table_->Rows.at(key);
    std::memcpy(buffer, image.data(), image.size());
    std::memcpy(buffer + table_->ImageSize, &key, 4);
    buffer[table_->ImageSize + 4] = bfCurrent;
    // Calculated fields come last because their computation may read the columns copied above.
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
}

void TestDataSet::InternalInitRecord(TRecordBuffer buffer) {
    std::memset(buffer, 0, static_cast<size_t>(table_->ImageSize));
    // A new record has no row yet. InternalPost reads this value as the old key but uses it only
    // when editing.
    int32_t none = -1;
    std::memcpy(buffer + table_->ImageSize, &none, 4);
}

TBookmarkFlag TestDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return static_cast<TBookmarkFlag>(buffer[table_->ImageSize + 4]);
}

void TestDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    buffer[table_->ImageSize + 4] = static_cast<uint8_t>(flag);
}

void TestDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
    std::memcpy(data, buffer + table_->ImageSize, 4);
}

// A null bookmark leaves the key in the buffer as it was.
void TestDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
    if (data != nullptr) std::memcpy(buffer + table_->ImageSize, data, 4);
}

// Does not check that the row exists. GetRecord deals with a missing one: gmCurrent reports an
// error, gmNext and gmPrior find the neighbours.
void TestDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
    std::memcpy(&cursorKey_, bookmark, 4);
    cursor_ = kOn;
}

void TestDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    InternalGotoBookmark(buffer + table_->ImageSize);
}

// A row that exists but fails the range or the filter counts as invalid, since the cursor could
// not fetch it.
bool TestDataSet::BookmarkValid(const uint8_t* bookmark) {
    if (bookmark == nullptr) return false;
    int32_t key;
    std::memcpy(&key, bookmark, 4);
    auto it = table_->Rows.find(key);
    return it != table_->Rows.end() && Visible(it->second);
}

int TestDataSet::CompareBookmarks(const uint8_t* b1, const uint8_t* b2) {
    if (b1 == nullptr || b2 == nullptr) return TDataSet::CompareBookmarks(b1, b2);
    int32_t k1, k2;
    std::memcpy(&k1, b1, 4);
    std::memcpy(&k2, b2, 4);
    // The keys are compared and not subtracted, because the difference of two int32 values can
    // overflow.
    return k1 < k2 ? -1 : k1 > k2 ? 1 : 0;
}

// Field numbers of table columns start at 1; a field with 0 or less has no column here and is left
// to the base class. A null buffer only asks whether there is a value. On false the buffer is not
// written.
bool TestDataSet::GetFieldData(TField* field, void* buffer) {
    if (field->FieldNo() <= 0) return TDataSet::GetFieldData(field, buffer);
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) return false;
    size_t column = static_cast<size_t>(field->FieldNo() - 1);
    if (record[column] == 0) return false;
    if (buffer != nullptr)
        std::memcpy(buffer, record + table_->Offsets[column],
                    static_cast<size_t>(NativeSize(table_->Columns[column].Type, table_->Columns[column].Size)));
    return true;
}

void TestDataSet::SetFieldData(TField* field, const void* buffer) {
    if (field->FieldNo() <= 0) {
        TDataSet::SetFieldData(field, buffer);
        return;
    }
    if (State() != dsEdit && State() != dsInsert && State() != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
    // Validation runs before the record is touched, so a value it rejects by throwing changes
    // nothing.
    field->Validate(buffer);
    TRecordBuffer record = GetActiveRecordBuffer();
    size_t column = static_cast<size_t>(field->FieldNo() - 1);
    size_t size = static_cast<size_t>(NativeSize(table_->Columns[column].Type, table_->Columns[column].Size));
    record[column] = buffer != nullptr ? 1 : 0;
    // A null buffer clears the column, value bytes included, so no stale value stays behind the
    // null byte.
    if (buffer != nullptr)
        std::memcpy(record + table_->Offsets[column], buffer, size);
    else
        std::memset(record + table_->Offsets[column], 0, size);
    // Sent last, so that whoever reacts to the change reads the new value.
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

// The refusals all come before the first change to Rows, so a failed post leaves the table as it
// was.
void TestDataSet::InternalPost() {
    TDataSet::InternalPost();
    if (FailNextPost) {
        // Cleared before the error is raised, so that the next post can go through.
        FailNextPost = false;
        DatabaseError("Post refused by the test table", this);
    }
    TRecordBuffer record = ActiveBuffer();
    if (record[0] == 0) DatabaseError("Key field is null", this);
    int32_t key = MemTable::KeyOf(record, *table_);
    int32_t oldKey;
    std::memcpy(&oldKey, record + table_->ImageSize, 4);
    bool editing = State() == dsEdit;
    // An edit may keep its own key. Changing 5 to 7 is refused if a row 7 exists, while posting 5
    // over 5 passes.
    if (table_->Rows.count(key) != 0 && !(editing && key == oldKey)) DatabaseError("Key violation", this);
    // Without this, a row whose key was changed would stay in the table under the old key too.
    if (editing) table_->Rows.erase(oldKey);
    table_->Rows[key] = std::vector<uint8_t>(record, record + table_->ImageSize);
    cursor_ = kOn;
    cursorKey_ = key;
}

void TestDataSet::InternalDelete() {
    int32_t key;
    std::memcpy(&key, ActiveBuffer() + table_->ImageSize, 4);
    table_->Rows.erase(key);
    cursor_ = kOn;
    cursorKey_ = key;  // gone: the next fetch takes its neighbour
}

int32_t TestDataSet::GetRecordCount() {
    return static_cast<int32_t>(VisibleKeys().size());
}

// The number is a 1-based position among the visible keys: with 10, 20 and 30, the record 20 is
// number 2. lower_bound may land on the next greater key, so equality is tested, and a row no
// longer visible gives -1.
int32_t TestDataSet::GetRecNo() {
    TRecordBuffer record = GetActiveRecordBuffer();
    if (State() == dsInsert || record == nullptr) return -1;
    int32_t key;
    std::memcpy(&key, record + table_->ImageSize, 4);
    std::vector<int32_t> keys = VisibleKeys();
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    return it != keys.end() && *it == key ? static_cast<int32_t>(it - keys.begin()) + 1 : -1;
}

void TestDataSet::SetRecNo(int32_t value) {
    std::vector<int32_t> keys = VisibleKeys();
    // Out-of-range numbers are ignored before anything happens, so they cause no scroll events.
    if (value < 1 || value > static_cast<int32_t>(keys.size())) return;
    CheckBrowseMode();
    DoBeforeScroll();
    cursor_ = kOn;
    cursorKey_ = keys[static_cast<size_t>(value - 1)];
    Resync({rmCenter});
    DoAfterScroll();
}

void TestDataSet::SetFiltered(bool value) {
    if (Active()) {
        CheckBrowseMode();
        TDataSet::SetFiltered(value);
        First();
    } else {
        TDataSet::SetFiltered(value);
    }
}

// A handler affects the rows only while Filtered is on, so only then does the cursor go back to
// the first row.
void TestDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
    if (Active()) CheckBrowseMode();
    TDataSet::SetOnFilterRecord(std::move(value));
    if (Active() && Filtered()) First();
}

void TestDataSet::SetRange(int column, int32_t value) {
    CheckBrowseMode();
    bool changed = rangeColumn_ != column || rangeValue_ != value;
    rangeColumn_ = column;
    rangeValue_ = value;
    // Setting the same range again does not move the cursor, so a master notice with an unchanged
    // value leaves the detail on its row.
    if (changed) First();
}

void TestDataSet::CancelRange() {
    CheckBrowseMode();
    // Puts the cursor on the active record first, so that the refetch below is built around it
    // when the hidden rows come into view.
    UpdateCursorPos();
    if (rangeColumn_ < 0) return;
    rangeColumn_ = -1;
    Resync({});
}

void TestDataSet::MasterChanged() {
    CheckBrowseMode();
    const TField* f = MasterLink.Fields()[0];
    if (f->IsNull()) {
        // A null master value has no details. INT32_MIN acts as a value that detail rows are
        // expected not to hold.
        SetRange(MasterRangeColumn, INT32_MIN);
        return;
    }
    SetRange(MasterRangeColumn, f->AsInteger());
}

void TestDataSet::MasterDisabled() {
    CancelRange();
}

void TestDataSet::DoOnNewRecord() {
    // A new detail row takes the master's value before the base class does its part, which then
    // finds the column filled. The 1 is added because field numbers start at 1 and range columns
    // at 0.
    if (MasterLink.Active() && !MasterLink.Fields().empty() && MasterRangeColumn >= 0)
        FieldByNumber(MasterRangeColumn + 1)->Assign(*MasterLink.Fields()[0]);
    TDataSet::DoOnNewRecord();
}

std::vector<int32_t> TestDataSet::RingKeys() {
    std::vector<int32_t> keys;
    for (int i = 0; i < RecordCountInRing(); ++i) {
        TRecordBuffer b = Buffers(i);
        int32_t key;
        std::memcpy(&key, b + table_->ImageSize, 4);
        keys.push_back(GetBookmarkFlag(b) == bfCurrent ? key : -1);
    }
    return keys;
}

// Searches the visible rows in key order and returns the first match, without touching cursor_. A
// single value is wrapped into a list, and a count that differs from the number of fields throws
// before a row is read.
std::optional<int32_t> TestDataSet::FindRow(const std::string& keyFields, const Variant& keyValues,
                                            TLocateOptions options) {
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    std::vector<Variant> wanted = keyValues.IsArray() ? keyValues.Items : std::vector<Variant>{keyValues};
    if (wanted.size() != fields.size()) throw EVariantError("Invalid variant operation");
    std::vector<uint8_t> temp(static_cast<size_t>(GetRecordSize() + CalcFieldsSize()), 0);
    for (int32_t key : VisibleKeys()) {
        ReadRowIntoTemp(key, temp.data());
        TRecordBuffer savedFilter = FilterBuffer;
        FilterBuffer = temp.data();
        TDataSetState saved = SetTempState(dsFilter);
        bool match = true;
        for (size_t i = 0; i < fields.size() && match; ++i) {
            Variant have = fields[i]->Value();
            const Variant& want = wanted[i];
            // Null matches only null, for strings and numbers alike.
            if (have.IsClear() || want.IsClear()) {
                match = have.IsClear() && want.IsClear();
            } else if (fields[i]->DataType() == ftString) {
                std::string h = have.AsString(), w = want.AsString();
                // The stored text is cut to the length of the wanted one, so "Smi" finds "Smith"
                // and an empty text finds any string that is not null.
                if (options.Contains(loPartialKey)) h = h.substr(0, w.size());
                match = options.Contains(loCaseInsensitive) ? AnsiUpperCase(h) == AnsiUpperCase(w) : h == w;
            } else {
                // Other types are compared as numbers, so the integer 5 matches a wanted 5.0 or
                // "5".
                match = have.AsDouble() == want.AsDouble();
            }
        }
        RestoreState(saved);
        FilterBuffer = savedFilter;
        if (match) return key;
    }
    return std::nullopt;
}

// Without a match it returns before cursor_ is set and before the ring is refetched.
bool TestDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    DoBeforeScroll();
    std::optional<int32_t> key = FindRow(keyFields, keyValues, options);
    if (!key) return false;
    cursor_ = kOn;
    cursorKey_ = *key;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
}

// Reads the result from a temporary record, so neither the cursor nor the ring moves. A closed
// dataset and a failed search both give Null.
Variant TestDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) {
    if (!Active()) return Variant::Null();
    std::optional<int32_t> key = FindRow(keyFields, keyValues, {});
    if (!key) return Variant::Null();
    std::vector<uint8_t> temp(static_cast<size_t>(GetRecordSize() + CalcFieldsSize()), 0);
    ReadRowIntoTemp(*key, temp.data());
    TRecordBuffer savedFilter = FilterBuffer;
    FilterBuffer = temp.data();
    TDataSetState saved = SetTempState(dsFilter);
    Variant result;
    try {
        result = GetFieldValues(resultFields);
    } catch (...) {
        // The buffer is local to this call, so FilterBuffer must be put back before the exception
        // leaves.
        RestoreState(saved);
        FilterBuffer = savedFilter;
        throw;
    }
    RestoreState(saved);
    FilterBuffer = savedFilter;
    return result;
}

}  // namespace qvx::testing
