// The registry behind the cipher and hash class lists: entries "name=text"
// in registration order, one per class, replaced when a class registers
// again, and a look-up by the class name without its "TXxx_" prefix.
#pragma once

#include <strings.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cipher/string_format.h"

namespace qvx {

template <class Class>
struct TClassRegistryEntry {
    std::string entry;
    const Class* cls;
};

template <class Class>
class TClassRegistry {
  public:
    using Entry = TClassRegistryEntry<Class>;

    // The entry's name is the given one without surrounding blanks, or the
    // class's short name when that leaves nothing.
    void Add(const Class* cls, std::string_view name, std::string_view text) {
        std::lock_guard guard(lock_);
        std::string entry = EntryName(cls, name) + "=" + std::string(text);
        for (Entry& e : entries_)
            if (e.cls == cls) {
                e.entry = std::move(entry);
                return;
            }
        entries_.push_back({std::move(entry), cls});
    }

    std::vector<Entry> List() {
        std::lock_guard guard(lock_);
        return entries_;
    }

    // Case-insensitive match of the class name after its first '_'.
    const Class* Find(std::string_view shortName) {
        std::lock_guard guard(lock_);
        for (const Entry& e : entries_) {
            std::string_view cn = e.cls->className;
            const size_t p = cn.find('_');
            if (p != std::string_view::npos) cn.remove_prefix(p + 1);
            if (cn.size() == shortName.size() &&
                strncasecmp(cn.data(), shortName.data(), cn.size()) == 0)
                return e.cls;
        }
        return nullptr;
    }

  private:
    static std::string EntryName(const Class* cls, std::string_view name) {
        const size_t b = name.find_first_not_of(' ');
        if (b != std::string_view::npos)
            return std::string(name.substr(b, name.find_last_not_of(' ') - b + 1));
        std::string_view cn = cls->className;
        if (!cn.empty() && cn[0] == 'T') cn.remove_prefix(1);
        return ShortClassName(cn);
    }

    std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace qvx
