#include "engine/disk/database_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "../../storage/tests/raised_error.h"
#include "engine/disk/tests/disk_test_support.h"
#include "engine/foundation/file_stream.h"
#include "platform/os/testing/file_faults.h"

namespace qvx {
namespace {

using testing::OsLockOn;
using testing::Raise;
using testing::ScratchFolder;

// Opens the file for reading and writing, shared with other processes.
void OpenShared(TQVXDatabaseFile& file, const std::string& path) {
    uint8_t access = kAccessReadWrite, share = kShareShared;
    file.OpenFile(path, u"", access, share);
}

TEST(DatabaseFile, OperationsOnAClosedFileNameThemselves) {
    TQVXDatabaseFile file;
    uint8_t b[4];
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"CloseFile", [&] { file.CloseFile(); }},
        {"ReadBuffer", [&] { file.ReadBuffer(b, 1, 1, 0); }},
        {"WriteBuffer", [&] { file.WriteBuffer(b, 1, 1, 0); }},
        {"FlushFileBuffers", [&] { file.FlushFileBuffers(); }},
        {"LockByte", [&] { file.LockByte(1, true, 0); }},
        {"UnlockByte", [&] { file.UnlockByte(1, true, 0); }},
        {"IsByteLocked", [&] { file.IsByteLocked(0); }},
        {"IsRegionLocked", [&] { file.IsRegionLocked(1, 0); }},
        {"SetPosition", [&] { file.SetPosition(0); }},
        {"GetPosition", [&] { file.GetPosition(); }},
        {"SetSize", [&] { file.SetSize(0); }},
        {"GetSize", [&] { file.GetSize(); }},
    };
    for (const auto& c : cases) {
        const auto e = Raise(c.call);
        EXPECT_EQ(e.Code, 30376) << c.name;
        EXPECT_EQ(e.Message, std::string("Cannot perform this operation (") + c.name +
                                 ") on a closed file - Native error: 30376");
    }
}

TEST(DatabaseFile, CreateAndOpenRefuseBadArguments) {
    ScratchFolder dir;
    TQVXDatabaseFile file;
    EXPECT_EQ(Raise([&] { file.CreateFile("", u""); }).Code, 30374);
    const auto missing = Raise([&] {
        uint8_t a = 1, s = 1;
        file.OpenFile(dir.File("none"), u"", a, s);
    });
    EXPECT_EQ(missing.Code, 11351);
    EXPECT_NE(missing.Message.find("Error - database file '" + dir.File("none") + "' does not exists"),
              std::string::npos);
    testing::WriteWholeFile(dir.File("f"), {1, 2, 3});
    uint8_t access = 2, share = 1;
    EXPECT_EQ(Raise([&] { file.OpenFile(dir.File("f"), u"", access, share); }).Message,
              "Unknown Access mode: '2' - Native error: 30366");
    access = 1;
    share = 7;
    EXPECT_EQ(Raise([&] { file.OpenFile(dir.File("f"), u"", access, share); }).Code, 30367);
    share = 1;
    file.OpenFile(dir.File("f"), u"", access, share);
    EXPECT_EQ(Raise([&] { file.CreateFile(dir.File("g"), u""); }).Message,
              "Cannot perform this operation (CreateFile) on a opened file - Native error: 30377");
    file.CloseFile();
}

// A file another open file holds denying reads counts as missing, as one
// that is not there; one that denies writes only is there and refuses the
// open for writing.
TEST(DatabaseFile, AnOpenRefusedByAnotherHolderNamesTheRightFailure) {
    ScratchFolder dir;
    testing::WriteWholeFile(dir.File("f"), {1, 2, 3});
    const struct {
        const char* name;
        uint16_t otherMode;  // 0: nobody else has the file
        int32_t code;
    } cases[] = {
        {"missing", 0, 11351},
        {"held alone", fmOpenReadWrite | fmShareExclusive, 11351},
        {"writes denied", fmOpenRead | fmShareDenyWrite, 30364},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TQVXFileStream> other;
        if (c.otherMode != 0) other = std::make_unique<TQVXFileStream>(dir.File("f"), c.otherMode);
        TQVXDatabaseFile file;
        uint8_t access = kAccessReadWrite, share = kShareShared;
        const std::string name = c.otherMode == 0 ? dir.File("none") : dir.File("f");
        EXPECT_EQ(Raise([&] { file.OpenFile(name, u"", access, share); }).Code, c.code) << c.name;
        EXPECT_FALSE(file.IsOpened()) << c.name;
    }
}

