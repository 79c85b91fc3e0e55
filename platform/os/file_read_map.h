// Reads of a file that no other process changes, served from a read-only
// shared mapping of it instead of a system call each: the bytes are those a
// pread would return (the mapping and the file's writes share the system's
// cache), copied out by the caller's request.
//
// The caller gives the file's size as it knows it and asks only for ranges
// below that size, so that no page past the end of the file is touched
// (which would raise SIGBUS); it must therefore be the file's only writer and
// learn of every truncation. The mapping reserves room past the end so that a
// growing file is not mapped again at every extension.
//
// Read answers false (the caller then reads through file_io.h) when the range
// is not below the given size, when a fault-test hook is installed (its
// calls must all be seen), or when the system refuses the mapping.
#pragma once

#include <cstdint>

namespace qvx {

class TFileReadMap {
  public:
    // The descriptor stays the caller's; it must outlive this object.
    explicit TFileReadMap(int fd) : fd_(fd) {}
    ~TFileReadMap();
    TFileReadMap(const TFileReadMap&) = delete;
    TFileReadMap& operator=(const TFileReadMap&) = delete;

    // Copies count bytes at position into buffer when position + count <= fileSize.
    bool Read(void* buffer, int64_t count, int64_t position, int64_t fileSize);

  private:
    bool Cover(int64_t end, int64_t fileSize);
    void Unmap();

    int fd_;
    uint8_t* base_ = nullptr;
    int64_t length_ = 0;
    bool refused_ = false;  // the system refused a mapping: never asked again
};

}  // namespace qvx
