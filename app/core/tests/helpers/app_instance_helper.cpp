// A second instance of the program's data side, as a real second process of
// the application core's tests: a data module started on a data folder and
// driven line by line.
//   app_instance_helper <data folder> [<lock retry count> <lock delay ms>]
//                       [--as <uid>:<gid>]
// With --as (started by the superuser) it runs as that user, with that group
// alone, before it touches any file: another user of a shared data folder.
// Starts as the main window does and prints "R <created 0|1>" or
// "S <error>", then answers each command line with one line:
//   count <table>            -> the table's rows after a refresh
//   reopen <table>           -> 1 (closed and opened again, as a window does)
//   add-athlete <last> <first>  -> the new athlete's code
//   edit-athlete <code>      -> 1 (in edit state: the record lock is held)
//   rename-athlete <last>    -> 1 (the edited athlete's last name and display
//                               strings set, and posted)
//   cancel-athlete           -> 1
//   delete-athlete <code>    -> 1 (the athlete deleted)
//   edit-row <table> <field> <value>  -> 1 (the row whose field holds the
//                               value, a whole number or a text without
//                               blanks, in edit state: its record lock held)
//   cancel-row <table>       -> 1 (that table's edit cancelled)
//   post-row <table> <field> <text>  -> 1 (the field of the row in edit
//                               state set to the rest of the line, as text,
//                               and the row posted)
//   add-heat <games> <championship> <category> <event> <round> <heat> [<cnt>:<country> ...]
//                            -> 1 (the heat stored, with a result row of
//                               each Nbr and country given)
//   lock-result <games> <championship> <category> <event> <round> <heat> <cnt>
//                            -> 1 (the result row in edit state through a
//                               component of its own: its record lock held)
//   unlock-result            -> 1 (that edit cancelled)
//   enter-heat <games> <championship> <category> <event> <round> <heat>
//                            -> 1 (Add New Results, opened when it is not,
//                               has the header typed and its rows entered),
//                               or "E 0 <the window's warning>"
//   type-row <cnt> <country> [<athlete>]
//                            -> 1 (a row typed and posted by Tab, as the
//                               window does: it stands without its heat
//                               until the heat is saved)
//   save-heat                -> 1 (Save Results), or "E 0 <its message>"
//   cancel-heat              -> the rows Cancel Results deleted
//   close-heat               -> 1 (the window closed without a question)
//   open-scratch             -> 1 (the athlete report's scratch table opened)
//   close-scratch            -> 1
//   empty-scratch            -> 1 (closed, emptied and opened again)
//   delete-result <games> <championship> <category> <event> <round> <heat> <cnt>
//                            -> 1 (the result row deleted through a
//                               component of its own, its relay team left
//                               as it is: any program deleting a row), or
//                               "E 0 no row"
//   lock-team <games> <championship> <category> <event> <round> <heat> <cnt>
//                            -> 1 (the row's relay team in edit state
//                               through a component of its own, as
//                               lock-result; unlock-result lets it go)
//   add-country <country> <abbrv>  -> the new country's code
//   add-row <table> <field>=<value> ...  -> the new row's Code (1 for a
//                               table without a numbered Code): the row
//                               stored through a component of its own, each
//                               value a whole number or a text without
//                               blanks ("_" stands for a blank)
//   delete-row <table> <field> <value>  -> 1 (the row whose field holds the
//                               value deleted through a component of its
//                               own), or "E 0 no row"
//   delete-result-and-team <games> <championship> <category> <event> <round> <heat> <cnt>
//                            -> 1 (the result row deleted with its relay
//                               team, as the rows' "-" deletes it)
//   move-result <games> <championship> <category> <event> <round> <heat> <cnt>
//               <games> <championship> <category> <event> <round> <heat>
//                            -> 1 (the result row moved with its relay team
//                               to the second heat, as a corrected key
//                               takes it), or "E 0 not moved"
//   change-result <games> <championship> <category> <event> <round> <heat> <cnt> <field> <text>
//                            -> 1 (the result row's field set to the text
//                               and the row posted through a component of
//                               its own), or "E 0 no row"
//   delete-heat <games> <championship> <category> <event> <round> <heat>
//                            -> 1 (the heat deleted with its result rows
//                               and relay teams, as the heat's "-" deletes
//                               it), or "E 0 no heat"
//   import <format file> <results file> <start line> <games> <championship> [<row>]
//                            -> 1 (the results file parsed with the tests'
//                               meeting lists, 100m, 4x100m, Men, Women and
//                               Final, and written as the confirmation
//                               writes it, waiting its turn), or "E 0 <the
//                               write's message>". With a row, the write
//                               stops at that row of its results grid,
//                               inside its transaction and holding its turn,
//                               says "P", and goes on at the next line.
//   hold-write-turn <games> <championship> <category> <event> <round> <heat> <count>
//                            -> 1 (an import's turn to write taken, or kept
//                               when held, and count heats listed from the
//                               one given on, without writing: held until
//                               release-write-turn), or "E 0 taken elsewhere"
//   release-write-turn       -> 1
//   change-heat <ms> <games> <championship> <category> <event> <round> <heat> [<number>]
//                            -> "B" once one transaction has deleted the
//                               heat with its rows and relay teams (no
//                               number given) or given it the number with
//                               them, as the Results window's "-" and a
//                               corrected key do; then, ms later, the
//                               commit and 1 (or "E ..." when refused)
//   quit                     -> ends the process
// A refused command answers "E <elapsed ms> <message>" (line ends in the
// message become blanks); every answer that is not an error is followed by
// " <elapsed ms>" of the command's own work.
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/heat_deletion.h"
#include "app/core/heat_entry.h"
#include "app/core/heat_key.h"
#include "app/core/heat_write_claims.h"
#include "app/core/live_settings.h"
#include "app/core/own_table.h"
#include "app/core/result_rows_move.h"
#include "app/core/startup.h"
#include "app/interchange/import_write.h"
#include "app/interchange/module_import_lookups.h"
#include "app/interchange/result_parser.h"
#include "engine/access/database_component.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"

