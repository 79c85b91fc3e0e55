/*
 * Holds the table list in memory as two parallel vectors, the stored records and the hashes of
 * their names, and writes the list back whole after a change. Lookups and changes start with
 * Refresh, which reads the file again only when the change counter shows a save since the last
 * read. A change then edits both vectors at the same index and ends in Save, which raises the
 * counter. Save itself does not refresh, so the list it writes must have been refreshed under the
 * lock that is still held.
 */
#include "engine/disk/table_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/storage/page_change_counter.h"
#include "engine/storage/page_header.h"
#include "platform/os/checked_arith.h"

namespace qvx {

namespace {

// The view points into the image: it goes stale when the record is renamed or erased or the vector
// moves its elements, so copy it to keep it.
std::string_view NameOf(const TQVXTableListRecordImage& image) {
    return {reinterpret_cast<const char*>(image.data()) + 1, image[0]};
}

[[noreturn]] void RaiseNotFound(std::string_view name) {
    throw EQVXException::CreateFmt(40003, "Table '%s' is not found", name);
}

}  // namespace

TQVXTableListFile::TQVXTableListFile(TQVXPageManager& pageManager)
    : PageManager(pageManager), File(pageManager, {}, ptTableList) {}

int32_t TQVXTableListFile::CreateFile() {
    File.CreateFile(kNoSessionID, kPageOwnerTableList);
    return File.GetFirstPage();
}

void TQVXTableListFile::OpenFile(int32_t firstPage) {
    File.OpenFile(firstPage, false);
    // Forces the next Refresh to read the file, since SeenCounter may still date from a file
    // opened before.
    FirstUse = true;
}

int32_t TQVXTableListFile::Refresh() {
    // The counter is taken before the read: a save by another process in
    // between shows as a change at the next refresh. It dates the pages read
    // here too: the list changes only under the exclusive "Tables" lock, which
    // the shared one the callers hold keeps out, so a cached page read at that
    // very counter is the list as it stands (and without that lock, the list
    // as at the counter, which the next refresh compares with).
    const int32_t counter = PageManager.GetChangeCounter();
    if (!FirstUse && !PageManager.IsCounterChanged(SeenCounter, counter, kCounterPartTableList))
        return counter;
    File.ReadFileAsOf(kNoSessionID, counter);
    const int32_t size = File.GetSize();
    if (size % kTableListRecordSize != 0) {
        // A list that failed the size check must not answer lookups. FirstUse makes the next call
        // read the file again whatever the counter says.
        Records.clear();
        Hashes.clear();
        FirstUse = true;
        throw EQVXException::CreateFmt(
            40002, "Invalid structure of TableListFile. File size = %d, record size = %d", size,
            kTableListRecordSize);
    }
    const int32_t count = size / kTableListRecordSize;
    Records.resize(static_cast<size_t>(count));
    Hashes.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(Records[i].data(), File.GetData() + int64_t{i} * kTableListRecordSize,
                    kTableListRecordSize);
        Hashes[i] = GetNameHash(NameOf(Records[i]));
    }
    // Set only once the whole list is loaded, so an exception on the way leaves the next call to
    // read again.
    SeenCounter = counter;
    FirstUse = false;
    return counter;
}

void TQVXTableListFile::Save() {
    if (Records.empty()) {
        File.EmptyFile(kNoSessionID);
    } else {
        // Three records take 3 * 544 = 1632 bytes, and Refresh divides by 544 to get the count
        // back.
        File.SetDataSize(static_cast<int32_t>(Records.size()) * kTableListRecordSize);
        for (size_t i = 0; i < Records.size(); ++i)
            std::memcpy(File.GetData() + i * kTableListRecordSize, Records[i].data(),
                        kTableListRecordSize);
        File.WriteFile(kNoSessionID);
    }
    // Raised after the write. SeenCounter stays as it was, so this object too reads the list again
    // at its next Refresh.
    PageManager.IncrementChangeCounter(kCounterPartTableList);
}

int32_t TQVXTableListFile::IndexOf(std::string_view name) {
    Refresh();
    return PositionOf(name);
}

int32_t TQVXTableListFile::PositionOf(std::string_view name) const {
    if (name.empty()) return -1;
    const uint32_t hash = GetNameHash(name);
    const auto it = std::find(Hashes.begin(), Hashes.end(), hash);
    return it == Hashes.end() ? -1 : static_cast<int32_t>(it - Hashes.begin());
}

