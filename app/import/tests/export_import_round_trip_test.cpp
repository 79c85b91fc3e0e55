// The program's own export imported back, all through the windows as a user
// works. In a new data folder the countries and athletes are typed into
// Countries and Athletes (accented names, a last name of 30 and a first name
// of 20 characters, surnames that begin with a prefix of one or two words and
// one of two words without a prefix), and a championship into Add New
// Results: a race heat with a row left without a position (DNF) and comments
// that hold commas, semicolons and quotes, typed, and a tab and line breaks,
// pasted (one of them filling the comment's 40 characters); a relay heat with
// a team of four typed into Relay Team Details (three of them new athletes
// made through Add Athlete) and a team whose members are not known; a
// field-event group without a date or wind; athletes and a country made on
// the way through Add Athlete and Add Country (Return pressed there before
// the abbreviation is typed). Deleting a runner of the team alone is refused.
// Export Results writes the championship with each delimiter; Import Results
// reads each file into an empty data folder of its own (the same countries
// kept there) with a format file written for the export's layout with that
// delimiter and a settings file loaded through its button. Each such folder
// then holds the same heats, rows, relay teams, athletes, countries and name
// lists as the first, every code compared through what it stands for.
//
// Imported into a data folder that lacks its countries, the export is
// refused by its first row, naming the country not found.
//
// The export writes four-digit years, which "[DATE:DD/MM/YY]" takes as
// written. A results file from elsewhere in the same layout with a two-digit
// year is imported after it: the year lies in 1950-2049, and the athletes,
// written in other letter case, are the stored ones.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtGui/QClipboard>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/testing/own_table_rows.h"
#include "app/entry/quick_creation_windows.h"
#include "app/entry/relay_team_window.h"
#include "app/entry/results_windows.h"
#include "app/import/export_results_window.h"
#include "app/import/games_choice.h"
#include "app/import/import_confirmation_window.h"
#include "app/import/import_results_window.h"
#include "app/import/tests/import_window_test_support.h"
#include "app/interchange/import_settings.h"
#include "app/interchange/text_file.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/search_pickers.h"
#include "platform/text/code_page.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/tests/ui_test_support.h"