namespace {

using namespace qvx;
using namespace qvx::app;

void Say(const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(1, out.data(), out.size());
}

class Instance {
  public:
    explicit Instance(TDataMDL& module) : module_(module), scratch_(nullptr) {
        scratch_.SetDatabaseName(std::string(kResultsDatabaseName));
        scratch_.SetTableName(std::string(kAthletesResultsTempName));
    }

    std::string Run(const std::string& command, std::istringstream& in) {
        if (command == "count") {
            TQVXTable& table = module_.Table(Word(in));
            table.Refresh();
            return std::to_string(table.RecordCount());
        }
        if (command == "reopen") {
            TQVXTable& table = module_.Table(Word(in));
            table.Close();
            table.Open();
            return "1";
        }
        if (command == "edit-row") {
            TQVXTable& table = module_.Table(Word(in));
            const std::string field = Word(in), value = Word(in);
            table.Refresh();
            if (!table.Locate(field, ValueOf(value), {})) return "E 0 no row";
            table.Edit();
            return "1";
        }
        if (command == "lock-result") {
            heldRow_ = ResultRow(in);
            if (!heldRow_) return "E 0 no row";
            (*heldRow_)->Edit();
            return "1";
        }
        if (command == "unlock-result") {
            if (heldRow_) (*heldRow_)->Cancel();
            heldRow_.reset();
            return "1";
        }
        if (command == "cancel-row") {
            module_.Table(Word(in)).Cancel();
            return "1";
        }
        if (command == "post-row") {
            TQVXTable& table = module_.Table(Word(in));
            TField& field = table.FieldByName(Word(in));
            std::string text;
            std::getline(in >> std::ws, text);
            field.SetAsString(text);
            table.Post();
            return "1";
        }
        if (command == "add-heat") return AddHeat(in);
        if (command == "enter-heat") return Refused(EnterHeat(in));
        if (command == "type-row") {
            TQVXTable& rows = module_.ResultsDetails();
            rows.Append();
            rows.FieldByName("Cnt").SetValue(ValueOf(Word(in)));
            rows.FieldByName("Country").SetValue(ValueOf(Word(in)));
            if (const std::string athlete = Word(in); !athlete.empty())
                rows.FieldByName("Athlete").SetValue(ValueOf(athlete));
            Entry().CommentsTabbed();
            return "1";
        }
        if (command == "save-heat") return Refused(Entry().SaveResults());
        if (command == "cancel-heat") return std::to_string(Entry().CancelResults());
        if (command == "close-heat") {
            Entry().Closed();
            entryOpen_ = false;
            return "1";
        }
        TQVXTable& athletes = module_.Athletes();
        if (command == "add-athlete") {
            const std::string last = Word(in), first = Word(in);
            athletes.Append();
            athletes.FieldByName("LastName").SetAsString(last);
            athletes.FieldByName("FirstName").SetAsString(first);
            athletes.FieldByName("LastFirst").SetAsString(last + ", " + first);
            athletes.FieldByName("FirstLast").SetAsString(first + ", " + last);
            athletes.FieldByName("Category").SetAsInteger(1);
            athletes.Post();
            return std::to_string(athletes.FieldByName("Code").AsInteger());
        }
        if (command == "edit-athlete") {
            if (!FindAthlete(athletes, in)) return "E 0 no athlete";
            athletes.Edit();
            return "1";
        }
        if (command == "rename-athlete") {
            const std::string last = Word(in);
            const std::string first = athletes.FieldByName("FirstName").AsString();
            athletes.FieldByName("LastName").SetAsString(last);
            athletes.FieldByName("LastFirst").SetAsString(last + ", " + first);
            athletes.FieldByName("FirstLast").SetAsString(first + ", " + last);
            athletes.Post();
            return "1";
        }
        if (command == "cancel-athlete") {
            athletes.Cancel();
            return "1";
        }
        if (command == "delete-athlete") {
            if (!FindAthlete(athletes, in)) return "E 0 no athlete";
            athletes.Delete();
            return "1";
        }
        if (command == "open-scratch") {
            scratch_.Open();
            return "1";
        }
        if (command == "close-scratch") {
            scratch_.Close();
            return "1";
        }
        if (command == "empty-scratch") {
            scratch_.Close();
            scratch_.EmptyTable();
            scratch_.Open();
            return "1";
        }
        if (command == "delete-result") {
            const std::unique_ptr<TOwnTable> row = ResultRow(in);
            if (!row) return "E 0 no row";
            (*row)->Delete();
            return "1";
        }
        if (command == "lock-team") {
            const THeatKey heat = HeatKeyFrom(in);
            const int32_t cnt = std::stoi(Word(in));
            heldRow_ = std::make_unique<TOwnTable>("RelayDetails", "key");
            (*heldRow_)->SetRange(heat.RowValues(cnt), heat.RowValues(cnt));
            if ((*heldRow_)->IsEmpty()) return "E 0 no team";
            (*heldRow_)->Edit();
            return "1";
        }
        if (command == "add-country") {
            TQVXTable& countries = module_.Countries();
            const std::string country = Word(in), abbrv = Word(in);
            countries.Append();
            countries.FieldByName("Country").SetAsString(country);
            countries.FieldByName("Abbrv").SetAsString(abbrv);
            countries.Post();
            return std::to_string(countries.FieldByName("Code").AsInteger());
        }
        if (command == "add-row") {
            TOwnTable table(Word(in), "");
            table->Append();
            for (std::string pair = Word(in); !pair.empty(); pair = Word(in)) {
                const size_t equals = pair.find('=');
                std::string value = pair.substr(equals + 1);
                std::replace(value.begin(), value.end(), '_', ' ');
                table->FieldByName(pair.substr(0, equals)).SetValue(ValueOf(value));
            }
            table->Post();
            const TField* code = table->FindField("Code");
            return code != nullptr && code->DataType() == ftAutoInc ? std::to_string(code->AsInteger())
                                                                    : "1";
        }
        if (command == "delete-row") {
            const std::string table = Word(in), field = Word(in), value = Word(in);
            TOwnTable rows(table, "");
            if (!rows->Locate(field, ValueOf(value), {})) return "E 0 no row";
            rows->Delete();
            return "1";
        }
        if (command == "delete-result-and-team") {
            const THeatKey heat = HeatKeyFrom(in);
            DeleteResultRows(module_, heat, {std::stoi(Word(in))});
            return "1";
        }
        if (command == "move-result") {
            const THeatKey from = HeatKeyFrom(in);
            const int32_t cnt = std::stoi(Word(in));
            const THeatKey to = HeatKeyFrom(in);
            return MoveResultRows(module_, from, to, {cnt}).empty() ? "E 0 not moved" : "1";
        }
        if (command == "change-result") {
            const std::unique_ptr<TOwnTable> row = ResultRow(in);
            if (!row) return "E 0 no row";
            (*row)->Edit();
            TField& field = (*row)->FieldByName(Word(in));
            field.SetAsString(Word(in));
            (*row)->Post();
            return "1";
        }
        if (command == "delete-heat") {
            const THeatKey heat = HeatKeyFrom(in);
            bool found = false;
            InOneTransaction(module_, [&] { found = ChangeStoredHeat(heat, ""); });
            return found ? "1" : "E 0 no heat";
        }
        if (command == "import") return Refused(Import(in));
        if (command == "hold-write-turn") {
            const THeatKey first = HeatKeyFrom(in);
            const int count = std::stoi(Word(in));
            if (!heldTurn_)
                heldTurn_ = std::make_unique<THeatWriteClaims>(module_.QVXDatabase1().DatabaseFileName());
            if (!heldTurn_->TryStart()) {
                heldTurn_.reset();
                return "E 0 taken elsewhere";
            }
            THeatKey heat = first;
            for (int i = 0; i < count; ++i, ++heat.HeatGroupNo)
                if (!heldTurn_->Take(heat)) return "E 0 heat " + std::to_string(heat.HeatGroupNo) + " refused";
            return "1";
        }
        if (command == "release-write-turn") {
            heldTurn_.reset();
            return "1";
        }
        if (command == "change-heat") return ChangeHeat(in);
        return "E 0 unknown command " + command;
    }

