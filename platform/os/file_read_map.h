// Reads of a file served from a read-only shared mapping of it instead of a
// system call each: the bytes are those a pread would return (the mapping and
// every process's writes share the system's cache), copied out by the
// caller's request.
//
// The caller gives the file's size as it knows it and asks only for ranges
// below that size, so that no page past the end of the file is touched.
// Should the file still fail to give a mapped page (cut by another process
// since the caller learned its size, a device error: SIGBUS), the copy is
// abandoned under a SIGBUS guard (installed once per process, passing other
// SIGBUS signals to the handler before it), the read answers false and the
// object serves no read any more, so that the system's read reports the
// failure or reads what the file now holds.
//
// The mapping reserves room past the end so that a growing file is mapped
// again only when it outgrows the room; a mapping that was replaced stays
// until the object goes, so that reads may run in several threads at once.
//
// A mapping outlives its object: when the object goes, its last mapping is
// kept aside for the process (a few, the oldest given up first), and the next
// object over the same file (device and inode) takes it over instead of
// mapping the file again and faulting its pages in anew. Such a mapping is
// made through a descriptor of its own (a reopening of the caller's), so that
// it never holds the caller's open file and the locks that belong to it: those
// still go when the caller closes its descriptor. A file without links left
// (deleted) is not kept aside.
//
// Read answers false (the caller then reads through file_io.h) when the range
// is not below the given size, when a fault-test hook is installed (its
// calls must all be seen), or when the system refuses the mapping.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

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

    // Gives up every mapping kept aside (tests, and a process that wants its
    // address space or a deleted file's room back).
    static void ReleaseKept();

  private:
    struct Mapping {
        uint8_t* Base;
        int64_t Length;
        // Made through its own descriptor: may be kept aside.
        bool Keepable;
    };
    // The mapping that covers end, made when the current one does not;
    // nullptr when the system (or the memory for its record) refuses.
    const Mapping* Cover(int64_t end, int64_t fileSize);
    // A new mapping of length bytes (through a descriptor of its own when the
    // system gives one); false when the system refuses.
    bool MapFile(int64_t length, Mapping& made);

    int fd_;
    // The file's device and inode, learned with the first mapping.
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    bool identified_ = false;
    std::atomic<const Mapping*> current_{nullptr};
    std::atomic<bool> refused_{false};  // no read is served any more
    std::mutex mapping_;                // makes and keeps the mappings
    std::deque<Mapping> mappings_;      // every mapping made, the current one last
};

}  // namespace qvx
