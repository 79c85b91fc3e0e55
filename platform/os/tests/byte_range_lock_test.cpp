/*
 * Checks the byte-range lock table on a small real file by scripts, by a second process and by
 * random operations. The scripts run step lists against three file objects of this process. The
 * cross-process tests send a helper program one-line requests and compare its answers with calls
 * made here. The model test mixes both kinds of owner and predicts each answer from its own lists
 * of held locks. In a helper request the number after the verb picks a file it has opened, counted
 * from 0, so an open must come first.
 */
#include "platform/os/byte_range_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/os/testing/child_process.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx {
namespace {

using testing::TChildProcess;
using testing::TTempDir;

// One file object: its own open file description and lock table.
struct TFileObject {
    TFileObject(const std::string& path, bool writable)
        : fd(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC)),
          locks(std::make_unique<TByteRangeLocks>(fd, writable)) {}
    // The table is emptied while the descriptor is still open, because the locks member itself is
    // destroyed only after this body has closed fd.
    ~TFileObject() {
        locks->ForgetAll();
        if (fd >= 0) ::close(fd);
    }
    // Must stay declared before locks: members are initialized in declaration order, and the lock
    // table is built from this descriptor.
    int fd;
    std::unique_ptr<TByteRangeLocks> locks;
};

// Makes a file of 100 bytes and closes it, so that each test locks through descriptors of its own.
// Many of the ranges used, such as byte 296, lie past the end, since a lock needs no data under
// it.
std::string MakeFile(const TTempDir& dir) {
    const std::string path = dir.File("locked.db");
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(100, ::pwrite(fd, std::string(100, 'd').data(), 100, 0));
    ::close(fd);
    return path;
}

// A step of a scripted case: file object A or B (both writable, opened
// separately) or R (read only); "x"/"s" lock, "u" unlock, "t" test, "c" opens and
// closes another descriptor of the file.
struct TStep {
    // For the step that opens and closes a descriptor this is 'c' as well, and the runner tells
    // that step by this field, not by op.
    char who;
    // Only the first character is looked at.
    const char* op;
    int64_t start;
    // In bytes, so a step covers start up to but not including start + length. A "c" step ignores
    // both numbers.
    int64_t length;
    // The result the call must return; for "t" it is true when anyone, the caller included, holds
    // a lock in the range.
    bool expected;
};

// A script that starts from a fresh file and fresh objects, so its steps depend only on the
// earlier steps of the same case.
struct TCase {
    const char* name;
    std::vector<TStep> steps;
};