TEST(DatabaseFile, ReadingPastTheEndRaisesWithoutTouchingTheBuffer) {
    ScratchFolder dir;
    TQVXDatabaseFile file;
    file.CreateFile(dir.File("f"), u"");
    std::vector<uint8_t> data(100, 7);
    file.WriteBuffer(data.data(), 1, 100, 0);
    uint8_t buffer[10];
    std::memset(buffer, 0xAB, sizeof buffer);
    const auto e = Raise([&] { file.ReadBuffer(buffer, 4242, 10, 95); });
    EXPECT_EQ(e.Message,
              "Disk file read error - cannot read beyond EOF. Position = 95, Count = 10, File size = "
              "100 - Native error: 11673");
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAB);
    file.ReadBuffer(buffer, 4242, 5, 95);
    EXPECT_EQ(buffer[0], 7);
    // Writing past the end extends; SetSize both extends and truncates.
    file.WriteBuffer(data.data(), 1, 10, 200);
    EXPECT_EQ(file.GetSize(), 210);
    file.SetSize(50);
    EXPECT_EQ(file.GetSize(), 50);
    file.CloseFile();
}

TEST(DatabaseFile, ExclusiveFileGrantsEveryLockWithoutTheSystem) {
    ScratchFolder dir;
    TQVXDatabaseFile file;
    file.CreateFile(dir.File("f"), u"");  // created files are held alone
    EXPECT_EQ(file.ShareMode, kShareExclusive);
    EXPECT_TRUE(file.LockByte(1, true, 296));
    EXPECT_TRUE(file.LockByte(1, true, 296));
    EXPECT_FALSE(file.IsByteLocked(296));
    EXPECT_FALSE(OsLockOn(dir.File("f"), 296));
    file.CloseFile();
}

// A file held alone reads what was written through it, also after it grew
// and shrank; a read past the end still raises, and a fault-test hook still
// meets every read.
TEST(DatabaseFile, ExclusiveFileReadsFollowItsWritesAndSize) {
    ScratchFolder dir;
    TQVXDatabaseFile file;
    file.CreateFile(dir.File("f"), u"");
    std::vector<uint8_t> data(8192);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    file.WriteBuffer(data.data(), 1, 8192, 0);
    EXPECT_EQ(file.GetSize(), 8192);
    std::vector<uint8_t> back(4096);
    auto readBack = [&](int64_t position) {
        file.ReadBuffer(back.data(), 4242, 4096, position);
        return std::vector<uint8_t>(back);
    };
    EXPECT_EQ(readBack(4096), std::vector<uint8_t>(data.begin() + 4096, data.end()));
    std::vector<uint8_t> other(4096, 0x3C);
    file.WriteBuffer(other.data(), 1, 4096, 4096);
    EXPECT_EQ(readBack(4096), other);
    file.WriteBuffer(other.data(), 1, 4096, 1 << 20);  // grows by a megabyte
    EXPECT_EQ(readBack(1 << 20), other);
    EXPECT_EQ(readBack(8192), std::vector<uint8_t>(4096, 0));
    file.SetSize(6000);
    EXPECT_EQ(Raise([&] { readBack(4096); }).Code, 11673);
    file.ReadBuffer(back.data(), 4242, 1000, 5000);
    EXPECT_EQ(back[0], 0x3C);
    {
        testing::TFileFaultPlan plan({TFileOp::Read}, 1);
        EXPECT_EQ(Raise([&] { file.ReadBuffer(back.data(), 4242, 100, 0); }).Code, 4242);
    }
    file.CloseFile();
}

