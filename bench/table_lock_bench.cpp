// Table and record locks of one session on a database file opened shared, as
// the disk tables take them for every read and write:
//   CountOnly         a lock of a type the session already holds (memory only)
//   ExclusiveDatabase a lock on a database opened exclusively (memory only)
//   LocksFile         S from nothing: the locks file opened (its headers read
//                     under the shared guard), then the guard, the test of
//                     the other sessions' "RW" slots, the session's own slot
//   LocksFileTableOpen S while the session holds "IS" (a cursor keeps the
//                     table open, so its locks file stays open)
//   Record            a record lock and its release (guard, test, slot, ID write)
// against the peer: one raw F_OFD_SETLK lock and unlock of one byte of a file.
// MaxSessionCount 367, as the application's database.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/disk/disk_page_manager.h"
#include "engine/disk/internal_file_disk_store.h"
#include "engine/disk/system_directory.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/disk/table_locks_file.h"
#include "engine/foundation/constants.h"

namespace {

using namespace qvx;

constexpr TQVXLockParams kParams{20000, 16};

struct Database {
    explicit Database(bool exclusive) {
        std::string pattern = TempDirectory() + "/qvxlockbenchXXXXXX";
        Folder = ::mkdtemp(pattern.data());
        Path = Folder + "/bench.qvx";
        {
            TQVXDiskPageManager creator(kParams);
            creator.CreateDatabaseFile(Path, u"", 4096, 8);
            creator.Close();
        }
        Pages = std::make_unique<TQVXDiskPageManager>(kParams);
        bool readOnly = false;
        Pages->OpenDatabaseFile(Path, u"", readOnly, exclusive, false);
        Store = std::make_unique<TQVXDiskInternalFileStore>(*Pages);
        TQVXSystemDirectory(*Pages).CreateFile();
        Pages->CommitPages(-2);
        Table.TableName = "ResultsDetails";
        Table.TableID = 1;
        Table.LocksFirstPage = TQVXTableLocksFile(*Store, kParams).CreateFile(367, 1);
        Source = std::make_unique<TQVXTableLocksFileSource>(*Store, kParams);
        Manager = std::make_unique<TQVXTableLocksManager>(
            *Source, TQVXTableLocksSettings{kParams.RetryCount, kParams.Delay, exclusive, Path});
    }
    ~Database() {
        Manager->RemoveSessionLocks(5);
        Manager.reset();
        Source.reset();
        Store.reset();
        Pages->Close();
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }
    bool Lock(uint8_t type) { return Manager->LockTable(Table, "ResultsDetails", nullptr, type, 5); }
    bool Unlock(uint8_t type) { return Manager->UnlockTable("ResultsDetails", 5, false, nullptr, type); }

    std::string Folder, Path;
    std::unique_ptr<TQVXDiskPageManager> Pages;
    std::unique_ptr<TQVXDiskInternalFileStore> Store;
    std::unique_ptr<TQVXTableLocksFileSource> Source;
    std::unique_ptr<TQVXTableLocksManager> Manager;
    TQVXTableListRecord Table;
};

void CountOnly(benchmark::State& state) {
    Database db(false);
    db.Lock(kTableLockRW);
    for (auto _ : state) {
        db.Lock(kTableLockRW);
        db.Unlock(kTableLockRW);
    }
    db.Unlock(kTableLockRW);
}
BENCHMARK(CountOnly);

void ExclusiveDatabase(benchmark::State& state) {
    Database db(true);
    for (auto _ : state) {
        db.Lock(kTableLockS);
        db.Unlock(kTableLockS);
    }
}
BENCHMARK(ExclusiveDatabase);

void LocksFile(benchmark::State& state) {
    Database db(false);
    for (auto _ : state) {
        if (!db.Lock(kTableLockS)) state.SkipWithError("refused");
        db.Unlock(kTableLockS);
    }
}
BENCHMARK(LocksFile);

void LocksFileTableOpen(benchmark::State& state) {
    Database db(false);
    db.Lock(kTableLockIS);  // a cursor holds the table open: its locks file stays open
    for (auto _ : state) {
        if (!db.Lock(kTableLockS)) state.SkipWithError("refused");
        db.Unlock(kTableLockS);
    }
    db.Unlock(kTableLockIS);
}
BENCHMARK(LocksFileTableOpen);

void Record(benchmark::State& state) {
    Database db(false);
    db.Lock(kTableLockIRW);
    const TQVXRecordID id{1234, 7};
    for (auto _ : state) {
        if (!db.Manager->LockRecord("ResultsDetails", 5, id)) state.SkipWithError("refused");
        db.Manager->UnlockRecord("ResultsDetails", 5, id);
    }
    db.Unlock(kTableLockIRW);
}
BENCHMARK(Record);

void RawOfdLockPair(benchmark::State& state) {
    std::string pattern = TempDirectory() + "/qvxofdXXXXXX";
    const int fd = ::mkstemp(pattern.data());
    ::unlink(pattern.c_str());
    struct flock lock {};
    lock.l_whence = SEEK_SET;
    lock.l_start = 4096 + 298;
    lock.l_len = 1;
    for (auto _ : state) {
        lock.l_type = F_WRLCK;
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) state.SkipWithError("refused");
        lock.l_type = F_UNLCK;
        ::fcntl(fd, F_OFD_SETLK, &lock);
    }
    ::close(fd);
    state.SetLabel("peer: F_OFD_SETLK F_WRLCK then F_UNLCK of one byte, same descriptor");
}
BENCHMARK(RawOfdLockPair);

}  // namespace

BENCHMARK_MAIN();
