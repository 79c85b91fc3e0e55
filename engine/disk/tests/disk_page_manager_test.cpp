/*
 * Runs the disk page manager against real files in a scratch folder and checks both what its calls
 * return and the raw bytes left on disk. The tests share one pattern: create a database, open it,
 * change pages under a session number, commit or roll back, close, then read the file back whole
 * or through a second manager. The expected numbers follow from one layout: 298 bytes come before
 * page 0, pages are 4096 bytes, and pages 0 to 2 are taken by the free-space maps, so the first
 * page a test adds is 3. Refusals are checked by error code or by full message.
 */
#include "engine/disk/disk_page_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "../../storage/tests/raised_error.h"
#include "engine/disk/tests/disk_test_support.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::OsLockOn;
using testing::CreateDatabase;
using testing::OpenDatabase;
using testing::Raise;
using testing::ReadWholeFile;
using testing::ScratchFolder;
using testing::TestLockParams;
using testing::WriteWholeFile;

// Writes a page through the cache and commits it.
void CommitPage(TQVXDiskPageManager& pm, int32_t session, int32_t pageNo, uint8_t fill) {
    // A negative pageNo asks for a new page, whose number the caller has to know from the page
    // count: in a fresh database it is 3.
    TQVXPage* page = pageNo < 0 ? pm.AddPage(session) : pm.GetPage(session, pageNo);
    // The whole data area gets the one value, so a test can check the first and the last byte and
    // know that nothing was cut short.
    std::memset(page->GetData(), fill, static_cast<size_t>(page->GetDataSize()));
    // The page is marked dirty while it is still held, and released before the commit. CommitPages
    // is given only the session, so the dirty mark is what tells it that this page has something
    // to write.
    page->SetDirty(true);
    pm.ReleasePage(page);
    pm.CommitPages(session);
}

TEST(DiskPageManager, NewFileLayout) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    {
        TQVXDiskPageManager pm(TestLockParams());
        pm.CreateDatabaseFile(path, u"", 4096, 8);
        // Offsets 296 and 297 are the two lock bytes, as the appended database test shows, so the
        // first page starts right after them at 298.
        EXPECT_EQ(pm.GetPageOffset(0), 298);
        EXPECT_EQ(pm.PageCount, 3);
        EXPECT_EQ(Raise([&] { pm.GetPageOffset(-1); }).Message, "Invalid PageNo = -1 - Native error: 10471");
        pm.Close();
    }
    const auto bytes = ReadWholeFile(path);
    ASSERT_EQ(bytes.size(), 298u + 3 * 4096);
    EXPECT_EQ(0, std::memcmp(bytes.data(), testing::SignatureBytes().data(), 4));
    // The fields are read at fixed little-endian offsets: the version is a double in bytes 6 to
    // 13, the page size is at 14, the extent size at 16 and the page count at 18. Moving any of
    // them makes existing files unreadable.
    EXPECT_EQ(le::GetU16(&bytes[4]), 294);
    EXPECT_EQ(le::GetF64(&bytes[6]), 4.9);
    EXPECT_EQ(le::GetU16(&bytes[14]), 4096);
    EXPECT_EQ(le::GetU16(&bytes[16]), 8);
    EXPECT_EQ(le::GetI32(&bytes[18]), 3);
    // The algorithm byte is 0 for a database created without encryption; the encrypted test finds
    // its algorithm number at this same offset.
    EXPECT_EQ(bytes[286], 0);
    EXPECT_EQ(le::GetU16(&bytes[294]), 2);
    // Pages 0-2 are the PFS page and both extent maps, owned by -5.
    const uint16_t types[] = {ptPFS, ptExtentMapUsed, ptExtentMapFull};
    for (int p = 0; p < 3; ++p) {
        const uint8_t* page = &bytes[298 + p * 4096];
        EXPECT_TRUE(HasPageSignature(page));
        EXPECT_EQ(GetPageType(page), types[p]);
        EXPECT_EQ(GetPageOwner(page), kPageOwnerFreeSpaceMaps);
        EXPECT_EQ(GetNextPageNo(page), -1);
    }
    // Each map starts 40 bytes into its page, after the page header, with the lowest bit first.
    // Pages 0, 1 and 2 set bits 0 to 2, which gives 0x07. An extent is 8 pages here, so three used
    // pages put extent 0 in use without filling it.
    EXPECT_EQ(bytes[298 + 40], 0x07);            // pages 0-2 used
    EXPECT_EQ(bytes[298 + 4096 + 40], 0x01);     // extent 0 in use
    EXPECT_EQ(bytes[298 + 2 * 4096 + 40], 0x00); // no extent full
}

