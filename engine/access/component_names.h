// Names of databases, sessions and components compare without regard to case.
#pragma once

#include <string_view>

#include "platform/text/collation.h"

namespace qvx {

inline bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AnsiUpperCase(a) == AnsiUpperCase(b);
}

}  // namespace qvx
