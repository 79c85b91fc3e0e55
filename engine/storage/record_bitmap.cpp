/*
 * Keeps a cursor's record IDs in one array and answers membership, position and navigation from
 * it. While the array is marked sorted, membership is a binary search; the first ID that arrives
 * out of order, or any insertion by position, moves membership to the hash set Members, which then
 * changes together with the array. Emptying the set through SetValid(false) brings the sorted form
 * back. Fetches find the current ID's place and step to its neighbour, but only once the set is
 * marked valid.
 */
#include "engine/storage/record_bitmap.h"

#include <limits>

#include "engine/foundation/exception.h"
#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

constexpr int32_t kInitialGrowStep = 10;
constexpr int32_t kInitialMaxGrowStep = 100;

}  // namespace

TQVXRecordBitmap::TQVXRecordBitmap(TQVXRecordBitmapTable* tableData) : TableData(tableData) {
    if (!tableData) throw EQVXException(10425, "Nil pointer occured");
    RecordIDs = std::make_unique<TQVXRecordIDArray>(0, kInitialGrowStep, kInitialMaxGrowStep);
    // The comparison flags are set while the array is empty, since they decide both its order and
    // which IDs count as equal.
    RecordIDs->CompareByPageOnly = tableData->IsInMemoryTable();
    RecordIDs->CompareAsInteger = tableData->IsTemporaryTable();
}

void TQVXRecordBitmap::SetValid(bool value) {
    Valid = value;
    Collecting = false;
    if (!value) {
        // An empty array counts as sorted, so the next fill starts with binary search again.
        // SetValid(true) keeps the IDs and only ends collecting.
        RecordIDs->SetSize(0);
        RecordIDs->Sorted = true;
        Members.clear();
    }
}

// The key must treat as equal the same IDs the array does. With page-only comparison, page 7 item
// 1 and page 7 item 2 both give key 7 and are one member.
uint64_t TQVXRecordBitmap::MemberKey(const TQVXRecordID& id) const {
    if (RecordIDs->CompareByPageOnly) return static_cast<uint32_t>(id.PageNo);
    return RecordIDAsUInt48(id);
}

bool TQVXRecordBitmap::Contains(const TQVXRecordID& id) const {
    if (RecordIDs->Sorted) return RecordIDs->BinarySearch(id) >= 0;
    return Members.count(MemberKey(id)) > 0;
}

void TQVXRecordBitmap::RaiseDuplicate(const TQVXRecordID& id) const {
    throw EQVXException::CreateFmt(
        11328, "Error adding record to record map - duplicate record ID = %d %d", id.PageNo,
        id.PageItemNo);
}

void TQVXRecordBitmap::MarkUnsorted() {
    if (!RecordIDs->Sorted) return;
    Members.clear();
    Members.reserve(static_cast<size_t>(RecordIDs->Count()));
    for (int32_t i = 0; i < RecordIDs->Count(); ++i) Members.insert(MemberKey((*RecordIDs)[i]));
    // Cleared last: if filling Members throws, the array is still marked sorted and Contains goes
    // on using binary search.
    RecordIDs->Sorted = false;
}

void TQVXRecordBitmap::AppendNew(const TQVXRecordID& id) {
    const int32_t count = RecordIDs->Count();
    // The set stays sorted as long as IDs arrive in ascending order. The last
    // element (not the last ID ever added, which a delete may have removed)
    // is what the new one must follow.
    const bool staysSorted =
        RecordIDs->Sorted &&
        (count == 0 || RecordIDs->CompareItems(id, (*RecordIDs)[count - 1]) > 0);
    // With 5 and 9 stored, adding 7 compares below 9, so Members is filled with 5 and 9 here and 7
    // joins it below.
    if (!staysSorted) MarkUnsorted();
    if (!RecordIDs->Sorted) {
        Members.insert(MemberKey(id));
        try {
            RecordIDs->Append(id);
        } catch (...) {
            // Without this, Contains would report an ID that the array does not hold.
            Members.erase(MemberKey(id));
            throw;
        }
        return;
    }
    RecordIDs->Append(id);
    RecordIDs->LastRecordID = id;
}

void TQVXRecordBitmap::AddRecord(const TQVXRecordID& recordID) {
    // An ID after the last one of a sorted set is not in it: no search.
    const int32_t count = RecordIDs->Count();
    const bool afterLast = RecordIDs->Sorted && count > 0 &&
                           RecordIDs->CompareItems(recordID, (*RecordIDs)[count - 1]) > 0;
    if (!afterLast && Contains(recordID)) RaiseDuplicate(recordID);
    AppendNew(recordID);
}

bool TQVXRecordBitmap::AcceptRecord(const TQVXRecordID& recordID) {
    if (Collecting) {
        // A record visited again is already collected.
        if (!Contains(recordID)) AppendNew(recordID);
        return true;
    }
    return Contains(recordID);
}

int64_t TQVXRecordBitmap::GetRecNo(const TQVXRecordID& recordID) const {
    const int32_t i = RecordIDs->IndexOf(recordID);
    return i < 0 ? -1 : int64_t{i} + 1;
}

void TQVXRecordBitmap::GetRecordID(int64_t recNo, TQVXRecordID& recordID) const {
    const int64_t count = RecordIDs->Count();
    // Checked in 64 bits, so the narrowing cast below cannot cut off a large number.
    if (recNo < 1 || recNo > count) {
        throw EQVXException::CreateFmt(11326, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       recNo - 1, count);
    }
    recordID = (*RecordIDs)[static_cast<int32_t>(recNo - 1)];
}

