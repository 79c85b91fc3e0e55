// The SQL script that rebuilds the local cursor's table.
#include "engine/access/local_cursor.h"
#include "engine/access/table_sql_script_cursor.h"

namespace qvx {

void TQVXLocalCursor::GetSQLScript(int32_t options, std::string& script) {
    GetCursorSQLScript(*this, options, script);
}

}  // namespace qvx