TEST(DiskPageManager, PagesSurviveReopeningAndOpenChecksTheHeader) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    CreateDatabase(path);
    {
        auto pm = OpenDatabase(path);
        CommitPage(*pm, 1, -1, 0x5A);
        EXPECT_EQ(pm->PageCount, 4);
        pm->Close();
    }
    {
        auto pm = OpenDatabase(path);
        TQVXPage* page = pm->GetPage(1, 3);
        EXPECT_EQ(page->GetData()[0], 0x5A);
        EXPECT_EQ(page->GetData()[page->GetDataSize() - 1], 0x5A);
        // CommitPage writes only the data area, so the type found here is the one the page had
        // when it was added.
        EXPECT_EQ(GetPageType(page->Buffer), ptNewPage);
        pm->ReleasePage(page);
        pm->Close();
    }
    auto bytes = ReadWholeFile(path);
    const std::vector<uint8_t> good = bytes;
    const struct {
        int at;
        uint8_t value;
        int32_t code;
    } damage[] = {{1, 'X', 11289}, {13, 0, 11289}};
    // Offset 1 lies in the signature. Offset 13 is the top byte of the version: clearing it turns
    // 4.9 into a number close to zero. Both fail with the same code, because the scan then finds
    // no header it accepts. Each round starts from the good bytes, so only one fault is present at
    // a time.
    for (const auto& d : damage) {
        bytes = good;
        bytes[d.at] = d.value;
        WriteWholeFile(path, bytes);
        TQVXDiskPageManager pm(TestLockParams());
        bool ro = false;
        EXPECT_EQ(Raise([&] { pm.OpenDatabaseFile(path, u"", ro, false, false); }).Code, d.code);
    }
    // A version the scan accepts but opening does not cannot occur (the
    // ranges differ only at the bound); a bad page size is refused.
    bytes = good;
    // The signature and version stay good, so the scan succeeds and the failure has a code of its
    // own. A page of 40 bytes would hold nothing beyond its header.
    le::PutU16(&bytes[14], 40);
    WriteWholeFile(path, bytes);
    TQVXDiskPageManager pm(TestLockParams());
    bool ro = false;
    EXPECT_EQ(Raise([&] { pm.OpenDatabaseFile(path, u"", ro, false, false); }).Code, 11299);
}

TEST(DiskPageManager, AppendedDatabaseIsFoundBehindItsHost) {
    ScratchFolder dir;
    const std::string db = dir.File("db");
    CreateDatabase(db);
    {
        auto pm = OpenDatabase(db);
        CommitPage(*pm, 1, -1, 0x33);
        pm->Close();
    }
    std::vector<uint8_t> host(1000);
    // The varying pattern lets the final comparison notice host bytes that were moved or
    // overwritten, which a constant fill could hide.
    for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<uint8_t>(i * 31 + 1);
    const auto database = ReadWholeFile(db);
    std::vector<uint8_t> combined = host;
    combined.insert(combined.end(), database.begin(), database.end());
    const std::string exe = dir.File("exe");
    WriteWholeFile(exe, combined);

    auto pm = OpenDatabase(exe);
    // The signature position shifts all page offsets: 1000 host bytes plus 298 puts page 0 at
    // 1298.
    EXPECT_EQ(pm->SignaturePosition, 1000);
    EXPECT_EQ(pm->GetPageOffset(0), 1298);
    TQVXPage* page = pm->GetPage(1, 3);
    EXPECT_EQ(page->GetData()[0], 0x33);
    pm->ReleasePage(page);
    // The lock bytes stay at absolute offsets 296 and 297.
    ASSERT_TRUE(pm->LockFreeSpace());
    EXPECT_TRUE(OsLockOn(exe, 296));
    // 1296 is where the lock byte would be if it moved with the database, 1000 + 296. Openers must
    // agree on the absolute offset, or they would not exclude each other.
    EXPECT_FALSE(OsLockOn(exe, 1296));
    ASSERT_TRUE(pm->LockTablesByte(true));
    EXPECT_TRUE(OsLockOn(exe, 297));
    EXPECT_TRUE(pm->UnlockTablesByte(true));
    EXPECT_TRUE(pm->UnlockFreeSpace());
    EXPECT_TRUE(pm->ContainsDatabase(exe, u""));
    // There are three outcomes to keep apart: true for a database behind a host, false for a file
    // without one, and an error for a file that is itself a database from its first byte.
    EXPECT_EQ(Raise([&] { pm->ContainsDatabase(db, u""); }).Code, 11296);
    // Shared: it cannot be cut off while open.
    EXPECT_EQ(Raise([&] { pm->CutOffDatabase(exe, u""); }).Code, 11298);
    // The cut below needs the file to itself, so this manager has to close first; otherwise the
    // call would end in 11298 again.
    pm->Close();

    TQVXDiskPageManager cutter(TestLockParams());
    EXPECT_TRUE(cutter.ContainsDatabase(exe, u""));
    cutter.CutOffDatabase(exe, u"");
    // Cutting off truncates at the signature position, so exactly the 1000 host bytes remain.
    EXPECT_EQ(ReadWholeFile(exe), host);
    EXPECT_FALSE(cutter.ContainsDatabase(exe, u""));
}

