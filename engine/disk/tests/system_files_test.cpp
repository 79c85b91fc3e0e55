// The system directory, the active-sessions file, the table list and a
// table's internal files on a real database file.
#include <gtest/gtest.h>

#include "disk_test_support.h"
#include "engine/disk/internal_file_disk_store.h"
#include "engine/disk/sessions_file.h"
#include "engine/disk/system_directory.h"
#include "engine/disk/table_files_metadata.h"
#include "engine/disk/table_files_page_map.h"
#include "engine/disk/table_list.h"
#include "engine/disk/table_lock_types.h"
#include "engine/disk/table_locks_file.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/page_header.h"
#include "engine/storage/tests/raised_error.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::Raise;
constexpr int32_t kSystem = -2;

// A new database with its system directory, sessions file and table list,
// open shared.
class SystemFiles : public ::testing::Test {
  protected:
    // The order matters. The database must exist before it is opened, and the directory is created
    // before the other two files because it has to land on page 3. Entries can be added only once
    // each file's first page is known, and the commit comes last so that a second page manager
    // finds everything in the file.
    SystemFiles() {
        testing::CreateDatabase(path);
        pm = testing::OpenDatabase(path);
        store = std::make_unique<TQVXDiskInternalFileStore>(*pm);
        TQVXSystemDirectory directory(*pm);
        directory.CreateFile();
        TQVXActiveSessionsFile sessions(*store);
        sessionsPage = sessions.CreateFile(367);
        TQVXTableListFile list(*pm);
        listPage = list.CreateFile();
        directory.AddEntry(kSystemFileActiveSessions, sessionsPage);
        directory.AddEntry(kSystemFileTableList, listPage);
        directory.Save();
        pm->CommitPages(kSystem);
    }
    // The store was built on the page manager, so it goes before the manager is closed.
    ~SystemFiles() override {
        store.reset();
        pm->Close();
    }

    // A second page manager on the same file, as another process would have.
    std::unique_ptr<TQVXDiskPageManager> Reopen() { return testing::OpenDatabase(path); }
    // Derives both page numbers from the id, so a lookup can be checked against it: id 3 gives
    // pages 13 and 23. The tests create no pages for these numbers.
    TQVXTableListRecord Record(const std::string& name, int32_t id) {
        TQVXTableListRecord r;
        r.TableName = name;
        r.TableID = id;
        r.MetadataFirstPage = 10 + id;
        r.LocksFirstPage = 20 + id;
        return r;
    }

    // Declared before path, whose initializer uses it. Members are destroyed in reverse order, so
    // the folder also outlives the page manager and the store.
    testing::ScratchFolder folder;
    std::string path = folder.File("system.qvx");
    std::unique_ptr<TQVXDiskPageManager> pm;
    std::unique_ptr<TQVXDiskInternalFileStore> store;
    int32_t sessionsPage = -1;
    int32_t listPage = -1;
};

TEST_F(SystemFiles, TheDirectoryAtPageThreeFindsTheOtherFiles) {
    auto other = Reopen();
    TQVXSystemDirectory directory(*other);
    directory.Load();
    ASSERT_EQ(directory.GetEntries().size(), 2u);
    EXPECT_EQ(directory.GetEntries()[0].Kind, kSystemFileActiveSessions);
    EXPECT_EQ(directory.GetFirstPage(kSystemFileActiveSessions), sessionsPage);
    EXPECT_EQ(directory.GetFirstPage(kSystemFileTableList), listPage);
    // No entry of kind 9 was added, and a missing kind is answered with -1 rather than an error.
    EXPECT_EQ(directory.GetFirstPage(9), -1);
    other->Close();
}

TEST_F(SystemFiles, ADirectoryWithOneEntryIsRefused) {
    TQVXSystemDirectory directory(*pm);
    directory.AddEntry(kSystemFileTableList, listPage);
    TQVXInternalDBFile file(*pm, {}, ptSystemDirectory);
    file.OpenFile(kSystemDirectoryPageNo, false);
    file.ReadFile(kSystem);
    // Cutting the stored data to 5 bytes leaves a single entry, which is the files count of 1 that
    // the message reports. Going through the raw internal file avoids the directory's own Save.
    file.SetDataSize(5);
    file.WriteFile(kSystem);
    pm->CommitPages(kSystem);
    const auto e = Raise([&] { directory.Load(); });
    EXPECT_EQ(e.Code, 10633);
    EXPECT_NE(e.Message.find("files count - 1, PageNo = 3"), std::string::npos);
}

