// Table definition changes, streams and repair of the local cursor.
#include "engine/access/local_cursor.h"

#include "engine/foundation/exception.h"

namespace qvx {

namespace {

[[noreturn]] void RaiseNotBuilt(std::string_view operation) {
    throw EQVXException::CreateFmt(0, "%s: not built", std::string(operation));
}

}  // namespace

void TQVXLocalCursor::CreateTable(TQVXFieldDefs*, TQVXIndexDefs*, TQVXConstraintDefs*) {
    RaiseNotBuilt("CreateTable");
}

void TQVXLocalCursor::DeleteTable(bool) {
    RaiseNotBuilt("DeleteTable");
}

void TQVXLocalCursor::EmptyTable() {
    RaiseNotBuilt("EmptyTable");
}

void TQVXLocalCursor::RenameTable(std::string_view) {
    RaiseNotBuilt("RenameTable");
}

void TQVXLocalCursor::RenameField(std::string_view, std::string_view) {
    RaiseNotBuilt("RenameField");
}

bool TQVXLocalCursor::RepairTable(int32_t, TQVXBaseSession*) {
    RaiseNotBuilt("RepairTable");
}

bool TQVXLocalCursor::RepairTable(std::string&, TQVXBaseSession*) {
    RaiseNotBuilt("RepairTable");
}

void TQVXLocalCursor::AddForeignKey(const TQVXConstraintDef&) {
    RaiseNotBuilt("AddForeignKey");
}

void TQVXLocalCursor::DropConstraint(std::string_view, bool, int32_t) {
    RaiseNotBuilt("DropConstraint");
}

void TQVXLocalCursor::LoadFromStream(TStream&) {
    RaiseNotBuilt("LoadFromStream");
}

void TQVXLocalCursor::SaveToStream(TStream&, TCompressionAlgorithm, uint8_t, int32_t, bool) {
    RaiseNotBuilt("SaveToStream");
}

void TQVXLocalCursor::AddIndex(const TQVXIndexDef&) {
    RaiseNotBuilt("AddIndex");
}

void TQVXLocalCursor::DeleteIndex(std::string_view) {
    RaiseNotBuilt("DeleteIndex");
}

void TQVXLocalCursor::DeleteAllIndexes() {
    RaiseNotBuilt("DeleteAllIndexes");
}

}  // namespace qvx