// The order of steps carries the meaning. In the case on unlocking covered bytes, A holds [0,10)
// and [5,15) and releases the first; [5,15) remains, so B gets [0,5) but is refused [5,10) and
// [10,15). In the case on stacked locks, A holds two and B one, and B's exclusive request passes
// only after all three are released; A's third unlock then finds nothing and fails.
const std::vector<TCase>& InProcessCases() {
    static const std::vector<TCase> cases = {
        {"exclusive refuses every second request",
         {{'A', "x", 296, 1, true},  {'A', "x", 296, 1, false}, {'A', "s", 296, 1, false},
          {'B', "s", 296, 1, false}, {'B', "x", 296, 1, false}, {'A', "t", 296, 1, true},
          {'B', "t", 296, 1, true},  {'A', "u", 296, 1, true},  {'B', "x", 296, 1, true},
          {'A', "t", 296, 1, true},  {'B', "u", 296, 1, true},  {'A', "t", 296, 1, false}}},
        {"shared locks stack and each unlock releases one",
         {{'A', "s", 297, 1, true},  {'A', "s", 297, 1, true},  {'B', "s", 297, 1, true},
          {'B', "x", 297, 1, false}, {'A', "u", 297, 1, true},  {'B', "u", 297, 1, true},
          {'B', "x", 297, 1, false}, {'A', "u", 297, 1, true},  {'B', "x", 297, 1, true},
          {'A', "u", 297, 1, false}}},
        {"a test never converts or drops a held lock",
         {{'A', "s", 10, 1, true},  {'A', "t", 10, 1, true},  {'A', "t", 10, 1, true},
          {'B', "x", 10, 1, false}, {'B', "s", 10, 1, true},  {'A', "u", 10, 1, true},
          {'B', "t", 10, 1, true},  {'A', "x", 10, 1, false}, {'B', "u", 10, 1, true},
          {'A', "x", 10, 1, true}}},
        {"an unlock frees only the bytes no other held lock covers",
         {{'A', "s", 0, 10, true},  {'A', "s", 5, 10, true},  {'A', "u", 0, 10, true},
          {'B', "x", 0, 5, true},   {'B', "x", 5, 5, false},  {'B', "x", 10, 5, false},
          {'A', "u", 5, 10, true},  {'B', "x", 5, 10, true}}},
        {"an unlock must name the range exactly",
         {{'A', "x", 0, 10, true},  {'A', "u", 0, 5, false},  {'A', "u", 0, 11, false},
          {'B', "x", 0, 1, false},  {'B', "x", 9, 1, false},  {'A', "u", 0, 10, true},
          {'B', "x", 0, 10, true}}},
        {"adjacent exclusive locks stay separate",
         {{'A', "x", 0, 1, true},  {'A', "x", 1, 1, true},  {'A', "x", 0, 2, false},
          {'A', "u", 1, 1, true},  {'B', "x", 1, 1, true},  {'B', "x", 0, 1, false},
          {'A', "u", 0, 1, true},  {'B', "x", 0, 1, true}}},
        {"closing another descriptor keeps the locks",
         {{'A', "x", 296, 2, true}, {'c', "c", 0, 0, true}, {'B', "t", 296, 1, true},
          {'B', "x", 297, 1, false}}},
        {"locks past the end of the file and far out",
         {{'A', "x", 1 << 20, 1, true},           {'B', "t", 1 << 20, 1, true},
          {'A', "x", (int64_t{1} << 40), 4096, true}, {'B', "x", (int64_t{1} << 40) + 4095, 1, false}}},
        {"empty, negative and overflowing ranges are refused",
         {{'A', "x", 0, 0, false},  {'A', "x", -1, 2, false}, {'A', "s", 5, -1, false},
          {'A', "x", INT64_MAX, 2, false}, {'A', "u", 0, 0, false}, {'B', "x", 0, 100, true}}},
        {"a read-only object's exclusive lock",
         {{'R', "x", 296, 1, true},  {'R', "x", 296, 1, false}, {'R', "s", 296, 1, false},
          {'A', "x", 296, 1, false}, {'A', "t", 296, 1, true},  {'R', "t", 296, 1, true},
          {'R', "u", 296, 1, true},  {'A', "x", 296, 1, true},  {'R', "t", 296, 1, true},
          {'R', "x", 296, 1, false}, {'R', "s", 296, 1, false}}},
        {"a read-only object sees shared locks of others",
         {{'A', "s", 40, 2, true}, {'R', "t", 41, 1, true}, {'R', "s", 40, 2, true},
          {'A', "u", 40, 2, true}, {'R', "t", 40, 1, true}, {'A', "t", 40, 1, true},
          {'A', "x", 40, 1, false}}},
    };
    return cases;
}

TEST(ByteRangeLocks, InProcessCases) {
    for (const TCase& c : InProcessCases()) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        const std::string path = MakeFile(dir);
        // Keyed by the letter in the step. The map is declared after dir, so the descriptors close
        // before the directory is removed.
        std::map<char, std::unique_ptr<TFileObject>> objects;
        objects['A'] = std::make_unique<TFileObject>(path, true);
        objects['B'] = std::make_unique<TFileObject>(path, true);
        objects['R'] = std::make_unique<TFileObject>(path, false);
        int stepNo = 0;
        for (const TStep& s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(stepNo++));
            // Handled before the lookup below, because objects['c'] would insert a null pointer
            // and the next line would dereference it.
            if (s.who == 'c') {
                // With the classic per-process POSIX record locks, closing any descriptor of a
                // file drops all locks the process has on it. This step shows that the table's
                // locks outlive such a close.
                const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(other, 0);
                ::close(other);
                continue;
            }
            TByteRangeLocks& locks = *objects[s.who]->locks;
            bool got = false;
            switch (s.op[0]) {
                case 'x': got = locks.Lock(s.start, s.length, true); break;
                case 's': got = locks.Lock(s.start, s.length, false); break;
                case 'u': got = locks.Unlock(s.start, s.length); break;
                case 't': got = locks.IsLocked(s.start, s.length); break;
            }
            // A mismatch does not stop the script, so one wrong step can make later steps of the
            // same case fail too; the first one reported is the one to study.
            EXPECT_EQ(s.expected, got) << s.who << " " << s.op << " " << s.start << "+" << s.length;
        }
    }
}

