// TQVXDataSet: record buffers, fetching, navigation, record numbers and
// bookmarks.
#include <cstring>

#include "engine/access/dataset_component.h"
#include "engine/access/local_cursor.h"
#include "engine/access/table_component_scoped_flag.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

// The record ID an inserted buffer carries until it is posted.
constexpr TQVXRecordID kNoRecordID{-1, 0xFFFF};
constexpr int32_t kBookmarkFlagOffset = kRecordIDSize;

// Whether the cursor finds a record that way. A disk table reports the
// record the cursor stood on as unreadable (10518, 10519) once another
// session or a rollback has taken it away; for a refresh that is not found.
bool FetchedAgain(TQVXLocalCursor& cursor, uint8_t mode) {
    try {
        return cursor.GetRecord(mode) == kCursorRecordFound;
    } catch (const EQVXException& e) {
        if (e.NativeError == 10518 || e.NativeError == 10519) return false;
        throw;
    }
}

// The cursor's position and record buffer, given back when the scope ends.
class TSavedCursorPosition {
  public:
    explicit TSavedCursorPosition(TQVXLocalCursor& cursor)
        : cursor_(cursor), position_(cursor.SavePosition()), buffer_(cursor.CurrentRecordBuffer) {}
    ~TSavedCursorPosition() {
        cursor_.RestorePosition(position_);
        cursor_.CurrentRecordBuffer = buffer_;
    }
    TSavedCursorPosition(const TSavedCursorPosition&) = delete;
    TSavedCursorPosition& operator=(const TSavedCursorPosition&) = delete;

  private:
    TQVXLocalCursor& cursor_;
    TQVXCursorPosition position_;
    uint8_t* buffer_;
};

}  // namespace

// ---------------------------------------------------------------- buffers

TRecordBuffer TQVXDataSet::AllocRecordBuffer() {
    TQVXLocalCursor& cursor = CheckCursor(10052);
    uint8_t* buffer = cursor.AllocRecordBuffer();
    std::memset(buffer, 0, static_cast<size_t>(cursor.RecordBufferSize));
    return buffer;
}

void TQVXDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    // Buffers come from the engine's memory manager whichever cursor made
    // them, so they can be given back even once the cursor is gone.
    if (buffer != nullptr) MemoryManager().FreeAndNillMem(buffer);
}

int32_t TQVXDataSet::GetRecordSize() {
    const int32_t size = CheckCursor(10055).RecordIDOffset + kRecordBufferTrailerSize;
    if (size > 0xFFFF) throw ERangeError();
    return size;
}

void TQVXDataSet::ClearCalcFields(TRecordBuffer buffer) {
    if (buffer == nullptr) throw EQVXException(10039, "Nil pointer occured");
    CheckCursor(10040);
    if (CalcFieldsSize() > 0)
        std::memset(buffer + BookmarkOffset() + kRecordBufferTrailerSize, 0,
                    static_cast<size_t>(CalcFieldsSize()));
}

void TQVXDataSet::InitRecord(TRecordBuffer buffer) {
    // The framework's InitRecord has set the flag (bfInserted) already.
    TDataSet::InitRecord(buffer);
    WriteRecordID(buffer + BookmarkOffset(), kNoRecordID);
}

void TQVXDataSet::InternalInitRecord(TRecordBuffer buffer) {
    CheckCursor(10054).InitRecord(buffer, true);
}

// ---------------------------------------------------------------- fetching

