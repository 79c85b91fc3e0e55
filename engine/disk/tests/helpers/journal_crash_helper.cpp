// Second process of the journal's crash test: runs a stream of units of work on
// a plain file through the journal until it is killed.
//   journal_crash_helper <file> <base seed> <flush 0|1> <kill at call n, 0 none> <units> [lock]
// Prints "R" when ready, "B <i>" before unit i touches the file and "C <i>" once
// it is committed. With "lock" every unit runs while the helper holds the
// free-space lock byte (offset 296) exclusively, taken by retrying. With a kill point it kills itself with SIGKILL before the nth
// write, truncation or flush (an odd-numbered write first lands half of its bytes).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/disk/disk_journal.h"
#include "engine/disk/tests/journal_test_target.h"
#include "engine/disk/tests/journal_unit_stream.h"
#include "platform/os/byte_range_lock.h"
#include "platform/os/clock.h"
#include "platform/os/file_io.h"
#include "platform/os/testing/kill_plan.h"

namespace {

void Say(const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(1, out.data(), out.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) return 2;
    const bool lockByte = argc == 7 && std::string(argv[6]) == "lock";
    const std::string path = argv[1];
    const uint64_t base = std::strtoull(argv[2], nullptr, 10);
    const bool flush = std::atoi(argv[3]) != 0;
    qvx::testing::TKillPlan plan;
    plan.killAt = std::atol(argv[4]);
    const long units = std::atol(argv[5]);

    qvx::testing::TPlainFileTarget target(path);
    qvx::TQVXDiskJournal journal(qvx::TQVXDiskJournal::JournalPathFor(path), target,
                                 static_cast<int32_t>(qvx::testing::kStreamPage));
    const int lockFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    qvx::TByteRangeLocks locks(lockFd, true);
    plan.Install();
    Say("R");
    for (long i = 0; i < units; ++i) {
        while (lockByte && !locks.Lock(296, 1, true)) qvx::Sleep(0);
        const auto steps = qvx::testing::MakeUnit(qvx::testing::UnitSeed(base, i), target.GetSize());
        Say("B " + std::to_string(i));
        try {
            qvx::testing::RunUnit(journal, target, steps, flush);
        } catch (...) {
            plan.DieIfTorn();  // the torn write was the unit's last call
            throw;
        }
        Say("C " + std::to_string(i));
        if (lockByte) {
            locks.Unlock(296, 1);
            qvx::Sleep(1);  // other work between units: a chance for other processes
        }
    }
    return 0;
}
