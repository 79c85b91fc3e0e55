// The athletes' display strings, kept in Athletes.LastFirst and
// Athletes.FirstLast and shown by every list: each name as stored (last
// names in upper case, first names capitalised), joined by ", ".
#pragma once

#include <string>
#include <string_view>

namespace qvx::app {

// "SMITH, Ann" from last name "SMITH" and first name "Ann".
std::string LastFirstOf(std::string_view lastName, std::string_view firstName);
// "Ann, SMITH" from first name "Ann" and last name "SMITH".
std::string FirstLastOf(std::string_view firstName, std::string_view lastName);

}  // namespace qvx::app