namespace qvx::app::testing {
namespace {

// The export's layout, ";" standing for the delimiter: the title line
// (skipped by starting at line 2), per heat its line, the column header and
// the results, a relay team's members on the line after its result, an empty
// line after a heat.
constexpr const char* kExportLayoutFormat =
    "[A][CATEGORY];[EVENT];[ROUND];[HGNO];[DATE:DD/MM/YY];[WIND]\r\n"
    "[A2]Rank;Athlete;Country;Mark;Comments\r\n"
    "[B][RANK];[ATHLETE];[COUNTRY];[MARK];[COMMENTS]\r\n"
    "[B2];[ATHLETE1];[ATHLETE2];[ATHLETE3];[ATHLETE4]\r\n";

// Results of another meeting in the export's layout, from elsewhere: a
// two-digit year, and names in other letter case than stored. ";" stands for
// the delimiter.
constexpr const char* kLateResults =
    "Tórshavn Open;Sprint\r\n"
    "Men;100 Metres;FINAL;1;08/08/24;+1.1\r\n"
    "Rank;Athlete;Country;Mark;Comments\r\n"
    "1;Søren Møller;DEN;10.18;\r\n"
    "2;Konstantinoalexander Wolffensteinkaltenbrunnerhofer;AUT;10.40;SB\r\n"
    "\r\n";

// The countries typed into Countries in the first folder; the user keeps
// the same ones (and the one made through Add Country) in the second.
struct TCountryTyped {
    const char* Name;
    const char* Abbrv;
};
constexpr TCountryTyped kCountries[] = {
    {"Danmark", "DEN"}, {"Færøerne", "FRO"}, {"Österreich", "AUT"}};
constexpr TCountryTyped kCountryMadeOnTheWay = {"ÍSLAND", "ISL"};

// The export's delimiters: the item of " Delimiter " and the character.
struct TDelimiterChoice {
    const char* Item;
    int Button;
    char Delimiter;
};
constexpr TDelimiterChoice kDelimiterChoices[] = {
    {"Tab", 0, '\t'}, {"Comma (,)", 1, ','}, {"Semicolon (;)", 2, ';'}};

// A layout or results text with ";" replaced by the delimiter.
std::string WithDelimiter(std::string text, char delimiter) {
    std::replace(text.begin(), text.end(), ';', delimiter);
    return text;
}

// Comments pasted into a result row: a tab and a quote in the comment's 40
// characters, and line breaks of either kind.
const QString kFullComment = QStringLiteral("Fell; got up, \"lane 6\"\tran on; finished!");
const QString kBrokenComment = QStringLiteral("two\r\nlines\nthree");

// A results table of one championship and the master data it names, as
// text with every code replaced by what it stands for (codes differ between
// the folders), each list sorted. UTF-8.
struct TDatabaseText {
    std::vector<std::string> Heats, Rows, Relays, Athletes, Countries, FirstNames, LastNames;
};

std::string TextOf(const TField& field) { return field.IsNull() ? std::string() : AnsiToUtf8(field.AsString()); }

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "|") + part;
    return text;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TDatabaseText DatabaseText(const TDataMDL& module, int32_t championship) {
    TComponent owner(nullptr);
    std::map<int32_t, std::string> names, abbreviations;
    TDatabaseText text;
    TQVXTable& countries = Own(owner, "Countries", "key");
    for (countries.First(); !countries.Eof(); countries.Next()) {
        abbreviations[countries.FieldByName("Code").AsInteger()] = TextOf(countries.FieldByName("Abbrv"));
        text.Countries.push_back(
            Joined({TextOf(countries.FieldByName("Country")), TextOf(countries.FieldByName("Abbrv"))}));
    }
    // A code that names no stored row shows as such.
    const auto lookUp = [](const std::map<int32_t, std::string>& stored, const TField& code) {
        const auto it = stored.find(code.AsInteger());
        return it != stored.end() ? it->second : "<no " + code.AsString() + ">";
    };
    const auto abbreviation = [&](const TField& code) {
        return code.IsNull() ? std::string() : lookUp(abbreviations, code);
    };
    TQVXTable& athletes = Own(owner, "Athletes", "key");
    for (athletes.First(); !athletes.Eof(); athletes.Next()) {
        const std::string last = TextOf(athletes.FieldByName("LastName"));
        const std::string first = TextOf(athletes.FieldByName("FirstName"));
        names[athletes.FieldByName("Code").AsInteger()] = last + ", " + first;
        text.Athletes.push_back(Joined({last, first, TextOf(athletes.FieldByName("LastFirst")),
                                        TextOf(athletes.FieldByName("FirstLast")),
                                        abbreviation(athletes.FieldByName("Country")),
                                        TextOf(athletes.FieldByName("Category"))}));
    }
    // A relay team's row has no athlete: left empty when entered, 0 when imported.
    const auto name = [&](const TField& code) {
        return code.IsNull() || code.AsInteger() == 0 ? std::string() : lookUp(names, code);
    };
    const auto heatKey = [](TQVXTable& table, const char* heat) {
        return Joined({TextOf(table.FieldByName("Event")), TextOf(table.FieldByName("Category")),
                       TextOf(table.FieldByName("Round")), TextOf(table.FieldByName(heat))});
    };
    TQVXTable& heats = Own(owner, "ResultsMaster", "key");
    for (heats.First(); !heats.Eof(); heats.Next()) {
        if (heats.FieldByName("Championship").AsInteger() != championship) continue;
        const TField& date = heats.FieldByName("DateEvent");
        // The export carries no heat comments.
        text.Heats.push_back(Joined({heatKey(heats, "HeatGroupNo"),
                                     date.IsNull() ? std::string() : module.DateFormat().Format(date.AsDateTime()),
                                     TextOf(heats.FieldByName("Wind"))}));
    }
    TQVXTable& rows = Own(owner, "ResultsDetails", "key");
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (rows.FieldByName("Championship").AsInteger() != championship) continue;
        // A row left without a position comes back with the missing rank
        // the import stores, 99 (both print "-").
        const TField& position = rows.FieldByName("Position");
        text.Rows.push_back(Joined({heatKey(rows, "HeatGroupNo"), TextOf(rows.FieldByName("Cnt")),
                                    position.IsNull() ? "99" : TextOf(position), name(rows.FieldByName("Athlete")),
                                    abbreviation(rows.FieldByName("Country")), TextOf(rows.FieldByName("Score")),
                                    TextOf(rows.FieldByName("Comments"))}));
    }
    TQVXTable& relays = Own(owner, "RelayDetails", "key");
    for (relays.First(); !relays.Eof(); relays.Next()) {
        if (relays.FieldByName("Championship").AsInteger() != championship) continue;
        std::vector<std::string> team = {heatKey(relays, "HGNo"), TextOf(relays.FieldByName("Cnt")),
                                         TextOf(relays.FieldByName("No"))};
        for (const char* n : {"1", "2", "3", "4"}) {
            team.push_back(name(relays.FieldByName(std::string("Athlete") + n)));
            team.push_back(abbreviation(relays.FieldByName(std::string("Country") + n)));
        }
        text.Relays.push_back(Joined(team));
    }
    TQVXTable& firstNames = Own(owner, "FirstNamesHlp");
    for (firstNames.First(); !firstNames.Eof(); firstNames.Next())
        text.FirstNames.push_back(TextOf(firstNames.FieldByName("FirstName")));
    TQVXTable& lastNames = Own(owner, "LastNamesHlp");
    for (lastNames.First(); !lastNames.Eof(); lastNames.Next())
        text.LastNames.push_back(TextOf(lastNames.FieldByName("LastName")));
    for (auto* list : {&text.Heats, &text.Rows, &text.Relays, &text.Athletes, &text.Countries, &text.FirstNames,
                       &text.LastNames})
        *list = Sorted(*list);
    return text;
}

