// The disk database object between processes: a helper program (fork+exec)
// has its own database object on the same file and connects sessions, holds
// the "Tables" lock byte and table locks as this process asks.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "disk_database_test_support.h"
#include "disk_test_support.h"
#include "engine/disk/disk_database_data.h"
#include "engine/storage/tests/session_test_double.h"
#include "platform/os/testing/child_process.h"

namespace qvx {
namespace {

using testing::Raise;
using testing::TChildProcess;
using testing::TestSession;

// Small waits: a refused lock costs RetryCount x Delay = 40 ms.
constexpr int32_t kRetryCount = 20;
constexpr int32_t kDelay = 2;

// Each test starts with a freshly created, closed database in its own folder. This process works
// through db while helpers open the same path from outside, so what the two sides see of each
// other goes through the file and its locks.
class DatabaseBetweenProcesses : public ::testing::Test {
  protected:
    void SetUp() override { CreateFile(path); }

    // Creation runs on a temporary database object, so db stays closed and the first Connect of a
    // test really opens the file. A password also selects the cipher and mode; an empty one leaves
    // the file unencrypted.
    void CreateFile(const std::string& file, const std::string& password = "") {
        auto creator = NewSession(file);
        if (!password.empty()) {
            creator->CryptoInfo.CryptoAlgorithm = craTwofish_256;
            creator->CryptoInfo.CryptoMode = acmCFB;
            creator->CryptoInfo.SetPassword(password);
        }
        TQVXDiskDatabaseData().CreateDatabase(*creator);
    }
    // MaxSessionCount bounds the slots to 0 through 7, and the slot model below relies on that 8.
    // The small retry values keep tests that expect a refusal short.
    std::unique_ptr<TestSession> NewSession(const std::string& file, bool exclusive = false) {
        auto session = std::make_unique<TestSession>();
        session->DatabaseFileName = file;
        session->Exclusive = exclusive;
        session->RetryCount = kRetryCount;
        session->Delay = kDelay;
        session->MaxSessionCount = 8;
        session->PageSize = 4096;
        session->ExtentPageCount = 8;
        return session;
    }
    // The caller owns the session and hands it to DisconnectSession before letting it go. A test
    // that expects a refusal uses NewSession and Raise instead, because an exception here would
    // destroy the session and end the test.
    std::unique_ptr<TestSession> Connect(bool exclusive = false) {
        auto session = NewSession(path, exclusive);
        db.ConnectSession(*session);
        return session;
    }
    std::unique_ptr<TChildProcess> StartHelper(const std::string& file,
                                               const std::string& password = "") {
        std::vector<std::string> args{file, std::to_string(kRetryCount), std::to_string(kDelay)};
        if (!password.empty()) args.push_back(password);
        auto helper = std::make_unique<TChildProcess>(QVX_DISK_DATABASE_HELPER, args);
        // Waiting for the ready line keeps the first Ask from reading it as its answer. A helper
        // that prints nothing in time shows up as "none". EXPECT is used because ASSERT cannot
        // return from a function with a result.
        EXPECT_EQ(helper->ReadLine(testing::kAnswerTimeoutMs).value_or("none"), "R");
        return helper;
    }

