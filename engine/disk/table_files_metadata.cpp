/*
 * Copies a table's metadata, as bytes it does not interpret, between a caller's stream and a paged
 * internal file. Loading and saving each name the file by its first page and open it anew, so no
 * earlier call has to prepare it. Both refuse empty content before they change the receiving side.
 */
#include "engine/disk/table_files_metadata.h"

#include <utility>

#include "engine/foundation/exception.h"
#include "engine/foundation/stream.h"
#include "engine/storage/page_header.h"

namespace qvx {

namespace {

constexpr int32_t kStreamErrorCode = 10667;

}  // namespace

TQVXTableMetadataFile::TQVXTableMetadataFile(TQVXPageManager& pageManager,
                                             TQVXIsChangedSince isChangedSince)
    : File(pageManager, std::move(isChangedSince), ptTableMetadataFile) {}

int32_t TQVXTableMetadataFile::CreateFile(int32_t sessionID, int32_t tableID) {
    File.CreateFile(sessionID, tableID);
    return File.GetFirstPage();
}

void TQVXTableMetadataFile::DeleteFile(int32_t sessionID, int32_t firstPage) {
    File.DeleteFile(sessionID, firstPage);
}

void TQVXTableMetadataFile::LoadToStream(int32_t sessionID, int32_t firstPage, TStream& stream) {
    File.OpenFile(firstPage, false);
    File.ReadFile(sessionID);
    // Checked before the stream is resized, so the caller's stream keeps its content when the file
    // is refused.
    if (File.GetSize() <= 0)
        throw EQVXException::CreateFmt(10667, "Error - invalid file size = %d", File.GetSize());
    stream.SetSize(File.GetSize());
    stream.SetPosition(0);
    WriteToStream(File.GetData(), File.GetSize(), stream, kStreamErrorCode);
    stream.SetPosition(0);
}

void TQVXTableMetadataFile::SaveFromStream(int32_t sessionID, int32_t firstPage, TStream& stream) {
    File.OpenFile(firstPage, false);
    const int64_t size = stream.Size();
    if (size <= 0) throw EQVXException::CreateFmt(10668, "Error - invalid file size = %d", size);
    // The file's size is an int32_t; without this test a stream of 2147483648 bytes would not
    // survive the cast below.
    if (size > INT32_MAX) throw EQVXException::CreateFmt(10668, "Error - invalid file size = %d", size);
    File.ReadFile(sessionID);  // learns the chain that the write reuses
    File.SetDataSize(static_cast<int32_t>(size));
    // The caller may have left the stream at its end after filling it; reading from 0 takes in the
    // whole of it.
    stream.SetPosition(0);
    ReadFromStream(File.GetData(), static_cast<int32_t>(size), stream, 10668);
    File.WriteFile(sessionID);
}

}  // namespace qvx