class ExportImportRoundTripTest : public ProgramCoreTest {
  protected:
    // The games and the championships the results go to (master data that
    // the export names in its title line only).
    static int32_t AddChampionship(int32_t no, const char* title) {
        return Add("Championship", {{"Games", 14}, {"No", no}, {"Title", Utf8ToAnsi(title)}, {"SerNo", 1}},
                   "Code");
    }

    static QWidget* Focused() { return QApplication::focusWidget(); }
    // A key as a person presses it: the press goes to the focused control,
    // the release to the one that has the focus then.
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_NE(Focused(), nullptr) << "a key pressed with no control focused";
        QTest::keyPress(Focused(), key, modifiers);
        if (Focused() != nullptr) QTest::keyRelease(Focused(), key, modifiers);
    }
    static void Tab() { Press(Qt::Key_Tab); }
    static void Type(const QString& text) {
        ASSERT_NE(Focused(), nullptr) << "typed with no control focused";
        qvx::testing::TypeText(Focused(), text);
    }
    static void Enter(const QString& text) {
        Type(text);
        Tab();
    }
    // A click into a control, then the text typed over what it shows, then Tab.
    static void TypeInto(QWidget& control, const QString& text) {
        control.setFocus(Qt::MouseFocusReason);
        if (auto* edit = dynamic_cast<QLineEdit*>(&control)) edit->selectAll();
        if (auto* combo = dynamic_cast<TDBLookupComboPlus*>(&control)) combo->selectAll();
        Enter(text);
    }
    // A text put on the clipboard and pasted with Ctrl+V.
    static void Paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        Press(Qt::Key_V, Qt::ControlModifier);
    }
    static void Click(QAbstractButton& button) {
        QTest::mouseClick(&button, Qt::LeftButton);
        QApplication::processEvents();
    }

    // Queues what a modal window does while shown: it is made the active
    // window, body works on it and gives its result, then the window that
    // was active before is active again.
    void QueueModal(std::function<int(QDialog&)> body) {
        dialogs.QueueModal([body = std::move(body)](QDialog& window) {
            QWidget* before = QApplication::activeWindow();
            [&] { ShowActive(window); }();
            const int result = body(window);
            window.hide();
            if (before != nullptr) {
                QApplication::setActiveWindow(before);
                EXPECT_TRUE(QTest::qWaitForWindowActive(before));
            }
            return result;
        });
    }
    // Add Athlete for a typed name: the country typed into its box. When
    // newAbbreviation is given, that text is no country: Add Country opens,
    // Return is pressed before the abbreviation is typed (refused), then
    // the abbreviation typed and Return.
    void QueueAddAthlete(const QString& country, const QString& newAbbreviation = {}) {
        QueueModal([this, country, newAbbreviation](QDialog& shown) {
            auto& add = dynamic_cast<TAddAthleteWindow&>(shown);
            if (!newAbbreviation.isEmpty())
                QueueModal([newAbbreviation](QDialog& opened) {
                    auto& made = dynamic_cast<TAddCountryWindow&>(opened);
                    Press(Qt::Key_Return);
                    EXPECT_TRUE(made.isVisible()) << "Add Country took a country without its abbreviation";
                    if (!made.isVisible()) return made.result();
                    made.AbbrvEdit().setFocus(Qt::MouseFocusReason);
                    Type(newAbbreviation);
                    Press(Qt::Key_Return);
                    return made.result();
                });
            TypeInto(add.CountryCombo(), country);
            Press(Qt::Key_Return);
            return add.result();
        });
    }

    // Files > Countries: "+", the name, Tab, the abbreviation, Tab, post.
    void TypeCountries() {
        TCountriesWindow window(*core, nullptr);
        ShowActive(window);
        for (const TCountryTyped& country : kCountries) {
            Click(*window.Navigator().Button(nbInsert));
            Enter(QString::fromUtf8(country.Name));
            Enter(QString::fromUtf8(country.Abbrv).toLower());
            Click(*window.Navigator().Button(nbPost));
        }
        window.close();
    }
    // Files > Athletes: "+", the first name, Tab, the last name, Tab; the
    // country and category chosen by typing, left by Tab; post.
    void TypeAthletes() {
        TAthletesWindow window(*core, nullptr);
        ShowActive(window);
        const struct {
            const char *First, *Last, *Country, *Category;
        } athletes[] = {
            {"søren", "møller", "danm", "men"},
            {"konstantinoalexander", "wolffensteinkaltenbrunnerhofer", "öst", "men"},
            {"åse", "østergård", "fær", "wom"},
            {"Jan", "van de berg", "danm", "men"},
            {"Kees", "van dijk", "danm", "men"},
            {"luis", "sánchez rivera", "öst", "men"},
            {"Maria", "de la fuente", "fær", "wom"},
        };
        for (const auto& athlete : athletes) {
            Click(*window.Navigator().Button(nbInsert));
            Enter(QString::fromUtf8(athlete.First));
            Enter(QString::fromUtf8(athlete.Last));
            TypeInto(window.CountryCombo(), QString::fromUtf8(athlete.Country));
            TypeInto(window.CategoryCombo(), athlete.Category);
            Click(*window.Navigator().Button(nbPost));
        }
        window.close();
    }
    // Add New Results: the race heat, the relay heat and the field-event
    // group of the championship, each saved.
    void TypeChampionship() {
        TAddNewResultsWindow window(*core, nullptr);
        ShowActive(window);
        const auto save = [&] {
            Press(Qt::Key_Tab, Qt::ControlModifier);
            ASSERT_EQ(Focused(), &window.SaveButton());
            Press(Qt::Key_Space);
        };
        // 100 metres, men, final, heat 1 on 07/08/24 (a typed two-digit
        // year), wind +0.3.
        window.HeaderCombo(TResultsEntryWindow::hcGames).setFocus(Qt::MouseFocusReason);
        for (const char* text : {"nordic", "køb", "100 m", "men", "fin", "1", "07/08/24", "+0.3", ""})
            Enter(QString::fromUtf8(text));
        ASSERT_EQ(Focused(), window.Row(0).Cnt);
        // Nbr 1, first, a stored athlete with his own country, a comment.
        Enter("1");
        Enter("1");
        Enter("møller");
        Tab();
        Enter("10.21");
        Type("PB");
        Press(Qt::Key_Down);
        // Nbr 2 without a position: did not finish, a comment.
        Enter("2");
        Tab();
        Enter("wolff");
        Tab();
        Enter("DNF");
        Type("fell");
        Press(Qt::Key_Down);
        // Nbr 3, second, a new athlete of a country made on the way.
        Enter("3");
        Enter("2");
        QueueAddAthlete("Ísland", "isl");
        Enter("jónsson, gunnar");
        Tab();
        Enter("10.35");
        Type("Fell, got up; lane 6");
        Press(Qt::Key_Down);
        // Surnames of several words; comments with quotes, a tab and line breaks.
        for (const char* text : {"4", "3", "van de berg", "", "10.40"}) Enter(text);
        Type("said \"wet\", then \"dry\"");
        Press(Qt::Key_Down);
        for (const char* text : {"5", "4", "sánchez", "", "10.45"}) Enter(QString::fromUtf8(text));
        Paste(kFullComment);
        Press(Qt::Key_Down);
        for (const char* text : {"6", "5", "van dijk", "", "10.50"}) Enter(text);
        Paste(kBrokenComment);
        save();

        // 4 x 100 metres, men, final, heat 1: Denmark's team of four, three
        // of them new; the Faroe Islands' without its members.
        for (const char* text : {"4 x 100", "men", "fin", "1", "07/08/24", "-0.1", ""}) Enter(text);
        ASSERT_EQ(Focused(), window.Row(0).Cnt);
        Enter("1");
        Enter("1");
        Tab();  // no athlete: a team's row needs only its country
        TypeInto(*window.Row(0).Country, "den");
        QueueModal([this](QDialog& shown) {
            auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
            const char* members[] = {"møl", "bæk, nikolaj", "larsen, frederik", "holm, kasper"};
            for (int member = 0; member < 4; ++member) {
                if (member > 0) QueueAddAthlete("den");
                TypeInto(relay.MemberCombo(member), QString::fromUtf8(members[member]));
                TypeInto(relay.CountryCombo(member), "den");
            }
            Click(relay.OkButton());
            return relay.result();
        });
        Enter("39.80");  // Tab into the comments posts the row and opens its team
        EXPECT_TRUE(dialogs.AllAnswersUsed());
        // The Faroe team's members are not known: OK on an empty team.
        Press(Qt::Key_Down);
        Enter("2");
        Enter("2");
        Tab();
        TypeInto(*window.Row(1).Country, "fro");
        QueueModal([](QDialog& shown) {
            auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
            Click(relay.OkButton());
            return relay.result();
        });
        Enter("41.00");
        EXPECT_TRUE(dialogs.AllAnswersUsed());
        save();

        // High jump, women, final, group 1: no date, no wind.
        for (const char* text : {"high", "wom", "fin", "1", "", "", ""}) Enter(text);
        ASSERT_EQ(Focused(), window.Row(0).Cnt);
        Enter("1");
        Enter("1");
        Enter("østerg");
        Tab();
        Enter("1.85");
        Type("NR");
        Press(Qt::Key_Down);
        Enter("2");
        Enter("2");
        QueueAddAthlete("isl");
        Enter("jónsdóttir, katrín");
        Tab();
        Enter("1.80");
        Press(Qt::Key_Down);
        for (const char* text : {"3", "3", "de la", "", "1.75"}) Enter(text);
        Type("\"Q\" after 3 tries");
        save();
        window.close();
    }

    // Files > Athletes: the athlete found through Search Athlete by typed
    // names, then "-" (and Yes, should "Delete record?" be asked).
    void TryDeletingAthlete(const QString& last, const QString& first) {
        TAthletesWindow window(*core, nullptr);
        ShowActive(window);
        QueueModal([last, first](QDialog& picker) {
            auto& search = dynamic_cast<TSearchAthleteWindow&>(picker);
            TypeInto(search.LastNameCombo(), last);
            TypeInto(search.FirstNameCombo(), first);
            Click(search.OkButton());
            return search.result();
        });
        Click(window.SearchButton());
        Click(*window.Navigator().Button(nbDelete));
        window.close();
    }

    // Help > Export Results: games and championship typed, the delimiter, Proceed.
    void Export(const std::string& path, const TDelimiterChoice& delimiter) {
        TExportResultsWindow window(*core, nullptr);
        ShowActive(window);
        TypeInto(window.Choice().Games(), "nordic");
        TypeInto(window.Choice().Championship(), "køb");
        EXPECT_EQ(window.DelimiterGroup().button(delimiter.Button)->text().toStdString(), delimiter.Item);
        Click(*window.DelimiterGroup().button(delimiter.Button));
        dialogs.QueueFile(QString::fromStdString(path));
        Click(window.ProceedButton());
        window.close();
    }

    // Every list row's equivalent value is the text the export writes for
    // it: the event's title, the category's name in the 10 characters of its
    // lookup, the round's name. Rows in the order the import window lists
    // them, as "Save Settings" would write them.
    void WriteSettingsFile(const std::string& path) const {
        std::vector<std::string> lines;
        TComponent owner(nullptr);
        const auto section = [&](const char* head, const char* table, const char* name, size_t room) {
            lines.push_back(std::string("[") + head + "]");
            TQVXTable& rows = Own(owner, table, "key");
            for (rows.First(); !rows.Eof(); rows.Next())
                lines.push_back(AnsiToUtf8(rows.FieldByName(name).AsString().substr(0, room)));
            lines.push_back(std::string("[/") + head + "]");
        };
        section("EVENTS", "Events", "Title", 30);
        section("CATEGORIES", "Categories", "Category", 10);
        section("ROUNDS", "Rounds", "Round", 30);
        lines.push_back("[PREFIXES]");
        for (std::string_view prefix : kDefaultPrefixes) lines.emplace_back(prefix);
        lines.push_back("[/PREFIXES]");
        WriteTextFileLines(path, lines);
    }

    // Help > Import Results shown, a format file for the export's layout with
    // the delimiter chosen through "Settings File", and a settings file for
    // the stored lists loaded through "Load Settings".
    void ChooseExportLayout(TImportResultsWindow& window, const TDelimiterChoice& delimiter) {
        const std::string format =
            dir.File(std::string("export-layout-") + delimiter.Item + ".txt");
        WriteTextFileLines(format,
                           SplitTextLines(WithDelimiter(kExportLayoutFormat, delimiter.Delimiter)));
        const std::string settings = dir.File("export-layout.set");
        WriteSettingsFile(settings);
        ShowActive(window);
        dialogs.QueueFile(QString::fromStdString(format));
        Click(window.FormatFileButton());
        dialogs.QueueFile(QString::fromStdString(settings));
        Click(window.LoadSettingsButton());
    }

    // Help > Import Results (the format file and settings already chosen):
    // the results file chosen through its button, line 2, the games and
    // championship typed; "Import Results", and in Confirmation Import
    // "Import Results To Database".
    void Import(TImportResultsWindow& window, const std::string& results, const QString& championship) {
        dialogs.QueueFile(QString::fromStdString(results));
        Click(window.ResultsFileButton());
        TypeInto(window.StartLineEdit(), "2");
        TypeInto(window.Choice().Games(), "nordic");
        TypeInto(window.Choice().Championship(), championship);
        QueueModal([](QDialog& shown) {
            auto& confirmation = dynamic_cast<TPreImportWindow&>(shown);
            Click(confirmation.ImportButton());
            confirmation.reject();
            return static_cast<int>(QDialog::Rejected);
        });
        Click(window.ImportButton());
        EXPECT_TRUE(dialogs.AllAnswersUsed());
    }
};

