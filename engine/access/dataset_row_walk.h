// A bulk copy's walk over the rows of its source dataset.
#pragma once

#include <cstdint>
#include <vector>

namespace qvx {

class TDataSet;
class TQVXDataSet;
class TQVXLocalCursor;

// Reads a dataset's rows, from the one it stands on to its last. Where
// nothing of the dataset's own watches or fills the rows it moves over (no
// scroll events, linked data sources or calculated fields) and the caller
// allows it, the rows after the first are read by the dataset's cursor into
// a buffer of the walk's own (the same rows: filters, ranges and order
// apply) without the dataset's buffer ring; otherwise the dataset itself
// moves. While the walk reads past the dataset, the cursor's current record
// buffer is the walk's row, which holds the record Record() gives, so values
// read from the cursor are the row's; the dataset's own record and the
// cursor's position are left behind, and the caller positions the dataset
// again after Finish (which gives the cursor its buffer back, as the
// destructor does).
class TQVXRowWalk {
  public:
    TQVXRowWalk(TDataSet& source, bool allowed);
    ~TQVXRowWalk();
    TQVXRowWalk(const TQVXRowWalk&) = delete;
    TQVXRowWalk& operator=(const TQVXRowWalk&) = delete;

    bool AtEnd() const { return atEnd_; }
    // Whether the rows are read past the dataset.
    bool Walks() const { return cursor_ != nullptr; }
    // The row's record buffer (the dataset's active one when the dataset
    // moves; nullptr for a dataset that is no TQVXDataSet).
    const uint8_t* Record() const { return record_; }
    // To the next row; a cursor that cannot read it raises 10026.
    void Next();
    void Finish();

  private:
    TDataSet& source_;
    TQVXDataSet* set_;
    TQVXLocalCursor* cursor_ = nullptr;
    uint8_t* cursorBuffer_ = nullptr;
    std::vector<uint8_t> row_;
    const uint8_t* record_ = nullptr;
    bool atEnd_ = true;
};

}  // namespace qvx
