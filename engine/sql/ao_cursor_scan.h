// TQVXCursorScan: walks the current set of a local cursor (its filter, range
// and index order) into a record buffer of its own, without the buffer ring
// of the dataset that shares the cursor. The operator nodes read their
// sources and result tables this way: one cursor call per row, no dataset
// events.
//
// The buffer comes from the cursor and must go before it: Detach (or the
// destructor) while the cursor still exists. Every call points the
// cursor's CurrentRecordBuffer at the scan's buffer first; a dataset sharing
// the cursor points it back at its own on its next call.
#pragma once

#include <cstdint>

namespace qvx {

class TQVXLocalCursor;
class TQVXVariant;

// The cursor's engine filter is evaluated inside its record fetches, counts
// and range moves, under its table's lock, where a nested statement over the
// same table cannot open it: its sub-queries run before, once for this run.
// Called before the first of those in a run; an error is kept by the node
// and raised where the condition needs the value.
void RunFilterSubQueriesAhead(TQVXLocalCursor& cursor);

class TQVXCursorScan {
  public:
    TQVXCursorScan() = default;
    ~TQVXCursorScan();
    TQVXCursorScan(const TQVXCursorScan&) = delete;
    TQVXCursorScan& operator=(const TQVXCursorScan&) = delete;

    // Takes a buffer of the cursor; the scan stands at its end.
    void Attach(TQVXLocalCursor* cursor);
    void Detach() noexcept;
    bool Attached() const { return cursor_ != nullptr; }
    TQVXLocalCursor* Cursor() const { return cursor_; }

    // Runs the filter's sub-queries ahead, then reads the first row.
    void First();
    void Next();
    bool Eof() const { return eof_; }
    // The value of a table field of the current row. It may point into the
    // scan's buffer: valid until the next move.
    void Read(TQVXVariant& value, int32_t tableFieldNo);
    uint8_t* Buffer() const { return buffer_; }

  private:
    void Fetch();

    TQVXLocalCursor* cursor_ = nullptr;
    uint8_t* buffer_ = nullptr;
    bool eof_ = true;
};

}  // namespace qvx