TEST(DiskPageManager, ScanSkipsADecoySignatureAndFindsALaterChunk) {
    ScratchFolder dir;
    const std::string db = dir.File("db");
    CreateDatabase(db);
    // A header with an impossible version at 0, then filler past the first
    // chunk, then the database.
    std::vector<uint8_t> file(70000, 0x20);
    TQVXDatabaseHeader decoy;
    decoy.SetDefaults();
    decoy.Version = 0.5;
    decoy.Save(file.data());
    const auto database = ReadWholeFile(db);
    file.insert(file.end(), database.begin(), database.end());
    const std::string mixed = dir.File("mixed");
    WriteWholeFile(mixed, file);
    auto pm = OpenDatabase(mixed);
    // 70000 is the length of the filler. A result of 0 would mean that the decoy had been
    // accepted.
    EXPECT_EQ(pm->SignaturePosition, 70000);
    EXPECT_EQ(pm->PageCount, 3);
    pm->Close();
}

TEST(DiskPageManager, CutOffRefusesADatabaseOfItsOwnAndAFileInUse) {
    ScratchFolder dir;
    const std::string db = dir.File("db");
    CreateDatabase(db);
    const auto before = ReadWholeFile(db);
    TQVXDiskPageManager cutter(TestLockParams());
    // The signature is at offset 0, so there is no host to keep and a cut would leave an empty
    // file. The call refuses and the bytes stay as they were.
    EXPECT_EQ(Raise([&] { cutter.CutOffDatabase(db, u""); }).Code, 11297);
    EXPECT_EQ(ReadWholeFile(db), before);
    // Held open by another manager: it cannot be had alone.
    std::vector<uint8_t> combined(1000, 1);
    combined.insert(combined.end(), before.begin(), before.end());
    const std::string exe = dir.File("exe");
    WriteWholeFile(exe, combined);
    auto holder = OpenDatabase(exe);
    EXPECT_EQ(Raise([&] { cutter.CutOffDatabase(exe, u""); }).Code, 11298);
    EXPECT_EQ(ReadWholeFile(exe), combined);
    holder->Close();
    // A missing file is left alone.
    cutter.CutOffDatabase(dir.File("missing"), u"");
}

TEST(DiskPageManager, ChangeCounterPartsWrapAlone) {
    const struct {
        uint32_t before;
        uint8_t part;
        uint32_t after;
    } cases[] = {
        {0x000012FF, 1, 0x00001200}, {0x0000FF00, 0, 0x00000000}, {0xFFFF0000, 2, 0x00000000},
        {0x00010203, 2, 0x00020203}, {0x00010203, 0, 0x00010303}, {0x00010203, 1, 0x00010204},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TQVXDiskPageManager::NextChangeCounter(c.before, c.part), c.after);
    }
    ScratchFolder dir;
    const std::string path = dir.File("db");
    CreateDatabase(path);
    auto pm = OpenDatabase(path);
    const uint32_t start = static_cast<uint32_t>(pm->GetChangeCounter());
    // Adding one to the whole number matches a step of part 1 only while the low byte is below
    // 0xFF, which holds for this newly made database.
    EXPECT_EQ(static_cast<uint32_t>(pm->IncrementChangeCounter(1)), start + 1);
    pm->Close();
    // The counter is stored in the header at offset 22, right after the four bytes of the page
    // count.
    EXPECT_EQ(le::GetU32(&ReadWholeFile(path)[22]), start + 1);
}

