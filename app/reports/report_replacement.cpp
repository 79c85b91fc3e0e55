/*
 * Fills a layout's pictures and placeholder texts from the rows being printed. EnterRect handles
 * one object: the picture is picked by the object's name, and the first text line is replaced when
 * it equals a known placeholder. The rows in rows_ are only read, while lookups move the module's
 * shared Games, Championship, Countries, Events and AthletesRel tables to other rows. A
 * placeholder whose rows are null, closed or empty is left as it stands.
 */
#include "app/reports/report_replacement.h"

#include <array>

#include "app/core/data_module.h"
#include "app/core/live_settings.h"
#include "app/reports/report_picture.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"

namespace qvx::app {

namespace {

constexpr std::array<const char*, 4> kMemberNames = {"[Athlete1]", "[Athlete2]", "[Athlete3]",
                                                     "[Athlete4]"};

// Null becomes an empty string, so callers need to test only for empty.
std::string Text(const TDataSet& row, const char* field) {
    const TField& f = row.FieldByName(field);
    return f.IsNull() ? std::string() : f.AsString();
}

// Without leading and trailing blanks and control characters.
std::string Trimmed(std::string text) {
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

// A null pointer stands for rows the report does not have, such as heats and relays in the country
// report.
bool Positioned(const TDataSet* row) { return row != nullptr && row->Active() && !row->IsEmpty(); }

// Moves the shared table to the row whose Code is code; false when none.
bool FindCode(TQVXTable& table, int32_t code) {
    return table.Locate("Code", Variant(code), TLocateOptions());
}

void FillFrom(TQVXTable& table, const char* field, const std::string& placeholder,
              TReportPicture& picture) {
    // The cast is unchecked, so field must name a blob column. A null blob brings in the
    // placeholder file, and a failure to open that file passes out through EnterRect.
    auto& blob = static_cast<TBlobField&>(table.FieldByName(field));
    if (blob.IsNull())
        picture.LoadFromFile(placeholder);
    else
        picture.Assign(blob.AsBytes());
}

}  // namespace

TReportReplacer::TReportReplacer(TResultsReport report, TDataMDL& module, const TLiveSettings& settings,
                                 TReportRows rows, std::string emptyLogoPath, std::string emptyFlagPath)
    : report_(report),
      module_(module),
      settings_(settings),
      rows_(rows),
      emptyLogoPath_(std::move(emptyLogoPath)),
      emptyFlagPath_(std::move(emptyFlagPath)) {}

void TReportReplacer::EnterRect(TReportObject& object) {
    if (object.Picture != nullptr) FillPicture(object);
    // Lines after the first are never replaced, and the match is on the whole line, so a
    // placeholder inside longer text stays.
    if (object.Lines != nullptr && !object.Lines->empty()) ReplaceLine((*object.Lines)[0]);
}

// ---------------------------------------------------------------- pictures

void TReportReplacer::FillPicture(TReportObject& object) {
    // The layouts number their pictures differently: the heat reports use 1 for the games, 2 for
    // the championship and 3 for the flag, the others 2, 3 and 1. The logos follow the heat row
    // where there is one and otherwise the result row.
    const bool heatPictures =
        report_ == TResultsReport::Championships || report_ == TResultsReport::Events;
    const TDataSet* logos = heatPictures ? rows_.Heat : rows_.Result;
    const char* gamesPicture = heatPictures ? "Picture1" : "Picture2";
    const char* championshipPicture = heatPictures ? "Picture2" : "Picture3";
    const char* flagPicture = heatPictures ? "Picture3" : "Picture1";
    if (object.Name == gamesPicture && Positioned(logos)) GamesLogo(*logos, *object.Picture);
    if (object.Name == championshipPicture && Positioned(logos))
        ChampionshipLogo(*logos, *object.Picture);
    // The flag follows the result row in every report, because the country is read from there.
    if (object.Name == flagPicture && Positioned(rows_.Result)) CountryFlag(*rows_.Result, *object.Picture);
}

void TReportReplacer::GamesLogo(const TDataSet& row, TReportPicture& picture) {
    const TField& code = row.FieldByName("Games");
    // A null or unknown code leaves the picture as it was; the placeholder is only for a games
    // that is found but has no logo. The championship logo and the flag work the same way.
    if (!code.IsNull() && FindCode(module_.Games(), code.AsInteger()))
        FillFrom(module_.Games(), "Logo", emptyLogoPath_, picture);
}

void TReportReplacer::ChampionshipLogo(const TDataSet& row, TReportPicture& picture) {
    const TField& code = row.FieldByName("Championship");
    if (!code.IsNull() && FindCode(module_.Championship(), code.AsInteger()))
        FillFrom(module_.Championship(), "Logo", emptyLogoPath_, picture);
}

void TReportReplacer::CountryFlag(const TDataSet& row, TReportPicture& picture) {
    const TField& code = row.FieldByName("Country");
    if (!code.IsNull() && FindCode(module_.Countries(), code.AsInteger()))
        FillFrom(module_.Countries(), "Flag", emptyFlagPath_, picture);
}

// ---------------------------------------------------------------- text

bool TReportReplacer::ReplaceLine(std::string& line) {
    const bool heats = report_ == TResultsReport::Championships || report_ == TResultsReport::Events;
    if (heats && line == "[Wind]") {
        if (!Positioned(rows_.Heat)) return false;
        const std::string wind = Text(*rows_.Heat, "Wind");
        // Without a wind value the line is kept and false is returned.
        if (wind.empty()) return false;
        line = "Wind " + wind;
        return true;
    }
    if (heats && line == "[HeatGroupNo]") {
        if (!Positioned(rows_.Heat)) return false;
        line = HeatGroupNo();
        return true;
    }
    if (line == "[Position]") {
        if (!Positioned(rows_.Result)) return false;
        // A row without a position prints as one whose rank was missing
        // (stored as 99 by the import): "-".
        const TField& position = rows_.Result->FieldByName("Position");
        line = position.IsNull() || position.AsInteger() == 99 ? "-" : std::to_string(position.AsInteger());
        return true;
    }
    if (line == "[Athlete]") {
        if (!Positioned(rows_.Result)) return false;
        line = AthleteName();
        return true;
    }
    if (heats && line == "[Athletes]") {
        // The relay row gives the members, the result row the team's country to compare theirs
        // with.
        if (!Positioned(rows_.Relay) || !Positioned(rows_.Result)) return false;
        line = RelayMembers();
        return true;
    }
    if (report_ == TResultsReport::Championships) {
        for (int k = 1; k <= 4; ++k) {
            // Names count from 1 and the array from 0: "[Athlete3]" matches at k = 3, entry 2.
            if (line != kMemberNames[size_t(k - 1)]) continue;
            if (!Positioned(rows_.Relay)) return false;
            line = RelayMember(k);
            return true;
        }
    }
    if (report_ == TResultsReport::AthleteResults && line == "[AthleteII]") {
        if (!Positioned(rows_.Result)) return false;
        line = RecordedName();
        return true;
    }
    return false;
}

std::string TReportReplacer::HeatGroupNo() const {
    const TField& number = rows_.Heat->FieldByName("HeatGroupNo");
    const int32_t value = number.IsNull() ? 0 : number.AsInteger();
    // Null counts as 0, and a number below 1 gives an empty text, which still replaces the
    // placeholder.
    if (value < 1) return {};
    // An event that is not found counts as no race.
    TQVXTable& events = module_.Events();
    // IsRace is read only after Locate succeeds, as otherwise it would belong to some other event.
    // Number 3 gives "Heat 3" for a race and "Group 3" for anything else.
    const bool race = events.Locate("Code", rows_.Heat->FieldByName("Event").Value(), TLocateOptions()) &&
                      events.FieldByName("IsRace").AsBoolean();
    return (race ? "Heat " : "Group ") + std::to_string(value);
}

std::string TReportReplacer::AthleteName() {
    const TDataSet& row = *rows_.Result;
    // A preferred name wins over the names stored in the row, in every report.
    const std::string preferred = PreferredName(row, "Athlete");
    if (!preferred.empty()) return preferred;
    // The athlete report returns here with a comma between the names, so the country fallback
    // below serves only the other reports.
    if (report_ == TResultsReport::AthleteResults)
        return Text(row, "AthleteFirst") + ", " + Text(row, "AthleteLast");
    const std::string name = Text(row, "AthleteFirst") + " " + Text(row, "AthleteLast");
    // The joining blank keeps name from ever being empty, so the test needs the trimmed text.
    if (!Trimmed(name).empty()) return name;
    // A relay team's row has no athlete: its country stands for it.
    const TField& country = row.FieldByName("Country");
    return country.IsNull() ? std::string() : CountryField(country.AsInteger(), "Country");
}

std::string TReportReplacer::RelayMembers() {
    const TDataSet& relay = *rows_.Relay;
    // Stays valid through the loop, since the lookups below move only the module's tables and not
    // the result rows.
    const TField& teamCountry = rows_.Result->FieldByName("Country");
    std::string line;
    for (int k = 1; k <= 4; ++k) {
        const std::string n = std::to_string(k);
        std::string name = Trimmed(PreferredName(relay, ("Athlete" + n).c_str()));
        if (name.empty())
            name = Trimmed(Text(relay, ("Athlete" + n + "First").c_str())) + " " +
                   Trimmed(Text(relay, ("Athlete" + n + "Last").c_str()));
        std::string suffix;
        const TField& country = relay.FieldByName("Country" + n);
        // The country is added only for a member from outside the team: with team country 5 and
        // members 5, 5, 8 and 5, only the third gets an abbreviation in brackets. If the team's
        // country is null, each member with a known country gets one. The null test must come
        // before the comparison.
        if (!country.IsNull() && (teamCountry.IsNull() || country.AsInteger() != teamCountry.AsInteger()) &&
            FindCode(module_.Countries(), country.AsInteger()))
            suffix = " (" + Text(module_.Countries(), "Abbrv") + ")";
        if (k > 1) line += " - ";
        line += name + suffix;
    }
    return line;
}

std::string TReportReplacer::RelayMember(int k) {
    const TDataSet& relay = *rows_.Relay;
    const std::string n = std::to_string(k);
    // Unlike RelayMembers, this gives the name untrimmed and without a country.
    const std::string preferred = PreferredName(relay, ("Athlete" + n).c_str());
    if (!preferred.empty()) return preferred;
    return Text(relay, ("Athlete" + n + "First").c_str()) + " " + Text(relay, ("Athlete" + n + "Last").c_str());
}

std::string TReportReplacer::RecordedName() const {
    const TDataSet& row = *rows_.Result;
    // The recorded name comes from the AthleteII fields and never from the preferred names; the
    // setting decides only which part comes first.
    if (settings_.Choices.NameAppearance == TNameAppearance::FirstLast)
        return Text(row, "AthleteIIFirst") + ", " + Text(row, "AthleteIILast");
    return Text(row, "AthleteIILast") + ", " + Text(row, "AthleteIIFirst");
}

std::string TReportReplacer::PreferredName(const TDataSet& row, const char* codeField) {
    TQVXTable& relation = module_.AthletesRel();
    const TField& code = row.FieldByName(codeField);
    std::string preferred;
    // With the setting off or a null code, no search is made and the empty result sends callers to
    // the row's own names.
    if (settings_.PrefersRelatedNames() && !code.IsNull()) {
        const Variant athlete(code.AsInteger());
        // The code is sought under "key" first and under "key_2" only when that range is empty.
        // The first row found ends the search, even if its PreferedName is null.
        for (const char* index : {"key", "key_2"}) {
            // The index is set before the range, because the range's values are read against the
            // current index.
            relation.SetIndexName(index);
            relation.SetRange({athlete}, {athlete});
            if (relation.IsEmpty()) continue;
            preferred = Text(relation, "PreferedName");
            break;
        }
    }
    // The table is shared, so the range is lifted to let its other users see all rows again. The
    // name was copied before this.
    relation.CancelRange();
    return preferred;
}

std::string TReportReplacer::CountryField(int32_t code, const char* field) {
    // An unknown code gives an empty text, so the field is not read from whatever row the table
    // stood on.
    return FindCode(module_.Countries(), code) ? Text(module_.Countries(), field) : std::string();
}

}  // namespace qvx::app