TEST_F(SystemFiles, TheDirectoryMustBeThePageAfterTheMaps) {
    TQVXSystemDirectory again(*pm);
    // The fixture's directory already occupies page 3, so a second one gets another page and is
    // refused.
    const auto e = Raise([&] { again.CreateFile(); });
    EXPECT_EQ(e.Code, 30392);
    EXPECT_NE(e.Message.find("SystemDirectoryPageNo=3. Real PageNo="), std::string::npos);
    // The refusal names the real page number, so a page was already obtained by then; the rollback
    // drops that work instead of leaving it pending.
    pm->RollbackPages(kSystem);
}

TEST_F(SystemFiles, SessionsTakeTheFirstFreeSlotUntilNoneIsLeft) {
    TQVXActiveSessionsFile sessions(*store);
    ASSERT_TRUE(sessions.OpenFile(sessionsPage));
    EXPECT_EQ(sessions.GetSize(), 367);
    // Slots are numbered from 0, so 367 sessions take 0 to 366 in order and the next Connect has
    // nowhere to go.
    for (int32_t i = 0; i < 367; ++i) ASSERT_EQ(sessions.Connect(), i);
    const auto e = Raise([&] { sessions.Connect(); });
    EXPECT_EQ(e.Code, 10842);
    EXPECT_NE(e.Message.find("MaxSessionCount = 367"), std::string::npos);
    // With every other slot taken, the freed slot 0 is the only one that can be handed out again.
    sessions.Disconnect(0);
    EXPECT_EQ(sessions.Connect(), 0);
    sessions.Disconnect(5);
    EXPECT_EQ(Raise([&] { sessions.Disconnect(5); }).Code, 20095);
    // Slot 5 is already free, and disconnecting a free slot raises 20095, so the clean-up must
    // pass over it.
    for (int32_t i = 0; i < 367; ++i)
        if (i != 5) sessions.Disconnect(i);
}

TEST_F(SystemFiles, TheTableListFindsTablesByNameWithoutCase) {
    TQVXTableListFile list(*pm);
    list.OpenFile(listPage);
    EXPECT_EQ(list.AddRecord(Record("Athletes", 1)), 1);
    EXPECT_EQ(list.AddRecord(Record("Events", 2)), 2);
    EXPECT_EQ(list.AddRecord(Record("Rounds", 3)), 3);
    // The duplicate check ignores case as the lookups do; otherwise "Events" and "EVENTS" could
    // both be stored and a search would be ambiguous.
    EXPECT_EQ(Raise([&] { list.AddRecord(Record("EVENTS", 4)); }).Code, 30394);
    EXPECT_EQ(list.IndexOf(""), -1);
    TQVXTableListRecord found;
    ASSERT_TRUE(list.FindRecord("rounds", found));
    EXPECT_EQ(found.TableName, "Rounds");
    EXPECT_EQ(found.TableID, 3);
    EXPECT_EQ(found.LocksFirstPage, 23);
    list.DeleteRecord("events");
    std::vector<std::string> names;
    list.GetNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Athletes", "Rounds"}));
    EXPECT_EQ(Raise([&] { list.DeleteRecord("Events"); }).Code, 40003);
    // A name of 300 characters is cut to 255 rather than refused, so the next line finds it by 255
    // letters, again in the other case.
    list.RenameRecord("Rounds", std::string(300, 'r'));
    EXPECT_TRUE(list.Exists(std::string(255, 'R')));
    EXPECT_EQ(Raise([&] { list.RenameRecord("Rounds", "X"); }).Code, 40003);
    pm->CommitPages(kSystem);
}

