// The SQL script that rebuilds the local cursor's table.
#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"

namespace qvx {

namespace {

[[noreturn]] void RaiseNotBuilt(std::string_view operation) {
    throw EQVXException::CreateFmt(0, "%s: not built", std::string(operation));
}

}  // namespace

void TQVXLocalCursor::GetSQLScript(int32_t, std::string&) {
    RaiseNotBuilt("GetSQLScript");
}

}  // namespace qvx
