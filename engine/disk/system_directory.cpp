/*
 * Keeps the list of system files in memory and converts it to and from packed entries in an
 * internal file at a fixed page, so that it can be found without another pointer. Load replaces
 * the list from the file, AddEntry changes only memory, and Save writes the whole list back.
 */
#include "engine/disk/system_directory.h"

#include "engine/foundation/exception.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"

namespace qvx {

namespace {

constexpr int32_t kEntrySize = 5;

}  // namespace

TQVXSystemDirectory::TQVXSystemDirectory(TQVXPageManager& pageManager)
    : File(pageManager, {}, ptSystemDirectory) {}

void TQVXSystemDirectory::CreateFile() {
    File.CreateFile(kNoSessionID, kPageOwnerSystemDirectory);
    // Load opens this fixed page number, so a directory that starts elsewhere would not be found
    // again.
    if (File.GetFirstPage() != kSystemDirectoryPageNo)
        throw EQVXException::CreateFmt(
            30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
            kSystemDirectoryPageNo, File.GetFirstPage());
}

void TQVXSystemDirectory::Load(std::optional<int32_t> currentAt) {
    File.OpenFile(kSystemDirectoryPageNo, true);
    if (currentAt)
        File.ReadFileAsOf(kNoSessionID, *currentAt);
    else
        File.ReadFile(kNoSessionID);
    // The division drops a trailing partial entry: 12 bytes give 2 entries, while 9 bytes give 1
    // and are refused.
    const int32_t count = File.GetSize() / kEntrySize;
    if (count < 2)
        throw EQVXException::CreateFmt(10633, "Error loading system directory, files count - %d, PageNo = %d",
                                       count, kSystemDirectoryPageNo);
    // Cleared only after the count check, so a refused file leaves the earlier entries in memory.
    Entries.clear();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* at = File.GetData() + i * kEntrySize;
        Entries.push_back({at[0], le::GetI32(at + 1)});
    }
}

void TQVXSystemDirectory::Save() {
    File.SetDataSize(static_cast<int32_t>(Entries.size()) * kEntrySize);
    for (size_t i = 0; i < Entries.size(); ++i) {
        uint8_t* at = File.GetData() + i * kEntrySize;
        // Entry 1 takes bytes 5 to 9: its kind at 5, its page number from 6.
        at[0] = Entries[i].Kind;
        le::PutI32(at + 1, Entries[i].FirstPage);
    }
    File.WriteFile(kNoSessionID);
}

int32_t TQVXSystemDirectory::GetFirstPage(uint8_t kind) const {
    for (const auto& e : Entries)
        if (e.Kind == kind) return e.FirstPage;
    return -1;
}

}  // namespace qvx
