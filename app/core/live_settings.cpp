/*
 * Reads a choice's text as a whole decimal int32_t: "12" gives 12; "", "12a", " 5", "+5" or
 * overflow gives nullopt.
 */
#include "app/core/live_settings.h"

#include <charconv>

namespace qvx::app {

std::optional<int32_t> ChoiceCode(std::string_view value) {
    int32_t code = 0;
    const char* end = value.data() + value.size();
    const auto [at, error] = std::from_chars(value.data(), end, code);
    if (value.empty() || error != std::errc() || at != end) return std::nullopt;
    return code;
}

}  // namespace qvx::app
