// TQVXDataSet: the text filter and the OnFilterRecord filter, FindRecord,
// Locate and Lookup. The cursor evaluates the text filter itself and asks
// the dataset's record-filter callback for each record while one is installed.
#include "engine/access/dataset_component.h"
#include "engine/access/definition_converters.h"
#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/record_id.h"

namespace qvx {

// ---------------------------------------------------------------- applying

void TQVXDataSet::ApplyFilter() {
    TQVXLocalCursor& cursor = CheckCursor(10269);
    // Both filters are set or cleared on each call, so the cursor ends up matching the properties
    // whatever it held before. The partial-compare option is negated, because the property forbids
    // what the cursor's argument allows. The position is not moved here; the property setters call
    // First afterwards.
    if (!Filter().empty())
        cursor.SetFilter(Filter(), FilterOptions().Contains(foCaseInsensitive),
                         !FilterOptions().Contains(foNoPartialCompare));
    else
        cursor.ClearFilter();
    if (OnFilterRecord())
        cursor.OnRecordFilter.Accept = [this](TQVXCursor&, const uint8_t* record) {
            // The callback goes through FilterRecord, which looks up the handler at each call, so
            // it does not hold a copy of the handler that could become outdated.
            return FilterRecord(record);
        };
    else
        cursor.OnRecordFilter.Accept = nullptr;
}

void TQVXDataSet::ClearFilter() {
    // An unfiltered dataset's cursor has no record-filter callback: one would
    // accept every record, yet make the cursor restricted, its records a set
    // filled once that never takes a record stored later.
    TQVXLocalCursor& cursor = CheckCursor(10270);
    // This must be read before the callback is removed, as it decides whether the record set built
    // under that callback has to be reset.
    const bool hadCallback = static_cast<bool>(cursor.OnRecordFilter);
    cursor.OnRecordFilter.Accept = nullptr;
    cursor.ClearFilter();
    if (hadCallback) cursor.ResetRecordBitmap();
}

bool TQVXDataSet::FilterRecord(const uint8_t* recordBuffer) {
    // The callback can be installed while Filtered is off, as during FindRecord. Records then pass
    // without the handler being asked, and only the filter text chooses among them.
    if (!Filtered() || !OnFilterRecord()) return true;
    // The handler reads the fields of the record under test, so the state and FilterBuffer are set
    // before it is called and the state is put back afterwards.
    const TDataSetState saved = SetTempState(dsFilter);
    FilterBuffer = const_cast<TRecordBuffer>(recordBuffer);
    // A record is accepted unless the handler says otherwise, also when the handler throws before
    // it has set an answer.
    bool accept = true;
    try {
        OnFilterRecord()(*this, accept);
    } catch (...) {
        // The error is shown; the record keeps the answer given so far.
        HandleException(this);
    }
    RestoreState(saved);
    return accept;
}

// ---------------------------------------------------------------- properties

void TQVXDataSet::SetFiltered(bool value) {
    // A closed dataset has no cursor to filter, so only the property is stored.
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    CheckCursor(10267);
    if (value != Filtered()) {
        // The property is stored before the filter is applied, because FilterRecord accepts
        // everything while Filtered is still false.
        TDataSet::SetFiltered(value);
        if (value)
            ApplyFilter();
        else
            ClearFilter();
    }
    First();
}

void TQVXDataSet::SetFilterText(const std::string& value) {
    if (!Active()) {
        TDataSet::SetFilterText(value);
        return;
    }
    CheckBrowseMode();
    CheckCursor(10266);
    // The comparison must precede the inherited call, which overwrites the old text. An unchanged
    // text spares the cursor a new filter, but a filtered dataset still goes to its first record.
    const bool changed = value != Filter();
    TDataSet::SetFilterText(value);
    // On an unfiltered dataset the text is only stored, and the current record stays where it is.
    if (!Filtered()) return;
    if (changed) ApplyFilter();
    First();
}

void TQVXDataSet::SetFilterOptions(TFilterOptions value) {
    if (!Active()) {
        TDataSet::SetFilterOptions(value);
        return;
    }
    CheckBrowseMode();
    CheckCursor(10266);
    // The old options are compared before they are replaced, as with the filter text.
    const bool changed = value != FilterOptions();
    TDataSet::SetFilterOptions(value);
    if (!Filtered()) return;
    if (changed) ApplyFilter();
    First();
}

void TQVXDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
    if (!Active()) {
        TDataSet::SetOnFilterRecord(std::move(value));
        return;
    }
    CheckCursor(10275);
    CheckBrowseMode();
    // Both facts are taken before the move, after which value no longer tells whether a handler
    // was given.
    const bool had = static_cast<bool>(OnFilterRecord());
    const bool has = static_cast<bool>(value);
    TDataSet::SetOnFilterRecord(std::move(value));
    // A filtered dataset decides its set again whenever the handler changes:
    // the records the old handler chose are not the new one's.
    if (Filtered())
        ApplyFilter();
    else if (had != has)
        ClearFilter();
    if (Filtered()) First();
}

