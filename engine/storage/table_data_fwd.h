// The part of the table-object contract that a database object relies on: the
// table's name with its name hash, the database that owns it, and how it leaves
// that database's open-table list. The full table-data contract extends this
// class; a table object is also the table a record bitmap asks for its kind
// and record count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/record_bitmap.h"

namespace qvx {

class TQVXDatabaseData;

class TQVXTableData : public TQVXRecordBitmapTable {
  public:
    // Stores the database (not owned); the table is not yet in its list: the
    // database's CreateTableData adds it.
    explicit TQVXTableData(TQVXDatabaseData* databaseData);
    // Leaves the database's open-table list: directly when the database frees
    // it (FreedByDatabase, the database then holds its own list lock), else
    // through the database's RemoveTableData. Never fails.
    ~TQVXTableData() override;
    TQVXTableData(const TQVXTableData&) = delete;
    TQVXTableData& operator=(const TQVXTableData&) = delete;

    // The work the original did while destroying a table that may fail
    // (flushing, releasing storage). The database calls it right before it
    // frees the table and goes on when it raises. Base: nothing.
    virtual void PrepareFree() {}

    // Stores the name and its hash (GetNameHash: CRC-32 of the upper-cased name).
    void SetTableName(std::string_view name);
    const std::string& TableName() const { return tableName_; }
    uint32_t TableNameHash() const { return tableNameHash_; }
    // Whether this table carries the name: equal hashes and equal names
    // compared case-insensitively (a hash alone may belong to two names).
    bool HasName(std::string_view name, uint32_t nameHash) const;

    TQVXDatabaseData* DatabaseData() const { return databaseData_; }

    // Set by the database just before it frees the table under its own lock.
    bool FreedByDatabase = false;

  private:
    TQVXDatabaseData* databaseData_;
    std::string tableName_;
    uint32_t tableNameHash_ = 0;
};

}  // namespace qvx