// A shared file reads what another open file of it wrote, also after that
// one grew it and cut it behind the reader's back: a read past the new end
// raises instead of killing the process, and the reader sees the bytes
// written once the file grew again.
TEST(DatabaseFile, SharedFileReadsFollowAnotherWritersChangesAndCuts) {
    ScratchFolder dir;
    testing::WriteWholeFile(dir.File("f"), std::vector<uint8_t>(8192, 0x11));
    TQVXDatabaseFile reader, writer;
    OpenShared(reader, dir.File("f"));
    OpenShared(writer, dir.File("f"));
    std::vector<uint8_t> back(4096);
    auto readBack = [&](int64_t position) {
        reader.ReadBuffer(back.data(), 4242, 4096, position);
        return std::vector<uint8_t>(back);
    };
    EXPECT_EQ(readBack(4096), std::vector<uint8_t>(4096, 0x11));
    const std::vector<uint8_t> second(4096, 0x22), third(4096, 0x33);
    writer.WriteBuffer(second.data(), 1, 4096, 4096);  // in place
    EXPECT_EQ(readBack(4096), second);
    writer.WriteBuffer(third.data(), 1, 4096, 1 << 20);  // grown by a megabyte
    EXPECT_EQ(readBack(1 << 20), third);
    EXPECT_EQ(readBack(0), std::vector<uint8_t>(4096, 0x11));
    writer.SetSize(4096);  // the reader still believes the file is larger
    EXPECT_EQ(Raise([&] { readBack(1 << 20); }).Code, 11673);
    EXPECT_EQ(Raise([&] { readBack(4096); }).Code, 11673);
    EXPECT_EQ(readBack(0), std::vector<uint8_t>(4096, 0x11));
    writer.WriteBuffer(third.data(), 1, 4096, 4096);
    EXPECT_EQ(readBack(4096), third);
    reader.CloseFile();
    writer.CloseFile();
}

TEST(DatabaseFile, SharedFileLocksAreSeenByOtherOpenFiles) {
    ScratchFolder dir;
    testing::WriteWholeFile(dir.File("f"), std::vector<uint8_t>(400, 0));
    TQVXDatabaseFile a, b;
    OpenShared(a, dir.File("f"));
    OpenShared(b, dir.File("f"));
    ASSERT_TRUE(a.LockByte(1, true, 296));
    EXPECT_TRUE(OsLockOn(dir.File("f"), 296));
    EXPECT_FALSE(b.LockByte(1, true, 296));
    EXPECT_FALSE(b.LockByte(1, false, 296));
    EXPECT_TRUE(b.IsByteLocked(296));
    // The holder's own test neither fails it nor drops the lock.
    EXPECT_TRUE(a.IsByteLocked(296));
    EXPECT_FALSE(a.LockByte(1, true, 296));
    EXPECT_TRUE(OsLockOn(dir.File("f"), 296));
    EXPECT_TRUE(a.UnlockByte(1, true, 296));
    EXPECT_FALSE(OsLockOn(dir.File("f"), 296));
    // Shared locks stack and keep writers out until the last one goes.
    EXPECT_TRUE(a.LockByte(1, false, 297));
    EXPECT_TRUE(a.LockByte(1, false, 297));
    EXPECT_TRUE(b.LockByte(1, false, 297));
    EXPECT_TRUE(a.UnlockByte(1, false, 297));
    EXPECT_TRUE(b.UnlockByte(1, false, 297));
    EXPECT_TRUE(b.IsByteLocked(297));
    EXPECT_TRUE(a.UnlockByte(1, false, 297));
    EXPECT_FALSE(b.IsByteLocked(297));
    a.CloseFile();
    b.CloseFile();
}

}  // namespace
}  // namespace qvx
