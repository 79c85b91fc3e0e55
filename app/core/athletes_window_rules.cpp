#include "app/core/athletes_window_rules.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "app/core/athlete_names.h"
#include "app/core/athletes_mirror.h"
#include "app/core/data_module.h"
#include "app/core/name_lists.h"
#include "app/core/name_search.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/os/platform_errors.h"

namespace qvx::app {

void TAthletesWindowRules::PostAthlete() {
    TQVXTable& athletes = module_.Athletes();
    if (athletes.State() != dsInsert && athletes.State() != dsEdit) return;
    athletes.Post();
    TAthletesMirror(module_.MySQLMemTable()).Update(athletes);
}

void TAthletesWindowRules::DeleteAthlete() {
    TQVXTable& athletes = module_.Athletes();
    if (athletes.State() == dsInsert) {
        athletes.Cancel();
        return;
    }
    if (athletes.IsEmpty()) return;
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
    athletes.FieldByName("LastFirst").SetAsString(LastFirstOf(last, first));
    athletes.FieldByName("FirstLast").SetAsString(FirstLastOf(first, last));
}

void TAthletesWindowRules::SearchAthleteClosed(bool ok, std::string_view lastName,
                                               std::string_view firstName) {
    TQVXTable& athletes = module_.Athletes();
    if (!ok) {
        if (athletes.State() == dsInsert || athletes.State() == dsEdit) athletes.Cancel();
        return;
    }
    PositionAthletesAtOrAfter(module_, lastName, firstName);
}

void LoadPictureFile(TDataMDL& module, const char* tableName, const char* fieldName,
                     const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EPlatformError("Cannot open file \"" + path + "\"");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw EPlatformError("Cannot read file \"" + path + "\"");
    TQVXTable& table = module.Table(tableName);
    if (table.State() == dsBrowse) table.Edit();
    static_cast<TBlobField&>(table.FieldByName(fieldName)).SetAsBytes(bytes);
}

}  // namespace qvx::app
