/*
 * Finds rows by the start of a name, either by narrowing a table to them or by moving its cursor.
 * Narrowing pairs an index range, which may let in too many rows, with a record filter that
 * decides through NameBeginsWith; ReleaseNamePrefix undoes both. Moving goes through
 * SeekNearestName, which the athlete and first-name functions run on the module's shared tables.
 */
#include "app/core/name_search.h"

#include "app/core/athlete_names.h"
#include "app/core/data_module.h"
#include "engine/access/table_component.h"
#include "platform/text/collation.h"

namespace qvx::app {

namespace {

// The character that sorts after every other under the case-sensitive
// collation (which breaks the case-insensitive ties, so it is greatest under
// both).
char GreatestCharacter() {
    // Worked out on the first call and kept: each byte value from 2 to 255 replaces the best so
    // far when it sorts after it.
    static const char greatest = [] {
        char best = 1;
        for (int c = 2; c < 256; ++c) {
            const char candidate = static_cast<char>(c);
            if (CollateAnsi(std::string_view(&candidate, 1), std::string_view(&best, 1), false) > 0)
                best = candidate;
        }
        return best;
    }();
    return greatest;
}

}  // namespace

bool NameBeginsWith(std::string_view name, std::string_view text) {
    if (text.empty()) return true;
    if (name.size() < text.size()) return false;
    return CollateAnsi(name.substr(0, text.size()), text, true) == 0;
}

TNamePrefixBounds NamePrefixBounds(std::string_view text, size_t fieldWidth) {
    TNamePrefixBounds bounds;
    // Cutting the text to the field's width keeps the unsigned subtraction below from wrapping
    // around. With width 5 and text "Li", Low is "li" and High is "LI" followed by three greatest
    // characters.
    const std::string_view kept = text.substr(0, std::min(text.size(), fieldWidth));
    bounds.Low = AnsiLowerCase(kept);
    bounds.High = AnsiUpperCase(kept);
    bounds.High.append(fieldWidth - kept.size(), GreatestCharacter());
    return bounds;
}

void ListNamePrefix(TQVXTable& table, const char* nameField, size_t fieldWidth,
                    std::string_view text) {
    table.CheckBrowseMode();
    const std::string prefix(text);
    const std::string field(nameField);
    table.SetFiltered(false);
    // The handler outlives this call, so it captures copies of the text and field name rather than
    // the caller's view and pointer.
    table.SetOnFilterRecord([prefix, field](TDataSet& dataSet, bool& accept) {
        accept = NameBeginsWith(dataSet.FieldByName(field).AsString(), prefix);
    });
    if (prefix.empty()) {
        table.CancelRange();
        table.SetOnFilterRecord(nullptr);
        table.First();
        return;
    }
    const TNamePrefixBounds bounds = NamePrefixBounds(prefix, fieldWidth);
    table.SetRange({Variant(bounds.Low)}, {Variant(bounds.High)});
    table.SetFiltered(true);
    table.First();
}

void ReleaseNamePrefix(TQVXTable& table) {
    if (!table.Active()) return;
    table.CheckBrowseMode();
    table.SetFiltered(false);
    table.SetOnFilterRecord(nullptr);
    table.CancelRange();
}

TNearestName SeekNearestName(TQVXTable& table, const char* nameField, std::string_view text) {
    TNearestName nearest;
    table.CheckBrowseMode();
    // The search reads the table: what the component showed before (none,
    // perhaps, while another copy or component added rows) does not count.
    table.SetKey();
    // After SetKey this assignment fills the search key, not the record.
    table.FieldByName(nameField).SetAsString(std::string(text));
    table.GotoNearest();
    if (table.IsEmpty()) return nearest;
    nearest.Any = true;
    nearest.Name = table.FieldByName(nameField).AsString();
    // Tested again because the nearest row may merely sort after the text, or be the last row and
    // sort before it.
    nearest.BeginsWithText = NameBeginsWith(nearest.Name, text);
    return nearest;
}

void PositionAthletesAtOrAfter(TDataMDL& module, std::string_view lastName,
                               std::string_view firstName) {
    TQVXTable& athletes = module.Athletes();
    athletes.CheckBrowseMode();
    athletes.CancelRange();
    if (athletes.IndexName() != "key_name") athletes.SetIndexName("key_name");
    SeekNearestName(athletes, "LastFirst", DisplayNamesOf(lastName, firstName).LastFirst);
}

void GoToNearestFirstName(TDataMDL& module, std::string_view text) {
    SeekNearestName(module.FirstNamesHlp(), "FirstName", text);
}

}  // namespace qvx::app
