#include "engine/access/local_cursor_batch_undo.h"

#include <algorithm>
#include <cstring>

#include "engine/access/local_cursor.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

// Puts the cursor's position and record buffer back when it goes.
struct TCursorPlace {
    explicit TCursorPlace(TQVXLocalCursor& cursor)
        : Cursor(cursor),
          Position(cursor.SavePosition()),
          Buffer(cursor.CurrentRecordBuffer),
          Old(cursor.OldRecordBuffer),
          IndexID(cursor.IndexID) {}
    ~TCursorPlace() {
        Cursor.IndexID = IndexID;
        Cursor.CurrentRecordBuffer = Buffer;
        Cursor.OldRecordBuffer = Old;
        Cursor.RestorePosition(Position);
    }

    TQVXLocalCursor& Cursor;
    TQVXCursorPosition Position;
    uint8_t* Buffer;
    uint8_t* Old;
    int32_t IndexID;
};

}  // namespace

TQVXBatchUpdateUndo::TQVXBatchUpdateUndo(TQVXLocalCursor& cursor)
    : cursor_(cursor), imageSize_(static_cast<size_t>(cursor.RecordBufferSize)) {
    std::vector<uint8_t> scratch(imageSize_);
    TCursorPlace place(cursor);
    // The records are read in the order the table's update walks them: the
    // restricted set in its bitmap's order, the whole table in storage order
    // (with its bitmap dropped, so that the update walks storage order too).
    if (!cursor.HasRestrictions()) {
        cursor.ResetRecordBitmap();
        cursor.IndexID = -1;
        // Every record is kept: the block is had at once, not grown by copies.
        const auto records = static_cast<size_t>(
            std::max<int64_t>(cursor.OpenTableData().GetTableRecordCount(), 0));
        keptIDs_.reserve(records);
        keptImages_.reserve(records * imageSize_);
    }
    cursor.CurrentRecordBuffer = scratch.data();
    cursor.SetToBegin();
    while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) {
        keptIDs_.push_back(cursor.CurrentRecordID);
        keptImages_.insert(keptImages_.end(), scratch.begin(), scratch.end());
    }
}

void TQVXBatchUpdateUndo::Restore(const TQVXRecordID& lastReached) noexcept {
    if (keptIDs_.empty() || !cursor_.TableData) return;
    // Records the update never reached may meanwhile have been changed by
    // other sessions; they are not the update's to put back.
    size_t count = keptIDs_.size();
    for (size_t i = 0; i < keptIDs_.size(); ++i)
        if (keptIDs_[i] == lastReached) {
            count = i + 1;
            break;
        }
    try {
        TQVXLocalCursor writer;
        writer.Session = cursor_.Session;
        writer.TableName = cursor_.TableName;
        writer.InMemory = cursor_.InMemory;
        writer.Temporary = cursor_.Temporary;
        writer.OpenOnTableData(*cursor_.TableData);
        std::vector<uint8_t> stored(static_cast<size_t>(writer.RecordBufferSize));
        for (size_t kept = count; kept-- > 0;) {
            try {
                RestoreRecord(writer, kept, stored);
            } catch (...) {
                // The next record may still go back.
            }
        }
    } catch (...) {
        // Nothing could be put back.
    }
    cursor_.ResetRecordBitmap();
}

void TQVXBatchUpdateUndo::RestoreRecord(TQVXLocalCursor& writer, size_t kept,
                                        std::vector<uint8_t>& stored) {
    const TQVXRecordID& recordID = keptIDs_[kept];
    uint8_t* image = keptImages_.data() + kept * imageSize_;
    writer.CurrentRecordBuffer = stored.data();
    writer.OldRecordBuffer = nullptr;
    writer.CurrentRecordID = recordID;
    writer.BOF = writer.EOF_ = false;
    if (writer.GetRecord(kCursorGetCurrent) != kCursorRecordFound) return;
    const auto dataSize = static_cast<size_t>(writer.RecordDataSize);
    if (std::memcmp(stored.data(), image, dataSize) == 0) return;
    writer.OldRecordBuffer = stored.data();
    writer.CurrentRecordBuffer = image;
    writer.CurrentRecordID = recordID;
    writer.TableData->UpdateRecord(writer);
}

}  // namespace qvx
