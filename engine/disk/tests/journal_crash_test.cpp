// A writer process killed with SIGKILL at random points of a stream of units:
// after each kill the file, once recovered, holds exactly the last committed
// state or the state of the unit in flight, never a mixture.
// QVX_JOURNAL_CRASH_ROUNDS (default 100, shared by four test cases that ctest
// runs in parallel) and QVX_JOURNAL_CRASH_SEED set the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "engine/disk/disk_journal.h"
#include "engine/disk/tests/disk_test_support.h"
#include "engine/disk/tests/journal_test_target.h"
#include "engine/disk/tests/journal_unit_stream.h"
#include "platform/os/byte_range_lock.h"
#include "platform/os/testing/child_process.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx {
namespace {

using testing::EnvNumber;
using testing::TChildProcess;
using testing::TPlainFileTarget;
using testing::TTempDir;

// Where two images first differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) +
           ", first difference at " + std::to_string(i);
}

// Follows the helper's reports: committed units move the model on; the unit
// reported begun but not committed is the one in flight.
struct TReportFollower {
    uint64_t base;
    std::string model;
    long committed = 0;
    long inFlight = -1;

    // False when the line breaks the protocol.
    bool Take(const std::string& line) {
        const long unit = std::atol(line.c_str() + 2);
        if (unit != committed || (line[0] != 'B' && line[0] != 'C')) return false;
        if (line[0] == 'B') {
            inFlight = unit;
        } else {
            model = WithUnit(unit);
            inFlight = -1;
            ++committed;
        }
        return true;
    }
    std::string WithUnit(long unit) const {
        std::string image = model;
        testing::ApplyToImage(image, testing::MakeUnit(testing::UnitSeed(base, unit),
                                                       static_cast<int64_t>(model.size())));
        return image;
    }
};

constexpr int kJournalShards = 4;

class JournalCrash : public ::testing::TestWithParam<int> {};

TEST_P(JournalCrash, AKilledWriterLeavesTheLastCommittedOrTheInFlightUnit) {
    const uint64_t rounds =
        (EnvNumber("QVX_JOURNAL_CRASH_ROUNDS", 100) + kJournalShards - 1) / kJournalShards;
    const uint64_t seed = EnvNumber("QVX_JOURNAL_CRASH_SEED", 20261214);
    SCOPED_TRACE("QVX_JOURNAL_CRASH_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed + static_cast<uint64_t>(GetParam()));

    TTempDir dir;
    const std::string path = dir.File("crash.db");
    std::string model(6 * testing::kStreamPage, '\0');
    for (char& c : model) c = static_cast<char>(rng());
    {
        TPlainFileTarget target(path);
        target.WriteAt(model.data(), 0, static_cast<int64_t>(model.size()));
    }

    int rolledBack = 0, completedInFlight = 0, units = 0;
    // Rounds whose helper killed itself at a chosen call, and their rollbacks:
    // those kills land inside units however fast the machine is, unlike the
    // timed ones.
    int selfKills = 0, selfKillRollbacks = 0;
    for (uint64_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint64_t base = rng();
        const bool selfKill = round % 2 == 0;
        // Flushing rounds are few and short: each flush costs a trip to the device.
        const bool flush = round % 10 == 4 || round % 10 == 9;
        const long killAt = selfKill ? 1 + static_cast<long>(rng() % (flush ? 60 : 300)) : 0;
        TChildProcess helper(QVX_JOURNAL_CRASH_HELPER,
                             {path, std::to_string(base), flush ? "1" : "0",
                              std::to_string(killAt), selfKill ? "100000" : "1000000"});
        ASSERT_EQ("R", helper.ReadLine(testing::kAnswerTimeoutMs).value_or("no answer"));
        if (!selfKill) {
            std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 20000));
            helper.Kill();
        }
        TReportFollower reports{base, model};
        while (const std::optional<std::string> line = helper.ReadLine(testing::kAnswerTimeoutMs))
            ASSERT_TRUE(reports.Take(*line)) << *line;
        ASSERT_TRUE(helper.AtEnd());
        ASSERT_TRUE(helper.Wait(testing::kAnswerTimeoutMs).has_value());
        ASSERT_TRUE(helper.WasKilled());
        units += static_cast<int>(reports.committed);
        model = reports.model;
        const long inFlight = reports.inFlight;
        const std::string inFlightImage = inFlight >= 0 ? reports.WithUnit(inFlight) : "";

        TPlainFileTarget target(path);
        TQVXDiskJournal journal(TQVXDiskJournal::JournalPathFor(path), target,
                                static_cast<int32_t>(testing::kStreamPage));
        const bool rolled = journal.RecoverIfHot();
        rolledBack += rolled;
        selfKills += selfKill;
        selfKillRollbacks += selfKill && rolled;
        const std::string contents = target.Contents();
        if (contents == model) continue;
        if (inFlight >= 0 && contents == inFlightImage) {
            model = inFlightImage;  // killed after the commit point, before its report
            ++completedInFlight;
            continue;
        }
        FAIL() << "mixed state after a kill in unit " << inFlight << " ("
               << (selfKill ? "at call " + std::to_string(killAt) : std::string("timed"))
               << (flush ? ", flushing" : "") << "): " << FirstDifference(contents, model);
    }
    std::printf(
        "%d rounds, %d units committed, %d rollbacks (%d of %d self-kills), %d in-flight units "
        "complete\n",
        static_cast<int>(rounds), units, rolledBack, selfKillRollbacks, selfKills,
        completedInFlight);
    // The run must have met live journals, or it proved nothing.
    EXPECT_GT(selfKillRollbacks, selfKills / 4);
}

