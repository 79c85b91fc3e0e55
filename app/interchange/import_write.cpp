#include "app/interchange/import_write.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/athlete_by_names.h"
#include "app/core/athlete_names.h"
#include "app/core/athletes_mirror.h"
#include "app/core/data_module.h"
#include "app/core/first_name_form.h"
#include "app/core/heat_write_claims.h"
#include "app/core/heat_key.h"
#include "app/core/result_rows_move.h"
#include "app/interchange/interchange_text.h"
#include "app/core/own_table.h"
#include "app/interchange/import_cell_room.h"
#include "app/interchange/import_heat_values.h"
#include "app/interchange/text_file.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"
#include "platform/data/fields.h"
#include "platform/os/platform_errors.h"
#include "platform/text/collation.h"

namespace qvx::app {

namespace {

constexpr std::string_view kAborting = "Aborting...";

// The grid a refused or failed row is in, and the row (from 1); row 0: none.
struct TRowAt {
    size_t Row = 0;
    bool Relays = false;
};

// "Error in line: " (or "Error in relay line: ") and the row, CR LF, the
// reason and CR LF when there is one, and the closing line.
std::string RowMessage(const TRowAt& at, std::string_view reason, std::string_view closing) {
    std::string message =
        (at.Relays ? "Error in relay line: " : "Error in line: ") + std::to_string(at.Row) + "\r\n";
    if (!reason.empty()) message.append(reason).append("\r\n");
    return message.append(closing);
}

// "<title> is empty", refusing the cell at column.
TRefusedCell EmptyCell(size_t column, std::string_view title) {
    return {column, std::string(title) + " is empty"};
}

}  // namespace

std::optional<TRefusedCell> IncompleteResultsCell(const TResultsGridRow& row,
                                                  std::optional<bool> relayEvent) {
    for (size_t column : {kResCategory, kResEvent, kResRound, kResCountry})
        if (row[column].empty()) return EmptyCell(column, kResultsGridTitles[column]);
    if (row[kResCountryCode] == "0")
        return TRefusedCell{kResCountryCode,
                            "Country \"" + MessageValue(row[kResCountry]) +
                                "\" not found: no stored country has this abbreviation"};
    if (relayEvent == false) {
        if (row[kResLast].empty())
            return TRefusedCell{kResLast, "Last is empty: the athlete's last name is needed"};
        if (row[kResFirst].empty())
            return TRefusedCell{kResFirst, "First is empty: the athlete's first name is needed"};
    }
    return std::nullopt;
}

std::string NothingStoredStatus(const TImportWriteOutcome& outcome) {
    if (outcome.RefusedRow <= 0) return "Nothing stored";
    return std::string("Nothing stored - error in ") +
           (outcome.RefusedInRelays ? "relay line: " : "line: ") +
           std::to_string(outcome.RefusedRow);
}

namespace {

// A check that failed: its message ends the write. Reason says why when the
// message does not; Column is the cell at fault, -1 for the row.
struct TCheckFailed {
    std::string Message;
    int Column = -1;
    std::string Reason;
};

[[noreturn]] void Fail(std::string_view message, int column = -1, std::string reason = {}) {
    throw TCheckFailed{std::string(message), column, std::move(reason)};
}

bool OnlyDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Fails with message unless the cell at column is written in digits alone.
void RequireDigits(const std::string* cells, size_t column, std::string_view title,
                   std::string_view message) {
    if (!OnlyDigits(cells[column]))
        Fail(message, static_cast<int>(column),
             std::string(title) + " \"" + MessageValue(cells[column]) +
                 "\" must be written in digits alone");
}

// The code of a list key ("3 - MEN"): the text before its first "-", trimmed.
std::string_view ListKeyCode(std::string_view cell) {
    return TrimBlanks(cell.substr(0, cell.find('-')));
}

// Engine text of a cell; a character outside the code page stops the write.
std::string Engine(std::string_view utf8) {
    std::optional<std::string> text = EngineTextOf(utf8);
    if (!text) Fail("'" + MessageValue(utf8) + "' holds characters the database cannot store");
    return *text;
}

// A heat in words from a row's cells 0 to 5: "<heat> of <event>, <category>,
// <round>", to follow "heat".
std::string HeatInWords(const std::string* cells) {
    return cells[kResHeat] + " of " + cells[kResEvent] + ", " + cells[kResCategory] + ", " + cells[kResRound];
}

// A failed check of the row being written whose reason says it all: the
// message names the row, the reason, and "Aborting...".
[[noreturn]] void FailWithReason(const std::string& reason) { Fail(kAborting, -1, reason); }

// One write: its own table components (owned by owner_) inside the
// module's transaction.
class TWriteRun {
  public:
    // REQUIRES: claims hold the turn to write; they outlive the run.
    TWriteRun(TDataMDL& module, const TImportWriteOptions& options, const TWriteStatus& status,
              THeatWriteClaims& claims)
        : module_(module), options_(options), status_(status), claims_(claims),
          mirror_(module.MySQLMemTable()), owner_(nullptr) {}