// Equal shared locks count separately: two on byte 1 and one on [5,8) make 3.
TEST(ByteRangeLocks, HeldCountFollowsLocksAndForgetAllEmptiesIt) {
    TTempDir dir;
    TFileObject a(MakeFile(dir), true);
    ASSERT_TRUE(a.locks->Lock(1, 1, false));
    ASSERT_TRUE(a.locks->Lock(1, 1, false));
    ASSERT_TRUE(a.locks->Lock(5, 3, true));
    EXPECT_EQ(3u, a.locks->HeldCount());
    a.locks->ForgetAll();
    EXPECT_EQ(0u, a.locks->HeldCount());
}

// The system primitives shared with the file stream's share-mode emulation.
TEST(OfdLocks, ConflictsAreReportedForOtherDescriptionsOnly) {
    TTempDir dir;
    const std::string path = MakeFile(dir);
    const int a = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Opened separately from a, so it has its own open file description and can conflict with a
    // inside one process. It is read-only to show which locks such a descriptor may take.
    const int b = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(SetOfdLock(a, 7, 1, TOsLockKind::Shared));
    EXPECT_FALSE(OfdLockConflicts(a, 7, 1, TOsLockKind::Exclusive));  // its own
    EXPECT_TRUE(OfdLockConflicts(b, 7, 1, TOsLockKind::Exclusive));
    // Shared locks are compatible, so a's lock is no conflict for a shared request.
    EXPECT_FALSE(OfdLockConflicts(b, 7, 1, TOsLockKind::Shared));
    EXPECT_TRUE(SetOfdLock(b, 7, 1, TOsLockKind::Shared));
    EXPECT_FALSE(SetOfdLock(b, 7, 1, TOsLockKind::Exclusive));  // read-only descriptor
    // Both descriptors now share byte 7, so a cannot turn its lock into an exclusive one.
    EXPECT_FALSE(SetOfdLock(a, 7, 1, TOsLockKind::Exclusive));  // b's shared lock
    EXPECT_EQ(EAGAIN, errno);
    // To fcntl a length of 0 means up to the end of the file however far it grows, so this call
    // refuses it instead of locking an unbounded range.
    EXPECT_FALSE(SetOfdLock(a, 7, 0, TOsLockKind::Shared));
    EXPECT_EQ(EINVAL, errno);
    ::close(a);
    ::close(b);
}

// Cross-process cases: the helper program holds locks in a second process.
class ByteRangeLocksAcrossProcesses : public ::testing::Test {
  protected:
    void SetUp() override { path_ = MakeFile(dir_); }

    // Starts a new helper without arguments; it learns the file from the open request, so each
    // test picks the mode, rw or ro, itself.
    std::unique_ptr<TChildProcess> StartHelper() {
        auto helper = std::make_unique<TChildProcess>(QVX_BYTE_RANGE_LOCK_HELPER,
                                                      std::vector<std::string>{});
        return helper;
    }

    TTempDir dir_;
    std::string path_;
};

