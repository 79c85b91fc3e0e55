// TQVXResultWriter: appends rows to an open result table through its cursor,
// one value per field, without the dataset's edit cycle (no buffer ring, no
// field objects, no record events: a result table is the statement's own).
// BLOB values go through the cursor's BLOB streams of the new record.
//
// A refused insert raises the platform's dataset error with the cursor's
// message, as the dataset's post would.
#pragma once

#include <cstdint>
#include <vector>

namespace qvx {

class TQVXLocalCursor;
class TQVXVariant;

class TQVXResultWriter {
  public:
    explicit TQVXResultWriter(TQVXLocalCursor& cursor);
    ~TQVXResultWriter();
    TQVXResultWriter(const TQVXResultWriter&) = delete;
    TQVXResultWriter& operator=(const TQVXResultWriter&) = delete;

    // An empty record (every field null).
    void BeginRow();
    // Field by its position among the table's fields.
    void SetValue(int32_t fieldNo, const TQVXVariant& value);
    void Post();
    int32_t FieldCount() const;

  private:
    TQVXLocalCursor& cursor_;
    uint8_t* buffer_ = nullptr;
    std::vector<bool> isBlob_;
};

}  // namespace qvx
