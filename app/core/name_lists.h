// The name lists behind the athlete name fields: FirstNamesHlp holds first
// names in the form of first_name_form.h ("Orvin", "Jean-Pierre"),
// LastNamesHlp last names in upper case. A name
// is added once (looked up by the list's key first); an empty name is never
// added (the lists' one field is required).
//
// The lists are read and written through components of their own, which
// have the module's shared lists read again (own_table.h), so a new name is
// offered at once and a window's position on the shared list is kept.
#pragma once

#include <string>
#include <string_view>

namespace qvx::app {

class TDataMDL;

// Each returns the name in its stored form.
std::string AddFirstName(TDataMDL& module, std::string_view name);
std::string AddLastName(TDataMDL& module, std::string_view name);

}  // namespace qvx::app
