// TDataSet: the record-buffer ring, navigation, Resync and bookmarks.
#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

namespace qvx {

// Holds a window of consecutive records in buffers_ and keeps it in step with the descendant's
// cursor. Loaded records fill indexes 0 to recordCount_ - 1, and buffers_[recordCount_] is the
// spare that takes the next fetch, so the list is one longer than bufferCount_. activeRecord_ is
// the dataset's own position; currentRecord_ is where the cursor stands, or -1 when unknown. A
// fetch places the cursor at one end of the window, reads the neighbour into the spare and moves
// it in with MoveBuffer. First, Last and Resync rebuild the window from one record outwards.
TRecordBuffer TDataSet::AllocRecordBuffer() {
    // The calculated-field area lies behind the record: 40 record bytes and 14 calculated bytes
    // make 54. The buffer starts zeroed, so calculated fields begin as null.
    size_t size = static_cast<size_t>(std::max(0, GetRecordSize()) + calcFieldsSize_);
    return new uint8_t[std::max<size_t>(size, 1)]();
}

void TDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

void TDataSet::SetBufListSize(int size) {
    int old = static_cast<int>(buffers_.size());
    if (size == old) return;
    if (size < old) {
        for (int i = size; i < old; ++i) FreeRecordBuffer(buffers_[i]);
        buffers_.resize(size);
        return;
    }
    buffers_.reserve(size);
    // A failed allocation takes back the buffers added so far, leaving the list at its old length.
    try {
        while (static_cast<int>(buffers_.size()) < size) buffers_.push_back(AllocRecordBuffer());
    } catch (...) {
        while (static_cast<int>(buffers_.size()) > old) {
            FreeRecordBuffer(buffers_.back());
            buffers_.pop_back();
        }
        throw;
    }
}

void TDataSet::AdjustFirstRecord(int delta) {
    if (delta == 0) return;
    for (TDataLink* link : AllDataLinks())
        if (link->Active()) link->firstRecord_ += delta;
}

void TDataSet::SetBufferCount(int value) {
    if (bufferCount_ == value) return;
    // Shrinking to 3 with activeRecord_ at 5 drops 5 - 2 = 3 records from the front, and the
    // active one becomes index 2. The rotation puts the dropped buffers at the tail, where
    // SetBufListSize frees them.
    if (bufferCount_ > value && recordCount_ > 0) {
        // Records before the active one leave first, so that it stays in the ring.
        int drop = std::max(0, activeRecord_ - (value - 1));
        if (drop > 0) {
            std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.end());
            activeRecord_ -= drop;
            currentRecord_ = currentRecord_ >= drop ? currentRecord_ - drop : -1;
            recordCount_ -= drop;
            AdjustFirstRecord(-drop);
        }
        recordCount_ = std::min(recordCount_, value);
        if (currentRecord_ >= recordCount_) currentRecord_ = -1;
    }
    // The count changes only after the list has its new size, so a failed allocation leaves the
    // two in step.
    SetBufListSize(value + 1);
    bufferCount_ = value;
    if (!InState(csDestroying)) {
        GetNextRecords();
        // Each record fetched in front pushes the active one up a place, so the links' first rows
        // shift by the same number.
        AdjustFirstRecord(GetPriorRecords());
    }
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    int count = 1;
    // The ring serves the link that asks for the most records, and holds at least one even without
    // links.
    for (TDataLink* link : AllDataLinks()) count = std::max(count, link->bufferCount_);
    SetBufferCount(count);
}

// Moves one buffer pointer and closes the gap; no record bytes are copied. Moving index 4 to 1
// turns a b c d e into a e b c d.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    // Neighbours (every move of a one-record ring) trade places.
    if (curIndex - newIndex == 1 || newIndex - curIndex == 1) {
        std::swap(buffers_[curIndex], buffers_[newIndex]);
        return;
    }
    TRecordBuffer b = buffers_[curIndex];
    if (curIndex < newIndex)
        std::move(buffers_.begin() + curIndex + 1, buffers_.begin() + newIndex + 1, buffers_.begin() + curIndex);
    else
        std::move_backward(buffers_.begin() + newIndex, buffers_.begin() + curIndex, buffers_.begin() + curIndex + 1);
    buffers_[newIndex] = b;
}

void TDataSet::ActivateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

void TDataSet::SetCurrentRecord(int index) {
    if (currentRecord_ == index) return;
    TRecordBuffer b = buffers_[index];
    // A buffer flagged bfBOF or bfEOF is a new record with no stored neighbour to go to, so the
    // cursor goes to that end of the data instead.
    switch (GetBookmarkFlag(b)) {
        case bfCurrent:
        case bfInserted:
            InternalSetToRecord(b);
            break;
        case bfBOF:
            InternalFirst();
            break;
        case bfEOF:
            InternalLast();
            break;
    }
    currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        SetCurrentRecord(recordCount_ - 1);
        // In this case the cursor's own record is the one to load next; gmNext would step over it.
        if (state_ == dsInsert && currentRecord_ == activeRecord_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
            mode = gmCurrent;
    }
    bool ok = GetRecord(buffers_[recordCount_], mode, true) == grOK;
    if (ok) {
        // A full ring scrolls: 1 2 3 with 4 in the spare becomes 2 3 4, and the buffer of 1 is the
        // new spare. activeRecord_ is left alone here, so MoveBy sets it afterwards.
        if (recordCount_ == 0)
            ActivateBuffers();
        else if (recordCount_ < bufferCount_)
            ++recordCount_;
        else
            MoveBuffer(0, recordCount_);
        currentRecord_ = recordCount_ - 1;
    } else {
        // A failed fetch may have moved the cursor, so its place counts as unknown and the next
        // move sets it again.
        CursorPosChanged();
    }
    return ok;
}

bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    bool ok = GetRecord(buffers_[recordCount_], gmPrior, true) == grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(recordCount_, 0);
            // While there is room, activeRecord_ rises with the count and stays on the same
            // record. In a full ring the last record becomes the spare instead, and the index is
            // left to the caller.
            if (recordCount_ < bufferCount_) {
                ++recordCount_;
                ++activeRecord_;
            }
        }
        currentRecord_ = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
    return n;
}

int TDataSet::GetPriorRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
    return n;
}

// ---- Navigation -------------------------------------------------------------------------

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    // With an empty ring GetNextRecord does not reposition the cursor, so the fetch starts where
    // InternalFirst leaves it.
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        bof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    // ActivateBuffers cleared the flag during the first fetch, so it has to be set again here.
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        GetPriorRecord();
        // Each record added in front raises activeRecord_, which therefore ends on the last
        // record.
        GetPriorRecords();
    } catch (...) {
        eof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

// Returns the signed number of records really moved. With 3 buffers, the active record last in the
// ring and one more record behind it, MoveBy(2) scrolls once, then fails to fetch, sets eof_ and
// returns 1.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        int scroll = 0;
        try {
            while (distance > 0) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    // Read before the fetch, which may itself fill the ring; only a ring already
                    // full loses its first row and scrolls.
                    bool full = recordCount_ >= bufferCount_;
                    if (!GetNextRecord()) {
                        eof_ = true;
                        break;
                    }
                    if (full) --scroll;
                    activeRecord_ = recordCount_ - 1;
                }
                --distance;
                ++result;
            }
            while (distance < 0) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    if (!GetPriorRecord()) {
                        bof_ = true;
                        break;
                    }
                    ++scroll;
                    activeRecord_ = 0;
                }
                ++distance;
                --result;
            }
        } catch (...) {
            DataEvent(deDataSetScroll, scroll);
            throw;
        }
        DataEvent(deDataSetScroll, scroll);
        DoAfterScroll();
    }
    return result;
}

// Refetches the window around the record the cursor stands on. rmExact insists on that record and
// raises an error if it is gone; otherwise the next record, then the prior one, may take its
// place, and if none is found the ring is left empty.
void TDataSet::Resync(TResyncMode mode) {
    if (buffers_.empty()) return;  // closed: no ring to refetch
    if (mode.Contains(rmExact)) {
        CursorPosChanged();
        if (GetRecord(buffers_[recordCount_], gmCurrent, true) != grOK) DatabaseError("Record not found", this);
    } else if (GetRecord(buffers_[recordCount_], gmCurrent, false) != grOK &&
               GetRecord(buffers_[recordCount_], gmNext, false) != grOK &&
               GetRecord(buffers_[recordCount_], gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // Taken before ActivateBuffers zeroes activeRecord_. It is the number of records wanted in
    // front: with 7 buffers rmCenter asks for 3, otherwise the active record keeps its row where
    // enough records precede it.
    int count = mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    try {
        while (count > 0 && GetPriorRecord()) --count;
        GetNextRecords();
        // Near the end of the data too few records follow, so the remaining room is filled from
        // the front.
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
    DoBeforeRefresh();
    CheckBrowseMode();
    // Resync starts from the cursor, so the cursor must first stand on the active record.
    UpdateCursorPos();
    try {
        InternalRefresh();
    } catch (...) {
        Resync({});
        throw;
    }
    Resync({});
    DoAfterRefresh();
}

bool TDataSet::DoFind(bool restart, bool goForward) {
    found_ = FindRecord(restart, goForward);
    return found_;
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
    return false;
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
    return Variant::Null();
}

// ---- Bookmarks ----------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
    return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
           GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
    if (!BookmarkAvailable() || bookmarkSize_ <= 0) return {};
    TBookmark b(static_cast<size_t>(bookmarkSize_), 0);
    GetBookmarkData(ActiveBuffer(), b.data());
    return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    // The dataset reads BookmarkSize bytes: a bookmark of another size is not one of its own.
    if (static_cast<int32_t>(bookmark.size()) != bookmarkSize_) DatabaseError("Invalid bookmark", this);
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

int TDataSet::CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) {
    // Rows stand for bookmark1 and columns for bookmark2, index 1 meaning null. A null second
    // gives -1, a null first gives 1 and two nulls give 0. Two non-null bookmarks also give 0
    // here, without their bytes being read.
    static constexpr int kNilResult[2][2] = {{2, -1}, {1, 0}};
    int r = kNilResult[bookmark1 == nullptr][bookmark2 == nullptr];
    return r == 2 ? 0 : r;
}

}  // namespace qvx