TGetResult TQVXDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
    TQVXLocalCursor& cursor = CheckCursor(10041);
    const int32_t d = cursor.RecordIDOffset;
    bool copied = false;
    if (JustPosted && getMode == gmCurrent && cursor.CurrentRecordBuffer != nullptr) {
        if (cursor.CurrentRecordBuffer != buffer)
            std::memcpy(buffer, cursor.CurrentRecordBuffer,
                        static_cast<size_t>(d + kRecordBufferTrailerSize));
        copied = true;
    } else if (FoundRecord != nullptr && getMode == gmCurrent) {
        // The record a Locate read in the same step: the cursor stands on it.
        if (FoundRecord != buffer) std::memcpy(buffer, FoundRecord, static_cast<size_t>(d));
        copied = true;
    } else if (UnreadMove && getMode == gmCurrent) {
        copied = true;
    }
    FoundRecord = nullptr;
    UnreadMove = false;
    cursor.CurrentRecordBuffer = buffer;
    // The framework's current buffer tells the cursor where it stands.
    if (!SkipPositionSync && !copied && !cursor.BOF && !cursor.EOF_ && ActiveBuffer() != nullptr &&
        Active() && BufferCount() > 1 && CurrentRecord() >= 0 && CurrentRecord() < BufferCount())
        cursor.CurrentRecordID = ReadRecordID(Buffers(CurrentRecord()) + d);
    uint8_t answer = kCursorRecordFound;
    if (!copied) {
        static constexpr uint8_t kModes[] = {kCursorGetCurrent, kCursorGetNext, kCursorGetPrior};
        // A step hands the engine the buffer of the record it steps from,
        // when one holds it as read: a step from a record gone from the
        // store goes on from that record's key.
        const uint8_t* from = nullptr;
        if (getMode != gmCurrent && !cursor.BOF && !cursor.EOF_ && Active() &&
            CurrentRecord() >= 0 && CurrentRecord() < BufferCount()) {
            const uint8_t* at = Buffers(CurrentRecord());
            if (at != nullptr && at != buffer && at[d + kBookmarkFlagOffset] == static_cast<uint8_t>(bfCurrent) &&
                ReadRecordID(at + d) == cursor.CurrentRecordID)
                from = at;
        }
        cursor.PositionRecordBuffer = from;
        try {
            answer = cursor.GetRecord(kModes[getMode]);
        } catch (...) {
            cursor.PositionRecordBuffer = nullptr;
            throw;
        }
        cursor.PositionRecordBuffer = nullptr;
    }
    JustPosted = false;
    SkipPositionSync = false;
    switch (answer) {
        case kCursorRecordFound:
            // Without calculated fields both calls would do nothing.
            if (CalcFieldsSize() > 0 || InternalCalcFields()) {
                ClearCalcFields(buffer);
                GetCalcFields(buffer);
            }
            WriteRecordID(buffer + d, cursor.CurrentRecordID);
            buffer[d + kBookmarkFlagOffset] = static_cast<uint8_t>(bfCurrent);
            return grOK;
        case kCursorAtBOF:
            return grBOF;
        case kCursorAtEOF:
            return grEOF;
        default:
            if (doCheck) throw EQVXException(10026, "Cannot retreive record");
            return grError;
    }
}

bool TQVXDataSet::GetCurrentRecord(TRecordBuffer buffer) {
    if (cursor_ == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
        return false;
    UpdateCursorPos();
    uint8_t* own = cursor_->CurrentRecordBuffer;
    cursor_->CurrentRecordBuffer = buffer;
    uint8_t answer;
    try {
        answer = cursor_->GetRecord(kCursorGetCurrent);
    } catch (...) {
        cursor_->CurrentRecordBuffer = own;
        throw;
    }
    cursor_->CurrentRecordBuffer = own;
    return answer == kCursorRecordFound;
}

// ---------------------------------------------------------------- navigation

void TQVXDataSet::InternalFirst() {
    CheckCursor(10044).SetToBegin();
}

void TQVXDataSet::InternalLast() {
    CheckCursor(10045).SetToEnd();
}

int32_t TQVXDataSet::GetRecordCount() {
    if (!Active()) return 0;
    return static_cast<int32_t>(CheckCursor(10056).GetRecordCount());
}

int32_t TQVXDataSet::GetRecNo() {
    if (State() == dsInsert) return -1;
    TQVXLocalCursor& cursor = CheckCursor(10043);
    TRecordBuffer buffer = GetActiveRecordBuffer();
    if (buffer == nullptr) return -1;
    cursor.CurrentRecordBuffer = buffer;
    cursor.BOF = false;
    cursor.EOF_ = false;
    cursor.CurrentRecordID = ReadRecordID(buffer + BookmarkOffset());
    return static_cast<int32_t>(cursor.GetRecNo());
}

void TQVXDataSet::SetRecNo(int32_t value) {
    if (value <= 0) throw EQVXException::CreateFmt(11622, "Invalid value = %d for SetRecNo", value);
    TQVXLocalCursor& cursor = CheckCursor(10042);
    DoBeforeScroll();
    cursor.SetRecNo(value);
    SkipPositionSync = true;
    Resync({rmCenter});
    DoAfterScroll();
}

void TQVXDataSet::InternalRefresh() {
    JustPosted = false;
    shownBLOBs_.Clear();
    SkipPositionSync = false;
    if (!Active()) return;
    // The links are told once the records are fetched again (the refresh's
    // resync tells them), never before: a record buffer read before the
    // fetch may hold a record another component or session has changed
    // since, whose BLOB references lead to data items no longer stored.
    ClearFilter();
    if (Filtered()) ApplyFilter();
    TQVXLocalCursor& cursor = *cursor_;
    if (cursor.CurrentRecordBuffer != nullptr &&
        (FetchedAgain(cursor, kCursorGetCurrent) || FetchedAgain(cursor, kCursorGetNext) ||
         FetchedAgain(cursor, kCursorGetPrior)))
        return;
    InternalFirst();
}

// ---------------------------------------------------------------- bookmarks

void TQVXDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
    if (buffer == nullptr) throw EQVXException(10034, "Nil pointer occured");
    if (data == nullptr) throw EQVXException(10035, "Nil pointer occured");
    CheckCursor(10036);
    std::memcpy(data, buffer + BookmarkOffset(), kRecordIDSize);
}

void TQVXDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
    CheckCursor(10058);
    if (buffer == nullptr) throw EQVXException(10061, "Nil pointer occured");
    if (data != nullptr) std::memcpy(buffer + BookmarkOffset(), data, kRecordIDSize);
}

TBookmarkFlag TQVXDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    if (buffer == nullptr) throw EQVXException(10059, "Nil pointer occured");
    CheckCursor(10060);
    return static_cast<TBookmarkFlag>(buffer[BookmarkOffset() + kBookmarkFlagOffset]);
}

void TQVXDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    if (buffer == nullptr || cursor_ == nullptr) throw EQVXException(10057, "Nil pointer occured");
    buffer[BookmarkOffset() + kBookmarkFlagOffset] = static_cast<uint8_t>(flag);
}

bool TQVXDataSet::MovesUnwatched() {
    return !BeforeScroll && !AfterScroll && DataSourceCount() == 0 && !OnCalcFields &&
           CalcFieldsSize() == 0;
}

void TQVXDataSet::GotoBookmarkUnread(const TBookmark& bookmark) {
    if (BufferCount() > 1 || !MovesUnwatched()) {
        GotoBookmark(bookmark);
        return;
    }
    TScopedFlag unread(UnreadMove, true);
    GotoBookmark(bookmark);
}

void TQVXDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
    if (bookmark == nullptr) throw EQVXException(10037, "Nil pointer occured");
    TQVXLocalCursor& cursor = CheckCursor(10038);
    cursor.CurrentRecordID = ReadRecordID(bookmark);
    cursor.BOF = false;
    cursor.EOF_ = false;
}

void TQVXDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    CheckCursor(10046);
    if (buffer == nullptr) throw EQVXException(10047, "Nil pointer occured");
    InternalGotoBookmark(buffer + BookmarkOffset());
}

bool TQVXDataSet::BookmarkValid(const uint8_t* bookmark) {
    if (bookmark == nullptr) return false;
    TQVXLocalCursor& cursor = CheckCursor(10064);
    TSavedCursorPosition saved(cursor);
    cursor.CurrentRecordID = ReadRecordID(bookmark);
    cursor.BOF = false;
    cursor.EOF_ = false;
    return cursor.RecordExists();
}

int TQVXDataSet::CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) {
    if (bookmark1 == nullptr || bookmark2 == nullptr)
        return TDataSet::CompareBookmarks(bookmark1, bookmark2);
    TQVXLocalCursor& cursor = CheckCursor(10063);
    TSavedCursorPosition saved(cursor);
    uint8_t* scratch = cursor.AllocRecordBuffer();
    auto recordNumber = [&](const uint8_t* bookmark) -> int64_t {
        if (!BookmarkValid(bookmark)) return -1;
        cursor.CurrentRecordID = ReadRecordID(bookmark);
        cursor.BOF = false;
        cursor.EOF_ = false;
        cursor.CurrentRecordBuffer = scratch;
        return cursor.GetRecNo();
    };
    int64_t n1, n2;
    try {
        n1 = recordNumber(bookmark1);
        n2 = recordNumber(bookmark2);
    } catch (...) {
        cursor.FreeRecordBuffer(scratch);
        throw;
    }
    cursor.FreeRecordBuffer(scratch);
    if (n1 == n2) return 0;
    return n1 > n2 ? 1 : -1;
}

}  // namespace qvx
