/*
 * Carries out the Athletes window's actions on the shared Athletes component and passes stored
 * changes on to the mirror. Entering a display edit and posting both build the display strings and
 * remember them in two members, which lets a later post tell built text from typed text. The
 * mirror is touched only after the engine has accepted the post or delete, so an error leaves it
 * as it was.
 */
#include "app/core/athletes_window_rules.h"

#include <string>
#include <utility>
#include <vector>

#include "app/core/athlete_names.h"
#include "app/core/athletes_mirror.h"
#include "app/core/data_module.h"
#include "app/core/name_lists.h"
#include "app/core/name_search.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"

namespace qvx::app {

namespace {

// The first and last name the athlete has stored: empty for a new one.
std::pair<std::string, std::string> StoredNames(TQVXTable& athletes) {
    if (athletes.State() != dsEdit) return {};
    // A component of its own reads the stored row, so the row being edited is neither moved nor
    // read with its unsaved names.
    TOwnTable stored("Athletes", "");
    if (!stored->Locate("Code", Variant(athletes.FieldByName("Code").AsInteger()), {})) return {};
    return {stored->FieldByName("FirstName").AsString(), stored->FieldByName("LastName").AsString()};
}

}  // namespace

void TAthletesWindowRules::BuildDisplayStrings() {
    TQVXTable& athletes = module_.Athletes();
    const std::string first = athletes.FieldByName("FirstName").AsString();
    const std::string last = athletes.FieldByName("LastName").AsString();
    const auto [storedFirst, storedLast] = StoredNames(athletes);
    const TAthleteDisplayNames built = DisplayNamesOf(last, first);
    // The pair holds the first name first, while DisplayNamesOf takes the last name first. For a
    // new athlete both are empty and this gives just ", ", which therefore counts as built text.
    const TAthleteDisplayNames storedBuilt = DisplayNamesOf(storedLast, storedFirst);
    // BuiltByRules refers to the member itself, so the assignment in the loop is kept for the next
    // post.
    struct TDisplay {
        const char* Field;
        const std::string& Built;
        const std::string& StoredBuilt;
        std::string& BuiltByRules;
    } const displays[] = {
        {"LastFirst", built.LastFirst, storedBuilt.LastFirst, builtLastFirst_},
        {"FirstLast", built.FirstLast, storedBuilt.FirstLast, builtFirstLast_},
    };
    for (const TDisplay& d : displays) {
        TField& field = athletes.FieldByName(d.Field);
        const std::string shown = field.AsString();
        // If SMITH becomes JONES, "SMITH, Ann" still equals the stored names' string and is
        // rebuilt as "JONES, Ann"; "Ann Smith (jun.)" matches neither string and is kept.
        const bool usersOwn = !shown.empty() && shown != d.StoredBuilt && shown != d.BuiltByRules;
        if (usersOwn) continue;
        if (shown != d.Built) field.SetAsString(d.Built);
        // Built here: a post refused now and tried again (the names put
        // right meanwhile) builds it again.
        d.BuiltByRules = d.Built;
    }
}

void TAthletesWindowRules::PostAthlete() {
    TQVXTable& athletes = module_.Athletes();
    if (athletes.State() != dsInsert && athletes.State() != dsEdit) return;
    BuildDisplayStrings();
    athletes.Post();
    // Reached only when Post succeeded. The next athlete must not be judged by this one's strings.
    builtLastFirst_.clear();
    builtFirstLast_.clear();
    TAthletesMirror(module_.MySQLMemTable()).Update(athletes);
}

void TAthletesWindowRules::DeleteAthlete() {
    TQVXTable& athletes = module_.Athletes();
    // A row never posted has no mirror row, so cancelling is enough.
    if (athletes.State() == dsInsert) {
        athletes.Cancel();
        return;
    }
    if (athletes.IsEmpty()) return;
    // Read before the delete, after which the component no longer stands on this athlete.
    const int32_t code = athletes.FieldByName("Code").AsInteger();
    athletes.Delete();
    TAthletesMirror(module_.MySQLMemTable()).Remove(code);
}

std::string TAthletesWindowRules::NewFirstName(std::string_view name) {
    return AddFirstName(module_, name);
}

std::string TAthletesWindowRules::NewLastName(std::string_view name) {
    return AddLastName(module_, name);
}

void TAthletesWindowRules::DisplayEditEntered() {
    TQVXTable& athletes = module_.Athletes();
    if (athletes.State() != dsInsert && athletes.State() != dsEdit) athletes.Edit();
    const std::string first = athletes.FieldByName("FirstName").AsString();
    const std::string last = athletes.FieldByName("LastName").AsString();
    TAthleteDisplayNames built = DisplayNamesOf(last, first);
    // Lets the post recognise this text when a name changes afterwards: a new athlete entered here
    // as "SMITH, Ann" and then renamed Anna is posted as "SMITH, Anna".
    builtLastFirst_ = std::move(built.LastFirst);
    builtFirstLast_ = std::move(built.FirstLast);
    athletes.FieldByName("LastFirst").SetAsString(builtLastFirst_);
    athletes.FieldByName("FirstLast").SetAsString(builtFirstLast_);
}

void TAthletesWindowRules::SearchAthleteClosed(bool ok, std::string_view lastName,
                                               std::string_view firstName) {
    // Cancelled: the athlete being typed stays as typed, to be stored or
    // dropped by the user.
    if (!ok) return;
    PositionAthletesAtOrAfter(module_, lastName, firstName);
}

void PutPicture(TDataMDL& module, const char* tableName, const char* fieldName,
                const std::vector<uint8_t>& bytes) {
    TQVXTable& table = module.Table(tableName);
    // A row already being inserted or edited takes the picture along with its other pending
    // changes.
    if (table.State() == dsBrowse) table.Edit();
    // The cast is unchecked, so fieldName must name a blob field.
    static_cast<TBlobField&>(table.FieldByName(fieldName)).SetAsBytes(bytes);
}

}  // namespace qvx::app
