#include "engine/storage/page_list.h"

#include "platform/os/platform_errors.h"

namespace qvx {

TQVXPage* TQVXPageList::Find(int32_t pageNo) const {
    for (const auto& p : Items) {
        if (p->PageNo == pageNo) return p.get();
    }
    return nullptr;
}

int32_t TQVXPageList::IndexOf(const TQVXPage* page) const {
    for (size_t i = 0; i < Items.size(); ++i) {
        if (Items[i].get() == page) return static_cast<int32_t>(i);
    }
    return -1;
}

void TQVXPageList::Append(std::unique_ptr<TQVXPage> page) {
    Items.push_back(std::move(page));
}

std::unique_ptr<TQVXPage> TQVXPageList::Extract(int32_t position) {
    if (position < 0 || position >= Count()) throw ERangeError();
    std::unique_ptr<TQVXPage> page = std::move(Items[static_cast<size_t>(position)]);
    Items.erase(Items.begin() + position);
    return page;
}

}  // namespace qvx
