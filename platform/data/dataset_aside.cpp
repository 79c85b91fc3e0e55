// TDataSet: reading records aside, for views that page through a dataset
// without moving it.
//
// The record goes into a buffer kept for reading aside while the cursor is
// open, fetched through the descendant's cursor operations (InternalGotoBookmark, InternalFirst,
// GetRecord). The cursor is marked unknown before the first fetch, so that no
// descendant mistakes the ring's idea of the cursor's place for the record
// asked for, and afterwards it is put back on the ring's current record (when
// the ring knew one), exactly as the ring's own moves place it. Fields read the
// aside record in dsFilter, the state in which every field reads FilterBuffer;
// the temporary state sends no data event.
#include <algorithm>
#include <utility>

#include "platform/data/dataset.h"

namespace qvx {


// Puts the cursor back where the ring says it stands, whatever the reader did.
class TDataSet::TAsideCursorGuard {
  public:
    explicit TAsideCursorGuard(TDataSet& dataSet) : dataSet_(dataSet), current_(dataSet.currentRecord_) {
        dataSet_.CursorPosChanged();
    }
    ~TAsideCursorGuard() {
        dataSet_.CursorPosChanged();
        if (current_ < 0 || current_ >= dataSet_.recordCount_) return;
        try {
            dataSet_.SetCurrentRecord(current_);
        } catch (...) {
            // Left unknown: the next move places the cursor from the ring.
            dataSet_.CursorPosChanged();
        }
    }
    TAsideCursorGuard(const TAsideCursorGuard&) = delete;
    TAsideCursorGuard& operator=(const TAsideCursorGuard&) = delete;

  private:
    TDataSet& dataSet_;
    int current_;
};

TRecordBuffer TDataSet::AsideBuffer() {
    if (asideBuffer_ == nullptr) asideBuffer_ = AllocRecordBuffer();
    return asideBuffer_;
}

void TDataSet::FreeAsideBuffer() {
    if (asideBuffer_ != nullptr) FreeRecordBuffer(asideBuffer_);
    asideBuffer_ = nullptr;
}

// Runs read with the fields reading buffer.
void TDataSet::ReadFieldsOf(TRecordBuffer buffer, const std::function<void()>& read) {
    TRecordBuffer savedFilter = FilterBuffer;
    TDataSetState saved = SetTempState(dsFilter);
    FilterBuffer = buffer;
    try {
        read();
    } catch (...) {
        FilterBuffer = savedFilter;
        RestoreState(saved);
        throw;
    }
    FilterBuffer = savedFilter;
    RestoreState(saved);
}

bool TDataSet::ReadAside(const TBookmark& bookmark, const std::function<void()>& read) {
    CheckActive();
    if (bookmark.empty() || static_cast<int32_t>(bookmark.size()) != bookmarkSize_) return false;
    // Asked first: a store may report fetching a record that is gone as an
    // error (a disk table's freed slot) rather than as no record.
    if (!BookmarkValid(bookmark.data())) return false;
    TRecordBuffer buffer = AsideBuffer();
    bool found;
    {
        TAsideCursorGuard guard(*this);
        InternalGotoBookmark(bookmark.data());
        found = GetRecord(buffer, gmCurrent, false) == grOK;
    }
    if (found) ReadFieldsOf(buffer, read);
    return found;
}

void TDataSet::ScanAside(const TBookmark& from, const std::function<bool(const TBookmark& bookmark)>& visit) {
    CheckActive();
    if (!from.empty() && static_cast<int32_t>(from.size()) != bookmarkSize_) DatabaseError("Invalid bookmark", this);
    TRecordBuffer buffer = AsideBuffer();
    TBookmark bookmark(static_cast<size_t>(std::max(0, bookmarkSize_)), 0);
    TAsideCursorGuard guard(*this);
    if (from.empty())
        InternalFirst();
    else
        InternalGotoBookmark(from.data());
    while (GetRecord(buffer, gmNext, false) == grOK) {
        if (!bookmark.empty()) GetBookmarkData(buffer, bookmark.data());
        bool more = true;
        ReadFieldsOf(buffer, [&] { more = visit(bookmark); });
        if (!more) break;
    }
}

TBookmark TDataSet::LocateAside(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckActive();
    TRecordBuffer buffer = AsideBuffer();
    TBookmark bookmark(static_cast<size_t>(std::max(0, bookmarkSize_)), 0);
    bool found;
    {
        TAsideCursorGuard guard(*this);
        found = InternalLocateAside(keyFields, keyValues, options, buffer);
    }
    if (!found || bookmark.empty()) return {};
    GetBookmarkData(buffer, bookmark.data());
    return bookmark;
}

TBookmark TDataSet::InsertPositionBookmark() {
    if (state_ != dsInsert || ActiveBuffer() == nullptr || bookmarkSize_ <= 0) return {};
    if (GetBookmarkFlag(ActiveBuffer()) != bfInserted) return {};
    TBookmark b(static_cast<size_t>(bookmarkSize_), 0);
    GetBookmarkData(ActiveBuffer(), b.data());
    // Inserting into an empty ring leaves the new record's bookmark unset.
    return BookmarkValid(b.data()) ? b : TBookmark{};
}

}  // namespace qvx
