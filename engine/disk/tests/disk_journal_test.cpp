#include "engine/disk/disk_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/disk/tests/journal_test_target.h"
#include "engine/disk/tests/journal_unit_stream.h"
#include "engine/foundation/exception.h"
#include "engine/storage/tests/raised_error.h"
#include "platform/os/file_io.h"
#include "platform/os/little_endian.h"
#include "platform/os/testing/file_faults.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx {
namespace {

using testing::TFileFaultPlan;
using testing::TPlainFileTarget;
using testing::TTempDir;

constexpr int32_t kPage = 512;

std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

int64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class DiskJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        dbPath_ = dir_.File("test.db");
        journalPath_ = TQVXDiskJournal::JournalPathFor(dbPath_);
        target_ = std::make_unique<TPlainFileTarget>(dbPath_);
        original_ = RandomBytes(8 * kPage, 7);
        target_->WriteAt(original_.data(), 0, static_cast<int64_t>(original_.size()));
        journal_ = std::make_unique<TQVXDiskJournal>(journalPath_, *target_, kPage);
    }

    void Write(int64_t position, const std::string& bytes) {
        journal_->SaveOriginal(position, static_cast<int64_t>(bytes.size()));
        journal_->SyncBeforeWrites(false);
        target_->WriteAt(bytes.data(), position, static_cast<int64_t>(bytes.size()));
    }
    void Cut(int64_t size) {
        journal_->SaveOriginal(size, target_->GetSize() - size);
        journal_->SyncBeforeWrites(false);
        target_->SetSize(size);
    }
    // Leaves the journal as a killed writer would: no commit, no rollback.
    void AbandonUnit() {
        journal_.reset();
        journal_ = std::make_unique<TQVXDiskJournal>(journalPath_, *target_, kPage);
    }
    int64_t Record(int64_t count) { return TQVXDiskJournal::kRecordHeaderSize + count; }

    TTempDir dir_;
    std::string dbPath_, journalPath_, original_;
    std::unique_ptr<TPlainFileTarget> target_;
    std::unique_ptr<TQVXDiskJournal> journal_;
};

TEST_F(DiskJournal, SavesEachByteOnceAndRollsBack) {
    journal_->BeginUnit();
    Write(100, std::string(50, 'a'));
    Write(120, std::string(100, 'b'));  // overlaps: only 150..219 are new
    Write(90, std::string(20, 'c'));    // 90..99 are new
    Write(100, std::string(120, 'd'));  // nothing new
    EXPECT_EQ(TQVXDiskJournal::kHeaderSize + Record(50) + Record(70) + Record(10),
              SizeOf(journalPath_));
    EXPECT_NE(original_, target_->Contents());
    journal_->RollbackUnit();
    EXPECT_EQ(original_, target_->Contents());
    EXPECT_EQ(0, SizeOf(journalPath_));
    EXPECT_EQ(0, journal_->Depth());
}

// A range saved with its new bytes keeps only the bytes that change; a later
// save of the whole range in the same unit keeps the rest, and a rollback or a
// recovery after a killed writer gives back every original byte.
TEST_F(DiskJournal, ChangedBytesAreKeptAndTheRestIsSavedLater) {
    auto writeChanged = [&](int64_t position, const std::string& bytes) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        journal_->SaveChangedOriginal(position, data, static_cast<int64_t>(bytes.size()));
        journal_->SyncBeforeWrites(false);
        target_->WriteAt(bytes.data(), position, static_cast<int64_t>(bytes.size()));
    };
    for (const bool abandon : {false, true}) {
        SCOPED_TRACE(abandon ? "recovered" : "rolled back");
        journal_->BeginUnit();
        std::string page = original_.substr(kPage, kPage);
        page.replace(100, 20, std::string(20, 'n'));
        page.replace(300, 1, "m");
        writeChanged(kPage, page);  // bytes 100..300 of the page differ
        EXPECT_EQ(TQVXDiskJournal::kHeaderSize + Record(201), SizeOf(journalPath_));
        writeChanged(3 * kPage, original_.substr(3 * kPage, kPage));  // nothing differs
        EXPECT_EQ(TQVXDiskJournal::kHeaderSize + Record(201), SizeOf(journalPath_));
        Write(kPage, std::string(kPage, 'w'));  // the rest of the page now
        EXPECT_EQ(TQVXDiskJournal::kHeaderSize + Record(201) + Record(100) + Record(kPage - 301),
                  SizeOf(journalPath_));
        if (abandon) {
            AbandonUnit();
            EXPECT_TRUE(journal_->RecoverIfHot());
        } else {
            journal_->RollbackUnit();
        }
        EXPECT_EQ(original_, target_->Contents());
    }
}

