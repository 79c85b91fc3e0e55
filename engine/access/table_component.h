// TQVXTable: the dataset component for one named table of a database, of the
// in-memory database ("MEMORY") or of the temporary one ("TEMP").
//
// Over the dataset component it adds: the cursor made from the component's
// stored field and index definitions; the active index chosen by name
// (IndexName) or by field list (IndexFieldNames), whichever was set last; the
// key buffers (SetKey, FindKey, GotoKey, GotoNearest) and ranges (SetRange,
// ApplyRange, CancelRange); master-detail through a master data link, which
// keeps the detail inside the master's key and fills the key of new detail
// records; Exists; a progress event; and the table's schema operations
// (create, delete, empty, rename, indexes, foreign keys, restructure by copy
// and swap).
//
// Master fields are matched to the detail's active index by position, not by
// name. Key buffers are laid out as the dataset component describes; their
// exclusive flag is never set here, so both ends of a range are inclusive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/database_events.h"
#include "engine/access/dataset_component.h"
#include "platform/data/data_source.h"

namespace qvx {

class TQVXDatabase;
class TQVXForeignKeyDefs;

// Progress is a share in percent (0 .. 100); setting abort stops the operation.
using TQVXTableProgress = TQVXTableProgressEvent;

class TQVXTable : public TQVXDataSet {
  public:
    explicit TQVXTable(TComponent* owner);
    ~TQVXTable() override;
    std::string ClassName() const override { return "TQVXTable"; }

    // ---- Published properties ----
    TQVXTableProgress OnProgress;
    const std::string& TableName() const { return tableName_; }
    // Closed tables only (taken as it comes while loading or designing).
    void SetTableName(const std::string& value);
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value) { exclusive_ = value; }
    bool Temporary() const { return temporary_; }
    // Closed tables only; True also sets DatabaseName "TEMP".
    void SetTemporary(bool value);
    std::string IndexName() const { return indexStringIsFields_ ? std::string() : indexString_; }
    void SetIndexName(const std::string& value) { SetIndex(value, false); }
    std::string IndexFieldNames() const {
        return indexStringIsFields_ ? indexString_ : std::string();
    }
    void SetIndexFieldNames(const std::string& value) { SetIndex(value, !value.empty()); }
    TDataSource* MasterSource() const { return masterLink_.DataSource(); }
    // DatabaseError "Circular datalinks are not allowed" for a source that
    // leads back to this table.
    void SetMasterSource(TDataSource* value);
    const std::string& MasterFields() const { return masterLink_.FieldNames(); }
    void SetMasterFields(const std::string& value) { masterLink_.SetFieldNames(value); }
    int32_t MemoryTableAllocBy = 1000;
    // True when open; otherwise asks the database component (linked, or
    // obtained for the call and given back).
    bool Exists();

