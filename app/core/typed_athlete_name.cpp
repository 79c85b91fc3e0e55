/*
 * Turns one typed text into a last and a first name in their stored forms, with the caller's order
 * deciding which side of the comma is which.
 */
#include "app/core/typed_athlete_name.h"

#include "app/core/first_name_form.h"
#include "platform/text/collation.h"

namespace qvx::app {

namespace {

// Blanks and control characters off both ends.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    // The unsigned casts above keep bytes from 0x80 up, which a signed char would make negative
    // and so trim as blanks.
    return text;
}

}  // namespace

std::string_view CommaMessage(TNameOrder order) {
    return order == TNameOrder::LastFirst ? kLastFirstCommaMessage : kFirstLastCommaMessage;
}

std::optional<TTypedAthleteName> ParseTypedAthleteName(std::string_view text, TNameOrder order) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view before = Trimmed(text.substr(0, comma));
    const std::string_view after = Trimmed(text.substr(comma + 1));
    const std::string_view last = order == TNameOrder::LastFirst ? before : after;
    const std::string_view first = order == TNameOrder::LastFirst ? after : before;
    // Either part may be empty: "Tamsel," in LastFirst order gives TAMSEL and no first name, not
    // nullopt.
    return TTypedAthleteName{AnsiUpperCase(last), FirstNameForm(first)};
}

}  // namespace qvx::app
