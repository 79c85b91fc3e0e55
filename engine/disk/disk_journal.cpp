#include "engine/disk/disk_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "engine/cipher/checksums.h"
#include "engine/disk/raw_bytes.h"
#include "engine/foundation/exception.h"
#include "platform/os/companion_file.h"
#include "platform/os/file_io.h"
#include "platform/os/little_endian.h"
#include "platform/os/system_random.h"

namespace qvx {

namespace {

constexpr uint8_t kMagic[8] = {'Q', 'V', 'X', '-', 'J', 'R', 'N', 'L'};
constexpr uint32_t kVersion = 1;
constexpr int kHeaderCrcAt = 36;

uint32_t Crc32(uint32_t state, const void* data, int64_t size) {
    return UpdateCRC32(state, data, static_cast<int32_t>(size));
}

uint32_t RecordCrc(uint64_t nonce, int64_t position, uint32_t count, const uint8_t* data) {
    uint8_t head[20];
    le::PutU64(head, nonce);
    le::PutI64(head + 8, position);
    le::PutU32(head + 16, count);
    return ~Crc32(Crc32(0xFFFFFFFFu, head, sizeof head), data, count);
}

uint32_t HeaderCrc(const uint8_t* header) { return ~Crc32(0xFFFFFFFFu, header, kHeaderCrcAt); }

bool HeaderIntact(const uint8_t* header) {
    return std::memcmp(header, kMagic, sizeof kMagic) == 0 &&
           le::GetU32(header + kHeaderCrcAt) == HeaderCrc(header);
}

// The journal's size by name: -1 when there is none (st then stays zeroed).
int64_t SizeByName(const std::string& path, int& error, struct stat& st) {
    error = 0;
    if (::stat(path.c_str(), &st) == 0) return st.st_size;
    st = {};
    if (errno != ENOENT) error = errno;
    return -1;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

TQVXDiskJournal::TQVXDiskJournal(std::string journalPath, IQVXJournalTarget& target,
                                 int32_t pageSize)
    : path_(std::move(journalPath)), target_(target), pageSize_(pageSize) {
    nonce_ = (uint64_t{SystemRandom32()} << 32) | SystemRandom32();
}

TQVXDiskJournal::~TQVXDiskJournal() {
    if (fd_ >= 0) ::close(fd_);
}

void TQVXDiskJournal::RaiseIo(int32_t code, const char* what, int error) const {
    throw EQVXException::CreateFmt(code, "Cannot %s journal file '%s'. ErrorCode:%d. ErrorMessage: %s",
                                   what, path_, int32_t{error}, std::strerror(error));
}

void TQVXDiskJournal::OpenJournal(bool writable) {
    if (fd_ >= 0) {
        if (fdChecked_ && (fdWritable_ || !writable)) return;
        // Kept open between units; another process may have deleted the name
        // (under the lock byte) since, and a new unit must use the file by name.
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && st.st_nlink > 0 && (fdWritable_ || !writable)) return;
        ::close(fd_);
        fd_ = -1;
    }
    int fd;
    if (writable) {
        // Every process that may write the database writes the journal: one
        // made here takes the database file's access, whoever runs later.
        fd = OpenCompanionFile(path_, O_RDWR, DatabasePathOf(path_), 0666, &createdFile_);
    } else {
        fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) RaiseIo(50101, "open", errno);
    fd_ = fd;
    fdWritable_ = writable;
    struct stat st {};
    fdIdentityKnown_ = ::fstat(fd_, &st) == 0;
    fdDevice_ = st.st_dev;
    fdInode_ = st.st_ino;
}

void TQVXDiskJournal::BeginUnit(bool nameChecked) {
    if (depth_++ > 0) return;
    try {
        // A journal found here was left by a writer that is gone (or by a rollback
        // of this object that failed): the lock byte held now says nobody else
        // writes. One fstat while the file is open, one stat while it is not;
        // none when the name was checked under this hold of the byte.
        int64_t size = 0;
        struct stat st {};
        fdChecked_ = false;
        if (nameChecked && nameSeenEmpty_ && !leftLive_) {
            // An open file with the name's identity is the named one (an open
            // file's inode is never reused); nobody else renames or deletes
            // the name while the byte is held.
            fdChecked_ = fd_ >= 0 && fdIdentityKnown_ && nameInode_ != 0 &&
                         fdDevice_ == nameDevice_ && fdInode_ == nameInode_;
        } else if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0) {
            size = st.st_size;
            // Nobody else can delete the name while the unit runs.
            fdChecked_ = true;
        } else {
            int error;
            size = SizeByName(path_, error, st);
            if (error != 0) RaiseIo(50101, "open", error);
        }
        if (size > 0 || leftLive_) RecoverIfHotOutsideUnit(true);
    } catch (...) {
        depth_ = 0;
        throw;
    }
}

void TQVXDiskJournal::StartJournal() {
    OpenJournal(true);
    startSize_ = target_.GetSize();
    ++nonce_;
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    le::PutU32(header + 8, kVersion);
    le::PutU32(header + 12, static_cast<uint32_t>(pageSize_));
    le::PutI64(header + 16, startSize_);
    le::PutU64(header + 24, nonce_);
    le::PutU32(header + kHeaderCrcAt, HeaderCrc(header));
    // Room for the most the unit holds before it writes (reserving touches
    // no memory): growing by doubling would copy into fresh memory each time.
    pending_.reserve(static_cast<size_t>(kMaxPendingBytes + kRecordHeaderSize + kMaxRecordBytes));
    pending_.assign(header, header + kHeaderSize);
    pendingAt_ = 0;
    live_ = true;
    end_ = kHeaderSize;
}

bool TQVXDiskJournal::BeginSave(int64_t position, int64_t count) {
    if (depth_ == 0)
        throw EQVXException(50110, "Error - no unit of work is open to save original bytes in");
    if (count <= 0) return false;
    if (position < 0 || count > INT64_MAX - position)
        throw EQVXException::CreateFmt(50111, "Error - invalid range to journal, position = %d, count = %d",
                                       position, count);
    // Even a unit that only extends the file needs its header: the rollback cuts
    // the file back to the start size.
    if (!live_) StartJournal();
    return true;
}

void TQVXDiskJournal::SaveChangedOriginal(int64_t position, const uint8_t* newBytes,
                                          int64_t count, TQVXChangedPart* changed) {
    if (!BeginSave(position, count)) return;
    const int64_t end = std::min(position + count, startSize_);
    if (end <= position) return;
    // A range partly saved already, or longer than a record, is saved whole.
    if (end - position > kMaxRecordBytes || AnySaved(position, end)) {
        SaveOriginal(position, count);
        return;
    }
    // A range reaching past the start size is compared only up to it.
    if (end < position + count) changed = nullptr;
    unread_.push_back({position, end - position, newBytes, changed});
    unreadBytes_ += kRecordHeaderSize + end - position;
    if (static_cast<int64_t>(pending_.size()) + unreadBytes_ >= kMaxPendingBytes) WritePending();
}

bool TQVXDiskJournal::AnySaved(int64_t start, int64_t stop) const {
    auto next = saved_.upper_bound(start);
    if (next != saved_.begin() && std::prev(next)->second > start) return true;
    return next != saved_.end() && next->first < stop;
}

void TQVXDiskJournal::SaveOriginal(int64_t position, int64_t count) {
    if (!BeginSave(position, count)) return;
    const int64_t end = std::min(position + count, startSize_);
    int64_t from = position;
    while (from < end) {
        auto next = saved_.upper_bound(from);
        if (next != saved_.begin()) {
            const auto prev = std::prev(next);
            if (prev->second > from) {  // already saved in this unit
                from = prev->second;
                continue;
            }
        }
        const int64_t gapEnd = next == saved_.end() ? end : std::min(end, next->first);
        while (from < gapEnd) {
            const int64_t n = std::min(gapEnd - from, kMaxRecordBytes);
            AppendRecord(from, n);
            from += n;
        }
    }
}

void TQVXDiskJournal::AppendRecord(int64_t position, int64_t count) {
    unread_.push_back({position, count, nullptr, nullptr});
    unreadBytes_ += kRecordHeaderSize + count;
    MarkSaved(position, position + count);
    // A large batch goes out in parts; writing early is always safe.
    if (static_cast<int64_t>(pending_.size()) + unreadBytes_ >= kMaxPendingBytes) WritePending();
}

void TQVXDiskJournal::MarkSaved(int64_t start, int64_t stop) {
    auto it = saved_.lower_bound(start);
    if (it != saved_.begin()) {
        const auto prev = std::prev(it);
        if (prev->second >= start) {
            start = prev->first;
            stop = std::max(stop, prev->second);
            it = saved_.erase(prev);
        }
    }
    while (it != saved_.end() && it->first <= stop) {
        stop = std::max(stop, it->second);
        it = saved_.erase(it);
    }
    saved_[start] = stop;
}

void TQVXDiskJournal::AddRecord(int64_t position, int64_t count, const uint8_t* original) {
    const size_t at = pending_.size();
    pending_.resize(at + static_cast<size_t>(kRecordHeaderSize + count));
    uint8_t* head = pending_.data() + at;
    le::PutI64(head, position);
    le::PutU32(head + 8, static_cast<uint32_t>(count));
    le::PutU32(head + 12, RecordCrc(nonce_, position, static_cast<uint32_t>(count), original));
    std::memcpy(head + kRecordHeaderSize, original, static_cast<size_t>(count));
    records_.push_back({position, count, end_ + kRecordHeaderSize});
    end_ += kRecordHeaderSize + count;
}

void TQVXDiskJournal::ReadUnread() {
    // In file order, neighbouring ranges are read together.
    std::sort(unread_.begin(), unread_.end(),
              [](const TNoted& a, const TNoted& b) { return a.position < b.position; });
    for (size_t i = 0; i < unread_.size();) {
        size_t j = i + 1;
        int64_t runBytes = unread_[i].count;
        while (j < unread_.size() &&
               unread_[j].position == unread_[j - 1].position + unread_[j - 1].count &&
               runBytes + unread_[j].count <= kMaxRecordBytes) {
            runBytes += unread_[j].count;
            ++j;
        }
        buffer_.resize(static_cast<size_t>(runBytes));
        target_.ReadAt(buffer_.data(), unread_[i].position, runBytes);
        for (const uint8_t* data = buffer_.data(); i < j; ++i) {
            const TNoted& n = unread_[i];
            if (!n.newBytes) {
                AddRecord(n.position, n.count, data);
            } else {
                const int64_t first = CommonPrefixLength(data, n.newBytes, n.count);
                const int64_t last =
                    n.count - CommonSuffixLength(data + first, n.newBytes + first, n.count - first);
                if (last > first) {
                    AddRecord(n.position + first, last - first, data + first);
                    MarkSaved(n.position + first, n.position + last);
                }
                if (n.changed) *n.changed = {first, std::max(first, last)};
            }
            data += n.count;
        }
    }
    unread_.clear();
    unreadBytes_ = 0;
}

void TQVXDiskJournal::WritePending() {
    ReadUnread();
    if (pending_.empty()) return;
    touched_ = true;
    if (!FileWriteAt(fd_, pending_.data(), static_cast<int64_t>(pending_.size()), pendingAt_))
        RaiseIo(50102, "write", errno);
    pendingAt_ += static_cast<int64_t>(pending_.size());
    pending_.clear();
    unsynced_ = true;
}

void TQVXDiskJournal::SyncBeforeWrites(bool flush) {
    flushUnit_ = flushUnit_ || flush;
    if (!live_) return;
    WritePending();
    if (!flushUnit_ || !unsynced_) return;
    if (!FileFlush(fd_)) RaiseIo(50104, "flush", errno);
    if (createdFile_) {
        // A new journal's name must survive a power loss as well as its bytes.
        const int dir = ::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool ok = dir >= 0 && FileFlush(dir);
        const int error = errno;
        if (dir >= 0) ::close(dir);
        if (!ok) RaiseIo(50104, "flush", error);
        createdFile_ = false;
    }
    unsynced_ = false;
}

void TQVXDiskJournal::CommitUnit(bool flush) {
    if (depth_ == 0) throw EQVXException(50109, "Error - no unit of work is open to commit");
    if (depth_ > 1) {
        --depth_;
        return;
    }
    // A unit that never wrote its journal has not touched the database.
    const bool wasLive = live_ && Written();
    if (wasLive) {
        if (flush) target_.Flush();
        // The one step that completes the unit.
        if (!FileTruncate(fd_, 0)) RaiseIo(50105, "truncate", errno);
        // The file under the name (this unit's, the name held since its
        // start) is empty now: what a check of the name would find.
        if (fdIdentityKnown_) {
            nameSeenEmpty_ = true;
            nameDevice_ = fdDevice_;
            nameInode_ = fdInode_;
        }
    }
    ResetUnit();
    depth_ = 0;
    if (wasLive && flush && !FileFlush(fd_)) RaiseIo(50104, "flush", errno);
}

void TQVXDiskJournal::RollbackUnit() {
    if (depth_ == 0) return;
    depth_ = 0;
    // Records still in memory protect ranges not written yet.
    std::vector<TRecord> records = std::move(records_);
    const int64_t written = pendingAt_;
    std::erase_if(records, [written](const TRecord& r) { return r.offset >= written; });
    const int64_t startSize = startSize_;
    const bool wasLive = live_ && Written();
    ResetUnit();
    if (!wasLive) return;
    try {
        Restore(records, startSize);
        Invalidate();
    } catch (...) {
        leftLive_ = true;
        throw;
    }
}

void TQVXDiskJournal::Restore(const std::vector<TRecord>& records, int64_t startSize) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        buffer_.resize(static_cast<size_t>(it->count));
        const int64_t got = FileReadAt(fd_, buffer_.data(), it->count, it->offset);
        if (got != it->count) RaiseIo(50103, "read", got < 0 ? errno : EIO);
        target_.WriteAt(buffer_.data(), it->position, it->count);
    }
    target_.SetSize(startSize);
    target_.Flush();
}