TEST(DiskPageManager, EncryptedPagesAndTheKeyCheck) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    {
        TQVXDiskPageManager pm(TestLockParams());
        // The algorithm, mode and password have to be in place before the file is created, since
        // creation already writes the header and the map pages.
        pm.CryptoInfo.CryptoAlgorithm = craRijndael_256;
        pm.CryptoInfo.CryptoMode = acmCBC;
        pm.CryptoInfo.SetPassword("secret");
        pm.CreateDatabaseFile(path, u"", 4096, 8);
        EXPECT_TRUE(pm.IsEncrypted());
        CommitPage(pm, 1, -1, 0x77);
        const uint8_t range[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // The arguments are the page number, the byte count and an offset counted from the start
        // of the data area, not of the page.
        pm.WritePageBuffer(range, 3, 10, 100);
        uint8_t back[10] = {};
        pm.ReadPageBuffer(back, 3, 10, 100);
        EXPECT_EQ(0, std::memcmp(back, range, 10));
        pm.Close();
        // Close also clears the password, the key and the algorithm, so a manager has to be given
        // its password again before it opens another encrypted file.
        EXPECT_TRUE(pm.CryptoInfo.Password.empty());
        for (size_t i = 0; i < pm.CryptoInfo.Key.size(); ++i) EXPECT_EQ(pm.CryptoInfo.Key[i], 0);
        EXPECT_EQ(pm.CryptoInfo.CryptoAlgorithm, 0);
    }
    // The stored page is the whole page encrypted as one buffer.
    const auto bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes[286], craRijndael_256);
    std::vector<uint8_t> page(bytes.begin() + 298 + 3 * 4096, bytes.begin() + 298 + 4 * 4096);
    TQVXCryptoInfo info;
    info.CryptoAlgorithm = craRijndael_256;
    info.CryptoMode = acmCBC;
    info.SetPassword("secret");
    // Offset 100 in the data area is byte 140 of the page, after the 40 header bytes. The ten
    // bytes decrypt on their own because WritePageBuffer encrypted them as a buffer of their own,
    // apart from the rest of the page.
    std::vector<uint8_t> range(page.begin() + 140, page.begin() + 150);
    DecryptBufferUncached(info, range.data(), 10);
    EXPECT_EQ(range[0], 1);
    EXPECT_EQ(range[9], 10);

    TQVXDiskPageManager wrong(TestLockParams());
    wrong.CryptoInfo.SetPassword("other");
    bool ro = false;
    EXPECT_EQ(Raise([&] { wrong.OpenDatabaseFile(path, u"", ro, false, false); }).Message,
              "Error opening database file '" + path + "', invalid encryption key - Native error: 10712");
    // With the last argument true the same wrong password opens the file without an error, because
    // the key check is skipped. No page is read through this manager.
    TQVXDiskPageManager unchecked(TestLockParams());
    unchecked.CryptoInfo.SetPassword("other");
    unchecked.OpenDatabaseFile(path, u"", ro, false, true);
    unchecked.Close();
    TQVXDiskPageManager right(TestLockParams());
    // Only the password is supplied here; the opener sets neither algorithm nor mode, and page 3
    // still decrypts.
    right.CryptoInfo.SetPassword("secret");
    right.OpenDatabaseFile(path, u"", ro, false, false);
    EXPECT_EQ(right.CountFreePages(), 0);
    TQVXPage* p = right.GetPage(1, 3);
    EXPECT_EQ(p->GetData()[0], 0x77);
    right.ReleasePage(p);
    right.Close();
}