// The helper answers "1" for granted or locked and "0" for refused or free. Each Ask returns the
// answer before the next local call is made, which fixes the order of operations between the two
// processes.
TEST_F(ByteRangeLocksAcrossProcesses, ExclusiveSharedAndTestLocks) {
    auto helper = StartHelper();
    ASSERT_EQ("ok 0", helper->Ask("open " + path_ + " rw"));
    TFileObject a(path_, true);

    ASSERT_TRUE(a.locks->Lock(296, 1, true));
    EXPECT_EQ("0", helper->Ask("lock 0 296 1 x"));
    EXPECT_EQ("0", helper->Ask("lock 0 296 1 s"));
    EXPECT_EQ("1", helper->Ask("test 0 296 1"));
    // The neighbouring byte is free, so the lock covers exactly the one byte asked for.
    EXPECT_EQ("0", helper->Ask("test 0 297 1"));
    ASSERT_TRUE(a.locks->Unlock(296, 1));
    EXPECT_EQ("0", helper->Ask("test 0 296 1"));

    // Shared locks of both processes stack; an exclusive request meets them.
    EXPECT_EQ("1", helper->Ask("lock 0 297 1 s"));
    ASSERT_TRUE(a.locks->Lock(297, 1, false));
    EXPECT_EQ("0", helper->Ask("lock 0 297 1 x"));
    // Refused twice over: this object already holds a shared lock on the byte, and so does the
    // helper.
    EXPECT_FALSE(a.locks->Lock(297, 1, true));
    // A test through the object that holds a shared lock keeps it.
    EXPECT_TRUE(a.locks->IsLocked(297, 1));
    EXPECT_EQ("1", helper->Ask("unlock 0 297 1"));
    // The helper has given up its own shared lock, but the one held here still stands in the way.
    EXPECT_EQ("0", helper->Ask("lock 0 297 1 x"));
    ASSERT_TRUE(a.locks->Unlock(297, 1));
    EXPECT_EQ("1", helper->Ask("lock 0 297 1 x"));
    EXPECT_TRUE(a.locks->IsLocked(297, 1));
    EXPECT_EQ("1", helper->Ask("test 0 297 1"));  // its own lock, still held

    // The request is answered before the process ends, so the exit status is waited for
    // separately.
    EXPECT_EQ("ok", helper->Ask("quit"));
    EXPECT_TRUE(helper->Wait(testing::kAnswerTimeoutMs).has_value());
    EXPECT_TRUE(helper->ExitedCleanly());
}

// Nested shared ranges of one object: releasing one of them frees only the
// bytes no other lock of the object still covers, byte by byte as another
// process sees them.
TEST_F(ByteRangeLocksAcrossProcesses, ReleasingOneOfNestedSharedRangesKeepsTheOthers) {
    auto helper = StartHelper();
    ASSERT_EQ("ok 0", helper->Ask("open " + path_ + " rw"));
    TFileObject a(path_, true);
    ASSERT_TRUE(a.locks->Lock(0, 4, false));
    ASSERT_TRUE(a.locks->Lock(1, 1, false));
    ASSERT_TRUE(a.locks->Lock(0, 3, false));
    // Leaves [0,4) and [1,2). Dropping the system lock on all of [0,3) would wrongly free bytes 0
    // to 2, which [0,4) still covers.
    ASSERT_TRUE(a.locks->Unlock(0, 3));
    // Bytes 0 to 3 are refused and byte 4 is granted, so the helper leaves the loop holding byte
    // 4.
    for (int byte = 0; byte < 5; ++byte)
        EXPECT_EQ(byte < 4 ? "0" : "1", helper->Ask("lock 0 " + std::to_string(byte) + " 1 x"))
            << "byte " << byte << " under [0,4) and [1,2)";
    EXPECT_EQ("1", helper->Ask("unlock 0 4 1"));
    // Only [1,2) remains, so byte 1 stays refused while byte 2 becomes free.
    ASSERT_TRUE(a.locks->Unlock(0, 4));
    EXPECT_EQ("0", helper->Ask("lock 0 1 1 x")) << "[1,2) is held still";
    EXPECT_EQ("1", helper->Ask("lock 0 2 1 x")) << "nothing covers byte 2 any more";
    // Needed before the request for [0,4) below, because an exclusive request is refused even to
    // an owner that already holds part of the range.
    EXPECT_EQ("1", helper->Ask("unlock 0 2 1"));
    ASSERT_TRUE(a.locks->Unlock(1, 1));
    EXPECT_EQ("1", helper->Ask("lock 0 0 4 x"));
    EXPECT_EQ("ok", helper->Ask("quit"));
    EXPECT_TRUE(helper->Wait(10000).has_value());
}

