/*
 * Steps a bulk copy through its source rows in one of two ways: moving the dataset itself, or
 * driving the dataset's cursor over private buffers. The constructor chooses by setting cursor_,
 * and Next and Finish branch on it. With one buffer each step reads in place; with several, Next
 * serves buffered rows and calls ReadBatch when they run out. Until Finish the cursor points into
 * this object's memory.
 */
#include "engine/access/dataset_row_walk.h"

#include <cstring>

#include "engine/access/dataset_component.h"
#include "engine/access/local_cursor.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/exception.h"

namespace qvx {

namespace {

// The dataset's cursor where a walk may read past the dataset.
TQVXLocalCursor* WalkableCursorOf(TQVXDataSet* source) {
    if (source == nullptr || source->Cursor() == nullptr || source->State() != dsBrowse ||
        !source->MovesUnwatched())
        return nullptr;
    return source->Cursor();
}

// Rows read at a time past the dataset.
constexpr size_t kWalkBatch = 64;

// A null target counts as storing none, so it does not prevent batching.
bool StoresCompressedText(const TQVXLocalCursor* target) {
    if (target == nullptr) return false;
    const TQVXFieldDefs& defs = target->TableFieldDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i)
        if (defs.GetFieldDef(i)->BlobCompressionAlgorithm != caNone) return true;
    return false;
}

}  // namespace

TQVXRowWalk::TQVXRowWalk(TDataSet& source, bool allowed, const TQVXLocalCursor* target)
    : source_(source), set_(dynamic_cast<TQVXDataSet*>(&source)) {
    atEnd_ = source_.Eof();
    record_ = set_ != nullptr ? set_->GetActiveRecordBuffer() : nullptr;
    TQVXLocalCursor* cursor = allowed ? WalkableCursorOf(set_) : nullptr;
    // Leaving cursor_ null here makes Next move the dataset and Finish do nothing.
    if (cursor == nullptr || atEnd_ || record_ == nullptr) return;
    rowSize_ = static_cast<size_t>(cursor->RecordBufferSize);
    const size_t batch =
        cursor->ReadsRecordBatches() && !StoresCompressedText(target) ? kWalkBatch : 1;
    rows_.resize(rowSize_ * batch);
    buffers_.resize(batch);
    // rows_ is not resized after this, so the pointers stay valid. With 200-byte rows, buffer 3
    // starts at byte 600.
    for (size_t i = 0; i < batch; ++i) buffers_[i] = rows_.data() + i * rowSize_;
    std::memcpy(buffers_[0], record_, rowSize_);
    filled_ = 1;
    cursor_ = cursor;
    cursorBuffer_ = cursor->CurrentRecordBuffer;
    ServeRow(0);
}

void TQVXRowWalk::ServeRow(size_t i) {
    served_ = i;
    uint8_t* const row = buffers_[i];
    cursor_->CurrentRecordID = ReadRecordID(row + cursor_->RecordIDOffset);
    cursor_->CurrentRecordBuffer = row;
    record_ = row;
}

void TQVXRowWalk::ReadBatch() {
    // The cursor reads on from the last row read, which the first buffer
    // holds for the first read.
    if (filled_ > 1) std::memcpy(buffers_[0], buffers_[filled_ - 1], rowSize_);
    // Sets the cursor's record ID and buffer to the last row read, so that reading continues from
    // there.
    ServeRow(0);
    filled_ = static_cast<size_t>(
        cursor_->GetRecords(kCursorGetNext, buffers_, endAnswer_, failure_));
    // A batch can hold rows and still be the last: after 10 rows and an end answer, Next serves
    // all 10 before it acts on the end.
    ended_ = failure_ || endAnswer_ != kCursorRecordFound;
}

TQVXRowWalk::~TQVXRowWalk() {
    Finish();
}

void TQVXRowWalk::Next() {
    if (cursor_ == nullptr) {
        source_.Next();
        atEnd_ = source_.Eof();
        record_ = set_ != nullptr ? set_->GetActiveRecordBuffer() : nullptr;
        return;
    }
    if (buffers_.size() == 1) {
        // One row at a time, read into the one buffer.
        const uint8_t answer = cursor_->GetRecord(kCursorGetNext);
        if (answer == kCursorAtEOF) {
            atEnd_ = true;
            return;
        }
        if (answer != kCursorRecordFound) throw EQVXException(10026, "Cannot retreive record");
        return;
    }
    // With 64 rows filled and row 63 served, 64 < 64 fails and a new batch is due.
    if (served_ + 1 < filled_) {
        ServeRow(served_ + 1);
        return;
    }
    // The batch is used up: a read that ended it is this step's.
    if (!ended_) {
        ReadBatch();
        if (filled_ > 0) {
            ServeRow(0);
            return;
        }
    }
    if (failure_) std::rethrow_exception(failure_);
    if (endAnswer_ == kCursorAtEOF) {
        atEnd_ = true;
        return;
    }
    throw EQVXException(10026, "Cannot retreive record");
}

void TQVXRowWalk::Finish() {
    if (cursor_ == nullptr) return;
    cursor_->CurrentRecordBuffer = cursorBuffer_;
    // Makes a second call, such as the destructor's after an explicit Finish, do nothing.
    cursor_ = nullptr;
}

}  // namespace qvx
