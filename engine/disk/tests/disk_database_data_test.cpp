// The disk database object within one process: creation, connecting and
// disconnecting sessions, questions about open and closed files, passwords,
// tables and table locks, and databases appended to other files.
#include "engine/disk/disk_database_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "disk_database_test_support.h"
#include "disk_test_support.h"
#include "engine/cipher/cipher.h"
#include "engine/disk/disk_table_data_factory.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/tests/cursor_test_double.h"
#include "engine/storage/tests/session_test_double.h"
#include "platform/os/byte_range_lock.h"

namespace qvx {
namespace {

using testing::Raise;
using testing::TestSession;

// Stored in the file when a session from NewSession creates it. Connecting sessions get this
// number back, whatever they asked for themselves.
constexpr int32_t kMaxSessions = 6;

// Whether any byte of the file's database part is locked, as another process sees it.
bool AnyDatabaseByteLocked(const std::string& path) {
    // A descriptor of its own is needed: open file description locks conflict between two separate
    // opens even inside one process, so the locks held by the tested object show up here as they
    // would to a stranger.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Asking for an exclusive lock finds shared holders as well as exclusive ones. The range runs
    // from byte 0 to the current file size.
    const bool locked = OfdLockConflicts(fd, 0, testing::FileSize(path), TOsLockKind::Exclusive);
    ::close(fd);
    return locked;
}

// Each test gets a fresh folder, a path in it and a closed database object. No file exists at the
// path until Create or CreateWithAthletes runs. Sessions are made by the test and must be
// disconnected by it, because the file stays open as long as one is connected.
class DiskDatabase : public ::testing::Test {
  protected:
    // Builds a session that can both create a file and connect to one. The page size, extent size
    // and session limit take effect at creation; on connecting, the values of the file replace
    // them. The small retry settings bound the wait in tests that expect a lock to be refused.
    std::unique_ptr<TestSession> NewSession(const std::string& file, bool exclusive = false) {
        auto session = std::make_unique<TestSession>();
        session->DatabaseFileName = file;
        session->Exclusive = exclusive;
        session->RetryCount = 20;
        session->Delay = 2;
        session->MaxSessionCount = kMaxSessions;
        session->PageSize = 4096;
        session->ExtentPageCount = 8;
        session->RandomSearchRetryCount = 3;
        return session;
    }
    std::unique_ptr<TestSession> NewSession() { return NewSession(path); }
    std::unique_ptr<TestSession> NewExclusiveSession() { return NewSession(path, true); }
    // Creates the file through a temporary database object, so the member db has not touched it
    // and starts closed. With a password the file is encrypted with Rijndael 256 in CBC mode,
    // which the encryption tests later expect sessions to learn from the file.
    void Create(const std::string& password = "") {
        auto creator = NewSession();
        if (!password.empty()) {
            creator->CryptoInfo.CryptoAlgorithm = craRijndael_256;
            creator->CryptoInfo.CryptoMode = acmCBC;
            creator->CryptoInfo.SetPassword(password);
        }
        TQVXDiskDatabaseData().CreateDatabase(*creator);
    }
    // A new file listing one table, "Athletes", and closed again.
    void CreateWithAthletes() {
        Create();
        auto session = NewSession();
        // The table can only be listed while the file is open. This session is the only one, so
        // connecting it opens the file and disconnecting it closes the file again.
        db.ConnectSession(*session);
        testing::AddListedTable(db, "Athletes");
        db.DisconnectSession(*session);
    }