    // The order matters: path is initialised from folder, and db, declared last, is destroyed
    // before the folder it has a file in.
    testing::ScratchFolder folder;
    std::string path = folder.File("meet.qvx");
    TQVXDiskDatabaseData db;
};

TEST_F(DatabaseBetweenProcesses, EachProcessGetsFreeSlotsAndADeadOnesAreReused) {
    auto first = Connect();
    EXPECT_EQ(first->SessionID, 0);
    auto helper = StartHelper(path);
    EXPECT_EQ(helper->Ask("connect"), "1");
    auto second = Connect();
    EXPECT_EQ(second->SessionID, 2);
    EXPECT_EQ(helper->Ask("connect"), "3");
    // Slot 1 becomes a gap below the held slots 0, 2 and 3, so the next connection must take 1 and
    // not 4.
    EXPECT_EQ(helper->Ask("disconnect 1"), "1");
    auto third = Connect();
    EXPECT_EQ(third->SessionID, 1);
    helper->Kill();  // its slot 3 goes with it
    auto fourth = Connect();
    EXPECT_EQ(fourth->SessionID, 3);
    for (auto* s : {first.get(), second.get(), third.get(), fourth.get()}) db.DisconnectSession(*s);
}

// Random connections and disconnections of both processes against a model:
// every connection gets the lowest slot nobody holds, 10842 when all are held.
TEST_F(DatabaseBetweenProcesses, SlotsFollowTheLowestFreeSlotModel) {
    // Seed and step count can be set from the environment; the same pair repeats the same sequence
    // of steps.
    std::mt19937 random(static_cast<uint32_t>(testing::EnvNumber("DISK_DATABASE_SLOT_SEED", 19)));
    const int steps = static_cast<int>(testing::EnvNumber("DISK_DATABASE_SLOT_STEPS", 200));
    auto helper = StartHelper(path);
    std::set<int32_t> held;                                // the model: every held slot
    std::map<int32_t, std::unique_ptr<TestSession>> here;  // by slot
    std::set<int32_t> there;
    for (int step = 0; step < steps; ++step) {
        const bool inHelper = random() % 2 == 0;
        // Two of three draws connect, so the slots tend to fill up and the refusal gets exercised.
        // A side with no sessions must connect, which also keeps the list drawn from below
        // non-empty for the modulo.
        const bool connect = random() % 3 != 0 || (inHelper ? there.empty() : here.empty());
        if (connect) {
            int32_t expected = 0;
            while (held.count(expected)) ++expected;
            // With 0, 1 and 3 held the search stops at 2; with 0 through 7 held it stops at 8,
            // which is no slot.
            const bool full = expected >= 8;
            if (inHelper) {
                const std::string answer = helper->Ask("connect");
                ASSERT_EQ(answer, full ? "E 10842" : std::to_string(expected)) << "step " << step;
                if (!full) there.insert(expected);
            } else {
                auto session = NewSession(path);
                const auto error = Raise([&] { db.ConnectSession(*session); });
                ASSERT_EQ(error.Code, full ? 10842 : 0) << "step " << step;
                // A refused session never enters the model and is dropped at the end of this
                // block.
                if (!full) {
                    ASSERT_EQ(session->SessionID, expected) << "step " << step;
                    here[expected] = std::move(session);
                }
            }
            if (!full) held.insert(expected);
        } else {
            std::vector<int32_t> mine = inHelper ? std::vector<int32_t>(there.begin(), there.end())
                                                 : std::vector<int32_t>();
            if (!inHelper)
                for (const auto& [slot, session] : here) mine.push_back(slot);
            const int32_t slot = mine[random() % mine.size()];
            if (inHelper) {
                ASSERT_EQ(helper->Ask("disconnect " + std::to_string(slot)), "1");
                there.erase(slot);
            } else {
                // Disconnect comes first, since the erase destroys the session.
                db.DisconnectSession(*here[slot]);
                here.erase(slot);
            }
            held.erase(slot);
        }
        // Only this process's sessions keep db open. Even when the helper holds all eight slots, a
        // refused connection must leave db closed.
        ASSERT_EQ(db.IsOpen(), !here.empty()) << "step " << step;
    }
    for (auto& [slot, session] : here) db.DisconnectSession(*session);
}

TEST_F(DatabaseBetweenProcesses, ARefusedConnectionLeavesItsSlotToOtherProcesses) {
    db.ConnectionLimitCap = 2;
    auto a = Connect();
    auto b = Connect();
    auto refused = NewSession(path);
    // Slot 2 is still free here, so it is the cap that refuses, with a code different from the
    // 10842 of full slots.
    EXPECT_EQ(Raise([&] { db.ConnectSession(*refused); }).Code, 10843);
    auto helper = StartHelper(path);
    // The cap belongs to this process's object and does not stop the helper. Getting 2, not 3,
    // proves that the refused attempt gave its slot back.
    EXPECT_EQ(helper->Ask("connect"), "2");
    db.DisconnectSession(*a);
    db.DisconnectSession(*b);
}

TEST_F(DatabaseBetweenProcesses, AnExclusiveOpenKeepsOtherProcessesOut) {
    auto alone = Connect(true);
    // An exclusive session gets number 1 even as the first one, where a shared session would get
    // 0.
    EXPECT_EQ(alone->SessionID, 1);
    auto helper = StartHelper(path);
    EXPECT_EQ(helper->Ask("connect").substr(0, 2), "E ");
    db.DisconnectSession(*alone);
    EXPECT_EQ(helper->Ask("connect"), "0");
    // And the other way round: a shared user keeps an exclusive opener out.
    auto refused = NewSession(path, true);
    EXPECT_NE(Raise([&] { db.ConnectSession(*refused); }).Code, 0);
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(DatabaseBetweenProcesses, TheTablesByteOfAnotherProcessHoldsOffTableQuestions) {
    auto session = Connect();
    // This must come before the helper takes the byte, because AddListedTable locks and unlocks it
    // itself.
    testing::AddListedTable(db, "Athletes");
    auto helper = StartHelper(path);
    EXPECT_EQ(helper->Ask("connect"), "1");
    EXPECT_EQ(helper->Ask("exists Athletes"), "1");
    EXPECT_EQ(helper->Ask("tables"), "1");
    std::vector<std::string> names;
    EXPECT_EQ(Raise([&] { db.GetTableNames(names); }).Code, 10612);
    EXPECT_EQ(Raise([&] { db.TableExists("Athletes"); }).Code, 10614);
    // LockTables reports the busy byte by its result, while the two questions above raise an
    // error, each with its own code.
    EXPECT_FALSE(db.LockTables(false));
    EXPECT_EQ(helper->Ask("untables"), "1");
    // A table the other process enters is seen here at the next question.
    EXPECT_EQ(helper->Ask("create Results"), "2");
    EXPECT_TRUE(db.TableExists("Results"));
    db.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Athletes", "Results"}));
    db.DisconnectSession(*session);
}

TEST_F(DatabaseBetweenProcesses, TableLocksByNameMeetAcrossProcesses) {
    auto session = Connect();
    testing::AddListedTable(db, "Athletes");
    auto helper = StartHelper(path);
    EXPECT_EQ(helper->Ask("connect"), "1");
    // The 1 in the command is the helper's session; the answer is "1" for a granted lock and "0"
    // for a refused one.
    EXPECT_EQ(helper->Ask("lock 1 Athletes " + std::to_string(kTableLockX)), "1");
    TQVXLockedTable counters;
    EXPECT_FALSE(db.LockTableByName("Athletes", 0, counters, kTableLockS));
    // A refused lock must not be counted.
    EXPECT_EQ(counters.SLocks, 0);
    EXPECT_EQ(helper->Ask("unlock 1 Athletes"), "1");
    EXPECT_TRUE(db.LockTableByName("Athletes", 0, counters, kTableLockS));
    EXPECT_EQ(helper->Ask("lock 1 Athletes " + std::to_string(kTableLockRW)), "0");
    // This drops the shared lock of session 0 without naming the table, and the request refused
    // just before is then granted.
    db.RemoveSessionLocks(0);
    EXPECT_EQ(helper->Ask("lock 1 Athletes " + std::to_string(kTableLockRW)), "1");
    db.DisconnectSession(*session);
}

TEST_F(DatabaseBetweenProcesses, CreatingOverAFileInUseIsRefusedAndLeavesItWhole) {
    auto helper = StartHelper(path);
    EXPECT_EQ(helper->Ask("connect"), "0");
    EXPECT_EQ(helper->Ask("create Athletes"), "1");
    // The snapshot is taken after the helper's last change, so any difference later comes from the
    // refused creation.
    const std::vector<uint8_t> before = testing::ReadWholeFile(path);
    auto creator = NewSession(path);
    EXPECT_EQ(Raise([&] { db.CreateDatabase(*creator); }).Code, 30361);
    EXPECT_EQ(testing::ReadWholeFile(path), before);
    EXPECT_EQ(helper->Ask("exists Athletes"), "1");
}

TEST_F(DatabaseBetweenProcesses, AnEncryptedDatabaseOpensInTheOtherProcessOnlyWithItsPassword) {
    const std::string secret = folder.File("secret.qvx");
    CreateFile(secret, "Ziel 100m");
    auto session = NewSession(secret);
    // Opening needs just the password; cipher and mode are set only at creation.
    session->CryptoInfo.SetPassword("Ziel 100m");
    db.ConnectSession(*session);
    testing::AddListedTable(db, "Athletes");
    auto right = StartHelper(secret, "Ziel 100m");
    EXPECT_EQ(right->Ask("connect"), "1");
    EXPECT_EQ(right->Ask("exists Athletes"), "1");
    // Only the case of the first letter differs.
    auto wrong = StartHelper(secret, "ziel 100m");
    EXPECT_EQ(wrong->Ask("connect"), "E 10712");
    db.DisconnectSession(*session);
}

TEST_F(DatabaseBetweenProcesses, AnotherProcessOpensTheDatabaseAppendedToAHost) {
    {
        auto session = Connect();
        testing::AddListedTable(db, "Athletes");
        db.DisconnectSession(*session);
    }
    const std::string host = folder.File("host.bin");
    // 777 is no multiple of the 4096-byte page, so the host's end does not fall on a page
    // boundary.
    testing::WriteWholeFile(host, std::vector<uint8_t>(777, 0x5A));
    const std::string combined = folder.File("combined.bin");
    auto session = NewSession(path);
    // The session is not connected here; it only carries the settings and the path of the database
    // to append.
    db.AppendToExecutable(*session, host, combined);
    // While another process has the database open it cannot be appended.
    {
        auto user = StartHelper(path);
        EXPECT_EQ(user->Ask("connect"), "0");
        EXPECT_EQ(
            Raise([&] { db.AppendToExecutable(*session, host, folder.File("late.bin")); }).Code,
            10105);
    }
    auto helper = StartHelper(combined);
    EXPECT_EQ(helper->Ask("connect"), "0");
    EXPECT_EQ(helper->Ask("exists Athletes"), "1");
    // Athletes came along as table 1, so the new table gets 2. It is entered in the combined file,
    // not in the original.
    EXPECT_EQ(helper->Ask("create Results"), "2");
    // This process reads the other's change from the combined file.
    TQVXDiskDatabaseData inCombined;
    auto reader = NewSession(combined);
    inCombined.ConnectSession(*reader);
    // The helper still holds slot 0 of the combined file.
    EXPECT_EQ(reader->SessionID, 1);
    EXPECT_TRUE(inCombined.TableExists("Results"));
    inCombined.DisconnectSession(*reader);
}

}  // namespace
}  // namespace qvx
