// A page pinned from the page cache, released when the pin leaves scope.
#pragma once

#include <utility>

#include "engine/storage/page.h"
#include "engine/storage/page_manager.h"

namespace qvx {

class TQVXPagePin {
  public:
    TQVXPagePin(TQVXPageManager& manager, TQVXPage* page) : Manager(manager), Page(page) {}
    ~TQVXPagePin() {
        if (!Page) return;
        try {
            Manager.ReleasePage(Page);
        } catch (...) {
            // Only reached while another failure passes; that one is reported.
        }
    }
    TQVXPagePin(const TQVXPagePin&) = delete;
    TQVXPagePin& operator=(const TQVXPagePin&) = delete;

    TQVXPage* operator->() const { return Page; }
    TQVXPage* Get() const { return Page; }
    // Hands the pin over to the caller, who releases the page.
    TQVXPage* Detach() { return std::exchange(Page, nullptr); }
    // Releases now, reporting a failure.
    void Release() {
        TQVXPage* page = Page;
        Page = nullptr;
        Manager.ReleasePage(page);
    }

  private:
    TQVXPageManager& Manager;
    TQVXPage* Page;
};

}  // namespace qvx
