// Second process of the table-lock tests: opens the database shared and holds
// table, record and session locks as the test process tells it.
//   table_lock_helper <database> <locks-file page> <sessions page> <retry count> <delay ms>
// Prints "R" when ready, then answers each command line with one line:
//   lock <session> <type>            -> 1 granted, 0 refused
//   unlock <session> <type>          -> 1 / 0
//   lockrec <session> <page> <item>  -> 1 / 0
//   unlockrec <session> <page> <item>
//   isrec <session> <page> <item>
//   connect                          -> the session slot taken
//   race <session> <page> <item> <rounds> <shared file>
//        locks and unlocks the record `rounds` times; while it holds it (for
//        0.05 ms) it marks a counter in the shared file and checks that nobody
//        else marked it -> "<grants> <overlaps>"
//   tablerace <session> <type> <rounds> <shared file>
//        takes and releases the table lock type (S or "RW") `rounds` times
//        straight through the table's slots, never waiting; while it holds
//        it, it counts itself in the shared file (word 0 S, word 1 "RW") and
//        checks that no conflicting holder is counted -> "<grants> <overlaps>"
// A failure answers "E <native error>".
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/disk/disk_page_manager.h"
#include "engine/disk/internal_file_disk_store.h"
#include "engine/disk/sessions_file.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/disk/table_locks_file.h"
#include "engine/foundation/exception.h"
#include "platform/os/clock.h"

namespace {

void Say(const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(1, out.data(), out.size());
}

std::string Race(qvx::TQVXTableLocksManager& manager, int32_t session, const qvx::TQVXRecordID& id,
                 long rounds, const std::string& sharedFile) {
    const int fd = ::open(sharedFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return "E 0";
    void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return "E 0";
    auto* holders = static_cast<std::atomic<int32_t>*>(map);
    long grants = 0, overlaps = 0;
    const auto spin = [](int64_t nanoseconds) {
        const int64_t until = qvx::QueryPerformanceCounter() + nanoseconds;
        while (qvx::QueryPerformanceCounter() < until) {
        }
    };
    for (long i = 0; i < rounds; ++i) {
        spin(20000 + 1000 * (i % 50));  // leaves the other process its turns
        if (!manager.LockRecord("T", session, id)) continue;
        ++grants;
        bool overlap = holders->fetch_add(1) != 0;
        spin(50000);  // holds the record, so that a second holder has time to show
        overlap = overlap || holders->load() != 1;
        holders->fetch_sub(1);
        if (overlap) ++overlaps;
        manager.UnlockRecord("T", session, id);
    }
    ::munmap(map, 4096);
    return std::to_string(grants) + " " + std::to_string(overlaps);
}

std::string TableRace(qvx::TQVXTableLocksFileSource& source, int32_t locksPage, int32_t session,
                      uint8_t type, long rounds, const std::string& sharedFile) {
    std::unique_ptr<qvx::TQVXTableLockSlots> slots;
    while (!(slots = source.OpenTableLockSlots(locksPage))) {
    }
    const int fd = ::open(sharedFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return "E 0";
    void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return "E 0";
    auto* counts = static_cast<std::atomic<int32_t>*>(map);
    const bool writer = type == qvx::kTableLockRW;
    std::atomic<int32_t>& mine = counts[writer ? 1 : 0];
    long grants = 0, overlaps = 0;
    const auto spin = [](int64_t nanoseconds) {
        const int64_t until = qvx::QueryPerformanceCounter() + nanoseconds;
        while (qvx::QueryPerformanceCounter() < until) {
        }
    };
    const auto conflicting = [&] {
        return writer ? counts[0].load() != 0 || counts[1].load() != 1 : counts[1].load() != 0;
    };
    for (long i = 0; i < rounds; ++i) {
        spin(1000 * (i % 7));
        // Readers leave the table now and then, off the processor, so that a
        // writer also wins rounds on a loaded machine (the readers' S locks
        // would otherwise cover every moment between them).
        if (!writer && i % 8 == 7) ::usleep(200);
        if (!slots->LockTableType(session, type)) continue;
        ++grants;
        mine.fetch_add(1);
        bool overlap = conflicting();
        spin(5000 + 1000 * (i % 5));  // a second holder has time to show
        overlap = overlap || conflicting();
        mine.fetch_sub(1);
        if (overlap) ++overlaps;
        if (!slots->UnlockTableType(session, type)) return "E 2";
    }
    ::munmap(map, 4096);
    return std::to_string(grants) + " " + std::to_string(overlaps);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string path = argv[1];
    qvx::TQVXTableListRecord table;
    table.TableName = "T";
    table.TableID = 1;
    table.LocksFirstPage = std::atoi(argv[2]);
    const int32_t sessionsPage = std::atoi(argv[3]);
    const qvx::TQVXLockParams params{std::atoi(argv[4]), std::atoi(argv[5])};

    qvx::TQVXDiskPageManager pages(params);
    bool readOnly = false;
    pages.OpenDatabaseFile(path, u"", readOnly, false, false);
    qvx::TQVXDiskInternalFileStore store(pages);
    qvx::TQVXTableLocksFileSource source(store, params);
    qvx::TQVXTableLocksManager manager(source, {params.RetryCount, params.Delay, false, path});
    qvx::TQVXActiveSessionsFile sessions(store);
    if (!sessions.OpenFile(sessionsPage)) return 3;
    Say("R");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        int32_t session = 0;
        in >> command;
        try {
            if (command == "lock" || command == "unlock") {
                int type = 0;
                in >> session >> type;
                const bool done = command == "lock"
                                      ? manager.LockTable(table, "T", nullptr, static_cast<uint8_t>(type), session)
                                      : manager.UnlockTable("T", session, false, nullptr, static_cast<uint8_t>(type));
                Say(done ? "1" : "0");
            } else if (command == "lockrec" || command == "unlockrec" || command == "isrec") {
                qvx::TQVXRecordID id;
                int item = 0;
                in >> session >> id.PageNo >> item;
                id.PageItemNo = static_cast<uint16_t>(item);
                bool done = false;
                if (command == "lockrec") done = manager.LockRecord("T", session, id);
                if (command == "unlockrec") done = manager.UnlockRecord("T", session, id);
                if (command == "isrec") done = manager.IsRecordLocked("T", session, id);
                Say(done ? "1" : "0");
            } else if (command == "connect") {
                Say(std::to_string(sessions.Connect()));
            } else if (command == "race") {
                qvx::TQVXRecordID id;
                int item = 0;
                long rounds = 0;
                std::string shared;
                in >> session >> id.PageNo >> item >> rounds >> shared;
                id.PageItemNo = static_cast<uint16_t>(item);
                Say(Race(manager, session, id, rounds, shared));
            } else if (command == "tablerace") {
                int type = 0;
                long rounds = 0;
                std::string shared;
                in >> session >> type >> rounds >> shared;
                Say(TableRace(source, table.LocksFirstPage, session, static_cast<uint8_t>(type), rounds,
                              shared));
            } else {
                Say("E 1");
            }
        } catch (const qvx::EQVXException& e) {
            Say("E " + std::to_string(e.NativeError));
        }
    }
    return 0;
}
