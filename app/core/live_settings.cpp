#include "app/core/live_settings.h"

#include <charconv>

namespace qvx::app {

std::optional<int32_t> TLiveSettings::CurrentCategoryCode() const {
    int32_t code = 0;
    const char* end = CurrentCategory.data() + CurrentCategory.size();
    const auto [at, error] = std::from_chars(CurrentCategory.data(), end, code);
    if (CurrentCategory.empty() || error != std::errc() || at != end) return std::nullopt;
    return code;
}

}  // namespace qvx::app