int32_t TQVXTableListFile::AddRecord(const TQVXTableListRecord& record) {
    if (IndexOf(record.TableName) >= 0)
        throw EQVXException::CreateFmt(30394, "Cannot create table. Table '%s' already exists",
                                       record.TableName);
    Records.push_back(EncodeTableListRecord(record));
    // Hashed from the stored name, which may have been cut, so the value is the one a re-read
    // would compute.
    Hashes.push_back(GetNameHash(NameOf(Records.back())));
    Save();
    return static_cast<int32_t>(Records.size());
}

void TQVXTableListFile::DeleteRecord(std::string_view name) {
    const int32_t index = IndexOf(name);
    if (index < 0) RaiseNotFound(name);
    Records.erase(Records.begin() + index);
    Hashes.erase(Hashes.begin() + index);
    Save();
}

void TQVXTableListFile::RenameRecord(std::string_view oldName, std::string_view newName) {
    const int32_t index = IndexOf(oldName);
    if (index < 0) RaiseNotFound(oldName);
    SetTableListRecordName(Records[index], newName);
    Hashes[index] = GetNameHash(NameOf(Records[index]));
    Save();
}

void TQVXTableListFile::ReplaceRecord(std::string_view replacedName, std::string_view copyName) {
    const int32_t replaced = IndexOf(replacedName);
    if (replaced < 0) RaiseNotFound(replacedName);
    // PositionOf rather than IndexOf: a second refresh could reload the list and leave the index
    // in replaced pointing at another record.
    const int32_t copy = PositionOf(copyName);
    if (copy < 0) RaiseNotFound(copyName);
    // Copies are needed because NameOf views the images that the next calls overwrite. With
    // "Orders" at 0 and its copy "Tmp" at 3, record 3 becomes "Orders" as a table and record 0
    // becomes "Tmp" as a replaced one.
    const std::string replacedStored(NameOf(Records[replaced]));
    const std::string copyStored(NameOf(Records[copy]));
    SetTableListRecordName(Records[copy], replacedStored);
    SetTableListRecordRole(Records[copy], TQVXTableRole::Table);
    SetTableListRecordName(Records[replaced], copyStored);
    SetTableListRecordRole(Records[replaced], TQVXTableRole::Replaced);
    // The two stored names have changed places, so their hashes do as well.
    std::swap(Hashes[replaced], Hashes[copy]);
    Save();
}

void TQVXTableListFile::RetireRecord(std::string_view name, std::string_view retiredName) {
    const int32_t index = IndexOf(name);
    if (index < 0) RaiseNotFound(name);
    // The TableID and the first pages stay in the record, so the retired table's pages can still
    // be found.
    SetTableListRecordName(Records[index], retiredName);
    SetTableListRecordRole(Records[index], TQVXTableRole::Replaced);
    Hashes[index] = GetNameHash(NameOf(Records[index]));
    Save();
}

std::vector<TQVXTableListRecord> TQVXTableListFile::MarkedRecords() {
    Refresh();
    std::vector<TQVXTableListRecord> marked;
    for (const auto& r : Records) {
        TQVXTableListRecord record = DecodeTableListRecord(r);
        if (record.Role != TQVXTableRole::Table) marked.push_back(std::move(record));
    }
    return marked;
}

void TQVXTableListFile::GetNames(std::vector<std::string>& names) {
    Refresh();
    // Appends without clearing the caller's vector, and includes copies and replaced tables.
    for (const auto& r : Records) names.emplace_back(NameOf(r));
}

int32_t TQVXTableListFile::NextTableID() {
    Refresh();
    int32_t highest = 0;
    // IDs 3, 7 and 5 give 8. Copies and replaced tables count too, as they still own their IDs.
    for (const auto& r : Records) highest = std::max(highest, DecodeTableListRecord(r).TableID);
    return CheckedAdd(highest, int32_t{1});
}

bool TQVXTableListFile::FindRecord(std::string_view name, TQVXTableListRecord& record,
                                   int32_t* checkedAt) {
    const int32_t counter = Refresh();
    // Set before the lookup, so a caller can date a miss as well as a hit.
    if (checkedAt) *checkedAt = counter;
    const int32_t index = PositionOf(name);
    if (index < 0) return false;
    record = DecodeTableListRecord(Records[index]);
    return true;
}

}  // namespace qvx
