#include "app/core/country_rule.h"

#include "app/core/own_table.h"
#include "engine/access/table_component.h"
#include "platform/text/collation.h"

namespace qvx::app {

namespace {

std::string TrimmedFieldText(const TField& field) {
    std::string text = field.AsString();
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Moves stored to the first country (in code order) other than row whose
// field holds text, blanks around and case ignored; false when there is
// none. A row being edited is found in stored by its bookmark (its place in
// the file, the same for every component) and passed over.
bool FindAnotherCountry(TQVXTable& stored, TDataSet& row, const char* field,
                        const std::string& text) {
    const bool editing = row.State() == dsEdit;
    const TBookmark own = editing ? row.GetBookmark() : TBookmark{};
    for (stored.First(); !stored.Eof(); stored.Next()) {
        if (editing && stored.GetBookmark() == own) continue;
        if (AnsiSameText(TrimmedFieldText(stored.FieldByName(field)), text)) return true;
    }
    return false;
}

}  // namespace

std::optional<TCountryRefusal> CountryRefusal(TDataSet& countries) {
    const std::string name = TrimmedFieldText(countries.FieldByName("Country"));
    const std::string abbreviation = TrimmedFieldText(countries.FieldByName("Abbrv"));
    if (name.empty())
        return TCountryRefusal{TCountryField::Country, "Type the country's name in Country."};
    if (abbreviation.empty())
        return TCountryRefusal{
            TCountryField::Abbrv,
            "Type the country's abbreviation in Abbrv: the reports and the export print it."};
    TOwnTable stored("Countries", "key");
    if (FindAnotherCountry(*stored, countries, "Country", name)) {
        const std::string storedAbbreviation = TrimmedFieldText(stored->FieldByName("Abbrv"));
        return TCountryRefusal{
            TCountryField::Country,
            "The country " + stored->FieldByName("Country").AsString() + " is already stored" +
                (storedAbbreviation.empty() ? "." : ", as " + storedAbbreviation + ".")};
    }
    if (FindAnotherCountry(*stored, countries, "Abbrv", abbreviation))
        return TCountryRefusal{TCountryField::Abbrv,
                               "The abbreviation " + stored->FieldByName("Abbrv").AsString() +
                                   " is already stored, for " +
                                   stored->FieldByName("Country").AsString() + "."};
    return std::nullopt;
}

}  // namespace qvx::app
