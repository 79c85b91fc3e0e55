// A bulk copy's walk over the rows of its source dataset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace qvx {

class TDataSet;
class TQVXDataSet;
class TQVXLocalCursor;

// Reads a dataset's rows, from the one it stands on to its last. Where
// nothing of the dataset's own watches or fills the rows it moves over (no
// scroll events, linked data sources or calculated fields) and the caller
// allows it, the rows after the first are read by the dataset's cursor into
// buffers of the walk's own (the same rows: filters, ranges and order
// apply) without the dataset's buffer ring, several at a time where the
// table can read them under one hold (TQVXTableData::GetRecords) and the
// rows go to a target that stores no compressed text (a compressed text
// written back just after it was read keeps the bytes it was read from
// only while few other texts were read in between); otherwise the dataset
// itself moves. While the walk reads past the dataset, the cursor's current record
// buffer is the walk's row, which holds the record Record() gives, so values
// read from the cursor are the row's; the dataset's own record and the
// cursor's position are left behind, and the caller positions the dataset
// again after Finish (which gives the cursor its buffer back, as the
// destructor does).
class TQVXRowWalk {
  public:
    // target: the cursor the rows are written to, if any.
    TQVXRowWalk(TDataSet& source, bool allowed, const TQVXLocalCursor* target);
    ~TQVXRowWalk();
    TQVXRowWalk(const TQVXRowWalk&) = delete;
    TQVXRowWalk& operator=(const TQVXRowWalk&) = delete;

    bool AtEnd() const { return atEnd_; }
    // Whether the rows are read past the dataset.
    bool Walks() const { return cursor_ != nullptr; }
    // Whether rows are read ahead of the one shown, several at a time.
    bool ReadsAhead() const { return buffers_.size() > 1; }
    // The row's record buffer (the dataset's active one when the dataset
    // moves; nullptr for a dataset that is no TQVXDataSet).
    const uint8_t* Record() const { return record_; }
    // To the next row; a cursor that cannot read it raises 10026, and a
    // read that fails passes its failure on, when the walk comes to that row.
    void Next();
    void Finish();

  private:
    // Reads the rows after the cursor's into the batch.
    void ReadBatch();
    // Makes batch row i the walk's row and the cursor's current record.
    void ServeRow(size_t i);

    TDataSet& source_;
    TQVXDataSet* set_;
    TQVXLocalCursor* cursor_ = nullptr;
    uint8_t* cursorBuffer_ = nullptr;
    size_t rowSize_ = 0;
    // The rows read past the dataset, one buffer each, and the pointers to
    // them; rows_ [0, filled_) hold rows read, served_ the one shown.
    std::vector<uint8_t> rows_;
    std::vector<uint8_t*> buffers_;
    size_t filled_ = 0;
    size_t served_ = 0;
    // How the batch's reads ended: the answer after its last row, or a
    // failure; either is met when the walk steps past the last row.
    uint8_t endAnswer_ = 0;
    std::exception_ptr failure_;
    bool ended_ = false;
    const uint8_t* record_ = nullptr;
    bool atEnd_ = true;
};

}  // namespace qvx