    // The order of these members matters: path is initialized from folder, and since members are
    // destroyed in reverse, db goes before the folder that holds its file.
    testing::ScratchFolder folder;
    std::string path = folder.File("meet.qvx");
    TQVXDiskDatabaseData db;
};

TEST_F(DiskDatabase, TheFirstSessionGetsSlotZeroAndTheFileSettingsWinOverTheSessions) {
    Create();
    EXPECT_FALSE(db.IsOpen());  // creation leaves the file closed
    auto first = NewSession();
    // These three values differ from the 4096, 8 and 6 the file was created with, so the checks
    // after connecting show that the file's values were written into the session.
    first->PageSize = 1024;
    first->ExtentPageCount = 16;
    first->MaxSessionCount = 99;
    db.ConnectSession(*first);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(first->SessionID, 0);
    EXPECT_EQ(first->MaxSessionCount, kMaxSessions);
    EXPECT_EQ(first->PageSize, 4096);
    EXPECT_EQ(first->ExtentPageCount, 8);
    EXPECT_EQ(first->RandomSearchRetryCount, 3);
    EXPECT_TRUE(AnyDatabaseByteLocked(path));  // the session's slot

    auto second = NewSession();
    db.ConnectSession(*second);
    EXPECT_EQ(second->SessionID, 1);
    EXPECT_EQ(db.GetSessionCount(), 2);
    // Slot 0 is given up while slot 1 stays taken. The next session must get the lowest free slot,
    // 0, and not the next unused number, 2.
    db.DisconnectSession(*first);
    auto third = NewSession();
    db.ConnectSession(*third);
    EXPECT_EQ(third->SessionID, 0);  // the freed slot
    db.DisconnectSession(*second);
    db.DisconnectSession(*third);
    EXPECT_FALSE(db.IsOpen());  // the last session closed it
    EXPECT_FALSE(AnyDatabaseByteLocked(path));
}

// Sessions of a file held alone are numbered from 1, while shared ones start at slot 0. With no
// other opener possible, the numbers need no lock bytes in the file to keep them apart.
TEST_F(DiskDatabase, AnExclusiveFileNumbersSessionsFromOneWithoutByteLocks) {
    Create();
    std::vector<std::unique_ptr<TestSession>> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(NewExclusiveSession());
        db.ConnectSession(*sessions.back());
        EXPECT_EQ(sessions.back()->SessionID, i + 1);
    }
    EXPECT_FALSE(AnyDatabaseByteLocked(path));
    std::vector<std::string> names;
    db.GetTableNames(names);  // the "Tables" byte needs no lock either
    // Numbers 1 and 3 stay in use, so the next session has to fill the gap at 2.
    db.DisconnectSession(*sessions[1]);
    auto again = NewExclusiveSession();
    db.ConnectSession(*again);
    EXPECT_EQ(again->SessionID, 2);
    // Another opener is refused while the file is held alone.
    auto other = NewSession();
    // A second database object opens the file for itself instead of joining the sessions of db, so
    // it meets the exclusive hold as another opener would. The failed attempt must leave this
    // object closed.
    TQVXDiskDatabaseData otherDb;
    EXPECT_NE(Raise([&] { otherDb.ConnectSession(*other); }).Code, 0);
    EXPECT_FALSE(otherDb.IsOpen());
    // sessions[1] was disconnected above and is left out; its number now belongs to again.
    for (auto* s : {sessions[0].get(), sessions[2].get(), again.get()}) db.DisconnectSession(*s);
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(DiskDatabase, AFileNobodyMayWriteIsOpenedReadOnlyAndSaysSo) {
    CreateWithAthletes();
    // The session below does not ask for read-only access. With write permission gone, connecting
    // has to fall back to reading and report that through the session's ReadOnly flag.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    auto reader = NewSession();
    db.ConnectSession(*reader);
    EXPECT_TRUE(reader->ReadOnly);
    // The table was listed as "Athletes"; names are found whatever their case.
    EXPECT_TRUE(db.TableExists("ATHLETES"));
    auto second = NewSession();
    db.ConnectSession(*second);  // slots work on a read-only file too
    EXPECT_EQ(second->SessionID, 1);
    db.DisconnectSession(*second);
    db.DisconnectSession(*reader);
    ::chmod(path.c_str(), 0644);
}

TEST_F(DiskDatabase, AReadOnlyRequestOpensTheFileForReadingOnly) {
    Create();
    auto reader = NewSession();
    // Here the file itself is writable and only the request restricts it. The restriction has to
    // reach the page manager, not just stay in the session.
    reader->ReadOnly = true;
    db.ConnectSession(*reader);
    EXPECT_TRUE(reader->ReadOnly);
    EXPECT_TRUE(db.DiskPageManager().IsReadOnly());
    std::vector<std::string> names;
    db.GetTableNames(names);
    EXPECT_TRUE(names.empty());
    db.DisconnectSession(*reader);
}

TEST_F(DiskDatabase, ConnectingToAMissingFileLeavesNothingOpen) {
    auto session = NewSession();
    EXPECT_EQ(Raise([&] { db.ConnectSession(*session); }).Code, 11351);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.GetSessionCount(), 0);
    // The value -1 marks a session without a slot. A failed connection must leave it so, and must
    // not count the session.
    EXPECT_EQ(session->SessionID, -1);
}

TEST_F(DiskDatabase, TablesAreNamedAndFoundUnderTheTablesByte) {
    Create();
    auto session = NewSession();
    db.ConnectSession(*session);
    std::vector<std::string> names;
    db.GetTableNames(names);
    EXPECT_TRUE(names.empty());
    // Table IDs are handed out from 1 upwards in the order the tables are listed, and the names
    // come back in the same order.
    EXPECT_EQ(testing::AddListedTable(db, "Athletes"), 1);
    EXPECT_EQ(testing::AddListedTable(db, "Results"), 2);
    db.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Athletes", "Results"}));
    EXPECT_TRUE(db.TableExists("results"));
    EXPECT_FALSE(db.TableExists("Clubs"));
    TQVXTableListRecord record;
    EXPECT_TRUE(db.FindTableEntry("ATHLETES", record));
    EXPECT_EQ(record.TableID, 1);
    // Held exclusively by another file object, the byte refuses the shared lock.
    auto pm = testing::OpenDatabase(path);
    // The separate page manager has its own open file, so its lock conflicts with db although both
    // live in this process. The true asks for the exclusive form, which keeps out even readers of
    // the list.
    ASSERT_TRUE(pm->LockTablesByte(true));
    // The code tells which question failed on the locked byte: 10612 for listing the names, 10614
    // for looking up one table.
    EXPECT_EQ(Raise([&] { db.GetTableNames(names); }).Code, 10612);
    EXPECT_EQ(Raise([&] { db.TableExists("Results"); }).Code, 10614);
    pm->UnlockTablesByte(true);
    EXPECT_TRUE(db.TableExists("Results"));
    pm->Close();
    db.DisconnectSession(*session);
    // Closed, the list cannot be read.
    EXPECT_EQ(Raise([&] { db.GetTableNames(names); }).Code, 11335);
}

TEST_F(DiskDatabase, VersionAndPageCountsOfOpenAndClosedFiles) {
    Create();
    auto session = NewSession();
    // The object is closed here. Each of these questions opens the file for itself and closes it
    // again, which the IsOpen check below confirms.
    const double closedVersion = db.GetDatabaseVersion(*session);
    const int32_t closedPages = db.GetPageCount(*session);
    EXPECT_EQ(closedVersion, 4.9);
    EXPECT_GT(closedPages, 4);  // the maps, the directory, the sessions file and the list
    EXPECT_EQ(db.GetFreePageCount(*session), 0);  // closed
    EXPECT_FALSE(db.IsOpen());
    db.ConnectSession(*session);
    EXPECT_EQ(db.GetDatabaseVersion(*session), 4.9);
    EXPECT_EQ(db.GetPageCount(*session), closedPages);
    // A page freed in the middle is counted free.
    TQVXDiskPageManager& pm = db.DiskPageManager();
    // The second page is allocated only to lie behind the first. Freeing the first then leaves a
    // hole in the middle of the file rather than a free page at its end.
    const int32_t extra = pm.AllocateFreePageNo();
    pm.AllocateFreePageNo();
    EXPECT_EQ(db.GetFreePageCount(*session), 0);
    pm.DeallocatePage(extra);
    EXPECT_EQ(db.GetFreePageCount(*session), 1);
    db.DisconnectSession(*session);
    // Both allocated pages still count, the freed one included: freeing a page in the middle does
    // not shrink the file.
    EXPECT_EQ(db.GetPageCount(*session), closedPages + 2);
}

// A file that cannot be opened counts as holding no database and needing no password, hence
// CheckPassword says true. Only the version has no such answer and raises 11351, the code that
// connecting to a missing file gives.
TEST_F(DiskDatabase, QuestionsAboutAFileThatCannotBeOpenedHaveTheirFixedAnswers) {
    auto session = NewSession(folder.File("missing.qvx"));
    EXPECT_FALSE(db.IsEncrypted(*session));
    EXPECT_FALSE(db.IsPasswordSet(*session));
    EXPECT_TRUE(db.CheckPassword(*session));
    EXPECT_FALSE(db.ExecutableContainsDatabase(*session));
    EXPECT_EQ(Raise([&] { db.GetDatabaseVersion(*session); }).Code, 11351);
}

// ---------------------------------------------------------------- encryption

class EncryptedDatabase : public DiskDatabase {
  protected:
    void SetUp() override { Create("Sesam 42"); }
    // An empty password leaves the session's cipher settings untouched, which stands for a user
    // who gave none. The cipher is not set in either case, so that a test can see it arrive from
    // the file.
    std::unique_ptr<TestSession> WithPassword(const std::string& password) {
        auto session = NewSession();
        if (!password.empty()) session->CryptoInfo.SetPassword(password);
        return session;
    }
};

TEST_F(EncryptedDatabase, TheRightPasswordConnectsAndTheSessionLearnsTheCipher) {
    auto session = WithPassword("Sesam 42");
    db.ConnectSession(*session);
    EXPECT_EQ(session->SessionID, 0);
    EXPECT_EQ(session->CryptoInfo.CryptoAlgorithm, craRijndael_256);
    EXPECT_EQ(session->CryptoInfo.CryptoMode, acmCBC);
    // Adding and finding a table sends list data through the cipher in both directions, which
    // shows that the key works beyond the password check.
    testing::AddListedTable(db, "Athletes");
    EXPECT_TRUE(db.TableExists("Athletes"));
    db.DisconnectSession(*session);
    // The secrets of the database object are gone with the file.
    EXPECT_TRUE(db.CryptoInfo.Password.empty());
    // Clearing the password alone would not be enough, since the key derived from it opens the
    // file just as well; every key byte has to be zero.
    EXPECT_TRUE(std::all_of(db.CryptoInfo.Key.data(),
                            db.CryptoInfo.Key.data() + db.CryptoInfo.Key.size(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(db.CryptoInfo.CryptoAlgorithm, craNone);
}

TEST_F(EncryptedDatabase, AWrongPasswordIsRefusedAndLeavesTheFileClosed) {
    // Only the case of the first letter differs. Unlike table names, passwords are compared
    // exactly.
    auto wrong = WithPassword("sesam 42");
    EXPECT_EQ(Raise([&] { db.ConnectSession(*wrong); }).Code, 10712);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(db.CryptoInfo.Password.empty());  // the refused password is not kept
    // Neither password nor key opens nothing: the same refusal.
    auto none = WithPassword("");
    EXPECT_EQ(Raise([&] { db.ConnectSession(*none); }).Code, 10712);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.GetSessionCount(), 0);
    // Nothing of the refused open holds the file: it can be held alone.
    TQVXDiskPageManager exclusive(testing::TestLockParams());
    bool readOnly = false;
    // No password is passed: holding the file alone does not depend on knowing it. The open would
    // be refused if the failed connections had left a lock behind.
    exclusive.OpenDatabaseFile(path, u"", readOnly, true, true);
    exclusive.Close();
}

// Without a password this session could not connect, yet the version and the encryption state are
// still answered, and the file is closed again afterwards.
TEST_F(EncryptedDatabase, ClosedFileQuestionsNeedNoPassword) {
    auto nobody = WithPassword("");
    EXPECT_EQ(db.GetDatabaseVersion(*nobody), 4.9);
    EXPECT_TRUE(db.IsEncrypted(*nobody));
    EXPECT_TRUE(db.IsPasswordSet(*nobody));
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(EncryptedDatabase, CheckPasswordAnswersForTheSessionsSettingsOpenOrClosed) {
    struct Case {
        std::string password;
        bool expected;
    };
    // The near misses differ in the last digit or by a trailing space, so neither a prefix
    // comparison nor trimming would pass. The empty entry is a session with no password at all.
    const Case cases[] = {
        {"Sesam 42", true}, {"Sesam 43", false}, {"Sesam 42 ", false}, {"", false}};
    auto connected = WithPassword("Sesam 42");
    // The first pass asks the closed object, the second asks it while another session is
    // connected. In the second, the answer must follow the asking session's password, not the
    // right one that the open database already holds.
    for (const bool open : {false, true}) {
        if (open) db.ConnectSession(*connected);
        for (const Case& c : cases) {
            auto session = WithPassword(c.password);
            session->CryptoInfo.CryptoAlgorithm = craBlowfish;  // replaced by the file's
            EXPECT_EQ(db.CheckPassword(*session), c.expected) << c.password << " open " << open;
            EXPECT_EQ(session->CryptoInfo.CryptoAlgorithm, craRijndael_256);
            EXPECT_EQ(session->CryptoInfo.CryptoMode, acmCBC);
        }
    }
    db.DisconnectSession(*connected);
}

TEST_F(EncryptedDatabase, AClosedObjectKeepsNoPasswordAfterAQuestion) {
    // A question on a closed object has to work with the session's password for a moment. The
    // object must drop it afterwards, or the secret would stay in memory with no open file that
    // needs it.
    auto session = WithPassword("Sesam 42");
    EXPECT_TRUE(db.CheckPassword(*session));
    EXPECT_TRUE(db.CryptoInfo.Password.empty());
    EXPECT_EQ(session->CryptoInfo.Password.view(), "Sesam 42");  // the session keeps its own
    db.ConnectSession(*session);
    EXPECT_EQ(db.CryptoInfo.Password.view(), "Sesam 42");  // while open, the database holds it
    db.DisconnectSession(*session);
    EXPECT_TRUE(db.CryptoInfo.Password.empty());
}

TEST_F(DiskDatabase, APlainFileIsNotEncryptedAndAcceptsAnyPassword) {
    Create();
    auto session = NewSession();
    // The password has nothing to protect here, so it is accepted, and the session's cipher
    // settings are replaced by the file's: no algorithm and mode 0.
    session->CryptoInfo.SetPassword("anything");
    EXPECT_FALSE(db.IsEncrypted(*session));
    EXPECT_FALSE(db.IsPasswordSet(*session));
    EXPECT_TRUE(db.CheckPassword(*session));
    EXPECT_EQ(session->CryptoInfo.CryptoAlgorithm, craNone);
    EXPECT_EQ(session->CryptoInfo.CryptoMode, 0);
}

// ---------------------------------------------------------------- connection limit

// The limit of one process's sessions, lowered so that it can be reached: a
// refused connection gives its slot back before the error is raised.
TEST_F(DiskDatabase, ARefusedConnectionGivesItsSlotBack) {
    Create();
    // The file allows 6 sessions, so the cap of 2 is what refuses the third one. It is also the
    // number the error message has to name.
    db.ConnectionLimitCap = 2;
    auto a = NewSession(), b = NewSession(), refused = NewSession();
    db.ConnectSession(*a);
    db.ConnectSession(*b);
    const auto error = Raise([&] { db.ConnectSession(*refused); });
    EXPECT_EQ(error.Code, 10843);
    EXPECT_NE(error.Message.find("MaxSessionCount = 2"), std::string::npos) << error.Message;
    // The refused session must look as if it had never connected: no slot number, and not counted.
    EXPECT_EQ(refused->SessionID, -1);
    EXPECT_EQ(db.GetSessionCount(), 2);
    // Slot 2 is free again: the next connection of this process gets it.
    db.ConnectionLimitCap = 3;
    auto next = NewSession();
    db.ConnectSession(*next);
    // Slots 0 and 1 are still held by a and b. Had the refused connection kept slot 2, this
    // session would have received 3.
    EXPECT_EQ(next->SessionID, 2);
    for (auto* s : {a.get(), b.get(), next.get()}) db.DisconnectSession(*s);
}

TEST_F(DiskDatabase, TheExclusiveLimitRefusesTheSessionPastIt) {
    Create();
    // One session fits under this cap. The second is refused, but that must not close the file the
    // first is still using.
    db.ConnectionLimitCap = 1;
    auto a = NewExclusiveSession(), refused = NewExclusiveSession();
    db.ConnectSession(*a);
    EXPECT_EQ(Raise([&] { db.ConnectSession(*refused); }).Code, 10843);
    EXPECT_TRUE(db.IsOpen());  // opened by the first session, which stays
    db.DisconnectSession(*a);
    // A refused first connection closes the file it opened.
    db.ConnectionLimitCap = 0;
    // With a cap of 0 even the first session is refused, after the connection has already opened
    // the file. Nobody else would close it, so the refusal has to.
    EXPECT_EQ(Raise([&] { db.ConnectSession(*a); }).Code, 10843);
    EXPECT_FALSE(db.IsOpen());
}

// Threads of one process connect and disconnect sessions on one object: the
// file opens and closes under them, and no two connected sessions share a slot.
TEST_F(DiskDatabase, SessionsOfSeveralThreadsShareTheObject) {
    CreateWithAthletes();
    std::mutex lock;
    // Slots held at this moment, guarded by lock. A slot that is already in the set has been given
    // to two sessions at once.
    std::set<int32_t> connected;
    // Atomic because some of the increments happen outside the lock.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 40; ++round) {
                auto session = NewSession();
                // A thread waits for the lock bytes another one holds as an
                // application would, minutes, however long that one is kept
                // off the processor.
                session->RetryCount = 150000;
                try {
                    db.ConnectSession(*session);
                    {
                        std::lock_guard guard(lock);
                        if (!connected.insert(session->SessionID).second) ++failures;
                    }
                    if (!db.TableExists("Athletes")) ++failures;
                    {
                        std::lock_guard guard(lock);
                        // The slot leaves the set before the session disconnects. The other way
                        // round, another thread could be given the freed slot and insert it first,
                        // which would count as a failure although nothing was shared.
                        connected.erase(session->SessionID);
                    }
                    db.DisconnectSession(*session);
                } catch (const std::exception&) {
                    // An exception that leaves a thread's function ends the whole process, so it
                    // is counted here and reported after the join.
                    ++failures;
                }
            }
        });
    }
    // The threads use the locals of this test by reference, so all of them have to finish before
    // the results are read and the locals go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.GetSessionCount(), 0);
}

