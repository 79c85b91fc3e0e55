// Finding athletes and first names by the beginning of a name, in the order
// of a name index, without a made-up "highest character": the engine's
// collation sorts the character 255 (ÿ) with y, so a range ending at
// text + ÿ misses every name that goes on with z or a later letter.
//
// A name begins with a text when its first characters equal the text without
// regard to case (accents count), as the results windows' athlete combos
// search. Listing such names uses a range on the name index that holds every
// one of them (from the text in lower case to the text in upper case
// followed by the collation's greatest character up to the field's width)
// and a record filter that keeps exactly those that begin with the text.
// Positioning uses the index's own nearest search: the first name at or after
// the text, else the last name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx {
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

class TDataMDL;

// True when name begins with text, case ignored (an empty text begins every name).
bool NameBeginsWith(std::string_view name, std::string_view text);

// Range bounds on a case-sensitive or case-insensitive index over a text
// field of fieldWidth characters that hold every name beginning with text.
struct TNamePrefixBounds {
    std::string Low, High;
};
TNamePrefixBounds NamePrefixBounds(std::string_view text, size_t fieldWidth);

// Lists on the table (open, browsing, its active index leading with
// nameField) exactly the rows whose nameField begins with text: a range and a
// record filter. ReleaseNamePrefix removes both (and any other range).
void ListNamePrefix(TQVXTable& table, const char* nameField, size_t fieldWidth,
                    std::string_view text);
void ReleaseNamePrefix(TQVXTable& table);

// The row an incremental search stands on after a keystroke.
struct TNearestName {
    bool Any = false;             // false: the list is empty
    bool BeginsWithText = false;  // the row's name begins with the text typed
    std::string Name;
};
// Stands the table (open, browsing, its active index leading with nameField)
// on the first row whose name is at or after text in the index's order, else
// on its last row.
TNearestName SeekNearestName(TQVXTable& table, const char* nameField, std::string_view text);

// Search Athlete's OK: Athletes (index "key_name") stands on the first
// athlete whose LastFirst is at or after lastName + ", " + firstName, else on
// the last athlete; its range is removed.
void PositionAthletesAtOrAfter(TDataMDL& module, std::string_view lastName,
                               std::string_view firstName);

// First Names Assistant's Go: FirstNamesHlp stands on the first name at or
// after text, else on the last name.
void GoToNearestFirstName(TDataMDL& module, std::string_view text);

}  // namespace qvx::app
