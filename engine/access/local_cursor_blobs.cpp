// BLOB streams, auto-increment values and table locks of the local cursor.
#include "engine/access/local_cursor.h"

#include "engine/foundation/exception.h"

namespace qvx {

namespace {

[[noreturn]] void RaiseNotBuilt(std::string_view operation) {
    throw EQVXException::CreateFmt(0, "%s: not built", std::string(operation));
}

}  // namespace

IQVXLocalBLOBStream* TQVXLocalCursor::OpenBLOB(bool, int32_t, uint8_t) {
    RaiseNotBuilt("OpenBLOB");
}

void TQVXLocalCursor::CloseBLOB(int32_t) {
    RaiseNotBuilt("CloseBLOB");
}

void TQVXLocalCursor::CloseAllBLOBs(bool) {
    RaiseNotBuilt("CloseAllBLOBs");
}

int64_t TQVXLocalCursor::GetLastAutoIncValue(int32_t) {
    RaiseNotBuilt("GetLastAutoIncValue");
}

void TQVXLocalCursor::SetLastAutoIncValue(int32_t, int64_t) {
    RaiseNotBuilt("SetLastAutoIncValue");
}

bool TQVXLocalCursor::LockTable() {
    RaiseNotBuilt("LockTable");
}

bool TQVXLocalCursor::UnlockTable() {
    RaiseNotBuilt("UnlockTable");
}

void TQVXLocalCursor::LockTableInSMode(int32_t) {
    RaiseNotBuilt("LockTableInSMode");
}

void TQVXLocalCursor::UnlockTableInSMode(int32_t) {
    RaiseNotBuilt("UnlockTableInSMode");
}

void TQVXLocalCursor::LockTableInIRWMode(int32_t) {
    RaiseNotBuilt("LockTableInIRWMode");
}

void TQVXLocalCursor::UnlockTableInIRWMode(int32_t) {
    RaiseNotBuilt("UnlockTableInIRWMode");
}

void TQVXLocalCursor::LockTableInRWMode(int32_t) {
    RaiseNotBuilt("LockTableInRWMode");
}

void TQVXLocalCursor::UnlockTableInRWMode(int32_t) {
    RaiseNotBuilt("UnlockTableInRWMode");
}

bool TQVXLocalCursor::TryLockTableInSMode() {
    RaiseNotBuilt("TryLockTableInSMode");
}

bool TQVXLocalCursor::TryUnlockTableInSMode() {
    RaiseNotBuilt("TryUnlockTableInSMode");
}

bool TQVXLocalCursor::TryLockTableInIRWMode() {
    RaiseNotBuilt("TryLockTableInIRWMode");
}

bool TQVXLocalCursor::TryUnlockTableInIRWMode() {
    RaiseNotBuilt("TryUnlockTableInIRWMode");
}

bool TQVXLocalCursor::TryLockTableInRWMode() {
    RaiseNotBuilt("TryLockTableInRWMode");
}

bool TQVXLocalCursor::TryUnlockTableInRWMode() {
    RaiseNotBuilt("TryUnlockTableInRWMode");
}

}  // namespace qvx
