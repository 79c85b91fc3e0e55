// A selection window's choice as its lookup combo holds it: the chosen row's
// Code as text, empty while nothing is chosen. Choices are read as whole
// numbers, except the event, whose code is text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvx::app {

// The code of a numeric choice; nullopt when nothing is chosen. The
// platform's conversion error ("'x' is not a valid integer value") for text
// that is no whole number.
std::optional<int32_t> ChoiceCode(const std::string& text);

}  // namespace qvx::app