TEST(DiskPageManager, ReadOnlyFileIsNeverWritten) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    CreateDatabase(path);
    ::chmod(path.c_str(), 0444);
    const auto before = ReadWholeFile(path);
    TQVXDiskPageManager pm(TestLockParams());
    // The flag is passed in as false and comes back true: the open falls back to read-only and
    // reports it through this argument.
    bool readOnly = false;
    pm.OpenDatabaseFile(path, u"", readOnly, false, false);
    EXPECT_TRUE(readOnly);
    // The header in memory now differs from the file, which holds 3, so a write that did get
    // through would show up in the comparison below.
    pm.Header.PageCount = 99;
    pm.WriteHeader(false);
    pm.FlushBuffers();
    pm.Close();
    EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(DiskPageManager, RangeChecksAndLockFailures) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    CreateDatabase(path);
    auto pm = OpenDatabase(path);
    uint8_t buffer[16];
    // The reported offset is the end of the range within the page: 40 header bytes + 4050 + 10 =
    // 4100, which is past 4096.
    EXPECT_EQ(Raise([&] { pm->ReadPageBuffer(buffer, 0, 10, 4050); }).Message,
              "Error - invalid page offset = 4100, page size = 4096 - Native error: 10476");
    EXPECT_EQ(Raise([&] { pm->WritePageBuffer(buffer, 0, 10, 4050); }).Code, 10477);
    pm->Close();

    // No other manager holds the file at this point, so it is the zero lock parameters alone that
    // make the open fail on its first lock.
    TQVXDiskPageManager noRetry(TQVXLockParams{0, 0});
    bool ro = false;
    const auto e = Raise([&] { noRetry.OpenDatabaseFile(path, u"", ro, false, false); });
    EXPECT_EQ(e.Message, "Error locking FreeSpaceManager in database '" + path + "' - Native error: 11702");
    // This manager never opened a file, so reading the header is refused with an error of its own.
    TQVXDiskPageManager closed(TestLockParams());
    EXPECT_EQ(Raise([&] { closed.ReadHeader(true); }).Code, 10459);
}

// A commit writes of each page only the bytes that differ from the file and
// joins neighbouring pages: whatever the pattern of changed, unchanged and new
// pages, the file ends up holding exactly the committed pages, also for a
// second opener.
TEST(DiskPageManager, CommitOfPartlyChangedPagesLeavesTheFileAsTheCache) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    CreateDatabase(path);
    auto pm = OpenDatabase(path);
    for (int i = 0; i < 5; ++i) CommitPage(*pm, 1, -1, static_cast<uint8_t>(0x10 + i));  // 3..7
    const int32_t dataSize = pm->PageDataSize;
    // Per page: the data bytes set to a new value (none: dirty but unchanged).
    const struct {
        int32_t pageNo;
        std::vector<int32_t> changed;
    } edits[] = {
        {3, {100, 101, 102, 199}},     // middle of a page
        {4, {}},                       // unchanged, between changed neighbours
        {5, {0}},                      // first data byte
        {6, {dataSize - 1}},           // last byte, next to a changed page
        {7, {0, dataSize / 2, dataSize - 1}},
    };
    for (const auto& e : edits) {
        TQVXPage* page = pm->GetPage(1, e.pageNo);
        // 0xEE differs from the fills 0x10 to 0x14, so each listed byte is a real change. Page 4
        // lists none and is still marked dirty, which puts a page with nothing to write between
        // two changed ones.
        for (int32_t at : e.changed) page->GetData()[at] = 0xEE;
        page->SetDirty(true);
        pm->ReleasePage(page);
    }
    TQVXPage* fresh = pm->AddPage(1);  // 8: new, next to page 7
    std::memset(fresh->GetData(), 0x77, static_cast<size_t>(dataSize));
    fresh->SetDirty(true);
    // The number is copied while the page is still held, as the pointer should not be used after
    // the release.
    const int32_t freshNo = fresh->PageNo;
    pm->ReleasePage(fresh);
    pm->CommitPages(1);
    ASSERT_EQ(freshNo, 8);

    std::vector<std::vector<uint8_t>> expected;
    for (int32_t pageNo = 3; pageNo <= 8; ++pageNo) {
        TQVXPage* page = pm->GetPage(1, pageNo);
        // The whole buffer is copied, header included, because the page belongs to the manager and
        // cannot be used once it is released.
        expected.emplace_back(page->Buffer, page->Buffer + pm->PageSize);
        pm->ReleasePage(page);
    }
    pm->Close();
    const auto bytes = ReadWholeFile(path);
    // Pages 0 to 8 make nine: three maps, five pages from the first commits and the new one.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(298 + 9 * 4096));
    for (int32_t pageNo = 3; pageNo <= 8; ++pageNo) {
        SCOPED_TRACE(pageNo);
        const std::vector<uint8_t>& want = expected[static_cast<size_t>(pageNo - 3)];
        EXPECT_EQ(0, std::memcmp(&bytes[298 + static_cast<size_t>(pageNo) * 4096], want.data(),
                                 want.size()));
        // Data byte 50 is not edited in any page, so it must still hold the original fill. This
        // checks the cached copy itself, which the comparison with the file cannot do if both are
        // wrong in the same way.
        const uint8_t fill = pageNo == 8 ? 0x77 : static_cast<uint8_t>(0x10 + pageNo - 3);
        EXPECT_EQ(want[kPageHeaderSize + 50], fill);
    }
    EXPECT_EQ(expected[0][kPageHeaderSize + 101], 0xEE);
    EXPECT_EQ(expected[3][kPageHeaderSize + dataSize - 1], 0xEE);
    auto reader = OpenDatabase(path);
    TQVXPage* page = reader->GetPage(2, 7);
    EXPECT_EQ(page->GetData()[dataSize / 2], 0xEE);
    // Byte 1 lies between the edited bytes 0 and dataSize / 2, so it keeps the fill of page 7,
    // 0x10 + 4.
    EXPECT_EQ(page->GetData()[1], 0x14);
    reader->ReleasePage(page);
    reader->Close();
}