TEST_F(ByteRangeLocksAcrossProcesses, LocksOfAKilledProcessVanish) {
    auto helper = StartHelper();
    ASSERT_EQ("ok 0", helper->Ask("open " + path_ + " rw"));
    ASSERT_EQ("1", helper->Ask("lock 0 296 2 x"));
    TFileObject a(path_, true);
    EXPECT_FALSE(a.locks->Lock(296, 1, true));
    // The helper gets no chance to unlock, so the release has to come from the system when it
    // closes the dead process's descriptors.
    helper->Kill();
    EXPECT_TRUE(helper->WasKilled());
    EXPECT_TRUE(a.locks->Lock(296, 1, true));
    // The helper held [296,298) as one lock; taking both bytes one by one shows that the whole
    // range came free.
    EXPECT_TRUE(a.locks->Lock(297, 1, true));
}

TEST_F(ByteRangeLocksAcrossProcesses, ClosingAnotherDescriptorKeepsTheLocks) {
    auto helper = StartHelper();
    ASSERT_EQ("ok 0", helper->Ask("open " + path_ + " rw"));
    ASSERT_EQ("ok 1", helper->Ask("open " + path_ + " rw"));
    ASSERT_EQ("1", helper->Ask("lock 0 500 1 x"));
    // Closes the second descriptor, while the lock was taken through the first.
    ASSERT_EQ("ok", helper->Ask("close 1"));
    TFileObject a(path_, true);
    EXPECT_TRUE(a.locks->IsLocked(500, 1));
    EXPECT_FALSE(a.locks->Lock(500, 1, false));
    // And in this process: a second descriptor opened and closed here.
    ASSERT_TRUE(a.locks->Lock(600, 1, true));
    const int other = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ::close(other);
    // Asked from the other process, because this object's own table would report the lock even if
    // the system had dropped it.
    EXPECT_EQ("1", helper->Ask("test 0 600 1"));
    EXPECT_EQ("0", helper->Ask("lock 0 600 1 s"));
}