  private:
    // The import of a results file, as the confirmation window writes it;
    // nullopt when it completed, else the refusal or the write's message.
    std::optional<std::string> Import(std::istringstream& in) {
        const std::string format = Word(in), results = Word(in);
        // A braced list's words are read in order: start line, games,
        // championship.
        const TParseRequest request{Word(in), Word(in), Word(in)};
        const std::string pauseRow = Word(in);
        TImportSettings settings;
        settings.Events.Rows = {{"100M - 100 Metres", "100m"}, {"4X100 - 4 x 100 Metres Relay", "4x100m"}};
        settings.Categories.Rows = {{"1 - Men", "Men"}, {"2 - Women", "Women"}};
        settings.Rounds.Rows = {{"1 - FINAL", "Final"}};
        settings.FillDefaultPrefixes();
        TModuleImportLookups lookups;
        const TResultParser parser(settings, lookups,
                                   [this](TDateTime date) { return module_.DateFormat().Format(date); });
        TParseOutcome parsed = parser.ParseFiles(request, format, results);
        if (!parsed.Refusal.empty()) return parsed.Refusal;
        const std::string pauseAt = std::string(kTotalResultsStatus) + pauseRow;
        TImportWrite write(module_, {false, "emptyFlag.bmp"});
        const TImportWriteOutcome outcome = write.Write(parsed.Grids, [&](std::string_view status) {
            if (pauseRow.empty() || status != pauseAt) return;
            Say("P");
            std::string next;
            std::getline(std::cin, next);
        });
        if (outcome.Kind == TImportWriteOutcome::TKind::Completed) return std::nullopt;
        return outcome.Message;
    }
    // Add New Results' rules, opened once until close-heat.
    TNewHeatEntry& Entry() {
        if (!entryOpen_) {
            entry_.Opened();
            entryOpen_ = true;
        }
        return entry_;
    }
    std::optional<std::string> EnterHeat(std::istringstream& in) {
        TNewHeatEntry& entry = Entry();
        PutHeatKey(module_.ResultsMaster(), HeatKeyFrom(in));
        entry.HeaderLeft();
        return entry.RowGridEntered();
    }
    // The next six words: games, championship, category, event, round, heat.
    static THeatKey HeatKeyFrom(std::istringstream& in) {
        THeatKey heat;
        heat.Games = std::stoi(Word(in));
        heat.Championship = std::stoi(Word(in));
        heat.Category = std::stoi(Word(in));
        heat.Event = Word(in);
        heat.Round = std::stoi(Word(in));
        heat.HeatGroupNo = std::stoi(Word(in));
        return heat;
    }
    // The stored heat deleted (no number) or given the number, with its
    // result rows and relay teams, as the Results window's "-" and a
    // corrected key change it; false when no heat is stored under the key.
    bool ChangeStoredHeat(const THeatKey& heat, const std::string& number) {
        TOwnTable heats("ResultsMaster", "key");
        if (!heats->FindKey(heat.Values())) return false;
        if (number.empty()) {
            heats->Delete();
            DeleteHeatRows(module_, heat);
            return true;
        }
        THeatKey to = heat;
        to.HeatGroupNo = std::stoi(number);
        heats->Edit();
        PutHeatKey(*heats, to);
        heats->Post();
        MoveHeatRows(module_, heat, to);
        return true;
    }
    // The heat deleted or renumbered in one transaction, held open a while
    // once the change is made.
    std::string ChangeHeat(std::istringstream& in) {
        const int ms = std::stoi(Word(in));
        const THeatKey heat = HeatKeyFrom(in);
        const std::string number = Word(in);
        InOneTransaction(module_, [&] {
            if (!ChangeStoredHeat(heat, number)) throw std::runtime_error("no heat");
            Say("B");
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
        return "1";
    }
    // The result row the next seven words name (a heat's six, then its
    // Nbr), found through a component of its own; nullptr when none is
    // stored.
    static std::unique_ptr<TOwnTable> ResultRow(std::istringstream& in) {
        const THeatKey heat = HeatKeyFrom(in);
        const int32_t cnt = std::stoi(Word(in));
        auto row = std::make_unique<TOwnTable>("ResultsDetails", "key");
        if (!(*row)->FindKey(heat.RowValues(cnt))) return nullptr;
        return row;
    }
    // "1", or the message as a refusal.
    static std::string Refused(const std::optional<std::string>& message) {
        if (!message) return "1";
        std::string line = *message;
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        return "E 0 " + line;
    }
    std::string AddHeat(std::istringstream& in) {
        const char* const keyFields[] = {"Games", "Championship", "Category", "Event", "Round"};
        std::string key[6];
        for (std::string& word : key) word = Word(in);
        auto putKey = [&](TQVXTable& table, const char* heatField) {
            for (size_t i = 0; i < std::size(keyFields); ++i)
                table.FieldByName(keyFields[i]).SetValue(ValueOf(key[i]));
            table.FieldByName(heatField).SetValue(ValueOf(key[5]));
        };
        TQVXTable& heats = module_.ResultsMaster();
        heats.Append();
        putKey(heats, "HeatGroupNo");
        heats.Post();
        TQVXTable& rows = module_.ResultsDetails();
        for (std::string row = Word(in); !row.empty(); row = Word(in)) {
            const size_t colon = row.find(':');
            rows.Append();
            putKey(rows, "HeatGroupNo");
            rows.FieldByName("Cnt").SetValue(ValueOf(row.substr(0, colon)));
            rows.FieldByName("Country").SetValue(ValueOf(row.substr(colon + 1)));
            rows.Post();
        }
        return "1";
    }
    // A whole number as a number, anything else as text.
    static Variant ValueOf(const std::string& text) {
        const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        return number ? Variant(static_cast<int32_t>(std::stol(text))) : Variant(text);
    }
    static std::string Word(std::istringstream& in) {
        std::string word;
        in >> word;
        return word;
    }
    // Stands Athletes, read anew, on the athlete whose code is the next word.
    static bool FindAthlete(TQVXTable& athletes, std::istringstream& in) {
        const int32_t code = std::stoi(Word(in));
        athletes.Refresh();
        return athletes.Locate("Code", Variant(code), {});
    }

    TDataMDL& module_;
    TQVXTable scratch_;
    TLiveSettings settings_;
    TNewHeatEntry entry_{module_, settings_};
    bool entryOpen_ = false;
    // A result row or relay team held in edit (lock-result, lock-team);
    // closing it cancels the edit.
    std::unique_ptr<TOwnTable> heldRow_;
    // An import's turn to write, held (hold-write-turn).
    std::unique_ptr<THeatWriteClaims> heldTurn_;
};

// Becomes the user "<uid>:<gid>" for good; false when the system refuses.
bool BecomeUser(const std::string& user) {
    const size_t colon = user.find(':');
    if (colon == std::string::npos) return false;
    const uid_t uid = static_cast<uid_t>(std::stoul(user.substr(0, colon)));
    const gid_t gid = static_cast<gid_t>(std::stoul(user.substr(colon + 1)));
    return ::setgroups(1, &gid) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[argc - 2]) == "--as") {
        if (!BecomeUser(argv[argc - 1])) {
            Say(std::string("S cannot become the user ") + argv[argc - 1] + ": " + std::strerror(errno));
            return 1;
        }
        argc -= 2;
    }
    if (argc != 2 && argc != 4) {
        std::cerr << "usage: app_instance_helper <data folder> [<retry count> <delay ms>] [--as <uid>:<gid>]\n";
        return 2;
    }
    StartEngine();
    int status = 0;
    {
        TDataMDL module;
        if (argc == 4) {
            module.QVXDatabase1().LockParams().SetRetryCount(std::atoi(argv[2]));
            module.QVXDatabase1().LockParams().SetDelay(std::atoi(argv[3]));
        }
        const TAppPaths paths(".", argv[1]);
        const TStartupOutcome outcome =
            RunStartup(module, paths, SecretBuffer(kDefaultDatabasePassword));
        if (!outcome.Succeeded()) {
            Say("S " + outcome.Error);
            status = 1;
        } else {
            Say(std::string("R ") + (outcome.CreatedDatabase ? "1" : "0"));
            Instance instance(module);
            for (std::string line; std::getline(std::cin, line);) {
                std::istringstream in(line);
                std::string command;
                in >> command;
                if (command == "quit") break;
                const auto start = std::chrono::steady_clock::now();
                const auto elapsed = [&] {
                    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
                };
                try {
                    const std::string answer = instance.Run(command, in);
                    Say(answer.rfind("E ", 0) == 0 ? answer : answer + " " + elapsed());
                } catch (const std::exception& error) {
                    std::string message = error.what();
                    for (char& c : message)
                        if (c == '\n' || c == '\r') c = ' ';
                    Say("E " + elapsed() + " " + message);
                }
            }
        }
    }
    StopEngine();
    return status;
}