INSTANTIATE_TEST_SUITE_P(Shards, JournalCrash, ::testing::Range(0, kJournalShards));

// The cross-process rule: the writer runs each unit while it holds the free-space
// lock byte, so whenever this process holds that byte it finds no live journal
// and the file in the last committed state; once the writer is killed, the byte
// is free and the recovery rolls its unit back.
TEST(JournalLockRule, AHolderOfTheLockByteSeesOnlyCommittedStates) {
    const uint64_t seed = EnvNumber("QVX_JOURNAL_CRASH_SEED", 20261214);
    SCOPED_TRACE("QVX_JOURNAL_CRASH_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed + 99);
    TTempDir dir;
    const std::string path = dir.File("shared.db");
    TPlainFileTarget target(path);
    TReportFollower reports{rng(), std::string(4 * testing::kStreamPage, 'i')};
    target.WriteAt(reports.model.data(), 0, static_cast<int64_t>(reports.model.size()));
    TQVXDiskJournal journal(TQVXDiskJournal::JournalPathFor(path), target,
                            static_cast<int32_t>(testing::kStreamPage));
    const int lockFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    TByteRangeLocks locks(lockFd, true);

    TChildProcess helper(QVX_JOURNAL_CRASH_HELPER,
                         {path, std::to_string(reports.base), "0", "0", "1000000", "lock"});
    ASSERT_EQ("R", helper.ReadLine(testing::kAnswerTimeoutMs).value_or("no answer"));
    int checks = 0, refusals = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Runs on until at least one try met the writer holding the byte, which
    // shows the checks really raced the writer.
    while (checks < 40 || reports.committed < 20 || refusals == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << checks << " checks, " << reports.committed << " units, " << refusals << " refusals";
        if (!locks.Lock(296, 1, true)) {
            ++refusals;
            std::this_thread::yield();
            continue;
        }
        // Every report up to the writer's last commit is written before it let go.
        while (const std::optional<std::string> line = helper.ReadLine(0))
            ASSERT_TRUE(reports.Take(*line)) << *line;
        EXPECT_EQ(-1, reports.inFlight);
        EXPECT_FALSE(journal.RecoverIfHot());
        const std::string contents = target.Contents();
        ASSERT_TRUE(contents == reports.model)
            << "after unit " << reports.committed << ": " << FirstDifference(contents, reports.model);
        ++checks;
        ASSERT_TRUE(locks.Unlock(296, 1));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    }
    helper.Kill();
    while (const std::optional<std::string> line = helper.ReadLine(testing::kAnswerTimeoutMs))
        ASSERT_TRUE(reports.Take(*line)) << *line;
    ASSERT_TRUE(locks.Lock(296, 1, true));  // a killed process holds nothing
    journal.RecoverIfHot();
    const std::string contents = target.Contents();
    EXPECT_TRUE(contents == reports.model ||
                (reports.inFlight >= 0 && contents == reports.WithUnit(reports.inFlight)));
    EXPECT_GT(refusals, 0);  // the writer did hold the byte
    locks.ForgetAll();
    ::close(lockFd);
}

}  // namespace
}  // namespace qvx
