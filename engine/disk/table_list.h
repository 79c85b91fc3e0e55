// The table list: one 544-byte record per table, in creation order, in a
// paged internal file of page type 7, owner -4, read and written for the
// system session -2. Tables are found by the CRC-32 of the upper-cased name
// alone: two names with equal hashes denote the same record.
//
// Every save raises change-counter part 1; every operation but Save (and
// creation and opening) first refreshes: it re-reads the list when part 1
// moved since the last read, so a process sees another's creations, renames
// and deletions on its next list operation. Callers hold the "Tables" lock
// byte around a read-modify-save sequence and commit session -2 after a save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/disk/internal_file.h"
#include "engine/disk/table_list_record.h"

namespace qvx {

class TQVXTableListFile {
  public:
    explicit TQVXTableListFile(TQVXPageManager& pageManager);

    // Creates the list's file for session -2; returns its first page.
    int32_t CreateFile();
    void OpenFile(int32_t firstPage);
    // Re-reads the list when it changed since the last read; returns the
    // change counter the check read (the list is current as of it). 40002
    // when the file's size is no multiple of 544.
    int32_t Refresh();
    // Writes the list for session -2 and raises change-counter part 1.
    void Save();

    // The position of the name's record, -1 when none (and for an empty name).
    int32_t IndexOf(std::string_view name);
    bool Exists(std::string_view name) { return IndexOf(name) >= 0; }
    // Appends the record and saves; 30394 when the name's hash is taken.
    // Returns the new record count.
    int32_t AddRecord(const TQVXTableListRecord& record);
    // Removes the record (later ones move up) and saves; 40003 when absent.
    void DeleteRecord(std::string_view name);
    // Gives the record the new name (cut to 255 characters) and saves; 40003
    // when absent. Whether newName is taken is the caller's test.
    void RenameRecord(std::string_view oldName, std::string_view newName);
    // In one save: the copy's record takes the name replacedName and the
    // role of a table, and the record of replacedName takes the copy's old
    // name and the role of a replaced table. 40003 when either is absent.
    void ReplaceRecord(std::string_view replacedName, std::string_view copyName);
    // Gives the record the name retiredName and the role of a replaced table
    // (its pages still to be freed), and saves; 40003 when absent.
    void RetireRecord(std::string_view name, std::string_view retiredName);
    void GetNames(std::vector<std::string>& names);
    // Every record whose role is not that of a table, in list order.
    std::vector<TQVXTableListRecord> MarkedRecords();
    // The TableID for a new table: one more than the highest in the list (1
    // for an empty list), so that no two tables ever share one.
    int32_t NextTableID();
    // checkedAt, when given, receives the change counter at which the list
    // was found current.
    bool FindRecord(std::string_view name, TQVXTableListRecord& record,
                    int32_t* checkedAt = nullptr);
    int32_t GetRecordCount() { Refresh(); return static_cast<int32_t>(Records.size()); }

  private:
    // The position of the hash's record in the current list, -1 when none.
    int32_t PositionOf(std::string_view name) const;

    TQVXPageManager& PageManager;
    TQVXInternalDBFile File;
    std::vector<TQVXTableListRecordImage> Records;
    std::vector<uint32_t> Hashes;
    bool FirstUse = true;
    int32_t SeenCounter = 0;
};

}  // namespace qvx
