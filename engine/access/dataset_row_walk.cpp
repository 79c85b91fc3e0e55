#include "engine/access/dataset_row_walk.h"

#include <cstring>

#include "engine/access/dataset_component.h"
#include "engine/access/local_cursor.h"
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

}  // namespace

TQVXRowWalk::TQVXRowWalk(TDataSet& source, bool allowed)
    : source_(source), set_(dynamic_cast<TQVXDataSet*>(&source)) {
    atEnd_ = source_.Eof();
    record_ = set_ != nullptr ? set_->GetActiveRecordBuffer() : nullptr;
    TQVXLocalCursor* cursor = allowed ? WalkableCursorOf(set_) : nullptr;
    if (cursor == nullptr || atEnd_ || record_ == nullptr) return;
    const auto size = static_cast<size_t>(cursor->RecordBufferSize);
    row_.assign(record_, record_ + size);
    cursor_ = cursor;
    cursorBuffer_ = cursor->CurrentRecordBuffer;
    cursor->CurrentRecordID = ReadRecordID(row_.data() + cursor->RecordIDOffset);
    cursor->CurrentRecordBuffer = row_.data();
    record_ = row_.data();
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
    const uint8_t answer = cursor_->GetRecord(kCursorGetNext);
    if (answer == kCursorAtEOF) {
        atEnd_ = true;
        return;
    }
    if (answer != kCursorRecordFound) throw EQVXException(10026, "Cannot retreive record");
}

void TQVXRowWalk::Finish() {
    if (cursor_ == nullptr) return;
    cursor_->CurrentRecordBuffer = cursorBuffer_;
    cursor_ = nullptr;
}

}  // namespace qvx