// The system grants a write lock only on a descriptor open for writing, so other processes can
// meet at most a shared lock from a read-only opener. That explains the results here: a writer's
// exclusive request is refused, while shared requests and another reader's exclusive request pass.
TEST_F(ByteRangeLocksAcrossProcesses, ReadOnlyOpeners) {
    auto helper = StartHelper();
    ASSERT_EQ("ok 0", helper->Ask("open " + path_ + " ro"));
    ASSERT_EQ("1", helper->Ask("lock 0 296 1 x"));
    TFileObject writer(path_, true);
    EXPECT_FALSE(writer.locks->Lock(296, 1, true));
    EXPECT_TRUE(writer.locks->IsLocked(296, 1));
    // The limit of a read-only opener's exclusive lock: shared requests of other
    // processes and the exclusive requests of other read-only openers pass.
    TFileObject reader(path_, false);
    EXPECT_TRUE(reader.locks->IsLocked(296, 1));
    EXPECT_TRUE(reader.locks->Lock(296, 1, true));
    EXPECT_TRUE(writer.locks->Lock(296, 1, false));
    ASSERT_TRUE(writer.locks->Unlock(296, 1));
    // A writer's exclusive lock refuses a read-only opener and is seen by its test.
    ASSERT_TRUE(writer.locks->Lock(100, 1, true));
    EXPECT_EQ("0", helper->Ask("lock 0 100 1 x"));
    EXPECT_EQ("0", helper->Ask("lock 0 100 1 s"));
    EXPECT_EQ("1", helper->Ask("test 0 100 1"));
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// Random locks, unlocks and tests on a few bytes by two file objects of this
// process and one of the helper process, against a model of the semantics: a
// list of held locks per owner. Overlapping shared ranges make the system's
// per-byte state after each unlock the thing under test.
TEST(ByteRangeLocksModel, RandomOperationsAgreeWithTheModel) {
    // An unset or empty variable gives the default seed. The trace prints the seed, so a failing
    // run can be repeated by setting the variable to it.
    const char* envSeed = std::getenv("QVX_LOCK_MODEL_SEED");
    const uint32_t seed = envSeed && *envSeed ? static_cast<uint32_t>(std::atoll(envSeed)) : 1214;
    SCOPED_TRACE("QVX_LOCK_MODEL_SEED=" + std::to_string(seed));
    // The generator's sequence is fixed by the standard, and taking remainders instead of using
    // library distributions keeps the operations the same on every platform.
    std::mt19937 rng(seed);

    testing::TTempDir dir;
    const std::string path = MakeFile(dir);
    TFileObject a(path, true), b(path, true);
    testing::TChildProcess helper(QVX_BYTE_RANGE_LOCK_HELPER, {});
    ASSERT_EQ("ok 0", helper.Ask("open " + path + " rw"));

    // A half-open range [start, end).
    struct THeldLock {
        int64_t start, end;
        bool exclusive;
    };
    // Indexed by owner: 0 is a, 1 is b, 2 is the helper.
    std::vector<THeldLock> held[3];
    // Ranges that only touch do not overlap: for [3,5) and [5,6) the test 5 < 5 is false.
    auto overlaps = [](const THeldLock& h, int64_t s, int64_t e) { return h.start < e && s < h.end; };

    for (int step = 0; step < 1500; ++step) {
        const int owner = static_cast<int>(rng() % 3);
        const int op = static_cast<int>(rng() % 10);  // 0-3 lock, 4-7 unlock, 8-9 test
        // Starts of 0 to 11 and lengths of 1 to 4 keep everything within bytes 0 to 14, so that
        // the owners collide often.
        int64_t start = rng() % 12, length = 1 + rng() % 4;
        // Unlocks mostly name a range the owner holds, so that locks come and go.
        if (op >= 4 && op < 8 && !held[owner].empty() && rng() % 4 != 0) {
            // Three in four unlocks by an owner with locks come here; the others keep a random
            // range, which usually checks the refusal.
            const THeldLock& h = held[owner][rng() % held[owner].size()];
            start = h.start;
            length = h.end - h.start;
        }
        const int64_t end = start + length;
        bool expected = false;
        std::string request;
        if (op < 4) {
            const bool exclusive = op < 2;
            expected = true;
            // A request fails if it overlaps a held lock and either of the two is exclusive. The
            // owner's own locks count as well, so there is no conversion from shared to exclusive.
            for (int o = 0; o < 3; ++o)
                for (const THeldLock& h : held[o])
                    if (overlaps(h, start, end) && (exclusive || h.exclusive)) expected = false;
            if (expected) held[owner].push_back({start, end, exclusive});
            request = "lock 0 " + std::to_string(start) + " " + std::to_string(length) +
                      (exclusive ? " x" : " s");
        } else if (op < 8) {
            auto& mine = held[owner];
            // Which of several equal ranges goes does not matter: two can be held together only if
            // both are shared.
            for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
                if (it->start == start && it->end == end) {
                    // A reverse iterator's base is one past its element, so the next one's base is
                    // the element itself. With three locks and it at the last, that is index 2.
                    mine.erase(std::next(it).base());
                    expected = true;
                    break;
                }
            }
            request = "unlock 0 " + std::to_string(start) + " " + std::to_string(length);
        } else {
            for (int o = 0; o < 3; ++o)
                for (const THeldLock& h : held[o])
                    if (overlaps(h, start, end)) expected = true;
            request = "test 0 " + std::to_string(start) + " " + std::to_string(length);
        }
        bool got;
        if (owner == 2) {
            got = helper.Ask(request) == "1";
        } else {
            TByteRangeLocks& locks = *(owner == 0 ? a : b).locks;
            if (op < 4) got = locks.Lock(start, length, op < 2);
            else if (op < 8) got = locks.Unlock(start, length);
            else got = locks.IsLocked(start, length);
        }
        // Stops at the first difference, since from then on the model and the real locks no longer
        // describe the same state.
        ASSERT_EQ(expected, got) << "step " << step << ", owner " << owner << ": " << request;
    }
}

}  // namespace
}  // namespace qvx
