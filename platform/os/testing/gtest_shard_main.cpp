// The main function of every test binary: GoogleTest's, with shards whose
// share of the tests changes from run to run.
//
// GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX split a binary's tests among that
// many processes; together they run every test exactly once, each process in
// a shuffled order. With QVX_SHUFFLE_SEED set (1 to 99999; ./test sets one for
// the whole run) the tests are dealt to the shards by that seed instead of by
// their place in the binary, so that from one seed to the next every test
// meets every other one in a process, and a fault that one test leaves behind
// for a later one (memory, a global switch, a file) shows sooner or later;
// the same seed orders each shard. The seed, the shard count and the index
// repeat a shard exactly, and the shard prints them. Without the seed, or with
// a --gtest_filter of the caller's, GoogleTest shards by place and prints the
// seed of its own shuffle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// A decimal environment variable, or -1 when it is unset or not a number.
long EnvNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= 0 ? value : -1;
}

std::vector<std::string> AllTestNames() {
    std::vector<std::string> names;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
            names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(t)->name());
    }
    return names;
}

// Deals the tests to the shards by the seed and keeps this shard's in the
// filter; GoogleTest then runs them without sharding again.
void DealShard(const char* program, long total, long index, long seed) {
    std::vector<std::string> names = AllTestNames();
    std::mt19937_64 random(static_cast<uint64_t>(seed));
    std::shuffle(names.begin(), names.end(), random);
    std::string filter;
    for (size_t k = static_cast<size_t>(index); k < names.size(); k += static_cast<size_t>(total))
        filter += (filter.empty() ? "" : ":") + names[k];
    // A shard dealt no test runs none ("-*" excludes every name).
    GTEST_FLAG_SET(filter, filter.empty() ? std::string("-*") : filter);
    GTEST_FLAG_SET(shuffle, true);
    GTEST_FLAG_SET(random_seed, static_cast<int32_t>(seed));
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
    std::printf(
        "%s: shard %ld of %ld, dealt and shuffled with seed %ld; repeat with "
        "QVX_SHUFFLE_SEED=%ld GTEST_TOTAL_SHARDS=%ld GTEST_SHARD_INDEX=%ld %s\n",
        program, index, total, seed, seed, total, index, program);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const long total = EnvNumber("GTEST_TOTAL_SHARDS");
    const long index = EnvNumber("GTEST_SHARD_INDEX");
    const long seed = EnvNumber("QVX_SHUFFLE_SEED");
    const bool ownFilter = GTEST_FLAG_GET(filter) != "*";
    if (total > 0 && index >= 0 && index < total && seed >= 1 && seed <= 99999 && !ownFilter)
        DealShard(argv[0], total, index, seed);
    return RUN_ALL_TESTS();
}