// ---------------------------------------------------------------- table locks

TEST_F(DiskDatabase, TableLocksByNamePassThroughTheLocksManager) {
    Create();
    auto session = NewSession();
    db.ConnectSession(*session);
    testing::AddListedTable(db, "Athletes");
    TQVXLockedTable counters;
    // An unknown table is a plain false, not an error, and leaves the counters alone. The 0 in
    // these calls is the ID of the connected session, the first slot of a shared file.
    EXPECT_FALSE(db.LockTableByName("Clubs", 0, counters, kTableLockS));
    EXPECT_TRUE(db.LockTableByName("athletes", 0, counters, kTableLockS));
    // A session may hold locks of several kinds on one table. They add up in the same counters,
    // and the session's list below still shows a single entry for the table.
    EXPECT_TRUE(db.LockTableByName("Athletes", 0, counters, kTableLockIRW));
    EXPECT_EQ(counters.SLocks, 1);
    EXPECT_EQ(counters.IRWLocks, 1);
    std::vector<TQVXLockedTable> held;
    db.GetSessionLockedTables(0, held);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].TableID, 1);
    // One call gives up both the S and the IRW lock, since it works from the counters and not from
    // a lock kind.
    EXPECT_TRUE(db.UnlockTableByName("Athletes", 0, counters));
    EXPECT_EQ(counters.SLocks + counters.IRWLocks, 0);
    held.clear();
    db.GetSessionLockedTables(0, held);
    EXPECT_TRUE(held.empty());

    TQVXLockedTable other;
    EXPECT_TRUE(db.LockTableByName("Athletes", 0, other, kTableLockX));
    // Drops the session's locks without being given the counters, so it also clears what a caller
    // did not unlock. It has to come before the disconnect, because closing with locks left raises
    // an error.
    db.RemoveSessionLocks(0);
    EXPECT_EQ(db.TableLocksManager().ItemCount(), 0);
    db.DisconnectSession(*session);
    db.RemoveSessionLocks(0);  // closed: nothing to remove
}

