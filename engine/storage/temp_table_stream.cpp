// The stream form of a whole temporary table: field definitions, index
// definitions with the table's page store, the record store, and the BLOB
// stream behind its int64 size.
#include <memory>
#include <string>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/storage/database_data.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/temp_table_data.h"
#include "engine/storage/temp_table_names.h"
#include "engine/storage/temp_table_stream_copy.h"

namespace qvx {

namespace {

// Holds a database's lock for writing while it lives.
class TDatabaseWriteAccess {
  public:
    // Blocks in BeginAccess before a name is chosen, so choosing a name and taking it form one
    // step under the lock.
    explicit TDatabaseWriteAccess(TQVXDatabaseData& database) : database_(database) {
        database_.BeginAccess(true);
    }
    // Also runs when the guarded code throws, so each BeginAccess is paired with one EndAccess.
    ~TDatabaseWriteAccess() { database_.EndAccess(); }
    // A copy would call EndAccess a second time for a single BeginAccess.
    TDatabaseWriteAccess(const TDatabaseWriteAccess&) = delete;
    TDatabaseWriteAccess& operator=(const TDatabaseWriteAccess&) = delete;

  private:
    TQVXDatabaseData& database_;
};

}  // namespace

// Writes the parts in the order LoadTable reads them back; the two must change together. The
// unnamed compression arguments have no effect here. After a failed load the managers are null, so
// saving raises 10133.
void TQVXTemporaryTableData::SaveToStream(TStream& stream, TCompressionAlgorithm, uint8_t, int32_t,
                                          bool) {
    if (!FieldManager || !IndexManager || !RecordManager)
        throw EQVXException(10133, "Nil pointer occured");
    FieldManager->SaveToStream(stream);
    IndexManager->SaveToStream(stream);
    RecordManager->SaveToStream(stream);
    // The size is written even without a BLOB stream, as 0, because LoadTable reads it
    // unconditionally.
    const int64_t blobSize = BLOBStream ? BLOBStream->Size() : 0;
    WriteFieldToStream<int64_t>(stream, blobSize, 11194);
    if (blobSize > 0) {
        // CopyStreamBytes starts at the source's current position, so the BLOB stream has to be
        // rewound first.
        BLOBStream->SetPosition(0);
        CopyStreamBytes(*BLOBStream, stream, blobSize, 11194, 11194);
    }
    stream.Seek(0, soEnd);
}

// Loads the content under a newly generated temporary name. LoadTable discards the old content
// before it reads, so a failure can't restore it: the table ends up empty, gets its old name back,
// and the exception goes on to the caller.
void TQVXTemporaryTableData::LoadFromStream(TQVXCursor& cursor, TStream& stream) {
    TQVXTableData::LoadFromStream(cursor, stream);
    const std::string oldName = TableName();
    if (TQVXDatabaseData* database = DatabaseData()) {
        TDatabaseWriteAccess access(*database);
        SetTableName(NewTemporaryTableName(*database));
    }
    try {
        LoadTable(stream);
    } catch (...) {
        ResetContent();
        SetTableName(oldName);
        throw;
    }
}

void TQVXTemporaryTableData::LoadTable(TStream& stream) {
    ResetContent();

    // The field manager is given a raw pointer to the sequence manager, which therefore has to
    // exist first.
    CreateSequenceManager();
    auto fields = std::make_unique<TQVXBaseFieldManager>(this, SequenceManager.get());
    fields->LoadFromStream(stream);
    // Installed only once its load has succeeded; the calls below work from this member.
    FieldManager = std::move(fields);
    HasBLOBFields = FieldManager->HasBLOBFields();
    const TQVXFieldDefs& fieldDefs = FieldManager->FieldDefs;
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& field = *fieldDefs.GetFieldDef(i);
        if (IsBLOBBaseFieldType(field.BaseFieldType) && field.BlobBlockSize <= 0)
            throw EQVXException::CreateFmt(11333, "BLOB block size should be > 0 for field %s",
                                           field.Name);
    }
    const int32_t recordSize = GetRecordBufferSize();

    // The stream form carries no constraint definitions, so the loaded table starts with an empty
    // set.
    CreateConstraintManager(TQVXConstraintDefs());
    IndexManager = std::make_unique<TQVXBaseIndexManager>(this);
    IndexManager->LoadFromStream(stream);

    // The limit given here is replaced by the one the stream holds.
    auto records = std::make_unique<TQVXTemporaryRecordManager>(recordSize, RecordGrowBy,
                                                                RecordBufferCapacity, 0);
    records->LoadFromStream(stream);
    // Records are read into cursor buffers laid out by the field definitions.
    if (records->RecordSize != recordSize)
        throw EQVXException(11217, "Invalid temporary record store in stream");
    RecordManager = std::move(records);

    const auto blobSize = ReadFieldFromStream<int64_t>(stream, 11195);
    // The size comes from the stream, so it is checked before it is used to size the new BLOB
    // stream.
    CheckStreamHolds(stream, blobSize, 11195);
    if (HasBLOBFields) {
        auto blobs = std::make_unique<TQVXTemporaryStream>();
        blobs->SetSize(blobSize);
        blobs->SetPosition(0);
        CopyStreamBytes(stream, *blobs, blobSize, 11195, 11195);
        BLOBStream = std::move(blobs);
    } else {
        // Without BLOB fields the bytes are skipped, so the position still ends behind the table's
        // data.
        stream.Seek(blobSize, soCurrent);
    }
}

void TQVXTemporaryTableData::ResetContent() {
    // Index objects refer to the page store: they go before it is replaced.
    IndexManager.reset();
    // The field manager goes before the sequence manager whose raw pointer it was given.
    FieldManager.reset();
    ConstraintManager.reset();
    RecordManager.reset();
    SequenceManager.reset();
    BLOBStream.reset();
    HasBLOBFields = false;
    PageManager = std::make_unique<TQVXTemporaryPageManager>();
}

}  // namespace qvx
