#include "engine/foundation/filler_random.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "engine/cipher/cipher_rijndael.h"
#include "engine/foundation/encryption.h"

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FillerBytes(size_t n) {
    Bytes b(n, 0);
    FillFillerRandom(b.data(), n);
    return b;
}

// Runs the body on the generator and, where the processor has AES-NI, on the
// operating system's generator it falls back to.
template <class Body>
void ForBothSources(Body body) {
    const bool original = RijndaelUsesAesNi();
    body();
    SetRijndaelAesNi(!original);
    body();
    SetRijndaelAesNi(original);
}

// Every byte position of a fill (whole blocks and tails) varies between fills,
// and no two fills or 16-byte blocks repeat, across reseeds too.
TEST(FillerRandomTest, FillsNeverRepeatAndCoverTheirTails) {
    ForBothSources([] {
        std::set<Bytes> blocks;
        size_t total = 0;
        for (size_t n : {size_t{1}, size_t{15}, size_t{1024}, size_t{4096}, size_t{4096 + 7}}) {
            Bytes seen(n, 0);
            for (int i = 0; i < 8; ++i) {
                Bytes a = FillerBytes(n), b = FillerBytes(n);
                if (n >= 8) {
                    EXPECT_NE(a, b) << n;
                }
                for (size_t k = 0; k < n; ++k) seen[k] |= static_cast<uint8_t>(a[k] ^ b[k]);
                for (size_t k = 0; k + 16 <= n; k += 16)
                    EXPECT_TRUE(blocks.insert(Bytes(a.begin() + k, a.begin() + k + 16)).second);
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0) << n;
        }
        // Past the reseed limit and a fill larger than it.
        while (total < kFillerReseedBytes + 8192) {
            FillerBytes(65536);
            total += 65536;
        }
        EXPECT_NE(FillerBytes(kFillerReseedBytes + 100), FillerBytes(kFillerReseedBytes + 100));
    });
}

TEST(FillerRandomTest, ThreadsAndForkedChildrenDrawDifferentBytes) {
    Bytes fromThread[2];
    std::thread t0([&] { fromThread[0] = FillerBytes(4096); });
    std::thread t1([&] { fromThread[1] = FillerBytes(4096); });
    t0.join();
    t1.join();
    EXPECT_NE(fromThread[0], fromThread[1]);

    FillerBytes(4096);  // the parent's generator is seeded before the fork
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Bytes b = FillerBytes(4096);
        const bool ok = write(pipeFds[1], b.data(), b.size()) == static_cast<ssize_t>(b.size());
        _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    Bytes child(4096);
    size_t got = 0;
    while (got < child.size()) {
        const ssize_t n = read(pipeFds[0], child.data() + got, child.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(got, child.size());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(child, FillerBytes(4096));
}

// Page fills go through the generator, keys and key-check bytes straight to
// the operating system; both kinds vary.
TEST(FillerRandomTest, GenerateRandomBytesServesEverySize) {
    for (int32_t n : {8, 56, 256, kPageFillMinBytes - 1, kPageFillMinBytes, 4096}) {
        Bytes a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        GenerateRandomBytes(a.data(), n);
        GenerateRandomBytes(b.data(), n);
        EXPECT_NE(a, b) << n;
    }
}

}  // namespace
}  // namespace qvx