TEST_F(DiskDatabase, ClosingWithLocksLeftClosesEverythingAndReportsThem) {
    Create();
    auto session = NewSession();
    db.ConnectSession(*session);
    testing::AddListedTable(db, "Athletes");
    TQVXLockedTable counters;
    ASSERT_TRUE(db.LockTableByName("Athletes", 0, counters, kTableLockS));
    // The error is raised only once the work is done: the session is gone, the file is closed and
    // its lock bytes are free. A caller that sees 10811 must not disconnect again.
    EXPECT_EQ(Raise([&] { db.DisconnectSession(*session); }).Code, 10811);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.GetSessionCount(), 0);
    EXPECT_FALSE(AnyDatabaseByteLocked(path));
}

// ---------------------------------------------------------------- table objects

class ListedTable : public TQVXTableData {
  public:
    // Counts its own destruction in a variable of the test, so that the test can see when the
    // database frees its table objects. The variable has to outlive the table.
    explicit ListedTable(TQVXDatabaseData* database, int& freed)
        : TQVXTableData(database), freed_(freed) {}
    ~ListedTable() override { ++freed_; }
    bool IsInMemoryTable() const override { return false; }
    bool IsTemporaryTable() const override { return false; }
    int64_t GetTableRecordCount() override { return 0; }

