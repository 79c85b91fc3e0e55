// TQVXTable: key editing, key search, ranges and master-detail.
#include <cstring>

#include "engine/access/local_cursor.h"
#include "engine/access/table_component.h"
#include "engine/foundation/exception.h"

namespace qvx {

// ---------------------------------------------------------------- key editing

void TQVXTable::SetKeyBuffer(TQVXKeyIndex index, bool clear) {
    TQVXLocalCursor& cursor = CheckCursor(10286);
    CheckBrowseMode();
    KeyBuffer = KeyBuffers(index);
    // Keeps the key as it was before editing, so PostKeyBuffer(false) can bring it back. There is
    // one save slot for all key buffers, and the copy must precede the clearing below.
    std::memcpy(KeyBuffers(kiSave), KeyBuffer, static_cast<size_t>(cursor.KeyBufferSize));
    if (clear) InitKeyBuffer(KeyBuffer);
    SetState(dsSetKey);
    // The dataset's modified flag stands in for the key's own while it is edited;
    // PostKeyBuffer(true) writes it back into the key.
    SetModified(KeyModified(KeyBuffer));
    DataEvent(deDataSetChange, 0);
}

void TQVXTable::PostKeyBuffer(bool commit) {
    TQVXLocalCursor& cursor = CheckCursor(10288);
    // Sent while the state is still dsSetKey, so values that listeners write in response are in
    // before the key is kept or restored.
    DataEvent(deCheckBrowseMode, 0);
    if (commit)
        SetKeyModified(KeyBuffer, Modified());
    else
        std::memcpy(KeyBuffer, KeyBuffers(kiSave), static_cast<size_t>(cursor.KeyBufferSize));
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TQVXTable::SetKey() {
    SetKeyBuffer(kiLookup, true);
}

void TQVXTable::SetRangeStart() {
    // Only edits the bound; the cursor's range stays as it is until ApplyRange.
    SetKeyBuffer(kiRangeStart, true);
}

void TQVXTable::SetRangeEnd() {
    SetKeyBuffer(kiRangeEnd, true);
}

void TQVXTable::Post() {
    TQVXDataSet::Post();
    if (State() == dsSetKey) PostKeyBuffer(true);
}

void TQVXTable::SetKeyFields(TQVXKeyIndex index, const std::vector<Variant>& values) {
    CheckCursor(10289);
    if (IndexFieldCount() == 0) DatabaseError("No index currently active", this);
    // Puts the dataset in dsSetKey just for the assignments, so they fill KeyBuffer and not a
    // record. Both exits below must restore the state.
    const TDataSetState saved = SetTempState(dsSetKey);
    try {
        KeyBuffer = KeyBuffers(index);
        InitKeyBuffer(KeyBuffer);
        // Values pair with index fields by position. With two index fields and three values, i = 2
        // makes GetIndexField throw, and the key keeps the first two values.
        for (size_t i = 0; i < values.size(); ++i)
            GetIndexField(static_cast<int32_t>(i))->AssignValue(values[i]);
        // One value on a three-field index stores 1, so only the leading field is compared. An
        // empty list stores 0, which the searches and ranges read as all index fields.
        SetKeyFieldCount(KeyBuffer, static_cast<int32_t>(values.size()));
        SetKeyModified(KeyBuffer, Modified());
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
}

TField* TQVXTable::GetIndexField(int32_t index) {
    if (index < 0 || index >= IndexFieldCount()) DatabaseError("Field index out of range", this);
    // The argument is a position within the index; the map turns it into the table's field number.
    const int32_t fieldNo = IndexFieldMap()[static_cast<size_t>(index)];
    MakeDeferredFields();
    TField* field = FieldByNumber(fieldNo);
    if (field == nullptr) {
        // Field numbers start at 1 and definitions at 0, so field 3 is named by FieldDefs()[2]. A
        // number outside the definitions gives an empty name in the message.
        const std::string name = fieldNo >= 1 && fieldNo <= FieldDefs().Count()
                                     ? FieldDefs()[fieldNo - 1].Name()
                                     : std::string();
        DatabaseErrorFmt("Cannot access index field '%s'", this, name);
    }
    return field;
}

// ---------------------------------------------------------------- key search

namespace {

// The cursor searches with its own copy of the key.
void LoadSearchKey(TQVXLocalCursor& cursor, const uint8_t* key, int32_t fieldCount) {
    // Allocated on the first search and reused by later ones.
    if (cursor.GotoKeyBuffer == nullptr) cursor.GotoKeyBuffer = cursor.AllocKeyBuffer();
    std::memcpy(cursor.GotoKeyBuffer, key, static_cast<size_t>(cursor.KeyBufferSize));
    cursor.GotoKeyFieldCount = fieldCount;
}

constexpr uint8_t kExactKey = 1;
constexpr uint8_t kKeyOrNext = 5;

}  // namespace

bool TQVXTable::GotoKey() {
    TQVXLocalCursor& cursor = CheckCursor(10290);
    CheckBrowseMode();
    // Runs even when the search then fails, whereas DoAfterScroll runs only for a found key.
    DoBeforeScroll();
    CursorPosChanged();
    const uint8_t* key = KeyBuffers(kiLookup);
    const int32_t count = KeyFieldCount(key);
    LoadSearchKey(cursor, key, count != 0 ? count : IndexFieldCount());
    // The search reads the record it finds into the temporary buffer, and
    // the resync shows that record instead of reading it a second time.
    const bool found = cursor.GotoKey(kExactKey, TempBuffer());
    if (found) {
        ResyncToFoundRecord(TempBuffer());
        DoAfterScroll();
    }
    return found;
}

void TQVXTable::GotoNearest() {
    TQVXLocalCursor& cursor = CheckCursor(10291);
    CheckBrowseMode();
    CursorPosChanged();
    const uint8_t* key = KeyBuffers(kiLookup);
    const int32_t count = KeyFieldCount(key);
    LoadSearchKey(cursor, key, count != 0 ? count : IndexFieldCount());
    // Finding no key is no error here: the cursor goes to the end, and the resync shows the
    // records there.
    if (!cursor.GotoKey(kKeyOrNext)) InternalLast();
    Resync({rmCenter});
}

bool TQVXTable::FindKey(const std::vector<Variant>& keyValues) {
    // Must come before SetKeyFields, which switches the state temporarily and would otherwise do
    // so in the middle of a pending edit. The values replace the lookup key and stay there for a
    // later GotoKey.
    CheckBrowseMode();
    SetKeyFields(kiLookup, keyValues);
    return GotoKey();
}

// ---------------------------------------------------------------- ranges

bool TQVXTable::SetCursorRange() {
    TQVXLocalCursor& cursor = CheckCursor(10296);
    const size_t size = static_cast<size_t>(cursor.KeyBufferSize);
    uint8_t* start = KeyBuffers(kiRangeStart);
    uint8_t* end = KeyBuffers(kiRangeEnd);
    // Compares with the bounds last applied. False means the range is already in force, not that
    // setting it failed.
    if (std::memcmp(start, KeyBuffers(kiCurRangeStart), size) == 0 &&
        std::memcmp(end, KeyBuffers(kiCurRangeEnd), size) == 0)
        return false;
    auto fieldCount = [this](const uint8_t* key) {
        const int32_t count = KeyFieldCount(key);
        return count != 0 ? count : IndexFieldCount();
    };
    // The byte just past the one at RecordIDOffset marks the bound as exclusive when it is not
    // zero.
    const int32_t exclusiveOffset = cursor.RecordIDOffset + 1;
    // A bound that was never given stays open: an untouched key holds only
    // nulls and would otherwise close the range at the bottom of the index.
    cursor.SetRange(KeyModified(start) ? start : nullptr, KeyModified(end) ? end : nullptr,
                    fieldCount(start), fieldCount(end), start[exclusiveOffset] != 0,
                    end[exclusiveOffset] != 0);
    // Recorded only once the cursor has accepted the range; after an exception the old bounds
    // remain here, so the next call tries again.
    std::memcpy(KeyBuffers(kiCurRangeStart), start, size);
    std::memcpy(KeyBuffers(kiCurRangeEnd), end, size);
    return true;
}

void TQVXTable::ApplyRange() {
    CheckBrowseMode();
    // Applying an unchanged range leaves the current record where it is.
    if (SetCursorRange()) First();
}

void TQVXTable::SetRange(const std::vector<Variant>& startValues,
                         const std::vector<Variant>& endValues) {
    CheckBrowseMode();
    // Each bound keeps its own field count, so the lists may differ in length: {5, 2} to {5}
    // compares two fields at the start and one at the end.
    SetKeyFields(kiRangeStart, startValues);
    SetKeyFields(kiRangeEnd, endValues);
    ApplyRange();
}

void TQVXTable::CancelRange() {
    CheckBrowseMode();
    // Brings the cursor to the active record before the range is lifted, so the resync stays
    // around that record.
    UpdateCursorPos();
    if (ResetCursorRange()) Resync({});
}

// ---------------------------------------------------------------- master-detail

void TQVXTable::SetMasterRange(const std::vector<TField*>& masterFields) {
    TQVXLocalCursor& cursor = CheckCursor(10299);
    const TDataSetState saved = SetTempState(dsSetKey);
    try {
        KeyBuffer = KeyBuffers(kiRangeStart);
        InitKeyBuffer(KeyBuffer);
        // Set even if every master value is null. Otherwise SetCursorRange would take the key as
        // never given and leave the range open, showing all detail records.
        SetKeyModified(KeyBuffer, true);
        for (size_t i = 0; i < masterFields.size(); ++i) {
            const TField& master = *masterFields[i];
            // The first master field goes with the first index field and so on, so both must be in
            // the same order. More master fields than index fields raises an error.
            TField& detail = *GetIndexField(static_cast<int32_t>(i));
            if (master.DataType() == ftLargeint) {
                if (master.IsNull())
                    detail.Clear();
                else
                    detail.SetAsLargeInt(master.AsLargeInt());
            } else {
                detail.Assign(master);
            }
        }
        SetKeyFieldCount(KeyBuffer, static_cast<int32_t>(masterFields.size()));
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    // Equal bounds limit the detail to records whose leading index fields match the master's
    // values. The copy also carries the field count and modified flag over to the end key.
    std::memcpy(KeyBuffers(kiRangeEnd), KeyBuffers(kiRangeStart),
                static_cast<size_t>(cursor.KeyBufferSize));
}

void TQVXTable::CheckMasterRange() {
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        SetMasterRange(masterLink_.Fields());
        // Sets the range without moving to the first record, unlike MasterChanged.
        SetCursorRange();
    }
}

void TQVXTable::MasterChanged() {
    // Ends a pending edit of the detail before its range moves. If the master's new record has the
    // same key values, ApplyRange keeps the detail's position.
    CheckBrowseMode();
    SetMasterRange(masterLink_.Fields());
    ApplyRange();
}

void TQVXTable::MasterDisabled() {
    CancelRange();
}

void TQVXTable::DoOnNewRecord() {
    // A new detail record starts with the master's values, which place it inside the current
    // range. They are assigned before the inherited step, which therefore finds them already
    // filled in.
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        const std::vector<TField*>& fields = masterLink_.Fields();
        for (size_t i = 0; i < fields.size(); ++i)
            GetIndexField(static_cast<int32_t>(i))->Assign(*fields[i]);
    }
    TQVXDataSet::DoOnNewRecord();
}

}  // namespace qvx