void TQVXDiskJournal::Invalidate() {
    if (!FileTruncate(fd_, 0)) RaiseIo(50105, "truncate", errno);
    if (!FileFlush(fd_)) RaiseIo(50104, "flush", errno);
}

std::vector<TQVXDiskJournal::TRecord> TQVXDiskJournal::ScanRecords(const uint8_t* header,
                                                                   int64_t journalSize) {
    const int64_t startSize = le::GetI64(header + 16);
    const uint64_t nonce = le::GetU64(header + 24);
    std::vector<TRecord> records;
    int64_t at = kHeaderSize;
    uint8_t head[kRecordHeaderSize];
    while (journalSize - at >= kRecordHeaderSize) {
        if (FileReadAt(fd_, head, kRecordHeaderSize, at) != kRecordHeaderSize) break;
        const int64_t position = le::GetI64(head);
        const int64_t count = le::GetU32(head + 8);
        if (position < 0 || count < 1 || count > kMaxRecordBytes || position > startSize - count ||
            journalSize - at - kRecordHeaderSize < count)
            break;
        buffer_.resize(static_cast<size_t>(count));
        if (FileReadAt(fd_, buffer_.data(), count, at + kRecordHeaderSize) != count) break;
        if (le::GetU32(head + 12) !=
            RecordCrc(nonce, position, static_cast<uint32_t>(count), buffer_.data()))
            break;
        records.push_back({position, count, at + kRecordHeaderSize});
        at += kRecordHeaderSize + count;
    }
    return records;
}

