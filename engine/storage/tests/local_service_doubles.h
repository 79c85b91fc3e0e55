// Doubles of two table-access services the storage core calls, for storage
// tests and benchmarks (no test-framework dependency): the local BLOB stream
// and the converter's key constraint of an index.
#pragma once

#include <memory>

#include "engine/foundation/blob_stream.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_index_def.h"
#include "engine/foundation/table_access_services.h"

namespace qvx::testing {

// The local BLOB stream as the table-access layer would give it: reads and
// writes go to the compressed stream; a read-only stream refuses writes.
class TestLocalBLOBStream : public IQVXLocalBLOBStream {
  public:
    TestLocalBLOBStream(std::unique_ptr<TQVXCompressedBLOBStream> compressed,
                        std::unique_ptr<TStream> storage, int32_t fieldNo, uint8_t openMode,
                        TQVXCursor& cursor)
        : storage_(std::move(storage)),
          compressed_(std::move(compressed)),
          fieldNo_(fieldNo),
          openMode_(openMode),
          cursor_(cursor) {}
    ~TestLocalBLOBStream() override { compressed_.reset(); }

    TQVXCompressedBLOBStream& CompressedStream() override { return *compressed_; }
    // A test may put another stream in front of the storage (a failing one).
    TStream& StorageStream() override { return storageView ? *storageView : *storage_; }
    int32_t FieldNo() const override { return fieldNo_; }
    uint8_t OpenMode() const override { return openMode_; }
    TQVXCursor& Cursor() const override { return cursor_; }

    int64_t GetSize() override { return compressed_->GetSize(); }
    void SetSize(int64_t size) override { compressed_->SetSize(size); }
    int32_t Read(void* buffer, int32_t count) override { return compressed_->Read(buffer, count); }
    int32_t Write(const void* buffer, int32_t count) override {
        if (openMode_ == bomRead) throw EQVXException(10115, "Cannot write to read only stream");
        return compressed_->Write(buffer, count);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return compressed_->Seek(offset, origin);
    }

    TStream* storageView = nullptr;

  private:
    std::unique_ptr<TStream> storage_;
    std::unique_ptr<TQVXCompressedBLOBStream> compressed_;
    int32_t fieldNo_;
    uint8_t openMode_;
    TQVXCursor& cursor_;
};

// The PRIMARY KEY or UNIQUE constraint an index implies, appended to defs;
// nullptr for any other index.
inline TQVXConstraintDef* AddKeyConstraintOfIndex(const TQVXIndexDef& index,
                                                  TQVXConstraintDefs& defs) {
    TQVXConstraintDefUnique* added = nullptr;
    if (index.Primary)
        added = defs.AddPrimary();
    else if (index.Unique)
        added = defs.AddUnique();
    else
        return nullptr;
    added->Name = index.Name;
    added->TargetName = index.Name;
    added->TargetID = index.ObjectID;
    for (int32_t i = 0; i < index.GetColumnCount(); ++i)
        added->Columns.push_back({index.GetColumn(i).FieldName, 0});
    return added;
}

}  // namespace qvx::testing