// Another process sees creations, renames and deletions at its next list
// operation, through change-counter part 1.
TEST_F(SystemFiles, AnotherProcessSeesTheListChange) {
    auto other = Reopen();
    TQVXTableListFile mine(*pm), theirs(*other);
    mine.OpenFile(listPage);
    theirs.OpenFile(listPage);
    // This read makes the second list load its empty state first. The checks below then pass only
    // if it notices the change and reads the list again.
    EXPECT_EQ(theirs.GetRecordCount(), 0);
    mine.AddRecord(Record("Athletes", 1));
    pm->CommitPages(kSystem);
    EXPECT_TRUE(theirs.Exists("Athletes"));
    mine.RenameRecord("Athletes", "Persons");
    pm->CommitPages(kSystem);
    EXPECT_FALSE(theirs.Exists("Athletes"));
    EXPECT_TRUE(theirs.Exists("Persons"));
    other->Close();
}

// A deleted table other than the last must not hand its successor's TableID
// to the next new table.
TEST_F(SystemFiles, NextTableIDNeverRepeatsALiveOne) {
    TQVXTableListFile list(*pm);
    list.OpenFile(listPage);
    EXPECT_EQ(list.NextTableID(), 1);
    for (const char* name : {"A", "B", "C"}) list.AddRecord(Record(name, list.NextTableID()));
    list.DeleteRecord("B");
    // A has 1 and C has 3, so two records remain. Record count plus one would give 3, which C
    // still holds; the answer has to be 4.
    const int32_t next = list.NextTableID();
    TQVXTableListRecord c;
    ASSERT_TRUE(list.FindRecord("C", c));
    EXPECT_NE(next, c.TableID);
    EXPECT_EQ(next, 4);
    // A list written with gaps and out of order, as stored files have them.
    list.AddRecord(Record("D", 17));
    // The highest id, 17, is no longer in the last record. Going by the last one would give 10,
    // while the highest gives 18.
    list.AddRecord(Record("E", 9));
    EXPECT_EQ(list.NextTableID(), 18);
    pm->CommitPages(kSystem);
}

TEST_F(SystemFiles, AListFileOfNoWholeRecordsIsRefused) {
    TQVXInternalDBFile file(*pm, {}, ptTableList);
    file.OpenFile(listPage, false);
    // 1000 bytes hold one record of 544 and 456 bytes over, so the size is no multiple of the
    // record size. Opening the list does not raise; the refusal comes when Refresh reads it.
    file.SetDataSize(1000);
    std::fill(file.GetData(), file.GetData() + 1000, uint8_t{0});
    file.WriteFile(kSystem);
    pm->CommitPages(kSystem);
    TQVXTableListFile list(*pm);
    list.OpenFile(listPage);
    const auto e = Raise([&] { list.Refresh(); });
    EXPECT_EQ(e.Code, 40002);
    EXPECT_NE(e.Message.find("File size = 1000, record size = 544"), std::string::npos);
}

TEST_F(SystemFiles, MetadataRoundTripsThroughAStream) {
    TQVXTableMetadataFile metadata(*pm);
    const int32_t first = metadata.CreateFile(kSystem, 7);
    TQVXMemoryStream in;
    // Emptiness is refused both ways: an empty stream cannot be saved, and a metadata file that
    // has received no data yet cannot be loaded.
    EXPECT_EQ(Raise([&] { metadata.SaveFromStream(kSystem, first, in); }).Code, 10668);
    EXPECT_EQ(Raise([&] { metadata.LoadToStream(kSystem, first, in); }).Code, 10667);
    std::vector<uint8_t> bytes(10000);
    // The pattern repeats every 251 bytes, which shares no factor with a power of two, so a block
    // misplaced by such a distance would not compare equal.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    in.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    metadata.SaveFromStream(kSystem, first, in);
    pm->CommitPages(kSystem);
    auto other = Reopen();
    TQVXMemoryStream out;
    TQVXTableMetadataFile(*other).LoadToStream(kSystem, first, out);
    // The stream comes back rewound, so the read below starts at the first byte without a seek.
    EXPECT_EQ(out.Position(), 0);
    ASSERT_EQ(out.Size(), 10000);
    std::vector<uint8_t> back(10000);
    out.ReadBuffer(back.data(), 10000);
    EXPECT_EQ(back, bytes);
    other->Close();
}

