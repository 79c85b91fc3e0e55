// A stream over one operating-system file, with 64-bit offsets. The open mode is
// the platform's file-mode word: bits 0-1 the access (0 read, 1 write, 2 read and
// write), bits 4-6 the sharing (0x00 compatible, 0x10 exclusive, 0x20 deny write,
// 0x30 deny read, 0x40 deny none); 0xFFFF creates the file. Sharing between open
// files, also within one process, is enforced with open-file-description locks on
// bytes far past any real data.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/stream.h"

namespace qvx {

constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// Access and sharing of one open file, as the platform's file calls take them.
struct TFileShareParams {
    bool read = false;
    bool write = false;
    bool shareRead = false;
    bool shareWrite = false;
    bool create = false;  // create always (truncating), else open existing
};

// The parameters of the 8-bit file-open routine (compatible mode shares nothing).
TFileShareParams GetFileOpenParams(uint16_t mode);
// The parameters of the wide constructor (compatible mode shares everything).
TFileShareParams GetCreateFileParams(uint16_t mode);

class TQVXFileStream : public TQVXStream {
  public:
    // 10104 "Cannot create file. FileName = %s" or 10105 "Cannot open file.
    // FileName = %s, Mode = %d" when the file cannot be had, also when another
    // open file's sharing forbids this access.
    TQVXFileStream(const std::string& fileName, uint16_t mode);
    TQVXFileStream(const std::u16string& fileName, uint16_t mode);
    ~TQVXFileStream() override;

    int64_t GetSize() override;
    void SetSize(int64_t newSize) override { InternalSetSize(newSize); }
    // Never raise: a failed system call reports the bytes moved so far.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // A resulting position below 0 fails: -1, position unchanged.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Ends the file at newSize (EOSError on failure); a position past it moves to it.
    void InternalSetSize(int64_t newSize);
    // Forces written data to the device (EOSError on failure).
    void FlushBuffers();

    int Handle() const { return fd_; }
    const std::string& FileName() const { return fileName_; }
    const std::u16string& WideFileName() const { return wideFileName_; }
    uint16_t Mode() const { return mode_; }

  private:
    void Open(const std::string& path, const TFileShareParams& params, bool wide);

    int fd_ = -1;
    int lockFd_ = -1;  // holds the share bytes of a write-only file
    std::string fileName_;
    std::u16string wideFileName_;
    uint16_t mode_ = 0;
    int64_t position_ = 0;
};

// A new unique empty file "QVX......" in TempDirectory (mode 0600); its full name.
// An empty TempDirectory is a range error.
std::u16string MakeTempFileName();

// True when the file can be opened for reading while sharing read and write:
// false for a missing file and for one held open without sharing.
bool FileExistsAnsiOrWide(const std::string& fileName, const std::u16string& wideFileName);

// UTF-16 file names as the operating system takes them (UTF-8).
std::string WideFileNameToNative(const std::u16string& name);
std::u16string NativeFileNameToWide(const std::string& name);

}  // namespace qvx