TEST_F(ExportImportRoundTripTest, TheProgramsOwnExportImportsBackIntoAnEmptyDataFolder) {
    // The first data folder: everything typed.
    StartOn(dir.File("first"));
    Add("Games", {{"Code", 14}, {"Game", "Nordic Games"}});
    const int32_t entered = AddChampionship(1, "København 2024");
    TypeCountries();
    TypeAthletes();
    TypeChampionship();
    // A runner of the relay team alone is in the results: not deleted.
    TryDeletingAthlete("holm", "kasper");
    EXPECT_EQ(dialogs.Messages().join(" | ").toStdString(),
              "Type the country's abbreviation in Abbrv: the reports and the export print it. | "
              "Results have been found for this athlete\r\nDeletion is NOT allowed. Aborting!");
    dialogs.ClearShown();
    std::map<char, std::string> exported;
    for (const TDelimiterChoice& delimiter : kDelimiterChoices) {
        exported[delimiter.Delimiter] = dir.File(std::string("københavn-") + delimiter.Item + ".txt");
        Export(exported[delimiter.Delimiter], delimiter);
        ASSERT_EQ(dialogs.Messages().join(" | ").toStdString(), "Process ended!");
        dialogs.ClearShown();
    }
    const TDatabaseText typed = DatabaseText(Module(), entered);

    // What was typed is what is stored.
    const std::string longLast = "WOLFFENSTEINKALTENBRUNNERHOFER", longFirst = "Konstantinoalexander";
    ASSERT_EQ(longLast.size(), 30u);
    ASSERT_EQ(longFirst.size(), 20u);
    const std::string longName = longLast + ", " + longFirst;
    ASSERT_EQ(kFullComment.size(), 40);
    EXPECT_EQ(typed.Heats, Sorted({"100M|1|1|1|07/08/2024|+0.3", "4X100|1|1|1|07/08/2024|-0.1", "HJ|2|1|1||"}));
    EXPECT_EQ(typed.Rows, Sorted({"100M|1|1|1|1|1|MØLLER, Søren|DEN|10.21|PB",
                                  "100M|1|1|1|2|99|" + longName + "|AUT|DNF|fell",
                                  "100M|1|1|1|3|2|JÓNSSON, Gunnar|ISL|10.35|Fell, got up; lane 6",
                                  "100M|1|1|1|4|3|VAN DE BERG, Jan|DEN|10.40|said \"wet\", then \"dry\"",
                                  "100M|1|1|1|5|4|SÁNCHEZ RIVERA, Luis|AUT|10.45|" + kFullComment.toStdString(),
                                  "100M|1|1|1|6|5|VAN DIJK, Kees|DEN|10.50|" + kBrokenComment.toStdString(),
                                  "4X100|1|1|1|1|1||DEN|39.80|", "4X100|1|1|1|2|2||FRO|41.00|",
                                  "HJ|2|1|1|1|1|ØSTERGÅRD, Åse|FRO|1.85|NR",
                                  "HJ|2|1|1|2|2|JÓNSDÓTTIR, Katrín|ISL|1.80|",
                                  "HJ|2|1|1|3|3|DE LA FUENTE, Maria|FRO|1.75|\"Q\" after 3 tries"}));
    EXPECT_EQ(typed.Relays, Sorted({"4X100|1|1|1|1|1|MØLLER, Søren|DEN|BÆK, Nikolaj|DEN|"
                                    "LARSEN, Frederik|DEN|HOLM, Kasper|DEN"}));
    EXPECT_EQ(typed.Athletes,
              Sorted({"MØLLER|Søren|MØLLER, Søren|Søren, MØLLER|DEN|1",
                      longLast + "|" + longFirst + "|" + longName.substr(0, 50) + "|" +
                          (longFirst + ", " + longLast).substr(0, 50) + "|AUT|1",
                      "ØSTERGÅRD|Åse|ØSTERGÅRD, Åse|Åse, ØSTERGÅRD|FRO|2",
                      "VAN DE BERG|Jan|VAN DE BERG, Jan|Jan, VAN DE BERG|DEN|1",
                      "VAN DIJK|Kees|VAN DIJK, Kees|Kees, VAN DIJK|DEN|1",
                      "SÁNCHEZ RIVERA|Luis|SÁNCHEZ RIVERA, Luis|Luis, SÁNCHEZ RIVERA|AUT|1",
                      "DE LA FUENTE|Maria|DE LA FUENTE, Maria|Maria, DE LA FUENTE|FRO|2",
                      "JÓNSSON|Gunnar|JÓNSSON, Gunnar|Gunnar, JÓNSSON|ISL|1",
                      "JÓNSDÓTTIR|Katrín|JÓNSDÓTTIR, Katrín|Katrín, JÓNSDÓTTIR|ISL|2",
                      "BÆK|Nikolaj|BÆK, Nikolaj|Nikolaj, BÆK|DEN|1",
                      "LARSEN|Frederik|LARSEN, Frederik|Frederik, LARSEN|DEN|1",
                      "HOLM|Kasper|HOLM, Kasper|Kasper, HOLM|DEN|1"}));
    std::vector<std::string> countries;
    for (const TCountryTyped& country : kCountries)
        countries.push_back(std::string(country.Name) + "|" + country.Abbrv);
    countries.push_back(std::string(kCountryMadeOnTheWay.Name) + "|" + kCountryMadeOnTheWay.Abbrv);
    EXPECT_EQ(typed.Countries, Sorted(countries));
    core.reset();

    // For each delimiter an empty data folder: the same games and countries
    // kept by hand, the export imported into a championship of its own.
    for (const TDelimiterChoice& delimiter : kDelimiterChoices) {
        SCOPED_TRACE(delimiter.Item);
        StartOn(dir.File(std::string("second-") + delimiter.Item));
        Add("Games", {{"Code", 14}, {"Game", "Nordic Games"}});
        const int32_t copied = AddChampionship(1, "København 2024");
        const int32_t late = AddChampionship(2, "Tórshavn 2024");
        for (const TCountryTyped& country : kCountries)
            Add("Countries", {{"Country", Utf8ToAnsi(country.Name)}, {"Abbrv", country.Abbrv}});
        Add("Countries", {{"Country", Utf8ToAnsi(kCountryMadeOnTheWay.Name)},
                          {"Abbrv", kCountryMadeOnTheWay.Abbrv}});
        TImportResultsWindow window(*core, nullptr);
        ChooseExportLayout(window, delimiter);
        Import(window, exported[delimiter.Delimiter], "køb");
        ASSERT_EQ(dialogs.Messages().join(" | ").toStdString(), "Process completed");
        const TDatabaseText imported = DatabaseText(Module(), copied);
        EXPECT_EQ(imported.Heats, typed.Heats);
        EXPECT_EQ(imported.Rows, typed.Rows);
        EXPECT_EQ(imported.Relays, typed.Relays);
        EXPECT_EQ(imported.Athletes, typed.Athletes);
        EXPECT_EQ(imported.Countries, typed.Countries);
        EXPECT_EQ(imported.FirstNames, typed.FirstNames);
        EXPECT_EQ(imported.LastNames, typed.LastNames);

        // Another meeting's file with two-digit years: 2024, and the
        // athletes found whatever the letter case of their names.
        dialogs.ClearShown();
        const std::string lateFile = dir.File("late.txt");
        WriteTextFileLines(lateFile, SplitTextLines(WithDelimiter(kLateResults, delimiter.Delimiter)));
        Import(window, lateFile, "tór");
        EXPECT_EQ(dialogs.Messages().join(" | ").toStdString(), "Process completed");
        const TDatabaseText lateText = DatabaseText(Module(), late);
        EXPECT_EQ(lateText.Heats, std::vector<std::string>{"100M|1|1|1|08/08/2024|+1.1"});
        EXPECT_EQ(lateText.Rows, Sorted({"100M|1|1|1|1|1|MØLLER, Søren|DEN|10.18|",
                                         "100M|1|1|1|2|2|" + longName + "|AUT|10.40|SB"}));
        EXPECT_EQ(lateText.Athletes, typed.Athletes) << "no athlete made twice";
        window.close();
        dialogs.ClearShown();
    }

    // A data folder without the countries: the export is refused by its
    // first row, naming the country it does not find, and nothing is stored.
    StartOn(dir.File("without-countries"));
    Add("Games", {{"Code", 14}, {"Game", "Nordic Games"}});
    AddChampionship(1, "København 2024");
    const size_t countriesBefore = Count("Countries");
    TImportResultsWindow window(*core, nullptr);
    ChooseExportLayout(window, kDelimiterChoices[0]);
    Import(window, exported[kDelimiterChoices[0].Delimiter], "køb");
    EXPECT_EQ(
        dialogs.Messages().join(" | ").toStdString(),
        "Error in line: 1\r\nCountry \"DEN\" not found: no stored country has this abbreviation\r\n"
        "Aborting...");
    EXPECT_EQ(Count("ResultsDetails"), 0u);
    EXPECT_EQ(Count("Countries"), countriesBefore);
}

}  // namespace
}  // namespace qvx::app::testing