// An encrypted commit encrypts its pages several at a time: the journal
// compares them with the file and the commit writes them as they are stored,
// so each page in the file is that page encrypted alone, whether it changed
// in part, stayed as it was or is new, in runs that are not a whole number of
// eight; a second opener reads them.
TEST(DiskPageManager, AnEncryptedCommitStoresEveryPageEncryptedAlone) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    // These separate settings match those of the manager and let the test encrypt the expected
    // pages itself, without going through the commit.
    TQVXCryptoInfo info;
    info.CryptoAlgorithm = craRijndael_256;
    info.CryptoMode = acmCTS;
    info.SetPassword("pages");
    TQVXDiskPageManager pm(TestLockParams());
    pm.CryptoInfo.CryptoAlgorithm = info.CryptoAlgorithm;
    pm.CryptoInfo.CryptoMode = info.CryptoMode;
    pm.CryptoInfo.SetPassword("pages");
    pm.CreateDatabaseFile(path, u"", 4096, 8);
    const int32_t dataSize = pm.PageDataSize;
    auto fill = [&](TQVXPage* page, int32_t pageNo) {
        for (int32_t i = 0; i < dataSize; ++i)
            page->GetData()[i] = static_cast<uint8_t>(pageNo * 31 + i * 7);
        page->SetDirty(true);
    };
    for (int32_t pageNo = 3; pageNo < 14; ++pageNo) {  // eleven new pages in one commit
        TQVXPage* page = pm.AddPage(1);
        ASSERT_EQ(page->PageNo, pageNo);
        fill(page, pageNo);
        pm.ReleasePage(page);
    }
    pm.CommitPages(1);
    // Thirteen pages in the next: every third one dirty but unchanged.
    for (int32_t pageNo = 3; pageNo < 14; ++pageNo) {
        TQVXPage* page = pm.GetPage(1, pageNo);
        // XOR with a nonzero value always changes the byte. The position moves with the page
        // number, for instance to 4 * 389 = 1556 on page 4, and the remainder keeps it inside the
        // data area. Pages 3, 6, 9 and 12 are left unchanged.
        if (pageNo % 3 != 0) page->GetData()[(pageNo * 389) % dataSize] ^= 0x5A;
        page->SetDirty(true);
        pm.ReleasePage(page);
    }
    for (int32_t pageNo = 14; pageNo < 16; ++pageNo) {
        TQVXPage* page = pm.AddPage(1);
        ASSERT_EQ(page->PageNo, pageNo);
        fill(page, pageNo);
        pm.ReleasePage(page);
    }
    pm.CommitPages(1);
    std::vector<std::vector<uint8_t>> expected;
    for (int32_t pageNo = 3; pageNo < 16; ++pageNo) {
        TQVXPage* page = pm.GetPage(1, pageNo);
        // The cached buffer must still be plain after the commit: it is encrypted below for the
        // file check and compared as it is with what the reader decrypts.
        expected.emplace_back(page->Buffer, page->Buffer + pm.PageSize);
        pm.ReleasePage(page);
    }
    pm.Close();

    const auto bytes = ReadWholeFile(path);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(298 + 16 * 4096));
    for (int32_t pageNo = 3; pageNo < 16; ++pageNo) {
        SCOPED_TRACE(pageNo);
        // A copy is needed, since the encryption works in place and the plain page is used again
        // for the reader.
        std::vector<uint8_t> want = expected[static_cast<size_t>(pageNo - 3)];
        EncryptBufferUncached(info, want.data(), 4096);
        EXPECT_EQ(0, std::memcmp(&bytes[298 + static_cast<size_t>(pageNo) * 4096], want.data(),
                                 want.size()));
    }
    TQVXDiskPageManager reader(TestLockParams());
    reader.CryptoInfo.SetPassword("pages");
    bool readOnly = false;
    reader.OpenDatabaseFile(path, u"", readOnly, false, false);
    // One page of each kind: 4 was changed in part, 6 was dirty but unchanged and 15 was new in
    // the second commit.
    for (int32_t pageNo : {4, 6, 15}) {
        TQVXPage* page = reader.GetPage(2, pageNo);
        EXPECT_EQ(0, std::memcmp(page->Buffer, expected[static_cast<size_t>(pageNo - 3)].data(),
                                 static_cast<size_t>(reader.PageSize)))
            << pageNo;
        reader.ReleasePage(page);
    }
    reader.Close();
}