// The part of a compared range that differs from the file, as the batch's
// sync reports it; a range the journal keeps whole (past the start size, or
// partly saved already) leaves the caller's answer alone.
TEST_F(DiskJournal, ChangedPartNamesTheBytesThatDiffer) {
    struct Case {
        const char* name;
        int64_t position;
        std::vector<std::pair<int, char>> changes;  // offset in the range, new byte
        bool savedBefore;
        TQVXChangedPart expected;
    };
    const TQVXChangedPart untouched{-1, -1};
    const int64_t end = static_cast<int64_t>(original_.size());
    const Case cases[] = {
        {"middle", kPage, {{100, 'x'}, {300, 'y'}}, false, {100, 301}},
        {"first and last byte", 2 * kPage, {{0, 'x'}, {kPage - 1, 'y'}}, false, {0, kPage}},
        {"nothing differs", 3 * kPage, {}, false, {0, 0}},
        {"past the start size", end - kPage / 2, {{10, 'x'}}, false, untouched},
        {"partly saved already", 4 * kPage, {{10, 'x'}}, true, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal_->BeginUnit();
        if (c.savedBefore) journal_->SaveOriginal(c.position + kPage - 8, 8);
        std::string bytes = original_.substr(static_cast<size_t>(c.position), kPage);
        bytes.resize(kPage, 'z');
        for (const auto& [at, value] : c.changes) {
            // A byte of the range that really changes.
            bytes[static_cast<size_t>(at)] = bytes[static_cast<size_t>(at)] == value ? '!' : value;
        }
        TQVXChangedPart changed = untouched;
        journal_->SaveChangedOriginal(c.position, reinterpret_cast<const uint8_t*>(bytes.data()),
                                      kPage, &changed);
        journal_->SyncBeforeWrites(false);
        if (c.expected.First == 0 && c.expected.End == 0) {
            EXPECT_EQ(changed.First, changed.End);
        } else {
            EXPECT_EQ(c.expected.First, changed.First);
            EXPECT_EQ(c.expected.End, changed.End);
        }
        target_->WriteAt(bytes.data(), c.position, kPage);
        journal_->RollbackUnit();
        EXPECT_EQ(original_, target_->Contents());
    }
}

// A unit begun right after the hot-journal check of the same hold of the lock
// byte takes what the check found of the name: the open journal file while
// the name is still it, the file under the name once another process replaced
// it. Either way a killed writer's unit is found and rolled back.
TEST_F(DiskJournal, AUnitAfterTheNameCheckWritesTheFileUnderTheName) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "name replaced" : "same file");
        journal_->BeginUnit();
        Write(kPage, std::string(10, 'a'));
        journal_->CommitUnit(false);  // the journal file stays open, empty
        if (replaced) {
            ASSERT_EQ(0, ::unlink(journalPath_.c_str()));
            const int fd = ::open(journalPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        EXPECT_FALSE(journal_->RecoverIfHot());
        const std::string before = target_->Contents();
        journal_->BeginUnit(true);
        Write(2 * kPage, std::string(kPage, 'b'));
        EXPECT_EQ(TQVXDiskJournal::kHeaderSize + Record(kPage), SizeOf(journalPath_));
        AbandonUnit();
        EXPECT_TRUE(journal_->RecoverIfHot());
        EXPECT_EQ(before, target_->Contents());
    }
}

