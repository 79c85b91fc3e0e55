// The Athletes window's table work beyond plain editing:
//   - the athletes mirror follows every stored change by the athlete's code
//     (never by position: the combos move the mirror's current row, and its
//     case-insensitive order is not the window's): a post puts the
//     athlete's display strings into its mirror row (adding it when new), a
//     delete removes the row of the deleted athlete's code;
//   - names typed into the first- and last-name combos join the name lists;
//   - passing through the two display-string edits builds them from the
//     names, and so does every post, whatever the focus passed through: a
//     display string is built again from the names unless it holds text of
//     the user's own (text that neither these rules built nor the stored
//     names give), which the user typed over the built one; a post the
//     engine refused leaves what it built to be built again;
//   - Search Athlete's choice positions the window on the first athlete at
//     or after it.
// A mirror row is added when the athlete is first posted, not when the new
// row is started: a cancelled new athlete never appears in the lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

class TDataMDL;

class TAthletesWindowRules {
  public:
    explicit TAthletesWindowRules(TDataMDL& module) : module_(module) {}

    // The navigator's Post: builds the display strings (unless the user's
    // own), posts the athlete and brings its mirror row in step. A refused
    // post passes the engine's error on; the mirror is not touched.
    void PostAthlete();
    // The navigator's Delete, once the guard let it pass and the user agreed:
    // deletes the current athlete and its mirror row.
    void DeleteAthlete();

    // A name typed into the first- or last-name combo that the list lacks:
    // added to the list; returns the stored form the combo takes.
    std::string NewFirstName(std::string_view name);
    std::string NewLastName(std::string_view name);

    // Entering the "Last, First" or "First, Last" edit: the athlete is put
    // in edit mode (unless it is being edited or inserted) and both display
    // strings are built from the first- and last-name fields.
    void DisplayEditEntered();

    // Search Athlete closed: with OK, the window stands on the first athlete
    // whose "Last, First" is at or after the chosen names (the caller has
    // stored a pending change first); otherwise nothing changes, and a
    // change being typed stays as typed.
    void SearchAthleteClosed(bool ok, std::string_view lastName, std::string_view firstName);

  private:
    // Builds each display string of the athlete being posted that holds no
    // text of the user's own.
    void BuildDisplayStrings();

    TDataMDL& module_;
    // What DisplayEditEntered or a post built last (text of these rules, not
    // the user's), until the athlete is posted.
    std::string builtLastFirst_;
    std::string builtFirstLast_;
};

// "Add Logo", "Flag", "Add Photo": the bytes of the picture file chosen go
// into the table's picture field of the current row, which is put in edit
// mode when browsing; the next post stores them. REQUIRES: the bytes are a
// picture (the windows' picture layer has read the file and refused one that
// is not, before anything changed).
void PutPicture(TDataMDL& module, const char* tableName, const char* fieldName,
                const std::vector<uint8_t>& bytes);

}  // namespace qvx::app
