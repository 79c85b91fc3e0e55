/*
 * Passes calls made on the general cursor type on to TQVXLocalCursor, whose own methods do the
 * work. The reference is narrowed by dynamic_cast first, and the two state calls treat a failed
 * cast differently from the rest.
 */
#include "engine/access/local_cursor_services.h"

#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"

namespace qvx {

namespace {

// The pointer form of dynamic_cast gives null on a mismatch, where the reference form would throw
// std::bad_cast; callers thus get the engine's own exception type.
TQVXLocalCursor& AsLocal(TQVXCursor& cursor) {
    auto* local = dynamic_cast<TQVXLocalCursor*>(&cursor);
    if (!local) throw EQVXException(10003, "Nil pointer occured");
    return *local;
}

}  // namespace

TQVXCursor* TQVXLocalCursorServices::CreateLocalCursor() {
    return new TQVXLocalCursor();
}

void TQVXLocalCursorServices::OpenOnTableData(TQVXCursor& cursor, TQVXTableData& tableData) {
    AsLocal(cursor).OpenOnTableData(tableData);
}

void TQVXLocalCursorServices::SaveState(TQVXCursor& cursor) {
    if (auto* local = dynamic_cast<TQVXLocalCursor*>(&cursor)) local->SaveState();
}

void TQVXLocalCursorServices::RestoreState(TQVXCursor& cursor) {
    if (auto* local = dynamic_cast<TQVXLocalCursor*>(&cursor)) local->RestoreState();
}

void TQVXLocalCursorServices::LoadFromStream(TQVXCursor& cursor, TStream& stream) {
    AsLocal(cursor).LoadFromStream(stream);
}

void TQVXLocalCursorServices::SaveToStream(TQVXCursor& cursor, TStream& stream,
                                           TCompressionAlgorithm compressionAlgorithm,
                                           uint8_t compressionMode, int32_t headerOption,
                                           bool ignoreOpenCursors) {
    AsLocal(cursor).SaveToStream(stream, compressionAlgorithm, compressionMode, headerOption,
                                 ignoreOpenCursors);
}

// Built on the first call; C++ makes the initialisation of a local static safe across threads.
TQVXLocalCursorServices& LocalCursorServicesInstance() {
    static TQVXLocalCursorServices instance;
    return instance;
}

}  // namespace qvx