TEST_F(DiskJournal, GrowthAndCutOffRollBackToTheStartSize) {
    const int64_t size = static_cast<int64_t>(original_.size());
    journal_->BeginUnit();
    Write(size - 100, std::string(300, 'g'));  // only the 100 bytes below the end are saved
    EXPECT_EQ(TQVXDiskJournal::kHeaderSize + Record(100), SizeOf(journalPath_));
    Cut(1000);
    Write(900, std::string(5000, 'h'));
    Cut(700);
    journal_->RollbackUnit();
    EXPECT_EQ(original_, target_->Contents());

    // A unit that only extends the file still makes the journal live.
    journal_->BeginUnit();
    Write(size, std::string(3 * kPage, 'x'));
    EXPECT_EQ(TQVXDiskJournal::kHeaderSize, SizeOf(journalPath_));
    AbandonUnit();
    EXPECT_TRUE(journal_->RecoverIfHot());
    EXPECT_EQ(original_, target_->Contents());
}

TEST_F(DiskJournal, NestedUnitsCompleteWithTheOutermost) {
    journal_->BeginUnit();
    Write(0, "outer");
    journal_->BeginUnit();
    Write(10, "inner");
    journal_->CommitUnit(false);
    EXPECT_EQ(1, journal_->Depth());
    EXPECT_GT(SizeOf(journalPath_), 0);  // still live
    journal_->CommitUnit(true);
    EXPECT_EQ(0, SizeOf(journalPath_));
    std::string expected = original_;
    expected.replace(0, 5, "outer");
    expected.replace(10, 5, "inner");
    EXPECT_EQ(expected, target_->Contents());
    EXPECT_FALSE(journal_->RecoverIfHot());

    // A rollback at any depth rolls back the whole unit and closes it.
    journal_->BeginUnit();
    Write(0, "AAAAA");
    journal_->BeginUnit();
    Write(2000, "BBBBB");
    journal_->RollbackUnit();
    EXPECT_EQ(0, journal_->Depth());
    journal_->RollbackUnit();  // the outer level's handler: nothing left to do
    EXPECT_EQ(expected, target_->Contents());
    EXPECT_EQ(50109, testing::Raise([&] { journal_->CommitUnit(false); }).Code);
    EXPECT_EQ(50110, testing::Raise([&] { journal_->SaveOriginal(0, 1); }).Code);
}