void TQVXRecordBitmap::InsertRecord(const TQVXRecordID& recordID, const TQVXRecordID& afterRecordID,
                                    bool atStart, bool atEnd) {
    // atEnd wins when both flags are set. Otherwise, in 4, 8, 6, inserting after 8 finds index 1
    // and gives position 2, between 8 and 6.
    int32_t position = RecordIDs->Count();
    if (!atEnd && atStart) {
        position = 0;
    } else if (!atEnd) {
        const int32_t after = RecordIDs->IndexOf(afterRecordID);
        if (after < 0) {
            throw EQVXException::CreateFmt(11332, "Record does not exist, ID = %d, %d",
                                           afterRecordID.PageNo, afterRecordID.PageItemNo);
        }
        position = after + 1;
    }
    if (Contains(recordID)) RaiseDuplicate(recordID);
    // Has to come before the new key goes in, because it may clear Members and rebuild it from the
    // array.
    MarkUnsorted();
    Members.insert(MemberKey(recordID));
    try {
        RecordIDs->Insert(position, recordID);
    } catch (...) {
        Members.erase(MemberKey(recordID));
        throw;
    }
}

void TQVXRecordBitmap::DeleteRecord(const TQVXRecordID& recordID) {
    const int32_t i = RecordIDs->IndexOf(recordID);
    if (i < 0) {
        throw EQVXException::CreateFmt(11327, "Record does not exist, ID = %d, %d", recordID.PageNo,
                                       recordID.PageItemNo);
    }
    // Copied out first, since the slot no longer holds this ID after the delete. Removing an entry
    // cannot break ascending order, so a sorted array stays sorted and needs no change to Members.
    const TQVXRecordID stored = (*RecordIDs)[i];
    RecordIDs->Delete(i);
    if (!RecordIDs->Sorted) Members.erase(MemberKey(stored));
}

void TQVXRecordBitmap::GetRecord(TQVXNavigationInfo& info) const {
    const int32_t count = RecordIDs->Count();
    if (!Valid) {
        info.Result = kNavigationNotFound;
        return;
    }
    // Comes before the mode is looked at, so an empty valid set answers EOF even to a prior fetch.
    if (count == 0) {
        info.Result = kNavigationEOF;
        return;
    }
    const uint8_t mode = info.GetMode;
    if (mode != kGetCurrent && mode != kGetNext && mode != kGetPrior) {
        info.Result = kNavigationNotFound;
        return;
    }
    // AtFirst stands before the first record: next gives entry 0, prior gives BOF and there is no
    // current record. AtLast mirrors this past the last one.
    if (info.AtFirst) {
        if (mode == kGetCurrent) {
            info.Result = kNavigationNotFound;
        } else if (mode == kGetNext) {
            info.RecordID = (*RecordIDs)[0];
            info.Result = kNavigationOK;
            LastAnswer = 0;
        } else {
            info.Result = kNavigationBOF;
        }
        return;
    }
    if (info.AtLast) {
        if (mode == kGetCurrent) {
            info.Result = kNavigationNotFound;
        } else if (mode == kGetNext) {
            info.Result = kNavigationEOF;
        } else {
            info.RecordID = (*RecordIDs)[count - 1];
            info.Result = kNavigationOK;
            LastAnswer = count - 1;
        }
        return;
    }
    // From 8 in 3, 8, 5, next gives 5 and prior gives 3. At either end RecordID is left as it was.
    const int32_t i = PositionOf(info.RecordID);
    if (i < 0) {
        info.Result = kNavigationNotFound;
        return;
    }
    if (mode == kGetCurrent) {
        info.Result = kNavigationOK;
        LastAnswer = i;
    } else if (mode == kGetNext) {
        if (i + 1 < count) {
            info.RecordID = (*RecordIDs)[i + 1];
            info.Result = kNavigationOK;
            LastAnswer = i + 1;
        } else {
            info.Result = kNavigationEOF;
        }
    } else if (i > 0) {
        info.RecordID = (*RecordIDs)[i - 1];
        info.Result = kNavigationOK;
        LastAnswer = i - 1;
    } else {
        info.Result = kNavigationBOF;
    }
}

int32_t TQVXRecordBitmap::PositionOf(const TQVXRecordID& id) const {
    // The array holds no ID twice (nor two IDs its comparison takes as
    // equal), so an entry equal to the ID is the one IndexOf would find.
    if (LastAnswer >= 0 && LastAnswer < RecordIDs->Count() && (*RecordIDs)[LastAnswer] == id)
        return LastAnswer;
    return RecordIDs->IndexOf(id);
}

void TQVXRecordBitmap::SetCapacityForTable() {
    // 50,000 records give a largest step of 5,000 and a first step of 50; fewer than 10 records
    // give 1,000 and 10.
    const int64_t quotient = TableData->GetTableRecordCount() / 10;
    if (quotient > std::numeric_limits<int32_t>::max()) throw ERangeError();
    const int32_t maxStep = quotient < 1 ? 1000 : static_cast<int32_t>(quotient);
    int32_t step = maxStep / 100;
    if (step <= 10) step = 10;
    // The growth steps are fixed when an array is made: make a new one with
    // the same IDs and marks.
    auto sized = std::make_unique<TQVXRecordIDArray>(0, step, maxStep);
    sized->CompareByPageOnly = RecordIDs->CompareByPageOnly;
    sized->CompareAsInteger = RecordIDs->CompareAsInteger;
    for (int32_t i = 0; i < RecordIDs->Count(); ++i) sized->Append((*RecordIDs)[i]);
    sized->Sorted = RecordIDs->Sorted;
    sized->LastRecordID = RecordIDs->LastRecordID;
    // Replaced only once the copy is complete, so a failure above leaves the old array in use. The
    // IDs and their places are the same, so Members and LastAnswer still fit.
    RecordIDs = std::move(sized);
}

}  // namespace qvx