// ---------------------------------------------------------------- find

bool TQVXDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    TQVXLocalCursor& cursor = CheckCursor(10268);
    // The cursor is brought to the dataset's active record first, so that a search without restart
    // goes on from the record the user sees.
    UpdateCursorPos();
    CursorPosChanged();
    // An unfiltered dataset searches with its filter text for this call only.
    const bool unfiltered = !Filtered();
    if (unfiltered) ApplyFilter();
    // The search reads into a buffer of its own, so the record the cursor held before is not
    // overwritten by candidates. Both ways out give the cursor its own buffer back before the
    // scratch is freed, so that it does not point at freed memory.
    uint8_t* own = cursor.CurrentRecordBuffer;
    uint8_t* scratch = cursor.AllocRecordBuffer();
    cursor.CurrentRecordBuffer = scratch;
    uint8_t answer;
    try {
        if (goForward) {
            // A restart goes to the start and then takes the next match; going backwards it goes
            // to the end and takes the prior one.
            if (restart) InternalFirst();
            answer = cursor.GetRecord(kCursorGetNext);
        } else {
            if (restart) InternalLast();
            answer = cursor.GetRecord(kCursorGetPrior);
        }
    } catch (...) {
        cursor.CurrentRecordBuffer = own;
        cursor.FreeRecordBuffer(scratch);
        if (unfiltered) ClearFilter();
        throw;
    }
    cursor.CurrentRecordBuffer = own;
    cursor.FreeRecordBuffer(scratch);
    // The temporary filter is removed before Resync, so the rows around the found record are read
    // unfiltered.
    if (unfiltered) ClearFilter();
    const bool found = answer == kCursorRecordFound;
    // Only a find moves the dataset's view and fires the after-scroll event; the before-scroll
    // event has been fired either way.
    if (found) {
        Resync({rmExact, rmCenter});
        DoAfterScroll();
    }
    return found;
}

// ---------------------------------------------------------------- Locate and Lookup

std::vector<std::unique_ptr<TQVXVariant>> TQVXDataSet::LocateValues(
    const std::vector<std::string>& names, const Variant& keyValues) const {
    std::vector<std::unique_ptr<TQVXVariant>> values;
    auto add = [&](const Variant& v) {
        auto value = std::make_unique<TQVXVariant>();
        // An unset variant becomes a typed engine null, so that Locate can compare with null
        // fields.
        if (v.IsClear())
            value->SetNull();
        else
            value->SetAsVariant(v);
        values.push_back(std::move(value));
    };
    // One value stands for one field, while an array gives one value for each item, in the order
    // of the field names. For "A;B" and the array (1, 2), A is compared with 1 and B with 2.
    if (names.size() == 1 && !keyValues.IsArray()) {
        add(keyValues);
    } else if (keyValues.IsArray()) {
        for (const Variant& v : keyValues.Items) add(v);
    } else {
        add(keyValues);
    }
    return values;
}

