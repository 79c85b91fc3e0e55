// The few services of the table-access layer that the layers below it call:
// the local cursor, its BLOB stream, the expression engine, one dataset
// routine and one converter. The storage core and the scan conditions sit
// below the table-access layer, so they see these services only through the
// small interfaces declared here; the table-access layer implements them and
// registers its implementations at start-up (RegisterTableAccessServices).
// Until then, and in the tests of the lower layers, doubles stand in.
//
// The types named here but not declared belong to the layers that implement
// or use the services: the cursor contract and table objects of the storage
// core, the dataset component and the expression nodes of the table-access
// layer, and the compressed BLOB stream of the engine streams.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/foundation/stream.h"

namespace qvx {

class TQVXCursor;
class TQVXTableData;
class TQVXDataSet;
class TQVXCompressedBLOBStream;
class TQVXExprNode;
class TQVXIndexDef;
class TQVXIndexDefs;
class TQVXConstraintDef;
class TQVXConstraintDefs;
class TQVXConstraintDefForeignKey;
class TQVXConstraintDefForeignKeyAction;
class TQVXScanSearchConditionArray;
class TQVXExtractedConditions;

// An expression over the records of one cursor: a root condition (an AND node
// of conditions, a single comparison, or none) bound to a cursor. Those who
// hold an expression keep it by reference; whoever creates one frees it.
class IQVXExpression {
  public:
    virtual ~IQVXExpression() = default;

    // Replaces the tree by primary-key column i = the referencing record's
    // value of foreign-key column i, for every such value that is not null
    // (at least one is), joined by AND, bound to the referenced cursor, prepared.
    virtual void BuildReferencedKeyCondition(TQVXCursor& referencedCursor,
                                             TQVXCursor& referencingCursor,
                                             const TQVXIndexDef& primaryIndexDef,
                                             const TQVXConstraintDefForeignKey& foreignKey) = 0;
    // Replaces the tree by foreign-key column i = the referenced record's value
    // of primary-key column i for every non-null one, joined by AND, bound to
    // the referencing cursor, prepared. For MATCH PARTIAL every column takes
    // part and compares with strict nulls: a null value of the referenced
    // record matches no row (primary-key columns are never null, so this only
    // decides a damaged or hand-made record).
    virtual void BuildReferencingRowsCondition(TQVXCursor& referencingCursor,
                                               TQVXCursor& referencedCursor,
                                               const TQVXIndexDef& primaryIndexDef,
                                               const TQVXConstraintDefForeignKeyAction& action) = 0;
    // Evaluates against the bound record; an empty expression raises 30110.
    virtual bool EvaluateAsBoolean() = 0;
    // Field references read from recordBuffer from now on (the tree is
    // prepared again); an empty expression is left alone.
    virtual void SetRecordBuffer(uint8_t* recordBuffer) = 0;
    virtual bool IsEmpty() const = 0;
    // A top-level conjunct no record can satisfy: an equality of a sized text
    // field with a longer non-null constant, or a strict comparison (other
    // than <>) of a field with null. The search then reads nothing.
    virtual bool HasOverlongStringEquality() const = 0;
    // Adds the numbers of the fields of the bound record the tree reads.
    // False when the tree may read the record otherwise than through such
    // fields: the caller must then give it every field.
    virtual bool AddReadFieldNumbers(std::vector<int32_t>& fields) const { return false; }
    // For a tree that is one comparison of a field read from recordBuffer
    // with a fixed number: true, with the field's number and the size of its
    // value there. A search may then test a record by that field's stored
    // bytes (HoldsForFieldBytes) before it reads the record.
    virtual bool ComparedField(const uint8_t* recordBuffer, int32_t& fieldNo,
                               int32_t& size) const {
        return false;
    }
    // What EvaluateAsBoolean would answer for a record whose ComparedField
    // holds `bytes` (`size` bytes, the record buffer's form) or is null: 1
    // true, 0 false, -1 when the bytes cannot tell (the caller then reads
    // the record and evaluates).
    virtual int32_t HoldsForFieldBytes(const uint8_t* bytes, int32_t size, bool null) {
        return -1;
    }

    // Moves the top-level comparisons that an index can serve out of the tree
    // into index conditions of `conditions`. For each such comparison, in this
    // order: allocate the key buffer (engine memory) and hand it to
    // `extracted.Add` at once (the list owns it from then on), then append the
    // index condition with conditions.AddCondition. After the candidates, take
    // each recorded comparison of this expression out of the tree and call
    // extracted.MarkDetached for it; a comparison not marked detached is never
    // given back, so a failure before the removal cannot add it twice.
    virtual void ExtractIndexScanConditions(const TQVXIndexDefs& indexDefs,
                                            TQVXScanSearchConditionArray& conditions,
                                            TQVXExtractedConditions& extracted) = 0;
    // Gives a comparison back as one more conjunct of the root.
    virtual void AddCondition(TQVXExprNode* comparison) = 0;
};

// The local cursor's operations that the storage core calls besides the
// cursor contract's own slots.
class IQVXLocalCursorServices {
  public:
    virtual ~IQVXLocalCursorServices() = default;