TEST_F(DiskJournal, AUnitScopeRollsBackUnlessCommitted) {
    {
        TQVXJournalUnitScope outer(*journal_);
        Write(0, "kept");
        {
            TQVXJournalUnitScope inner(*journal_);
            Write(100, "also kept");
            inner.Commit(false);
        }
        outer.Commit(true);
    }
    std::string expected = original_;
    expected.replace(0, 4, "kept");
    expected.replace(100, 9, "also kept");
    EXPECT_EQ(expected, target_->Contents());
    try {
        TQVXJournalUnitScope outer(*journal_);
        Write(0, "lost");
        TQVXJournalUnitScope inner(*journal_);
        Write(3000, std::string(2000, 'l'));
        throw std::runtime_error("write failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(0, journal_->Depth());
    EXPECT_EQ(expected, target_->Contents());
}

TEST_F(DiskJournal, AUnitThatSavesNothingCreatesNoJournal) {
    journal_->BeginUnit();
    journal_->SaveOriginal(5, 0);
    journal_->SyncBeforeWrites(true);
    journal_->CommitUnit(true);
    EXPECT_EQ(-1, SizeOf(journalPath_));
    journal_->BeginUnit();
    EXPECT_EQ(50111, testing::Raise([&] { journal_->SaveOriginal(-1, 5); }).Code);
    EXPECT_EQ(50111, testing::Raise([&] { journal_->SaveOriginal(INT64_MAX, 2); }).Code);
    journal_->RollbackUnit();
}

// Every process that may write the database must be able to roll the
// journal back, whoever made it: the journal takes the database file's read
// and write bits (and its group, where the maker may give it), not the
// maker's umask. A private database keeps a private journal.
TEST_F(DiskJournal, TheJournalTakesTheDatabaseFilesAccessWhateverTheUmask) {
    struct TCase {
        mode_t Database;
        mode_t Umask;
    };
    const bool superuser = ::geteuid() == 0;
    for (const TCase c : {TCase{0660, 077}, TCase{0600, 022}, TCase{0664, 027}}) {
        SCOPED_TRACE(::testing::Message() << std::oct << "database " << c.Database << ", umask " << c.Umask);
        ASSERT_EQ(::chmod(dbPath_.c_str(), c.Database), 0);
        // The superuser may give any group: one no process of the test has.
        const gid_t group = superuser ? 4242 + c.Database : ::getegid();
        if (superuser) {
            ASSERT_EQ(::chown(dbPath_.c_str(), static_cast<uid_t>(-1), group), 0);
        }
        ::unlink(journalPath_.c_str());
        const mode_t saved = ::umask(c.Umask);
        journal_->BeginUnit();
        Write(100, std::string(50, 'a'));
        journal_->CommitUnit(false);
        ::umask(saved);
        struct stat st {};
        ASSERT_EQ(::stat(journalPath_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Database) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(st.st_gid, group);
    }
}

TEST_F(DiskJournal, RecoversAJournalLeftByAWriterThatIsGone) {
    journal_->BeginUnit();
    Write(30, std::string(700, 'z'));
    Cut(2000);
    Write(5000, std::string(10, 'w'));
    AbandonUnit();
    EXPECT_TRUE(journal_->RecoverIfHot());  // recovers once ...
    EXPECT_EQ(original_, target_->Contents());
    EXPECT_EQ(0, SizeOf(journalPath_));
    EXPECT_FALSE(journal_->RecoverIfHot());  // ... and then finds nothing

    // BeginUnit recovers by itself before the new unit starts.
    journal_->BeginUnit();
    Write(0, "first");
    AbandonUnit();
    journal_->BeginUnit();
    EXPECT_EQ(original_, target_->Contents());
    Write(1, "second");
    journal_->CommitUnit(false);
    std::string expected = original_;
    expected.replace(1, 6, "second");
    EXPECT_EQ(expected, target_->Contents());

    // Close removes an idle journal's file, never a live one.
    journal_->BeginUnit();
    Write(0, "x");
    journal_->Close(true);
    EXPECT_GT(SizeOf(journalPath_), 0);
    AbandonUnit();
    EXPECT_TRUE(journal_->RecoverIfHot());
    journal_->Close(true);
    EXPECT_EQ(-1, SizeOf(journalPath_));
}

TEST_F(DiskJournal, AReadOnlyOpenerRefusesALiveJournal) {
    EXPECT_FALSE(journal_->RecoverIfHot(false));
    journal_->BeginUnit();
    Write(64, std::string(64, 'r'));
    const std::string changed = target_->Contents();
    AbandonUnit();
    const testing::RaisedError refused = testing::Raise([&] { journal_->RecoverIfHot(false); });
    EXPECT_EQ(50108, refused.Code);
    EXPECT_NE(std::string::npos, refused.Message.find(journalPath_)) << refused.Message;
    EXPECT_EQ(changed, target_->Contents());
    EXPECT_TRUE(journal_->RecoverIfHot(true));
    EXPECT_EQ(original_, target_->Contents());
}

// The journal of one unit with three records; then the file is damaged in one way
// and recovery must restore exactly the records in front of the damage.
TEST_F(DiskJournal, TornAndDamagedTailsAreIgnored) {
    struct TCase {
        const char* name;
        int64_t cutAt;     // journal size after damage (-1: keep)
        int64_t flipAt;    // byte to flip (-1: none)
        int restored;      // records rolled back
    };
    const int64_t h = TQVXDiskJournal::kHeaderSize, r1 = h + Record(100), r2 = r1 + Record(200),
                  r3 = r2 + Record(300);
    const TCase cases[] = {
        {"complete", -1, -1, 3},
        {"third record cut in its data", r3 - 1, -1, 2},
        {"third record cut in its header", r2 + 5, -1, 2},
        {"only the header", h, -1, 0},
        {"second record's data damaged", -1, r1 + 16 + 50, 1},
        {"second record's count damaged", -1, r1 + 8, 1},
        {"first record's position damaged", -1, h + 1, 0},
        {"second record's checksum damaged", -1, r1 + 12, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        target_->WriteAt(original_.data(), 0, static_cast<int64_t>(original_.size()));
        journal_->BeginUnit();
        Write(0, std::string(100, '1'));
        Write(1000, std::string(200, '2'));
        Write(3000, std::string(300, '3'));
        AbandonUnit();
        ASSERT_EQ(r3, SizeOf(journalPath_));
        {
            TPlainFileTarget journalFile(journalPath_);
            if (c.cutAt >= 0) journalFile.SetSize(c.cutAt);
            if (c.flipAt >= 0) {
                char b;
                journalFile.ReadAt(&b, c.flipAt, 1);
                b = static_cast<char>(b ^ 0x40);
                journalFile.WriteAt(&b, c.flipAt, 1);
            }
        }
        EXPECT_TRUE(journal_->RecoverIfHot());
        std::string expected = original_;
        if (c.restored < 1) expected.replace(0, 100, std::string(100, '1'));
        if (c.restored < 2) expected.replace(1000, 200, std::string(200, '2'));
        if (c.restored < 3) expected.replace(3000, 300, std::string(300, '3'));
        EXPECT_EQ(expected, target_->Contents());
        EXPECT_EQ(0, SizeOf(journalPath_));
    }
}

// The header is checked with CRC-32 as zlib computes it; a header that fails its
// check means the unit never wrote the database: the journal is dropped untouched.
TEST_F(DiskJournal, HeaderChecksVersionAndPageSize) {
    auto forgeHeader = [&](uint32_t version, uint32_t pageSize) {
        ::unlink(journalPath_.c_str());
        target_->WriteAt(original_.data(), 0, static_cast<int64_t>(original_.size()));
        journal_->BeginUnit();
        Write(0, std::string(10, 'v'));
        AbandonUnit();
        TPlainFileTarget journalFile(journalPath_);
        uint8_t header[TQVXDiskJournal::kHeaderSize];
        journalFile.ReadAt(header, 0, sizeof header);
        EXPECT_EQ(0, std::memcmp(header, "QVX-JRNL", 8));
        EXPECT_EQ(::crc32(0, header, 36), le::GetU32(header + 36));
        le::PutU32(header + 8, version);
        le::PutU32(header + 12, pageSize);
        le::PutU32(header + 36, static_cast<uint32_t>(::crc32(0, header, 36)));
        journalFile.WriteAt(header, 0, sizeof header);
    };
    const std::string changed = [&] {
        std::string s = original_;
        s.replace(0, 10, std::string(10, 'v'));
        return s;
    }();

    forgeHeader(2, kPage);
    const int64_t forgedSize = SizeOf(journalPath_);
    EXPECT_EQ(50107, testing::Raise([&] { journal_->RecoverIfHot(); }).Code);
    EXPECT_EQ(50107, testing::Raise([&] { journal_->BeginUnit(); }).Code);
    EXPECT_EQ(0, journal_->Depth());
    EXPECT_EQ(changed, target_->Contents());
    EXPECT_EQ(forgedSize, SizeOf(journalPath_));
    forgeHeader(1, 4096);
    EXPECT_EQ(50106, testing::Raise([&] { journal_->RecoverIfHot(); }).Code);
    EXPECT_EQ(changed, target_->Contents());
    EXPECT_EQ(forgedSize, SizeOf(journalPath_));
    forgeHeader(1, kPage);  // a consistent forgery is a valid journal
    EXPECT_TRUE(journal_->RecoverIfHot());
    EXPECT_EQ(original_, target_->Contents());

    // A damaged header: not live, dropped, the database left as it is.
    journal_->BeginUnit();
    Write(0, std::string(10, 'v'));
    AbandonUnit();
    {
        TPlainFileTarget journalFile(journalPath_);
        journalFile.WriteAt("\x01", 20, 1);
    }
    EXPECT_FALSE(journal_->RecoverIfHot());
    EXPECT_EQ(changed, target_->Contents());
    EXPECT_EQ(0, SizeOf(journalPath_));
}

// Records carry the unit's nonce in their checksum: complete records of an
// earlier unit found behind the current unit's records are not rolled back.
TEST_F(DiskJournal, RecordsOfAnotherUnitAreRejected) {
    journal_->BeginUnit();
    Write(200, std::string(40, 'o'));
    AbandonUnit();
    std::string oldJournal;
    {
        TPlainFileTarget journalFile(journalPath_);
        oldJournal = journalFile.Contents();
    }
    ASSERT_TRUE(journal_->RecoverIfHot());
    const std::string afterFirst = target_->Contents();

    journal_->BeginUnit();
    Write(1000, std::string(10, 'n'));
    target_->WriteAt("ZZZZ", 200, 4);  // not journalled: an earlier unit's record would undo it
    AbandonUnit();
    {
        TPlainFileTarget journalFile(journalPath_);
        const std::string stale = oldJournal.substr(TQVXDiskJournal::kHeaderSize);
        journalFile.WriteAt(stale.data(), journalFile.GetSize(), static_cast<int64_t>(stale.size()));
    }
    ASSERT_TRUE(journal_->RecoverIfHot());
    std::string expected = afterFirst;
    expected.replace(200, 4, "ZZZZ");
    EXPECT_EQ(expected, target_->Contents());
}

// Every write, truncation and flush of one unit (journal and database alike)
// fails once in turn, with ENOSPC or EIO, whole or torn: the unit raises, its
// rollback restores the original file; only a failure after the commit point
// (the flush of the journal's truncation) leaves the committed file.
TEST_F(DiskJournal, AFailureAtAnyCallOfAUnitLeavesTheOriginalFile) {
    const std::vector<testing::TUnitStep> steps = [&] {
        std::vector<testing::TUnitStep> s(5);
        s[0].position = 100, s[0].bytes = std::string(700, 'a');
        s[1].position = 4000, s[1].bytes = std::string(600, 'b');
        s[2].cut = true, s[2].position = 3000;
        s[3].position = 2900, s[3].bytes = std::string(3000, 'c');
        s[4].position = 500, s[4].bytes = std::string(50, 'd');
        return s;
    }();
    std::string committed = original_;
    testing::ApplyToImage(committed, steps);
    const auto ops = {TFileOp::Write, TFileOp::Truncate, TFileOp::Flush};

    // A first unit creates the journal file (whose directory is flushed once).
    testing::RunUnit(*journal_, *target_, steps, true);
    target_->SetSize(0);
    target_->WriteAt(original_.data(), 0, static_cast<int64_t>(original_.size()));
    long total = 0;
    {
        TFileFaultPlan count(ops, 0);
        testing::RunUnit(*journal_, *target_, steps, true);
        total = count.Count();
    }
    ASSERT_EQ(committed, target_->Contents());
    ASSERT_GT(total, 10);

    for (const int error : {ENOSPC, EIO}) {
        for (const bool partial : {false, true}) {
            for (long n = 1; n <= total; ++n) {
                SCOPED_TRACE("call " + std::to_string(n) + " errno " + std::to_string(error) +
                             (partial ? " torn" : ""));
                target_->SetSize(0);
                target_->WriteAt(original_.data(), 0, static_cast<int64_t>(original_.size()));
                bool raised = false;
                {
                    TFileFaultPlan plan(ops, n, {.error = error, .partial = partial});
                    try {
                        testing::RunUnit(*journal_, *target_, steps, true);
                    } catch (const std::exception&) {
                        raised = true;
                    }
                    EXPECT_TRUE(plan.Fired());
                }
                EXPECT_TRUE(raised);
                EXPECT_EQ(0, journal_->Depth());
                EXPECT_EQ(n == total ? committed : original_, target_->Contents());
                EXPECT_FALSE(journal_->RecoverIfHot());
            }
        }
    }
}

// When the rollback fails too, the journal stays live and the next recovery
// (here: the next unit) repairs the file.
TEST_F(DiskJournal, AFailedRollbackLeavesTheJournalLive) {
    journal_->BeginUnit();
    Write(0, std::string(300, 'q'));
    {
        TFileFaultPlan plan({TFileOp::Write}, 1, {.error = EIO, .sticky = true});
        EXPECT_THROW(journal_->RollbackUnit(), std::exception);
    }
    EXPECT_NE(original_, target_->Contents());
    EXPECT_GT(SizeOf(journalPath_), 0);
    journal_->BeginUnit();
    EXPECT_EQ(original_, target_->Contents());
    journal_->CommitUnit(false);
}

}  // namespace
}  // namespace qvx