    // ---- Key buffers and search ----
    void SetKey();
    void SetRangeStart();
    void SetRangeEnd();
    bool GotoKey();
    // Stands on the first record at or after the key, else on the last one.
    void GotoNearest();
    bool FindKey(const std::vector<Variant>& keyValues);
    // Both ends inclusive; fewer values than index fields compare only the
    // leading fields.
    void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);
    void ApplyRange();
    void CancelRange();
    TField* GetIndexField(int32_t index);

    // ---- Auto-increment values ----
    int64_t GetLastAutoInc(const std::string& fieldName);
    int64_t GetLastAutoIncByIndex(int32_t fieldIndex);
    void SetLastAutoInc(int32_t fieldIndex, int64_t value);

    void DoProgress(TQVXTableOperation operation, bool& abort, double progress);

    // ---- Schema operations (table_component_schema.cpp) ----
    void CreateTable();
    void DeleteTable(bool cascade);
    void EmptyTable();
    void RenameTable(const std::string& newName);
    void RenameField(const std::string& oldName, const std::string& newName);
    void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                  const std::string& descFields = std::string(),
                  const std::string& caseInsFields = std::string());
    void DeleteIndex(const std::string& name);
    void AddForeignKey(const TQVXForeignKeyDef& definition);
    void DropForeignKey(const std::string& name, bool cascade);

    // ---- Restructure (table_component_restructure.cpp) ----
    // Copies the table into a new one built from the restructure definitions
    // and swaps the two. Never raises for a failed step: false, with the
    // reason appended to log.
    bool RestructureTable(std::string& log);
    bool RestructureTableEx(bool repair, std::string& log, TQVXDatabase* destDatabase,
                            TQVXForeignKeyDefs* sourceForeignKeys);

    // ---- Framework operations ----
    void Post() override;
    void DataEvent(TDataEvent event, intptr_t info) override;
    // Definitions given to the component are stored with it; not those read
    // from the table, nor the restructure copy.
    void DefChanged(void* sender) override {
        if (!loadingDefs_ && sender != &RestructureIndexDefs()) StoreDefs = true;
    }
    TDataSource* GetMasterSource() override { return masterLink_.DataSource(); }
    void UpdateIndexDefs() override;

    // ---- Provider support ----
    std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
    std::string PSGetKeyFields() override;
    std::string PSGetTableName() override { return tableName_; }
    std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions indexTypes) override;
    void PSSetParams(TParams& params) override;
    void PSSetCommandText(const std::string& commandText) override;

  protected:
    void DoOnNewRecord() override;
    void InitFieldDefs() override;
    TQVXLocalCursor* CreateHandle() override;
    void PrepareCursor() override { CheckMasterRange(); }

  private:
    // "Missing TableName property" for a table that is not temporary and has no name.
    void CheckTableName();
    // A new local cursor for this table's database; 10915 without a database component.
    TQVXLocalCursor* CreateLocalCursor();
    // A local cursor opened with the component's definitions.
    TQVXLocalCursor* CreateCursor();
    // Persistent data fields missing from FieldDefs are added to them.
    void AddPersistentFieldsToFieldDefs();
    // The cursor of a table-level operation: this table, exclusive, writable;
    // EQVXException "Error - cannot create cursor" with code when none.
    std::unique_ptr<TQVXLocalCursor> MakeOperationCursor(int32_t code);
    // "Error - database is in read only mode" for a read-only database component.
    void CheckDatabaseWritable();
    // Runs an index change on the open cursor (which must be exclusive unless
    // the table is in-memory or temporary) or on a cursor made for it.
    void ChangeIndex(int32_t notExclusiveCode,
                     const std::function<void(TQVXLocalCursor&)>& operation);
    void SetIndex(const std::string& value, bool isFields);
    std::string ResolveIndexName(const std::string& value, bool isFields);

    void SetKeyBuffer(TQVXKeyIndex index, bool clear);
    void PostKeyBuffer(bool commit);
    void SetKeyFields(TQVXKeyIndex index, const std::vector<Variant>& values);
    bool SetCursorRange();
    void SetMasterRange(const std::vector<TField*>& masterFields);
    void CheckMasterRange();
    void MasterChanged();
    void MasterDisabled();

    // Restructure steps (table_component_restructure.cpp).
    void RecreateReferencingForeignKeys(TQVXTable& newTable);
    // This table, made as a copy for replacedName (replacesTable_), takes
    // that table's place: in one step on disk (TQVXLocalCursor::ReplaceTable).
    void ReplaceTable(const std::string& replacedName);

    std::string tableName_;
    // Set on the new table of a restructure: the table it is made to replace
    // (CreateTable marks it as such a copy).
    std::string replacesTable_;
    bool exclusive_ = false;
    bool temporary_ = false;
    std::string indexString_;
    bool indexStringIsFields_ = false;
    TMasterDataLink masterLink_;
    bool loadingDefs_ = false;
};

// Whether rows can be inserted into the open table as record images
// (TQVXDataSet::InsertRecordImage) with the result Insert and Post give:
// the table in browse mode and modifiable, no record events of its
// database, no handlers of its own that Insert or Post would run, no
// master link, and only stored fields without OnValidate.
bool TakesRecordImages(TQVXTable& table);

// Copies every record of source into dest, fields matched by name (case
// ignored). Each failure is one line in log and costs only its own record or
// field; the progress event (of source when progressOnSource, which must
// then be a TQVXTable, else of dest) hears the copied share, 0 first and
// exactly 100 last, and may abort ("Operation aborted" in log). For an
// import, restructure or repair, dest's last auto-increment values continue
// after the highest (lowest, for a negative increment) values copied.
// With batchDatabase, in whose transaction the caller has begun the copy,
// that transaction is committed and a new one started after every
// kCopyBatchRows records; the caller commits or rolls back the last one.
inline constexpr int32_t kCopyBatchRows = 10000;
void CopyDataSetRecords(TDataSet& source, TQVXTable& dest, bool progressOnSource,
                        TQVXTableOperation operation, std::string& log,
                        TQVXDatabase* batchDatabase = nullptr);

}  // namespace qvx
