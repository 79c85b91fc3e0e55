// Blocks for small objects made and freed by the dozen whenever a table is
// opened (definitions and their copies in cursors and datasets): a freed
// block is kept on a list of its size class, per thread and a bounded number
// of each, for the next object of that size, instead of going back to the
// general allocator each time. A class takes them with
//     static void* operator new(std::size_t size) { return NewKeptBlock(size); }
//     static void operator delete(void* block, std::size_t size) noexcept {
//         DeleteKeptBlock(block, size);
//     }
// (a polymorphic class needs a virtual destructor, so that the size given to
// the delete is the object's own).
#pragma once

#include <cstddef>

namespace qvx {

void* NewKeptBlock(std::size_t size);
void DeleteKeptBlock(void* block, std::size_t size) noexcept;

}  // namespace qvx
