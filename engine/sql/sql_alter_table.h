// ALTER TABLE [MEMORY] name action, and RENAME [TABLE] name TO newname.
//
//   ADD [COLUMN] ( columns )             add columns (with their UNIQUE
//                                        indexes and a PRIMARY KEY among them)
//   ADD PRIMARY [KEY] [name] ( columns ) add a primary key
//   ADD FOREIGN KEY ...                  add a foreign key
//   ALTER [COLUMN] ( columns ), MODIFY ( columns )
//                                        change the given attributes
//   DROP [COLUMN] ( names ) | names      drop columns
//   DROP CONSTRAINT name [RESTRICT | CASCADE]
//                                        drop a foreign key
//   RENAME TO newname                    rename the table
//   RENAME [COLUMN] old TO new           rename a column
//
// The table is opened exclusively (so the statement is refused while another
// session has it open) to load its definitions. Adding, dropping and
// changing columns and adding a primary key rebuild the table by copy and
// swap, keeping its rows; a failed rebuild leaves the table as it was
// (30347 with the rebuild's log). Every failure is wrapped into 30265 with
// the inner message. Tokens after the action are refused (30246).
#pragma once

#include <string>
#include <vector>

#include "engine/sql/sql_table_definition.h"

namespace qvx {

class TQVXDDLAlterTable : public TQVXDDLTableManipulation {
  public:
    enum : uint8_t {
        kAddColumns = 0,
        kDropColumns = 1,
        kModifyColumns = 2,
        kRenameColumns = 3,
        kRenameTable = 4,
        kDropConstraint = 5,
        kAddPrimaryKey = 6,
        kAddForeignKey = 7,
    };

    using TQVXDDLTableManipulation::TQVXDDLTableManipulation;
    // From TABLE.
    void Parse() override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;

    uint8_t Action = kAddColumns;
    std::vector<std::string> DropColumns;
    std::vector<std::string> OldColumnNames;
    std::vector<std::string> NewColumnNames;
    std::string NewTableName;
    std::string ConstraintName;
    bool Cascade = false;

  private:
    void ParseAction();
    void Run(TQVXQuery* query);
};

class TQVXDDLRenameTable : public TQVXDDLAlterTable {
  public:
    using TQVXDDLAlterTable::TQVXDDLAlterTable;
    // From the table name.
    void Parse() override;
};

}  // namespace qvx
