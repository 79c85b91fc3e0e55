#include "engine/storage/index_contract.h"

#include "engine/storage/session.h"

namespace qvx {

int32_t CursorSessionID(const TQVXCursor& cursor) {
    return cursor.Session ? cursor.Session->SessionID : -1;
}

}  // namespace qvx
