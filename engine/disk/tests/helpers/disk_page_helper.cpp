// Second process of the disk page manager's tests.
//   disk_page_helper churn <file> <seed> <first step> <steps> <kill at n, 0 none> <flush 0|1>
//                          [password of an encrypted file]
//     runs churn steps on the file (its used pages read from the maps), prints
//     "R" when open, "C <step>" after each commit and "E" at the end; with a
//     kill point it dies by SIGKILL at the nth write, truncation or flush (an
//     odd-numbered write first lands half of its bytes).
//   disk_page_helper churnalone <same arguments>
//     the same with the file held alone (opened exclusively).
//   disk_page_helper serve <file>
//     answers one line per command: "read <page>" -> "<u32 at data 0> <reads>",
//     where reads counts the pages read from the file so far; "quit".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/disk/disk_page_manager.h"
#include "engine/disk/tests/disk_churn.h"
#include "platform/os/file_io.h"
#include "platform/os/testing/kill_plan.h"

namespace {

using namespace qvx;

testing::TKillPlan Plan;

void Say(const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(1, out.data(), out.size());
}

// Counts the pages read from the file.
class TCountingPageManager : public TQVXDiskPageManager {
  public:
    using TQVXDiskPageManager::TQVXDiskPageManager;
    void ReadPage(TQVXPage& page) override {
        Reads += 1;
        TQVXDiskPageManager::ReadPage(page);
    }
    long Reads = 0;
};

int Churn(int argc, char** argv, bool alone) {
    const std::string path = argv[0];
    const uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    const uint32_t first = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const uint32_t steps = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    testing::TKillPlan& plan = Plan;
    plan.killAt = std::strtol(argv[4], nullptr, 10);
    const bool flush = std::atoi(argv[5]) != 0;
    TQVXDiskPageManager pm(TQVXLockParams{100, 2});
    if (argc > 6) pm.CryptoInfo.SetPassword(argv[6]);
    bool readOnly = false;
    pm.OpenDatabaseFile(path, u"", readOnly, alone, false);
    testing::TChurnState state;
    for (int32_t p : testing::DataPagesOnFile(pm)) state.Stamps[p] = 0;
    Say("R");
    plan.Install();
    for (uint32_t step = first; step < first + steps; ++step) {
        testing::RunChurnStep(pm, seed, step, state, flush);
        Say("C " + std::to_string(step));
    }
    SetFileOpHook(nullptr, nullptr);
    pm.Close();
    Say("E");
    return 0;
}

int Serve(char** argv) {
    TCountingPageManager pm(TQVXLockParams{100, 2});
    bool readOnly = false;
    pm.OpenDatabaseFile(argv[0], u"", readOnly, false, false);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "read") {
            int32_t pageNo = 0;
            in >> pageNo;
            TQVXPage* page = pm.GetPage(1, pageNo);
            const uint32_t value = le::GetU32(page->GetData());
            pm.ReleasePage(page);
            Say(std::to_string(value) + " " + std::to_string(pm.Reads));
        } else if (command == "quit") {
            break;
        } else {
            Say("?");
        }
    }
    pm.Close();
    Say("E");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if ((mode == "churn" || mode == "churnalone") && (argc == 8 || argc == 9))
            return Churn(argc - 2, argv + 2, mode == "churnalone");
        if (mode == "serve" && argc == 3) return Serve(argv + 2);
    } catch (const std::exception& e) {
        // A torn write whose error ended the work before another file call:
        // the process dies as planned.
        Plan.DieIfTorn();
        std::fprintf(stderr, "disk_page_helper: %s\n", e.what());
        Say(std::string("X ") + e.what());
        return 1;
    }
    return 2;
}