  private:
    int& freed_;
};

TEST_F(DiskDatabase, TableObjectsComeFromTheRegisteredFactoryAndGoBeforeTheFile) {
    Create();
    auto session = NewSession();
    db.ConnectSession(*session);
    testing::StubCursor cursor;
    cursor.TableName = "Athletes";
    // This relies on no factory being registered when the test starts, which is why the last line
    // takes the registration back.
    EXPECT_THROW(db.GetTableData(cursor), std::logic_error);  // no disk table class yet
    int freed = 0;
    bool fileOpenWhenMade = false;
    SetDiskTableDataFactory([&](TQVXDiskDatabaseData& database, TQVXCursor& c) {
        fileOpenWhenMade = database.IsOpen();
        auto table = std::make_unique<ListedTable>(&database, freed);
        table->SetTableName(c.TableName);
        return std::unique_ptr<TQVXTableData>(std::move(table));
    });
    TQVXTableData* table = db.GetTableData(cursor);
    EXPECT_TRUE(fileOpenWhenMade);
    // The factory runs once per table. Asking again with the same name returns the object that the
    // database already owns, and FindTableData sees it too.
    EXPECT_EQ(db.GetTableData(cursor), table);
    EXPECT_EQ(db.FindTableData(cursor), table);
    db.DisconnectSession(*session);
    // The last session closed the file, and that freed the table. The pointer in table is dangling
    // from here on.
    EXPECT_EQ(freed, 1);
    // The registration is global to the process and its function refers to locals of this test.
    // Left in place, it would touch dead variables when called later.
    SetDiskTableDataFactory(nullptr);
}