TEST_F(SystemFiles, PageMapFileHoldsTheListOfMapPages) {
    TQVXTablePFSMapFile maps(*pm, {});
    const int32_t first = maps.CreateFile(7);
    maps.TrackedPageCount = 300;
    maps.AddMapPage(17);
    maps.AddMapPage(40);
    maps.Items[0].RecordCount = 50;
    maps.Items[1].RecordCount = 12;
    EXPECT_EQ(maps.GetRecordCount(), 62);
    maps.SaveList(kSystem);
    pm->CommitPages(kSystem);

    TQVXInternalDBFile raw(*pm, {}, ptTablePFSMapFile);
    raw.OpenFile(first, false);
    raw.ReadFile(kSystem);
    // The stored form is the tracked page count followed by a pair of page number and record count
    // for each map page, all 32-bit: 4 + 2 * 8 = 20 bytes.
    ASSERT_EQ(raw.GetSize(), 20);
    const int32_t expected[] = {300, 17, 50, 40, 12};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(le::GetI32(raw.GetData() + 4 * i), expected[i]);

    TQVXTablePFSMapFile loaded(*pm, {});
    loaded.OpenFile(first, false);
    loaded.LoadList(kSystem);
    EXPECT_EQ(loaded.TrackedPageCount, 300);
    EXPECT_EQ(loaded.GetRecordCount(), 62);
    auto state = loaded.SaveState();
    loaded.AddMapPage(30);
    EXPECT_EQ(loaded.Items.back(), (TQVXTablePFSMapItem{30, 0}));
    // Page 40 is already item 1, and a map page may be listed once only. The count of 3 in the
    // message includes page 30, added just above.
    const auto e = Raise([&] { loaded.AddMapPage(40); });
    EXPECT_EQ(e.Code, 10480);
    EXPECT_NE(e.Message.find("PageCount = 3, No = 1, Item[No].PageNo = 40, PageNo = 40"),
              std::string::npos);
    // Going back to the saved state drops page 30, which leaves the two items that were loaded.
    loaded.RestoreState(state.get());
    EXPECT_EQ(loaded.Items.size(), 2u);
    TQVXTablePFSMapFile::FreeState(state);
    // A state that has been freed is refused with an error, not silently ignored.
    EXPECT_EQ(Raise([&] { loaded.RestoreState(state.get()); }).Code, 10840);

    // Nothing here resets TrackedPageCount, yet after an empty list is saved it reads back as 0.
    // Loading into maps, which still holds two items, also shows that a load replaces the old
    // contents.
    loaded.Items.clear();
    loaded.SaveList(kSystem);
    pm->CommitPages(kSystem);
    maps.LoadList(kSystem);
    EXPECT_EQ(maps.TrackedPageCount, 0);
    EXPECT_TRUE(maps.Items.empty());
}

TEST_F(SystemFiles, LocksFileSlotsForEverySession) {
    TQVXTableLocksFile locks(*store, testing::TestLockParams());
    const int32_t first = locks.CreateFile(367, 7);
    ASSERT_TRUE(locks.OpenFile(first));
    // 4037 is 11 bytes for each of the 367 sessions.
    EXPECT_EQ(locks.File().GetSize(), 4037);
    EXPECT_EQ(locks.GetSessionCount(), 367);
    // The positions fit areas laid out one after another: 1106 = 3 * 367 + 5 is one byte per
    // session after three such areas, and 1865 = 5 * 367 + 6 * 5 is six bytes per session after
    // five. Together that makes the 11 bytes.
    EXPECT_EQ(locks.SlotPosition(5, kTableLockRW, false), 1106);
    EXPECT_EQ(locks.SlotPosition(5, kTableLockRecordSlot, true), 1865);
    // Sessions run from 0 to 366, so 367 is the first number out of range. The next line uses a
    // valid session, so there it is the lock type that is refused.
    EXPECT_EQ(Raise([&] { locks.LockTableType(367, kTableLockS); }).Code, 10809);
    EXPECT_EQ(Raise([&] { locks.LockTableType(3, kTableLockRecordSlot); }).Code, 10753);
    locks.DeleteFile();
    pm->CommitPages(kSystem);
}

}  // namespace
}  // namespace qvx
