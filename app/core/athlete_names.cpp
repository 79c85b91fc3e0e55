#include "app/core/athlete_names.h"

namespace qvx::app {

std::string LastFirstOf(std::string_view lastName, std::string_view firstName) {
    std::string text(lastName);
    text += ", ";
    text += firstName;
    return text;
}

std::string FirstLastOf(std::string_view firstName, std::string_view lastName) {
    return LastFirstOf(firstName, lastName);
}

}  // namespace qvx::app