// ---------------------------------------------------------------- the engine's list

TEST_F(DiskDatabase, TheInstalledEngineMakesListedObjectsThatFreeThemselves) {
    Create();
    InstallDiskDatabase();
    TQVXEngineDatabases& engine = EngineDatabases();
    auto session = NewSession();
    session->CryptoInfo.SetPassword("copied");
    // The object belongs to the engine's list, not to the test. It takes the file name, limits,
    // lock settings and password from the session but stays closed until a session connects.
    auto* made = engine.NewDiskDatabase(*session);
    auto* disk = dynamic_cast<TQVXDiskDatabaseData*>(made);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->DatabaseFileName, path);
    EXPECT_EQ(disk->MaxSessionCount, kMaxSessions);
    EXPECT_EQ(disk->LockParams.RetryCount, 20);
    EXPECT_EQ(disk->CryptoInfo.Password.view(), "copied");
    EXPECT_EQ(engine.FindDiskDatabase(path), made);

    made->ConnectSession(*session);
    made->ReleaseIfUnused();  // a session is connected: stays
    EXPECT_EQ(engine.FindDiskDatabase(path), made);
    made->DisconnectSession(*session);
    // With no session connected and the file closed, the object removes itself from the list and
    // is freed. Neither made nor disk may be used after this call.
    made->ReleaseIfUnused();
    EXPECT_EQ(engine.FindDiskDatabase(path), nullptr);

    // Opened without a session, the object refuses to go until it is closed.
    auto* opened = static_cast<TQVXDiskDatabaseData*>(engine.NewDiskDatabase(*session));
    // Open without a connected session keeps the file open with a session count of zero, so
    // counting sessions alone cannot tell whether the object is unused.
    opened->Open(*session);
    auto elsewhere = NewSession(folder.File("other.qvx"));
    // An object that has a file open cannot be turned to another one: it raises 10498 instead of
    // switching.
    EXPECT_EQ(Raise([&] { opened->Open(*elsewhere); }).Code, 10498);
    EXPECT_EQ(opened->DatabaseFileName, path);  // the open file keeps its name
    EXPECT_EQ(Raise([&] { opened->ReleaseIfUnused(); }).Code, 10499);
    opened->Close();
    opened->ReleaseIfUnused();
    // Both objects made here have freed themselves, so nothing is left in the list for later
    // tests.
    EXPECT_EQ(engine.DiskDatabaseCount(), 0);
}

