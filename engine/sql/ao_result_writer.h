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

class TQVXFieldDef;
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
    // Whether a field of another record of the source's definition can be
    // copied by its bytes (CopyField) with the result SetValue gives: the
    // same base type, a number, date, time or 8-bit text.
    bool CanCopyField(int32_t fieldNo, const TQVXFieldDef& source) const;
    // Copies field sourceFieldNo of a record buffer (its definition source)
    // into the field, as SetValue does with the value read from it.
    void CopyField(int32_t fieldNo, const uint8_t* record, const TQVXFieldDef& source,
                   int32_t sourceFieldNo);
    void Post();
    int32_t FieldCount() const;

  private:
    TQVXLocalCursor& cursor_;
    uint8_t* buffer_ = nullptr;
    std::vector<bool> isBlob_;
    // Each field's place in the record buffer and its base type.
    struct TFieldPlace {
        int32_t Offset = 0;
        int32_t Size = 0;
        uint8_t Type = 0;
    };
    std::vector<TFieldPlace> places_;
};

}  // namespace qvx
