// A writer killed at any write of a stream of page commits (growing past PFS
// and extent-group boundaries, cutting off its free tail) leaves a file that
// opens, whose maps agree with the pages in use and whose header agrees with
// its size, and whose pages all hold the last committed step or all the one in
// flight. The same steps run on a replica in this process tell what the file
// must hold. QVX_DISK_KILL_ROUNDS (default 100, over four cases that ctest runs
// in parallel) and QVX_DISK_KILL_SEED set the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/disk/tests/disk_churn.h"
#include "engine/disk/tests/disk_test_support.h"
#include "platform/os/testing/child_process.h"

namespace qvx {
namespace {

using testing::EnvNumber;
using testing::ScratchFolder;
using testing::TChildProcess;
using testing::TChurnState;

constexpr uint64_t kKillShards = 4;
constexpr uint32_t kStepsPerRound = 6;

class DiskCrash : public ::testing::TestWithParam<uint64_t> {};

// One shard's rounds: a helper runs churn steps on a copy of the replica and
// is killed at a random write; the reopened copy is checked against the
// replica. With a password the files are encrypted; alone, the helper holds
// the file exclusively.
void KillWritersOfOneShard(uint64_t shard, const std::string& password, bool alone = false) {
    const uint64_t rounds =
        (EnvNumber("QVX_DISK_KILL_ROUNDS", 100) + kKillShards - 1) / kKillShards;
    const uint64_t seed = EnvNumber("QVX_DISK_KILL_SEED", 20261214) + shard * 7919;
    SCOPED_TRACE("QVX_DISK_KILL_SEED base, shard seed " + std::to_string(seed));
    ScratchFolder dir;
    const std::string replicaPath = dir.File("replica");
    const std::string victimPath = dir.File("victim");
    // Small pages put a PFS page at every 64th page and an extent group at
    // every 256th; each shard starts the kills from another size, so that
    // together they cross both kinds of boundary.
    testing::CreateDatabase(replicaPath, 48, 4, password);
    auto replica = testing::OpenDatabase(replicaPath, false, password);
    TChurnState state;
    uint32_t step = 1;
    std::mt19937_64 rng(seed);
    const int32_t startSize[kKillShards] = {40, 100, 170, 230};
    while (replica->PageCount < startSize[shard]) {
        testing::RunChurnStep(*replica, seed, step++, state);
    }
    const int32_t firstCount = replica->PageCount;
    int32_t lastCount = firstCount;
    for (uint64_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", first step " + std::to_string(step));
        testing::WriteWholeFile(victimPath, testing::ReadWholeFile(replicaPath));
        const bool flush = round % 10 == 0;
        const long killAt = 1 + static_cast<long>(rng() % (kStepsPerRound * 40));
        std::vector<std::string> args{alone ? "churnalone" : "churn",
                                      victimPath,
                                      std::to_string(seed),
                                      std::to_string(step),
                                      std::to_string(kStepsPerRound),
                                      std::to_string(killAt),
                                      flush ? "1" : "0"};
        if (!password.empty()) args.push_back(password);
        TChildProcess helper(QVX_DISK_PAGE_HELPER, args);
        uint32_t last = step - 1;
        bool ended = false;
        while (auto line = helper.ReadLine(testing::kAnswerTimeoutMs)) {
            if (line->rfind("C ", 0) == 0) last = static_cast<uint32_t>(std::stoul(line->substr(2)));
            if (*line == "E") ended = true;
            ASSERT_NE(line->rfind("X ", 0), 0u) << *line;
        }
        ASSERT_TRUE(helper.Wait(testing::kAnswerTimeoutMs).has_value());
        ASSERT_TRUE(ended || helper.WasKilled());

        // The replica catches up with the last reported step, then runs the
        // one that may have been in flight.
        for (; step <= last; ++step) testing::RunChurnStep(*replica, seed, step, state);
        const TChurnState before = state;
        const bool inFlight = !ended;
        if (inFlight) testing::RunChurnStep(*replica, seed, step++, state);

        auto victim = testing::OpenDatabase(victimPath, false, password);
        ASSERT_EQ(testing::CheckChurnFile(*victim, before,
                                          inFlight ? &state : nullptr, victimPath),
                  "")
            << "last " << last << ", in flight " << inFlight;
        lastCount = std::max(lastCount, victim->PageCount);
        victim->Close();
    }
    // The kills went on past a PFS boundary.
    EXPECT_GT(lastCount / 64, firstCount / 64);
    replica->Close();
}

TEST_P(DiskCrash, AKilledWriterLeavesTheLastCommittedOrTheInFlightStep) {
    KillWritersOfOneShard(GetParam(), "");
}

// An encrypted file: a commit encrypts its pages several at a time before
// the journal compares them with the file.
TEST(DiskCrashEncrypted, AKilledWriterLeavesTheLastCommittedOrTheInFlightStep) {
    KillWritersOfOneShard(1, "churn key");
}

INSTANTIATE_TEST_SUITE_P(Shards, DiskCrash, ::testing::Range<uint64_t>(0, kKillShards));

// A file held alone keeps a step's new pages in memory until its commit
// writes them with the maps and the header as one unit before its own.
TEST(DiskCrashAlone, AKilledWriterLeavesTheLastCommittedOrTheInFlightStep) {
    KillWritersOfOneShard(2, "", true);
}

// Encrypted, the held run's map pages are enciphered whole when it is written.
TEST(DiskCrashAlone, AKilledWriterOfAnEncryptedFileLeavesTheLastCommittedOrTheInFlightStep) {
    KillWritersOfOneShard(3, "churn key", true);
}

// Every write, truncation and flush of steps whose commits write pages they
// allocated (never journaled) and grow the file, up to one that crosses a PFS
// boundary, is a kill point in turn: the reopened file holds the step before
// or the step after, its maps agree with its pages and its size with its header.
class DiskCrashSweep : public ::testing::TestWithParam<bool> {};

TEST_P(DiskCrashSweep, EveryKillPointOfCommitsThatGrowTheFile) {
    const bool alone = GetParam();
    const uint64_t seed = 4242;
    ScratchFolder dir;
    const std::string replicaPath = dir.File("replica");
    const std::string probePath = dir.File("probe");
    const std::string victimPath = dir.File("victim");
    testing::CreateDatabase(replicaPath, 48, 4);
    auto replica = testing::OpenDatabase(replicaPath);
    TChurnState state;
    uint32_t step = 1;
    while (replica->PageCount < 58) testing::RunChurnStep(*replica, seed, step++, state);
    int grown = 0;
    for (int tries = 0; tries < 40 && replica->PageCount <= 64; ++tries, ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int32_t countBefore = replica->PageCount;
        // What the step leaves when it completes, from a copy.
        testing::WriteWholeFile(probePath, testing::ReadWholeFile(replicaPath));
        TChurnState after = state;
        {
            auto probe = testing::OpenDatabase(probePath);
            testing::RunChurnStep(*probe, seed, step, after);
            if (probe->PageCount <= countBefore) {
                probe->Close();
                testing::RunChurnStep(*replica, seed, step, state);
                continue;
            }
            probe->Close();
        }
        grown += 1;
        for (const bool flush : {false, true}) {
            bool ended = false;
            for (long killAt = 1; !ended; ++killAt) {
                SCOPED_TRACE("kill at " + std::to_string(killAt) + (flush ? ", flush" : ""));
                ASSERT_LT(killAt, 200);
                testing::WriteWholeFile(victimPath, testing::ReadWholeFile(replicaPath));
                TChildProcess helper(
                    QVX_DISK_PAGE_HELPER,
                    {alone ? "churnalone" : "churn", victimPath, std::to_string(seed),
                     std::to_string(step), "1",
                     std::to_string(killAt), flush ? "1" : "0"});
                while (auto line = helper.ReadLine(testing::kAnswerTimeoutMs)) {
                    if (*line == "E") ended = true;
                    ASSERT_NE(line->rfind("X ", 0), 0u) << *line;
                }
                ASSERT_TRUE(helper.Wait(testing::kAnswerTimeoutMs).has_value());
                ASSERT_TRUE(ended || helper.WasKilled());
                auto victim = testing::OpenDatabase(victimPath);
                // A helper that was not killed completed the step.
                ASSERT_EQ(ended ? testing::CheckChurnFile(*victim, after, nullptr, victimPath)
                                : testing::CheckChurnFile(*victim, state, &after, victimPath),
                          "");
                victim->Close();
            }
        }
        testing::RunChurnStep(*replica, seed, step, state);
    }
    EXPECT_GT(replica->PageCount, 64);
    EXPECT_GT(grown, 0);
    replica->Close();
}

// Shared, and with the file held alone (opened exclusively by the helper).
INSTANTIATE_TEST_SUITE_P(Modes, DiskCrashSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Alone") : std::string("Shared");
                         });

}  // namespace
}  // namespace qvx