TEST_F(DiskDatabase, AWideFileNameAloneNamesTheFile) {
    auto wide = NewSession(std::string());
    // Each byte of the path becomes one 16-bit unit, which gives the right name only as long as
    // the scratch path is plain ASCII.
    wide->DatabaseFileNameUnicode = std::u16string(path.begin(), path.end());
    db.CreateDatabase(*wide);
    EXPECT_EQ(db.GetDatabaseVersion(*wide), 4.9);
    db.ConnectSession(*wide);
    EXPECT_EQ(wide->SessionID, 0);
    db.DisconnectSession(*wide);
    EXPECT_EQ(db.GetDatabaseVersion(*NewSession()), 4.9);  // the same file by its 8-bit name
}

// ---------------------------------------------------------------- appended databases

class AppendedDatabase : public DiskDatabase {
  protected:
    void SetUp() override {
        CreateWithAthletes();
        host.resize(1000);
        // A fixed pattern makes a shifted or altered byte visible. The length of 1000 is no
        // multiple of the 4096-byte page, so an appended database starts off any page boundary.
        for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<uint8_t>(i * 7 + 1);
        testing::WriteWholeFile(hostPath, host);
    }

    std::vector<uint8_t> host;
    std::string hostPath = folder.File("runner.bin");
    std::string outputPath = folder.File("runner-with-meet.bin");
};