bool TQVXDiskJournal::RecoverIfHot(bool canWrite) {
    nameSeenEmpty_ = false;
    if (depth_ > 0) return false;  // the live journal is this object's own unit
    return RecoverIfHotOutsideUnit(canWrite);
}

bool TQVXDiskJournal::RecoverIfHotOutsideUnit(bool canWrite) {
    int error;
    struct stat st {};
    const int64_t size = SizeByName(path_, error, st);
    if (error != 0) RaiseIo(50101, "open", error);
    if (size <= 0) {
        leftLive_ = false;
        nameSeenEmpty_ = true;
        nameDevice_ = st.st_dev;
        nameInode_ = st.st_ino;
        return false;
    }
    OpenJournal(canWrite);
    uint8_t header[kHeaderSize];
    const bool intact = size >= kHeaderSize &&
                        FileReadAt(fd_, header, kHeaderSize, 0) == kHeaderSize &&
                        HeaderIntact(header);
    if (intact) {
        const uint32_t version = le::GetU32(header + 8);
        if (version > kVersion)
            throw EQVXException::CreateFmt(
                50107, "Error - journal file '%s' has version %d, this engine reads version %d",
                path_, int64_t{version}, int64_t{kVersion});
        const uint32_t pageSize = le::GetU32(header + 12);
        if (pageSize_ > 0 && pageSize != static_cast<uint32_t>(pageSize_))
            throw EQVXException::CreateFmt(
                50106, "Error - journal file '%s' belongs to a database with page size %d, not %d",
                path_, int64_t{pageSize}, int32_t{pageSize_});
    }
    if (!intact || le::GetU32(header + 8) != kVersion) {
        // Its unit never wrote the database: the header is complete (and, with a
        // flush, on the device) before the first database write.
        if (canWrite && !FileTruncate(fd_, 0)) RaiseIo(50105, "truncate", errno);
        leftLive_ = false;
        return false;
    }
    if (!canWrite)
        throw EQVXException::CreateFmt(
            50108,
            "Error - the database has an unfinished change in journal file '%s'; open it once "
            "with write access to roll the change back",
            path_);
    Restore(ScanRecords(header, size), le::GetI64(header + 16));
    Invalidate();
    leftLive_ = false;
    return true;
}

void TQVXDiskJournal::Close(bool removeFile) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!removeFile || depth_ > 0 || leftLive_) return;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_size == 0) ::unlink(path_.c_str());
}

void TQVXDiskJournal::ResetUnit() {
    live_ = false;
    unsynced_ = false;
    flushUnit_ = false;
    fdChecked_ = false;
    startSize_ = 0;
    end_ = 0;
    pendingAt_ = 0;
    touched_ = false;
    pending_.clear();
    unread_.clear();
    unreadBytes_ = 0;
    saved_.clear();
    records_.clear();
}

}  // namespace qvx
