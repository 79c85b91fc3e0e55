// TQVXBlobStream: the stream a dataset component hands out for a BLOB field
// (CreateBlobStream). It wraps the cursor's engine stream over the field of
// the active record and does not own it; the engine stream stays in the
// cursor's list until the dataset's CloseBlob, which the destructor calls.
//
// Modified (the base stream's flag) follows the engine stream: set by a
// write of at least one byte, by a SetSize that took and by the truncation a
// bmWrite stream starts with (its value replaces the field's, empty until
// written). Destroying a modified stream marks the field modified and sends
// the field change; one that was only read sends nothing.
//
// When the cursor closes the engine stream first (the dataset closed, the
// record was posted), the wrapper lets go of it; further transfers read and
// write nothing.
#pragma once

#include <cstdint>

#include "engine/access/local_blob_stream.h"
#include "engine/foundation/stream.h"
#include "platform/data/db_types.h"

namespace qvx {

class TField;
class TQVXDataSet;

class TQVXBlobStream : public TQVXStream, public IQVXBLOBStreamWrapper {
  public:
    // Write modes on a read-only dataset raise 10106; a field of a dataset
    // that is no TQVXDataSet 11633; a field number outside the cursor's
    // fields 11234 (11233 without a cursor). bmWrite starts empty.
    TQVXBlobStream(TField* field, TBlobStreamMode mode);
    ~TQVXBlobStream() override;

    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    bool Modified = false;

    void LocalStreamClosed(IQVXLocalBLOBStream& stream) noexcept override;

  private:
    void MarkModified();

    IQVXLocalBLOBStream* engineStream_ = nullptr;
    TField* field_;
    TQVXDataSet* dataSet_;
};

}  // namespace qvx