    // REQUIRES: the pre-check passed.
    void Results(std::vector<TResultsGridRow>& rows);
    void Relays(std::vector<TRelayGridRow>& rows);
    // Cancels pending rows and removes the mirror rows of the athletes made.
    void Undo() noexcept;

    TImportWriteOutcome counts;
    // The row being written, none before the first.
    TRowAt rowAt;

  private:
    TQVXTable& Table(const char* name, const char* index);
    void Show(std::string_view prefix, size_t row);
    // Finds the code in the table's primary key, with the check's message.
    void Require(const char* table, const Variant& code, std::string_view message);
    THeatKey CheckedHeatKey(std::string* cells, bool& isRelay);
    // A heat this write is to store (cells: a row of it) is claimed for the
    // run; fails when another copy of the program is entering it in Add New
    // Results, or when rows stand under its key without the heat.
    void TakeNewHeat(const THeatKey& key, const std::string* cells);
    int32_t FindOrCreateAthlete(std::string_view surname, std::string_view firstNames,
                                int32_t category, int32_t country);
    // The date and the wind the row says of its heat (import_heat_values.h).
    TRowHeatValues RowHeatValues(const std::string* cells);
    void AddNameHelp(const char* table, const char* index, const char* field,
                     const std::string& name);
    int32_t FindOrCreateCountry(std::string_view text);