TEST_F(AppendedDatabase, TheCopyCarriesTheDatabaseAndOpensFromIt) {
    auto session = NewSession();
    // Writes a new file and leaves both sources alone. The database has to be closed for this, as
    // it is after SetUp.
    db.AppendToExecutable(*session, hostPath, outputPath);
    const std::vector<uint8_t> combined = testing::ReadWholeFile(outputPath);
    std::vector<uint8_t> expected = host;
    const std::vector<uint8_t> database = testing::ReadWholeFile(path);
    expected.insert(expected.end(), database.begin(), database.end());
    // The copy is the host followed directly by the database, with nothing between them and
    // nothing added at the end.
    EXPECT_EQ(combined, expected);

    auto inCopy = NewSession(outputPath);
    TQVXDiskDatabaseData copy;
    EXPECT_TRUE(copy.ExecutableContainsDatabase(*inCopy));
    EXPECT_FALSE(copy.ExecutableContainsDatabase(*NewSession(hostPath)));
    copy.ConnectSession(*inCopy);
    // The same question as before connecting, now answered by the open object.
    EXPECT_TRUE(copy.ExecutableContainsDatabase(*inCopy));
    EXPECT_TRUE(copy.TableExists("Athletes"));
    // Writes to the database inside the copy, so its pages have to be found behind the 1000 bytes
    // of the host.
    testing::AddListedTable(copy, "Results");
    copy.DisconnectSession(*inCopy);
    EXPECT_EQ(std::vector<uint8_t>(combined.begin(), combined.begin() + 1000), host);

    // Cut off again, the host is what it was.
    copy.RemoveFromExecutable(*inCopy);
    EXPECT_EQ(testing::ReadWholeFile(outputPath), host);
    EXPECT_FALSE(copy.ExecutableContainsDatabase(*inCopy));
}

TEST_F(AppendedDatabase, ADatabaseOfItsOwnIsNeverCutOff) {
    const std::vector<uint8_t> before = testing::ReadWholeFile(path);
    auto session = NewSession();
    // Here the database starts at the beginning of the file. Cutting it off would leave an empty
    // file, so the call is refused with 11297 and not a byte may change.
    EXPECT_EQ(Raise([&] { db.RemoveFromExecutable(*session); }).Code, 11297);
    db.ConnectSession(*session);
    EXPECT_NE(Raise([&] { db.RemoveFromExecutable(*session); }).Code, 0);
    db.DisconnectSession(*session);
    EXPECT_EQ(testing::ReadWholeFile(path), before);
    auto exclusive = NewExclusiveSession();
    // Held alone, the open file gives the same refusal as the closed one, so exclusive access does
    // not open a way around it.
    db.ConnectSession(*exclusive);
    EXPECT_EQ(Raise([&] { db.RemoveFromExecutable(*exclusive); }).Code, 11297);
    db.DisconnectSession(*exclusive);
    EXPECT_EQ(testing::ReadWholeFile(path), before);
}

TEST_F(AppendedDatabase, AppendingIsRefusedWhileTheDatabaseIsOpen) {
    auto session = NewSession();
    db.ConnectSession(*session);
    // The open database belongs to the same object that is asked to append. The call raises 10105
    // instead of copying a file that may still change.
    EXPECT_EQ(Raise([&] { db.AppendToExecutable(*session, hostPath, outputPath); }).Code, 10105);
    db.DisconnectSession(*session);
}

TEST_F(AppendedDatabase, AnOutputThatIsTheHostOrTheDatabaseIsRefusedUntouched) {
    const std::vector<uint8_t> database = testing::ReadWholeFile(path);
    auto session = NewSession();
    // Writing the output would overwrite one of the two files being read. The refusal has to come
    // before the output is opened for writing, since that alone could empty the file; the
    // comparisons below check both.
    for (const std::string& output : {path, hostPath}) {
        EXPECT_EQ(Raise([&] { db.AppendToExecutable(*session, hostPath, output); }).Code, 11336);
    }
    EXPECT_EQ(testing::ReadWholeFile(path), database);
    EXPECT_EQ(testing::ReadWholeFile(hostPath), host);
}

}  // namespace
}  // namespace qvx
