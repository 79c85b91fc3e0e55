// A report window's own table components: each window reads the results
// database through components of its own (never the data module's shared
// ones), opened when the window is activated and closed with it. Lookup
// fields read the data module's shared tables by code, as the layouts expect.
#pragma once

#include <string>

namespace qvx {
class TComponent;
class TDataSet;
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

class TAppDateFormat;
class TDataMDL;

// A new component over the results table, owned by owner, on the index (by
// name); closed.
TQVXTable* MakeOwnTable(TComponent* owner, const std::string& tableName, const std::string& indexName);

// A read-only text field `name` of the table whose value is the
// `resultField` of the data module's table `sourceTable` row whose Code
// equals this row's `keyField`; the table must be closed.
void AddLookupField(TQVXTable& table, TDataMDL& module, const std::string& name, int32_t size,
                    const std::string& keyField, const std::string& sourceTable,
                    const std::string& resultField);
// The same for a date `resultField`: a date field, in the program's date
// format, that orders as a date.
void AddDateLookupField(TQVXTable& table, TDataMDL& module, const std::string& name,
                        const std::string& keyField, const std::string& sourceTable,
                        const std::string& resultField);

// The fields of the table's definitions as persistent field objects, so that
// lookup fields can stand beside them, their dates in the program's date
// format (the one the windows show); the table must be closed.
void MakeDataFields(TQVXTable& table, const TAppDateFormat& dates);

}  // namespace qvx::app