bool TQVXDataSet::CursorLocate(TQVXLocalCursor& cursor, const std::string& keyFields,
                               const Variant& keyValues, TLocateOptions options, TRecordBuffer buffer) {
    std::vector<std::string> names;
    SplitFieldList(names, keyFields);
    std::vector<std::unique_ptr<TQVXVariant>> values = LocateValues(names, keyValues);
    std::vector<TQVXVariant*> pointers;
    // The cursor gets plain pointers while values keeps ownership, so values must outlive the
    // Locate call.
    for (auto& v : values) pointers.push_back(v.get());
    // While records are tested, field reads must see the candidate and not the dataset's current
    // row. The state and the filter buffer are therefore switched together, and both are restored
    // even if Locate throws.
    const TDataSetState saved = SetTempState(dsFilter);
    TRecordBuffer savedFilter = FilterBuffer;
    FilterBuffer = buffer;
    // Candidates are read into the caller's buffer, and that is where a found record is left for
    // LocateRecord's and InternalLocateAside's callers.
    cursor.CurrentRecordBuffer = buffer;
    bool found;
    try {
        found = cursor.Locate(names, pointers, options.Contains(loCaseInsensitive),
                              options.Contains(loPartialKey));
    } catch (...) {
        FilterBuffer = savedFilter;
        RestoreState(saved);
        throw;
    }
    FilterBuffer = savedFilter;
    RestoreState(saved);
    return found;
}

bool TQVXDataSet::LocateRecord(const std::string& keyFields, const Variant& keyValues,
                               TLocateOptions options) {
    TQVXLocalCursor& cursor = CheckCursor(10271);
    // Pending edits are settled before the search, which then uses the temporary buffer.
    CheckBrowseMode();
    CursorPosChanged();
    return CursorLocate(cursor, keyFields, keyValues, options, TempBuffer());
}

bool TQVXDataSet::InternalLocateAside(const std::string& keyFields, const Variant& keyValues,
                                      TLocateOptions options, TRecordBuffer buffer) {
    TQVXLocalCursor& cursor = CheckCursor(10272);
    // No CheckBrowseMode: the record being edited keeps its own buffer.
    const bool found = CursorLocate(cursor, keyFields, keyValues, options, buffer);
    // The record's ID is written into the buffer's bookmark area, so that the caller can later
    // return to this record from the buffer alone.
    if (found) WriteRecordID(buffer + BookmarkOffset(), cursor.CurrentRecordID);
    return found;
}

bool TQVXDataSet::Locate(const std::string& keyFields, const Variant& keyValues,
                         TLocateOptions options) {
    // Fired before the outcome is known, so it also comes for a search that finds nothing; the
    // after-scroll event does not.
    DoBeforeScroll();
    const bool found = LocateRecord(keyFields, keyValues, options);
    if (found) {
        // The cursor read the found record into the temporary buffer.
        ResyncToFoundRecord(TempBuffer());
        DoAfterScroll();
    }
    return found;
}

void TQVXDataSet::ResyncToFoundRecord(const uint8_t* found) {
    // The found record is lent only for the duration of Resync and taken back on both ways out,
    // since the temporary buffer is soon reused for other records.
    FoundRecord = found;
    try {
        Resync({rmExact, rmCenter});
    } catch (...) {
        FoundRecord = nullptr;
        throw;
    }
    FoundRecord = nullptr;
}

Variant TQVXDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                            const std::string& resultFields) {
    // Nothing found gives Null. On success there is no Resync and no scroll event: the values are
    // taken from the temporary buffer, and the dataset goes on showing its rows.
    if (!LocateRecord(keyFields, keyValues, {})) return Variant::Null();
    const TDataSetState saved = SetTempState(dsCalcFields);
    Variant result;
    try {
        // Calculated fields are worked out first, so that resultFields may name them too.
        CalculateFields(TempBuffer());
        result = GetFieldValues(resultFields);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return result;
}

}  // namespace qvx
