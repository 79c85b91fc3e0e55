// Page I/O of the disk page manager against raw pread/pwrite of the same pages
// in the same run: whole-page write+read plain and AES-256 (Rijndael_256,
// mode CBC, cached key schedule); one shared-mode freshness check (the header
// read under the free-space lock byte) against a raw pread of 294 bytes; and a
// commit of 1, 10 and 100 dirty pages with and without flush, through the
// rollback journal, against the same pages and header written with pwrite
// (and fdatasync when flushed) without a journal.
//
// Peer configuration: the raw peers use pread/pwrite/fdatasync on a file in the
// same folder ($TMPDIR or /tmp), with the same page size (4096) and offsets.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/disk_page_manager.h"
#include "engine/foundation/constants.h"
#include "engine/storage/page.h"

namespace {

using namespace qvx;

constexpr int32_t kPageSize = 4096;
constexpr int32_t kPages = 256;

std::string Folder() {
    static const std::string folder = [] {
        std::string pattern = TempDirectory();
        if (pattern.back() != '/') pattern += '/';
        pattern += "qvxbenchXXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        return std::string(::mkdtemp(name.data()));
    }();
    return folder;
}

struct Database {
    std::string Path;
    std::unique_ptr<TQVXDiskPageManager> Pm;

    Database(const std::string& name, bool encrypted, bool exclusive) : Path(Folder() + "/" + name) {
        {
            TQVXDiskPageManager pm(TQVXLockParams{100, 1});
            if (encrypted) {
                pm.CryptoInfo.CryptoAlgorithm = craRijndael_256;
                pm.CryptoInfo.CryptoMode = acmCBC;
                pm.CryptoInfo.SetPassword("athletics results");
            }
            pm.CreateDatabaseFile(Path, u"", kPageSize, 8);
            for (int32_t i = 0; i < kPages; ++i) {
                TQVXPage* page = pm.AddPage(1);
                std::memset(page->GetData(), i, static_cast<size_t>(page->GetDataSize()));
                pm.ReleasePage(page);
            }
            pm.CommitPages(1);
            pm.Close();
        }
        Pm = std::make_unique<TQVXDiskPageManager>(TQVXLockParams{100, 1});
        if (encrypted) Pm->CryptoInfo.SetPassword("athletics results");
        bool readOnly = false;
        Pm->OpenDatabaseFile(Path, u"", readOnly, exclusive, false);
    }
    ~Database() {
        Pm->Close();
        std::filesystem::remove(Path);
    }
};

struct RawFile {
    std::string Path;
    int Fd;
    explicit RawFile(const std::string& name) : Path(Folder() + "/" + name) {
        Fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<uint8_t> page(kPageSize, 1);
        for (int32_t i = 0; i < kPages + 3; ++i) {
            (void)!::pwrite(Fd, page.data(), kPageSize, 298 + int64_t{i} * kPageSize);
        }
    }
    ~RawFile() {
        ::close(Fd);
        std::filesystem::remove(Path);
    }
};

// ---------------------------------------------------------------- page I/O

void DiskPageWriteRead(benchmark::State& state, bool encrypted) {
    Database db(encrypted ? "aes" : "plain", encrypted, true);
    TQVXPage page(db.Pm.get());
    page.AllocateBuffer();
    int32_t n = 0;
    for (auto _ : state) {
        page.PageNo = 3 + n;
        page.Buffer[100] = static_cast<uint8_t>(n);
        db.Pm->WritePage(page);
        db.Pm->ReadPage(page);
        benchmark::DoNotOptimize(page.Buffer);
        n = (n + 1) % kPages;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPageSize * 2);
}

void RawPageWriteRead(benchmark::State& state) {
    RawFile file("raw");
    std::vector<uint8_t> page(kPageSize, 7);
    int32_t n = 0;
    for (auto _ : state) {
        const int64_t at = 298 + int64_t{3 + n} * kPageSize;
        page[100] = static_cast<uint8_t>(n);
        benchmark::DoNotOptimize(::pwrite(file.Fd, page.data(), kPageSize, at));
        benchmark::DoNotOptimize(::pread(file.Fd, page.data(), kPageSize, at));
        n = (n + 1) % kPages;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPageSize * 2);
}

BENCHMARK_CAPTURE(DiskPageWriteRead, plain, false);
BENCHMARK_CAPTURE(DiskPageWriteRead, aes256, true);
BENCHMARK(RawPageWriteRead);

// ---------------------------------------------------------------- freshness

void DiskFreshnessCheck(benchmark::State& state) {
    Database db("fresh", false, false);
    for (auto _ : state) benchmark::DoNotOptimize(db.Pm->GetChangeCounter());
}

void RawHeaderRead(benchmark::State& state) {
    RawFile file("rawheader");
    uint8_t header[294];
    for (auto _ : state) benchmark::DoNotOptimize(::pread(file.Fd, header, sizeof header, 0));
}

BENCHMARK(DiskFreshnessCheck);
BENCHMARK(RawHeaderRead);

// ---------------------------------------------------------------- commits

void DiskCommit(benchmark::State& state) {
    const int32_t pages = static_cast<int32_t>(state.range(0));
    const bool flush = state.range(1) != 0;
    Database db("commit", false, false);
    uint8_t round = 0;
    for (auto _ : state) {
        // Dirtying the pages (with the freshness check of each cached page)
        // is not part of the commit.
        state.PauseTiming();
        ++round;
        for (int32_t i = 0; i < pages; ++i) {
            TQVXPage* page = db.Pm->GetPage(1, 3 + i);
            page->GetData()[0] = round;
            page->SetDirty(true);
            db.Pm->ReleasePage(page);
        }
        state.ResumeTiming();
        db.Pm->CommitPages(1, flush);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pages);
}

void RawCommit(benchmark::State& state) {
    const int32_t pages = static_cast<int32_t>(state.range(0));
    const bool flush = state.range(1) != 0;
    RawFile file("rawcommit");
    std::vector<uint8_t> page(kPageSize, 3);
    uint8_t header[294] = {};
    uint8_t round = 0;
    for (auto _ : state) {
        ++round;
        // The counter bump, then the pages.
        (void)!::pread(file.Fd, header, sizeof header, 0);
        header[22] = round;
        (void)!::pwrite(file.Fd, header, sizeof header, 0);
        for (int32_t i = 0; i < pages; ++i) {
            page[40] = round;
            (void)!::pwrite(file.Fd, page.data(), kPageSize, 298 + int64_t{3 + i} * kPageSize);
        }
        if (flush) ::fdatasync(file.Fd);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pages);
}

void CommitArgs(benchmark::internal::Benchmark* b) {
    for (int flush : {0, 1})
        for (int pages : {1, 10, 100}) b->Args({pages, flush});
    b->ArgNames({"pages", "flush"});
}

BENCHMARK(DiskCommit)->Apply(CommitArgs);
BENCHMARK(RawCommit)->Apply(CommitArgs);

}  // namespace

BENCHMARK_MAIN();
