/*
 * Hands out session numbers by locking one byte per session in a locked internal file, so the slot
 * that Connect manages to lock is itself the SessionID. Creation works on a temporary object and
 * leaves this one as it was; OpenFile must succeed before Connect, IsSlotTaken or Disconnect,
 * which otherwise raise 10642. No list of sessions is kept in memory.
 */
#include "engine/disk/sessions_file.h"

#include "engine/foundation/exception.h"
#include "engine/storage/page_header.h"

namespace qvx {

int32_t TQVXActiveSessionsFile::CreateFile(int32_t maxSessionCount) {
    return TQVXInternalLockedDBFile(Store, ptActiveSessions)
        .CreateFile(maxSessionCount, kPageOwnerActiveSessions);
}

bool TQVXActiveSessionsFile::OpenFile(int32_t firstPage, uint32_t guardWaitMs) {
    // Opened through a local pointer first, so a refused guard or an exception leaves the file
    // held before in place.
    auto file = std::make_unique<TQVXInternalLockedDBFile>(Store, ptActiveSessions);
    if (!file->OpenFile(firstPage, guardWaitMs)) return false;
    Locked = std::move(file);
    return true;
}

TQVXInternalLockedDBFile& TQVXActiveSessionsFile::Open(std::string_view operation) {
    if (!Locked)
        throw EQVXException::CreateFmt(
            10642, "Cannot perform this operation (%s) on closed internal file", operation);
    return *Locked;
}

int64_t TQVXActiveSessionsFile::GetSize() const { return Locked ? Locked->GetSize() : 0; }

int32_t TQVXActiveSessionsFile::Connect() {
    TQVXInternalLockedDBFile& file = Open("LockByte");
    // The lock attempt is itself the test for a free slot, so there is no gap between finding a
    // slot and taking it.
    for (int64_t slot = 0; slot < file.GetSize(); ++slot)
        if (file.LockByte(slot)) return static_cast<int32_t>(slot);
    throw EQVXException::CreateFmt(
        10842, "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d",
        file.GetSize());
}

bool TQVXActiveSessionsFile::IsSlotTaken(int32_t sessionID) {
    TQVXInternalLockedDBFile& file = Open("IsByteLocked");
    // The range test comes first because IsByteLocked raises an error for a position outside Size.
    return sessionID >= 0 && sessionID < file.GetSize() && file.IsByteLocked(sessionID);
}

void TQVXActiveSessionsFile::Disconnect(int32_t sessionID) {
    if (!Open("UnlockByte").UnlockByte(sessionID))
        throw EQVXException(20095, "Cannot disconnect session");
}

}  // namespace qvx
