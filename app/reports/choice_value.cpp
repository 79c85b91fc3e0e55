/*
 * Strips outer blanks and one plus sign, then demands that the whole remainder parses as a 32-bit
 * number.
 */
#include "app/reports/choice_value.h"

#include <charconv>

#include "platform/os/platform_errors.h"

namespace qvx::app {

std::optional<int32_t> ChoiceCode(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    // std::from_chars takes a minus sign but no plus.
    if (begin < end && text[begin] == '+') ++begin;
    int32_t value = 0;
    const auto [last, error] = std::from_chars(text.data() + begin, text.data() + end, value);
    // Blanks alone, "12x" and numbers beyond 32 bits all throw.
    if (begin == end || error != std::errc() || last != text.data() + end) throw InvalidIntegerError(text);
    return value;
}

}  // namespace qvx::app
