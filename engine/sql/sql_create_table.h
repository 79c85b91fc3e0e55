// CREATE TABLE [MEMORY] name ( column definitions and constraints ): a new
// table with the parsed columns, its primary key, UNIQUE indexes and foreign
// keys. An existing table raises 30247; any failure of the creation itself
// is wrapped into 30248 with the inner message.
#pragma once

#include "engine/sql/sql_table_definition.h"

namespace qvx {

class TQVXDDLCreateTable : public TQVXDDLTableManipulation {
  public:
    using TQVXDDLTableManipulation::TQVXDDLTableManipulation;
    // From TABLE.
    void Parse() override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;
};

}  // namespace qvx
