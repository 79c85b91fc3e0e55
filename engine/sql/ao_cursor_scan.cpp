/*
 * Walks a local cursor row by row into a buffer obtained from that same cursor; First and Next
 * both load through Fetch, and Detach hands the buffer back.
 */
#include "engine/sql/ao_cursor_scan.h"

#include "engine/access/expr_expression.h"
#include "engine/access/local_cursor.h"

namespace qvx {

TQVXCursorScan::~TQVXCursorScan() {
    Detach();
}

void TQVXCursorScan::Attach(TQVXLocalCursor* cursor) {
    // Attaching the same cursor again keeps the buffer and the current position.
    if (cursor == cursor_) return;
    Detach();
    buffer_ = cursor->AllocRecordBuffer();
    cursor_ = cursor;
    eof_ = true;
}

void TQVXCursorScan::Detach() noexcept {
    if (cursor_ == nullptr) return;
    // Otherwise the cursor would keep pointing at a freed buffer.
    if (cursor_->CurrentRecordBuffer == buffer_) cursor_->CurrentRecordBuffer = nullptr;
    try {
        cursor_->FreeRecordBuffer(buffer_);
    } catch (...) {
    }
    buffer_ = nullptr;
    cursor_ = nullptr;
    eof_ = true;
}

void RunFilterSubQueriesAhead(TQVXLocalCursor& cursor) {
    if (auto* filter = dynamic_cast<TQVXExpression*>(cursor.EngineFilter))
        filter->RunSubQueriesAhead();
}

void TQVXCursorScan::First() {
    RunFilterSubQueriesAhead(*cursor_);
    cursor_->SetToBegin();
    Fetch();
}

void TQVXCursorScan::Next() {
    if (!eof_) Fetch();
}

void TQVXCursorScan::Fetch() {
    cursor_->CurrentRecordBuffer = buffer_;
    // Every result other than a found record ends the scan.
    eof_ = cursor_->GetRecord(kCursorGetNext) != kCursorRecordFound;
}

void TQVXCursorScan::Read(TQVXVariant& value, int32_t tableFieldNo) {
    cursor_->CurrentRecordBuffer = buffer_;
    cursor_->GetFieldValue(value, tableFieldNo, false, true);
}

}  // namespace qvx
