// The field definitions of one table with the record layout they give, the
// defaults and AutoInc values of a new record, and the record-buffer side of
// BLOB fields. While a record is edited a BLOB field's value lives in an
// in-memory block that the record buffer's BLOB slot refers to (blob_field.h);
// BLOB streams opened on a field read that block or start empty, and closing
// a written stream stores it back as a new block. The table data owns one
// field manager and forwards its BLOB operations here.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/stream.h"
#include "engine/foundation/table_access_services.h"

namespace qvx {

class TQVXTableData;
class TQVXBaseSession;
class TQVXCursor;
class TQVXBaseSequenceManager;

// The table format version the field definitions are streamed with.
constexpr double kFieldManagerStreamVersion = 4.9;

class TQVXBaseFieldManager {
  public:
    // Empty definitions. Neither the table nor the sequence manager is owned;
    // the sequence manager serves the AutoInc fields and may be nullptr for a
    // table without them.
    TQVXBaseFieldManager(TQVXTableData* tableData, TQVXBaseSequenceManager* sequenceManager);
    TQVXBaseFieldManager(const TQVXBaseFieldManager&) = delete;
    TQVXBaseFieldManager& operator=(const TQVXBaseFieldManager&) = delete;
    virtual ~TQVXBaseFieldManager() = default;

    // The definitions' TableFormatVersion := StreamVersion, then load / save
    // them. A load also lays out the record (CalcRecordLayout).
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream);

    // The body of the table's CreateFieldManager once the definitions carry
    // their new object IDs: copies them, computes the record layout and
    // refuses a BLOB field (base type 18-20) whose BlobBlockSize is 0 with
    // 10421 "BLOB block size should be > 0 for field %s".
    void SetFieldDefs(const TQVXFieldDefs& fieldDefs);
    // Some field has a BLOB base type 18-20 (valid after SetFieldDefs or a
    // load; variable-length strings do not count).
    bool HasBLOBFields() const { return hasBLOBFields_; }

    // Fills a new record's defaults: nothing when the definitions have neither
    // default values nor AutoInc fields; else, field by field, a non-null
    // DefaultValue is copied in and the null bit cleared, and with withAutoInc
    // an AutoInc field (advanced types 12-19) gets the low MemoryDataSize bytes
    // of the next value of its sequence (which wins over its default).
    void ApplyDefaults(TQVXBaseSession& session, uint8_t* recordBuffer, bool withAutoInc);

    // ---- BLOB fields (blob_field.cpp). fieldNo counts FieldDefs. ----

    // A stream over the field of the cursor's current record buffer. 10420
    // "Stream block size = 0 is not allowed" for a field whose block size is
    // 0. Mode bomWrite, no current record buffer or a null field: a new empty
    // value; else the field's block is copied into a temporary storage stream
    // (10112 "Nil pointer occured" when the slot holds no block). The stream
    // comes from the registered BLOB-stream service; the caller owns it.
    std::unique_ptr<IQVXLocalBLOBStream> OpenBLOB(TQVXCursor& cursor, bool reserved,
                                                  uint8_t openMode, int32_t fieldNo);
    // Stores a written stream back into the cursor's current record buffer
    // (nothing when it was not written): an empty value makes the field null,
    // any other becomes a new edit block (marker 0x0F0F). A block of the
    // record being edited is freed first. A short read of the storage raises
    // 10117 and leaves the field null when it held an edit block.
    void CloseBLOB(TQVXCursor& cursor, int32_t fieldNo, IQVXLocalBLOBStream& stream);
    // Frees the field's block (10118 "Nil pointer occured" when a non-null
    // field has none) and makes the field null; nothing for a table without
    // BLOB fields or a null field. The block is zeroed first when temporary
    // data is protected.
    void FreeBLOB(uint8_t* recordBuffer, int32_t fieldNo);
    // FreeBLOB on every BLOB field, when the table has BLOB fields.
    void FreeRecordBLOBs(uint8_t* recordBuffer);
    // The body of CancelEdit: FreeBLOB on every BLOB field of the cursor's
    // current record buffer whose marker says it was written for this edit.
    void FreeEditBLOBs(TQVXCursor& cursor);
    // When the table has BLOB fields: SetBLOBInMemory(value) on every BLOB
    // field that is not null in the cursor's current record buffer.
    void ClearBLOBMarkers(bool value, TQVXCursor& cursor);

    TQVXTableData* TableData() const { return tableData_; }
    TQVXBaseSequenceManager* SequenceManager() const { return sequenceManager_; }

    TQVXFieldDefs FieldDefs;
    double StreamVersion = kFieldManagerStreamVersion;

  private:
    const TQVXFieldDef& BLOBField(int32_t fieldNo) const;
    void NoteBLOBFields();
    // Writes a value's plain bytes through a compressed BLOB stream with the
    // field's settings into a new edit block of the record buffer.
    void StoreBLOBBytes(uint8_t* recordBuffer, int32_t fieldNo, const void* data, int64_t size);

    TQVXTableData* tableData_;
    TQVXBaseSequenceManager* sequenceManager_;
    bool hasBLOBFields_ = false;
};

}  // namespace qvx