// A rollback gives every page its unit added back in one free-space step:
// the maps, the page count and the file's size are as before the unit, also
// when the unit's pages were interleaved with another opener's allocation.
TEST(DiskPageManager, ARollbackGivesBackEveryPageItsUnitAdded) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    CreateDatabase(path);
    auto pm = OpenDatabase(path);
    auto other = OpenDatabase(path);
    // The pages are released but never committed, so they still belong to the open unit of session
    // 2 and the rollback has to find them.
    for (int i = 0; i < 30; ++i) pm->ReleasePage(pm->AddPage(2));
    const int32_t foreign = other->AllocateFreePageNo();
    for (int i = 0; i < 30; ++i) pm->ReleasePage(pm->AddPage(2));
    pm->RollbackPages(2);
    // The page of the other opener stays, so the file can shrink only to just behind it. If
    // foreign is 33, pages 3 to 32 are free, which is 30, and the count is 34. Asking through the
    // other manager also shows that it sees the maps as the rollback left them.
    EXPECT_EQ(other->CountFreePages(), foreign - 3);
    EXPECT_EQ(other->GetPageCount(), foreign + 1);
    // With the last page in use above the maps gone, the free pages below it are dropped as well,
    // so the count returns to 3 and none is left free.
    other->DeallocatePage(foreign);
    EXPECT_EQ(other->CountFreePages(), 0);
    EXPECT_EQ(other->GetPageCount(), 3);
    other->Close();
    pm->Close();
    EXPECT_EQ(testing::FileSize(path), 298 + 3 * 4096);
}

TEST(DiskPageManager, SecondObjectIsRefusedWhileTheLockByteIsHeld) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    CreateDatabase(path);
    // Both managers open before the lock is taken, because opening needs the same lock byte, as
    // the refused third manager shows.
    auto a = OpenDatabase(path);
    auto b = OpenDatabase(path);
    ASSERT_TRUE(a->LockFreeSpace());
    ASSERT_TRUE(a->LockFreeSpace());  // nests in the holding thread
    TQVXDiskPageManager fast(TQVXLockParams{2, 1});
    bool ro = false;
    EXPECT_EQ(Raise([&] { fast.OpenDatabaseFile(path, u"", ro, false, false); }).Code, 11702);
    // The lock was taken twice, so the first unlock only lowers the nesting and the byte stays
    // locked for other openers; the second one gives it up.
    EXPECT_TRUE(a->UnlockFreeSpace());
    EXPECT_TRUE(OsLockOn(path, 296));
    EXPECT_TRUE(a->UnlockFreeSpace());
    EXPECT_FALSE(OsLockOn(path, 296));
    EXPECT_EQ(b->GetPageCount(), 3);
    a->Close();
    b->Close();
}

}  // namespace
}  // namespace qvx
