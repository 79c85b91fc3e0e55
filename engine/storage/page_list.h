// An ordered list of page objects that owns them: the page cache's shared
// clean list, a session's dirty list, and the list of pinned pages held
// outside both.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/page.h"

namespace qvx {

class TQVXPageList {
  public:
    explicit TQVXPageList(int32_t capacity) { Items.reserve(static_cast<size_t>(capacity)); }

    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    bool Empty() const { return Items.empty(); }
    TQVXPage* operator[](int32_t i) const { return Items[static_cast<size_t>(i)].get(); }

    // First page with the number, or nullptr (linear).
    TQVXPage* Find(int32_t pageNo) const;
    // Position of the object, or -1.
    int32_t IndexOf(const TQVXPage* page) const;
    bool Contains(const TQVXPage* page) const { return IndexOf(page) >= 0; }

    // Appends the page, which the list now owns.
    void Append(std::unique_ptr<TQVXPage> page);
    // Takes the page at the position out of the list and hands it over.
    std::unique_ptr<TQVXPage> Extract(int32_t position);
    std::unique_ptr<TQVXPage> Extract(const TQVXPage* page) { return Extract(IndexOf(page)); }

  private:
    std::vector<std::unique_ptr<TQVXPage>> Items;
};

}  // namespace qvx