    // A new unopened local cursor (no table, session, buffers or index; index
    // ID -1; MemoryTableAllocBy 1000; every flag clear). The caller owns it and
    // frees it through the cursor contract's virtual destructor, which closes it.
    virtual TQVXCursor* CreateLocalCursor() = 0;
    // Opens the cursor directly on an existing table object, outside the
    // table's cursor list, with its own copies of the table's definitions.
    virtual void OpenOnTableData(TQVXCursor& cursor, TQVXTableData& tableData) = 0;
    // Keeps (and gives back) the position and the current record for a
    // transaction's start (and rollback).
    virtual void SaveState(TQVXCursor& cursor) = 0;
    virtual void RestoreState(TQVXCursor& cursor) = 0;
    // Loads an in-memory table saved at the stream's position; 10154 when the
    // table cannot be had.
    virtual void LoadFromStream(TQVXCursor& cursor, TStream& stream) = 0;
    // Saves the cursor's open in-memory table; 10154 when it is not open.
    virtual void SaveToStream(TQVXCursor& cursor, TStream& stream,
                              TCompressionAlgorithm compressionAlgorithm, uint8_t compressionMode,
                              int32_t headerOption, bool ignoreOpenCursors) = 0;
};

// How a local BLOB stream is opened.
enum : uint8_t { bomWrite = 0, bomRead = 1, bomReadWrite = 2 };

// A stream over one BLOB field of a cursor's current record. A write to a
// read-only stream raises 10115.
class IQVXLocalBLOBStream : public TQVXStream {
  public:
    // The compressed stream and the storage stream it reads, both owned.
    virtual TQVXCompressedBLOBStream& CompressedStream() = 0;
    virtual TStream& StorageStream() = 0;
    virtual int32_t FieldNo() const = 0;
    virtual uint8_t OpenMode() const = 0;
    virtual TQVXCursor& Cursor() const = 0;

    bool Modified = false;  // set by the cursor once it wrote the stream
};

class IQVXLocalBLOBStreamServices {
  public:
    virtual ~IQVXLocalBLOBStreamServices() = default;
    // The new stream takes over the compressed stream and its storage stream.
    virtual std::unique_ptr<IQVXLocalBLOBStream> CreateLocalBLOBStream(
        std::unique_ptr<TQVXCompressedBLOBStream> compressedStream,
        std::unique_ptr<TStream> storageStream, int32_t fieldNo, uint8_t openMode,
        TQVXCursor& cursor) = 0;
};

class IQVXExpressionServices {
  public:
    virtual ~IQVXExpressionServices() = default;
    // A new empty expression (IsEmpty until a build routine sets a root).
    virtual std::unique_ptr<IQVXExpression> CreateExpression() = 0;
};

class IQVXDataSetServices {
  public:
    virtual ~IQVXDataSetServices() = default;
    // The dataset takes a copy of the cursor's index definitions and rebuilds
    // its own index lists from them.
    virtual void UpdateIndexDefsFromCursor(TQVXDataSet& dataSet, TQVXCursor& cursor) = 0;
    // The dataset's cursor was put back where a transaction found it (the
    // transaction was rolled back), not where the dataset last placed it:
    // the dataset places it on the record it shows before it next uses it.
    virtual void CursorPutBack(TQVXDataSet& dataSet) = 0;
};

class IQVXSchemaConverterServices {
  public:
    virtual ~IQVXSchemaConverterServices() = default;
    // Appends the PRIMARY KEY (primary flag) or else UNIQUE (unique flag)
    // constraint an index implies, named after the index, with its ID and
    // columns, and returns it; nullptr for any other index.
    virtual TQVXConstraintDef* AddKeyConstraintFromIndexDef(const TQVXIndexDef& indexDef,
                                                            TQVXConstraintDefs& constraintDefs) = 0;
};

// The registered implementations; none is owned here.
struct TQVXTableAccessServices {
    IQVXLocalCursorServices* LocalCursors = nullptr;
    IQVXLocalBLOBStreamServices* LocalBLOBStreams = nullptr;
    IQVXExpressionServices* Expressions = nullptr;
    IQVXDataSetServices* DataSets = nullptr;
    IQVXSchemaConverterServices* SchemaConverter = nullptr;
};

// Replaces every registration at once (pass {} to reset, as tests do).
void RegisterTableAccessServices(const TQVXTableAccessServices& services);
TQVXTableAccessServices GetTableAccessServices();

// The registered service; ETableAccessServiceMissing when there is none.
IQVXLocalCursorServices& LocalCursorServices();
IQVXLocalBLOBStreamServices& LocalBLOBStreamServices();
IQVXExpressionServices& ExpressionServices();
IQVXDataSetServices& DataSetServices();
IQVXSchemaConverterServices& SchemaConverterServices();

// A lower layer called a service before the table-access layer registered it:
// a fault in the program's start-up, not in its data.
class ETableAccessServiceMissing : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

}  // namespace qvx