    TDataMDL& module_;
    const TImportWriteOptions& options_;
    const TWriteStatus& status_;
    // The claims of the heats this write stores, held until the write ends,
    // after the commit or the rollback: no copy starts entering such a heat
    // meanwhile. One lock of the system's for them all, the turn to write,
    // so that the last heat's claim costs what the first one's did.
    THeatWriteClaims& claims_;
    TAthletesMirror mirror_;
    TComponent owner_;
    std::map<std::string, TQVXTable*> tables_;
    // Codes already looked for in a look-up table during this write, and
    // the relay flag of each event code (nullopt: not stored). The write
    // changes none of these tables.
    std::map<std::tuple<std::string, std::string>, bool> found_;
    std::map<std::string, std::optional<bool>> events_;
    // The code of each athlete found or made during this write, by its last
    // and first name.
    std::map<std::pair<std::string, std::string>, int32_t> athletes_;
    std::vector<int32_t> madeAthletes_;
    // The grid row (from 1) that started each heat of this write, and that
    // wrote each result row and each relay team (by heat and counter), so
    // that one read twice is named before the table refuses its key.
    std::map<THeatKey, size_t> heatRows_;
    std::map<std::pair<THeatKey, int32_t>, size_t> resultRows_, relayRows_;
};

TQVXTable& TWriteRun::Table(const char* name, const char* index) {
    TQVXTable*& table = tables_[name];
    if (!table) {
        table = &OpenOwnTable(owner_, name, index);
    } else if (table->IndexName() != index) {
        table->SetIndexName(index);
    }
    return *table;
}

void TWriteRun::Show(std::string_view prefix, size_t row) {
    claims_.ShowProgress();
    if (status_) status_(std::string(prefix) + std::to_string(row));
}

void TWriteRun::Require(const char* table, const Variant& code, std::string_view message) {
    const auto key = std::make_tuple(std::string(table), code.IsText() ? code.Ansi : std::to_string(code.Integer));
    auto at = found_.find(key);
    if (at == found_.end())
        at = found_.emplace(key, Table(table, "key").FindKey({code})).first;
    if (!at->second) Fail(message);
}

// The five look-up checks both passes share, in their order; cells are the
// row's columns 0 to 5. Sets an empty heat cell to "0".
THeatKey TWriteRun::CheckedHeatKey(std::string* cells, bool& isRelay) {
    THeatKey key;
    key.Games = WholeNumber(cells[kResGames]);
    Require("Games", key.Games, "Games not found - aborting...");
    key.Championship = WholeNumber(cells[kResChampionship]);
    Require("Championship", key.Championship, "Championship not found - aborting...");
    key.Category = WholeNumber(ListKeyCode(cells[kResCategory]));
    Require("Categories", key.Category, "Category not found - aborting...");
    key.Event = Engine(cells[kResEvent]);
    auto event = events_.find(key.Event);
    if (event == events_.end()) {
        TQVXTable& events = Table("Events", "key");
        std::optional<bool> relay;
        if (events.FindKey({std::string_view(key.Event)})) relay = events.FieldByName("IsRelay").AsBoolean();
        event = events_.emplace(key.Event, relay).first;
    }
    if (!event->second) Fail("Event not found - aborting...");
    isRelay = *event->second;
    key.Round = WholeNumber(ListKeyCode(cells[kResRound]));
    Require("Rounds", key.Round, "Round not found - aborting...");
    if (cells[kResHeat].empty()) cells[kResHeat] = "0";
    key.HeatGroupNo = WholeNumber(cells[kResHeat]);
    return key;
}

void TWriteRun::TakeNewHeat(const THeatKey& key, const std::string* cells) {
    // Add New Results stores a heat's rows one by one before the heat: rows
    // under the key of a heat not stored are the rows of a heat being
    // entered there, in another copy (which holds its claim) or left by a
    // copy that was stopped. They are that heat's, saved or dropped with it
    // there, never taken over by the import.
    if (!claims_.Take(key))
        FailWithReason("Heat " + HeatInWords(cells) +
                       " is being entered in another copy of the program: save or cancel it there first");
    if (HeatHasRows(Table("ResultsDetails", "key"), Table("RelayDetails", "key"), key))
        FailWithReason("Results of heat " + HeatInWords(cells) +
                       " stand under its key without the heat (typed in Add New Results and not saved): "
                       "save or cancel them there first");
}

TRowHeatValues TWriteRun::RowHeatValues(const std::string* cells) {
    TRowHeatValues says;
    if (!cells[kResDate].empty()) {
        try {
            says[kHeatDate] = Variant::OfDate(module_.DateFormat().Parse(cells[kResDate]));
        } catch (const EConvertError&) {
            Fail("Error in date - aborting...", kResDate,
                 "Date \"" + MessageValue(cells[kResDate]) + "\" is no date in the form " +
                     module_.DateFormat().Pattern());
        }
    }
    if (const std::string_view wind = TrimBlanks(cells[kResWind]); !wind.empty()) says[kHeatWind] = Engine(wind);
    return says;
}

void TWriteRun::Results(std::vector<TResultsGridRow>& rows) {
    std::optional<THeatKey> current;
    bool currentIsNew = true;
    // The date and the wind the current heat holds, as its rows gave them.
    THeatValues heatValues;
    TQVXTable& heats = Table("ResultsMaster", "key");
    TQVXTable& results = Table("ResultsDetails", "key");
    for (size_t i = 0; i < rows.size() && !rows[i][kResGames].empty(); ++i) {
        TResultsGridRow& row = rows[i];
        rowAt = {i + 1, false};
        Show(kTotalResultsStatus, i + 1);
        bool isRelay = false;
        const THeatKey key = CheckedHeatKey(row.data(), isRelay);
        const TRowHeatValues says = RowHeatValues(row.data());
        if (row[kResRank].empty()) row[kResRank] = "99";
        RequireDigits(row.data(), kResRank, kResultsGridTitles[kResRank],
                      "Error in ranking - aborting...");
        if (WholeNumber(row[kResRank]) < 1) Fail("Rank cannot be 0 - aborting...", kResRank);
        RequireDigits(row.data(), kResAthleteCode, kResultsGridTitles[kResAthleteCode],
                      "Error in athlete code - aborting...");
        if (!isRelay && row[kResLast].empty())
            Fail("Athletes last name does not exit - aborting...", kResLast);
        if (!isRelay && row[kResFirst].empty())
            Fail("Athletes first name does not exit - aborting...", kResFirst);
        if (row[kResCountry].empty()) Fail("Country name does not exit - aborting...", kResCountry);
        RequireDigits(row.data(), kResCountryCode, kResultsGridTitles[kResCountryCode],
                      "Error in country code - aborting...");
        RequireDigits(row.data(), kResCounter, kResultsGridTitles[kResCounter],
                      "Error in counter - aborting...");
        const int32_t counter = WholeNumber(row[kResCounter]);
        if (counter < 1) Fail("Counter cannot be 0 - aborting...", kResCounter);

        if (!current || !(*current == key)) {
            current = key;
            currentIsNew = true;
        }
        if (currentIsNew) {
            if (const auto earlier = heatRows_.find(key); earlier != heatRows_.end())
                FailWithReason("Heat " + HeatInWords(row.data()) + " is read twice: line " +
                               std::to_string(earlier->second) + " starts it too");
            if (heats.FindKey(key.Values())) Fail("Results already exist - aborting...");
            TakeNewHeat(key, row.data());
            heatValues.Clear();
        }
        if (const std::optional<TRefusedCell> refusal = heatValues.Refusal(says, row.data()))
            Fail(kAborting, static_cast<int>(refusal->Column), refusal->Reason);
        const bool tookValues = heatValues.Take(says, row.data(), i + 1);
        if (currentIsNew) {
            heats.Append();
            PutHeatKey(heats, key);
            heatValues.Put(heats);
            heats.Post();
            currentIsNew = false;
            heatRows_.emplace(key, i + 1);
            ++counts.Heats;
        } else if (tookValues) {
            // The heat's rows before gave none of these values.
            if (!heats.FindKey(key.Values())) Fail("Main Results does not exist - aborting...");
            heats.Edit();
            heatValues.Put(heats);
            heats.Post();
        }
        const std::string cnt = std::to_string(counter);
        if (const auto [earlier, added] = resultRows_.emplace(std::make_pair(key, counter), i + 1); !added)
            FailWithReason("Heat " + HeatInWords(row.data()) + " is read twice: line " +
                           std::to_string(earlier->second) + " holds its result " + cnt + " too");
        if (results.FindKey(key.RowValues(counter)))
            FailWithReason("Result " + cnt + " of heat " + HeatInWords(row.data()) + " is stored already");
        const int32_t country = WholeNumber(row[kResCountryCode]);
        int32_t athlete = isRelay ? 0 : WholeNumber(row[kResAthleteCode]);
        if (!isRelay && athlete == 0)
            athlete = FindOrCreateAthlete(row[kResLast], row[kResFirst], key.Category, country);
        results.Append();
        PutHeatKey(results, key);
        results.FieldByName("Cnt").SetAsInteger(counter);
        results.FieldByName("Position").SetAsInteger(WholeNumber(row[kResRank]));
        results.FieldByName("Athlete").SetAsInteger(athlete);
        results.FieldByName("Country").SetAsInteger(country);
        results.FieldByName("Score").SetAsString(Engine(row[kResMark]));
        results.FieldByName("Comments").SetAsString(Engine(row[kResComments]));
        results.Post();
        ++counts.Results;
    }
}

void TWriteRun::Relays(std::vector<TRelayGridRow>& rows) {
    TQVXTable& heats = Table("ResultsMaster", "key");
    TQVXTable& results = Table("ResultsDetails", "key");
    TQVXTable& relays = Table("RelayDetails", "key");
    static constexpr std::array<std::array<const char*, 3>, 4> kMemberMessages = {{
        {"Error in athlete1 code - aborting...", "Athletes1 last name does not exit - aborting...",
         "Athlete1 first name does not exit - aborting..."},
        {"Error in athlete2 code - aborting...", "Athletes2 last name does not exit - aborting...",
         "Athlete2 first name does not exit - aborting..."},
        {"Error in athlete3 code - aborting...", "Athletes3 last name does not exit - aborting...",
         "Athlete3 first name does not exit - aborting..."},
        {"Error in athlete4 code - aborting...", "Athletes4 last name does not exit - aborting...",
         "Athlete4 first name does not exit - aborting..."},
    }};
    for (size_t i = 0; i < rows.size() && !rows[i][kResGames].empty(); ++i) {
        TRelayGridRow& row = rows[i];
        rowAt = {i + 1, true};
        Show(kTotalRelayResultsStatus, i + 1);
        bool isRelay = false;
        const THeatKey key = CheckedHeatKey(row.data(), isRelay);
        RequireDigits(row.data(), kRelCounter, kRelayGridTitles[kRelCounter],
                      "Error in counter - aborting...");
        const int32_t counter = WholeNumber(row[kRelCounter]);
        if (counter < 1) Fail("Counter cannot be 0 - aborting...", kRelCounter);
        // A place without code and names is no member, as the relay window
        // leaves a place no athlete was chosen for and the export writes it;
        // a line naming no member at all is no team.
        std::array<bool, 4> present{};
        for (size_t m = 0; m < 4; ++m) {
            const size_t at = kRelMember + 3 * m;
            present[m] = (!row[at].empty() && row[at] != "0") || !row[at + 1].empty() || !row[at + 2].empty();
            if (!present[m]) continue;
            RequireDigits(row.data(), at, kRelayGridTitles[at], kMemberMessages[m][0]);
            if (row[at + 1].empty()) Fail(kMemberMessages[m][1], static_cast<int>(at + 1));
            if (row[at + 2].empty()) Fail(kMemberMessages[m][2], static_cast<int>(at + 2));
        }
        if (present == std::array<bool, 4>{}) continue;
        if (row[kRelCountry].empty()) Fail("Country name does not exit - aborting...", kRelCountry);
        RequireDigits(row.data(), kRelCountryCode, kRelayGridTitles[kRelCountryCode],
                      "Error in country code - aborting...");
        if (!heats.FindKey(key.Values())) Fail("Main Results does not exist - aborting...");
        std::vector<Variant> resultKey = key.RowValues(counter);
        if (!results.FindKey(resultKey)) Fail("Detailed Results does not exist - aborting...");

        int32_t country = WholeNumber(row[kRelCountryCode]);
        if (country == 0) country = FindOrCreateCountry(row[kRelCountry]);
        std::array<int32_t, 4> members{};
        for (size_t m = 0; m < 4; ++m) {
            if (!present[m]) continue;
            const size_t at = kRelMember + 3 * m;
            members[m] = WholeNumber(row[at]);
            if (members[m] == 0)
                members[m] = FindOrCreateAthlete(row[at + 1], row[at + 2], key.Category, country);
        }
        const std::string team =
            "The relay team of result " + std::to_string(counter) + " of heat " + HeatInWords(row.data());
        if (const auto [earlier, added] = relayRows_.emplace(std::make_pair(key, counter), i + 1); !added)
            FailWithReason(team + " is read twice: relay line " + std::to_string(earlier->second) +
                           " holds it too");
        resultKey.emplace_back(1);
        if (relays.FindKey(resultKey)) FailWithReason(team + " is stored already");
        relays.Append();
        PutHeatKey(relays, key);
        relays.FieldByName("Cnt").SetAsInteger(counter);
        // The only relay team of its result row, as a new relay row of the
        // data module starts.
        relays.FieldByName("No").SetAsInteger(1);
        static constexpr std::array<const char*, 4> kAthlete = {"Athlete1", "Athlete2", "Athlete3",
                                                                "Athlete4"};
        static constexpr std::array<const char*, 4> kCountry = {"Country1", "Country2", "Country3",
                                                                "Country4"};
        for (size_t m = 0; m < 4; ++m) {
            if (!present[m]) continue;  // left empty
            relays.FieldByName(kAthlete[m]).SetAsInteger(members[m]);
            relays.FieldByName(kCountry[m]).SetAsInteger(country);
        }
        relays.Post();
        ++counts.Relays;
    }
}

int32_t TWriteRun::FindOrCreateAthlete(std::string_view surname, std::string_view firstNames,
                                       int32_t category, int32_t country) {
    // The names in the form every window stores them in, however they were
    // typed into the grid, so that the next import finds the athlete stored,
    // and a surname typed in any case finds the athlete stored under it.
    const std::string last = AnsiUpperCase(Engine(surname));
    const std::string first = FirstNameForm(Engine(firstNames));
    TQVXTable& athletes = Table("Athletes", "key_name");
    const std::pair<std::string, std::string> names(last, first);
    if (const auto known = athletes_.find(names); known != athletes_.end()) return known->second;
    if (const std::optional<int32_t> stored = FindAthleteByNames(athletes, last, first))
        return athletes_[names] = *stored;
    athletes.Append();
    athletes.FieldByName("LastName").SetAsString(last);
    athletes.FieldByName("FirstName").SetAsString(first);
    athletes.FieldByName("Category").SetAsInteger(category);
    // The display strings of the names as stored (a field may cut a long name).
    const std::string storedLast = athletes.FieldByName("LastName").AsString();
    const std::string storedFirst = athletes.FieldByName("FirstName").AsString();
    const TAthleteDisplayNames display = DisplayNamesOf(storedLast, storedFirst);
    athletes.FieldByName("LastFirst").SetAsString(display.LastFirst);
    athletes.FieldByName("FirstLast").SetAsString(display.FirstLast);
    athletes.FieldByName("Country").SetAsInteger(country);
    athletes.Post();
    const int32_t code = athletes.FieldByName("Code").AsInteger();
    ++counts.Athletes;
    AddNameHelp("FirstNamesHlp", "Key", "FirstName", first);
    AddNameHelp("LastNamesHlp", "key", "LastName", last);
    mirror_.Add(athletes);
    madeAthletes_.push_back(code);
    athletes_[names] = code;
    return code;
}

void TWriteRun::AddNameHelp(const char* table, const char* index, const char* field,
                            const std::string& name) {
    TQVXTable& help = Table(table, index);
    if (help.FindKey({std::string_view(name)})) return;
    help.Append();
    help.FieldByName(field).SetAsString(name);
    help.Post();
}

int32_t TWriteRun::FindOrCreateCountry(std::string_view text) {
    const std::string name = Engine(text);
    TQVXTable& countries = Table("Countries", options_.CountriesByName ? "key_country" : "key_abbrv");
    if (countries.FindKey({std::string_view(name)})) return countries.FieldByName("Code").AsInteger();
    const std::string flag = ReadFileBytes(options_.EmptyFlagPath);
    countries.Append();
    countries.FieldByName("Country").SetAsString(name);
    // The abbreviation field keeps the text's first three characters.
    countries.FieldByName("Abbrv").SetAsString(name.substr(0, 3));
    static_cast<TBlobField&>(countries.FieldByName("Flag"))
        .SetAsBytes(std::vector<uint8_t>(flag.begin(), flag.end()));
    countries.Post();
    ++counts.Countries;
    return countries.FieldByName("Code").AsInteger();
}

void TWriteRun::Undo() noexcept {
    for (auto& [name, table] : tables_) {
        try {
            if (table->State() == dsInsert || table->State() == dsEdit) table->Cancel();
        } catch (...) {
        }
    }
    for (int32_t code : madeAthletes_) {
        try {
            mirror_.Remove(code);
        } catch (...) {
        }
    }
    madeAthletes_.clear();
}

// The first of a results row's category, event and round cells (in column
// order) that is empty because its text matched no row of its translation
// list: the column and the reason naming the text.
std::optional<TRefusedCell> UnmatchedCell(const TResultsGridRow& row, const TUnmatchedTexts& texts) {
    const struct {
        size_t Column;
        const std::string& Text;
        std::string_view Name, List;
    } cells[] = {{kResCategory, texts.Category, "Category", "Categories"},
                 {kResEvent, texts.Event, "Event", "Events"},
                 {kResRound, texts.Round, "Round", "Rounds"}};
    for (const auto& cell : cells) {
        if (cell.Text.empty() || !row[cell.Column].empty()) continue;
        return TRefusedCell{cell.Column, std::string(cell.Name) + " \"" + MessageValue(cell.Text) +
                                             "\" matches no Equivalent Value of the " + std::string(cell.List) +
                                             " list"};
    }
    return std::nullopt;
}

// The pre-check's refusal, in outcome's Refused fields; false when every row passes.
bool PreCheckRefuses(const TImportGrids& grids, TImportWriteOutcome& outcome) {
    auto refuse = [&outcome](size_t index, bool relays, const TRefusedCell& cell) {
        outcome.Kind = TImportWriteOutcome::TKind::Refused;
        outcome.RefusedRow = static_cast<int>(index) + 1;
        outcome.RefusedInRelays = relays;
        outcome.RefusedColumn = static_cast<int>(cell.Column);
        outcome.Message = RowMessage({index + 1, relays}, cell.Reason, kAborting);
        return true;
    };
    TComponent owner(nullptr);
    TQVXTable& events = OpenOwnTable(owner, "Events", "key");
    const std::vector<TResultsGridRow>& results = grids.Results;
    for (size_t i = 0; i < results.size() && !results[i][kResGames].empty(); ++i) {
        const TResultsGridRow& row = results[i];
        std::optional<bool> relay;
        const std::optional<std::string> event = EngineTextOf(row[kResEvent]);
        if (event && !event->empty() && events.FindKey({std::string_view(*event)}))
            relay = events.FieldByName("IsRelay").AsBoolean();
        if (i < grids.Unmatched.size()) {
            if (const std::optional<TRefusedCell> cell = UnmatchedCell(row, grids.Unmatched[i]))
                return refuse(i, false, *cell);
        }
        if (const std::optional<TRefusedCell> cell = IncompleteResultsCell(row, relay))
            return refuse(i, false, *cell);
        if (const std::optional<TRefusedCell> cell = LongResultsCell(row, relay == false))
            return refuse(i, false, *cell);
    }
    const std::vector<TRelayGridRow>& relays = grids.Relays;
    for (size_t i = 0; i < relays.size() && !relays[i][kResGames].empty(); ++i) {
        if (const std::optional<TRefusedCell> cell = LongRelayCell(relays[i]))
            return refuse(i, true, *cell);
    }
    return false;
}

}  // namespace

TImportWrite::TImportWrite(TDataMDL& module, TImportWriteOptions options)
    : module_(module), options_(std::move(options)) {}

TImportWriteOutcome TImportWrite::Write(TImportGrids& grids, const TWriteStatus& status,
                                        const TTurnPause& pause) {
    TImportWriteOutcome outcome;
    if (PreCheckRefuses(grids, outcome)) return outcome;
    TQVXDatabase& database = module_.QVXDatabase1();
    // Declared before the run: the turn and the claims are let go after the
    // commit or the rollback.
    THeatWriteClaims claims(database.DatabaseFileName());
    TTurn turn = TTurn::Taken;
    try {
        turn = AwaitWriteTurn(claims, status, pause, options_.StalledWriteMs);
    } catch (const std::exception& error) {
        // The lock file cannot be opened or locked: nothing was written.
        outcome.Kind = TImportWriteOutcome::TKind::Failed;
        outcome.Message = error.what();
        return outcome;
    }
    switch (turn) {
        case TTurn::Taken:
            break;
        case TTurn::GivenUp:
            outcome.Kind = TImportWriteOutcome::TKind::GivenUp;
            return outcome;
        case TTurn::Stalled:
            outcome.Kind = TImportWriteOutcome::TKind::Failed;
            outcome.Message = StalledWriteMessage(options_.StalledWriteMs);
            return outcome;
    }
    TWriteRun run(module_, options_, status, claims);
    std::string failure;
    int column = -1;
    // An error met while writing a row is named with the row; a table lock
    // another copy kept is no fault of a row.
    const auto named = [&run](std::string_view text) {
        if (IsTableLockRefusal(text)) {
            run.rowAt = {};
            return std::string(kTablesHeldMessage);
        }
        return run.rowAt.Row == 0 ? std::string(text) : RowMessage(run.rowAt, text, kAborting);
    };
    try {
        database.StartTransaction();
        run.Results(grids.Results);
        run.Relays(grids.Relays);
        run.rowAt = {};
        database.Commit(true);
    } catch (const TCheckFailed& check) {
        // Checks run at a row.
        failure = RowMessage(run.rowAt, check.Reason, check.Message);
        column = check.Column;
    } catch (const std::exception& e) {
        failure = named(e.what());
    } catch (...) {
        failure = named("Unknown error");
    }
    if (!failure.empty() || database.InTransaction()) {
        run.Undo();
        try {
            if (database.InTransaction()) database.Rollback();
        } catch (const std::exception& error) {
            failure += "\r\n" + std::string(error.what());
        }
        outcome = TImportWriteOutcome{};
        outcome.Kind = TImportWriteOutcome::TKind::Failed;
        outcome.Message = failure;
        outcome.RefusedRow = static_cast<int>(run.rowAt.Row);
        outcome.RefusedInRelays = run.rowAt.Relays;
        outcome.RefusedColumn = outcome.RefusedRow == 0 ? -1 : column;
        return outcome;
    }
    outcome = run.counts;
    outcome.Kind = TImportWriteOutcome::TKind::Completed;
    outcome.Message = std::string(kProcessCompleted);
    return outcome;
}

void SetConfirmationIndexes(TDataMDL& module, bool countriesByName) {
    module.Games().SetIndexName("key");
    module.Championship().SetIndexName("key");
    module.Countries().SetIndexName(countriesByName ? "key_country" : "key_abbrv");
}

void RestoreConfirmationIndexes(TDataMDL& module) {
    module.Games().SetIndexName("key2");
    module.Championship().SetIndexName("key_games");
    module.Countries().SetIndexName("key_country");
}

}  // namespace qvx::app
