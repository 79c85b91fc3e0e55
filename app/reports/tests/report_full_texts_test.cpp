// Every report over rows whose texts have the full length the program takes
// (names of 20 and 30 characters, a preferred name of 50, titles of 50,
// comments of 40, marks and winds of 10, ...), read from the engine's draw
// lists: each of those texts is printed whole, every line of text lies
// inside its object (nothing is cut), and no two texts, no text and a
// picture, and no text and a rule overlap.
#include <gmock/gmock.h>

#include <QtCore/QRectF>

#include <algorithm>
#include <string>
#include <vector>

#include "app/reports/athlete_list_reports.h"
#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/tests/report_pdf_support.h"
#include "platform/os/datetime.h"
#include "platform/ui/report_text.h"

namespace qvx::app::testing {
namespace {

std::string Ansi(const char* utf8) { return QStringToAnsiLossy(QString::fromUtf8(utf8)); }

// Blanks dropped: a text wrapped into lines reads the same.
QString Unspaced(QString text) { return text.remove(QLatin1Char(' ')); }

constexpr int32_t kGames = 91;
constexpr int32_t kCategory = 20, kRound = 20, kQualification = 5;

struct Person {
    const char* First;  // 20 characters
    const char* Last;   // 30
};
const Person kLong = {"Anna-Karoliina Mäeve", "WESTERBERG-MØLLERSTRØMSKJÆRHOL"};
const Person kMembers[] = {{"Maximiliane-Theresia", "OSTERHOLZ-SCHARMBECK-WÜRMSEENS"},
                           {"Jean-Christophe Marc", "DE LA TOUR D'AUVERGNE-LAURAGAI"},
                           {"Guðrún-Sigríður Björ", "HALLGRÍMSDÓTTIR-ÞORVALDSSONARS"}};
struct Nation {
    const char* Name;  // 30 characters
    const char* Abbrv;
};
const Nation kNations[] = {{"Wallis-et-Futuna-Østmarkslands", "WFØ"},
                           {"Sint-Maarten-en-Wallonië-Zuidz", "SMW"},
                           {"Ísland-og-Grænland-Vestmannaey", "ÍGV"}};
const char* const kGame = "Nordisk-Østeuropæisk Mesterskabsserie i Friidræt 2";
const char* const kTitle = "Championnats Méditerranéens et Européens Élite MMX";
const char* const kCity = "Saint-Maximilien-sur-Wörthsees";
const char* const kEvent = "Marathon Mixte Relais Montagne";
const char* const kRelay = "4 x 400 Metres Mixed Relay WMW";
const char* const kCategoryName = "Masters Women W95 Élite A";
const char* const kRoundName = "PRELIMINARY QUALIFICATION";
const char* const kComments = "Season best, first medal at these games!";
const char* const kScore = "2:10:45.67";
const char* const kWind = "+12.3 m/s.";
const char* const kPreferred = "Anna-Karoliina WESTERBERG-MØLLERSTRØMSKJÆRHOLMENSS";

class FullLengthTextsTest : public ReportRunTest {
  protected:
    void SetUp() override {
        ReportRunTest::SetUp();
        // Every text at the length its field takes.
        const std::pair<const char*, size_t> lengths[] = {
            {kLong.First, 20}, {kLong.Last, 30}, {kGame, 50},     {kTitle, 50},     {kCity, 30},
            {kEvent, 30},      {kRelay, 30},     {kCategoryName, 25}, {kRoundName, 25}, {kComments, 40},
            {kScore, 10},      {kWind, 10},      {kPreferred, 50}};
        for (const auto& [text, length] : lengths) ASSERT_EQ(Ansi(text).size(), length) << text;
        for (const Person& p : kMembers) ASSERT_EQ(Ansi(p.First).size() + Ansi(p.Last).size(), 50u) << p.Last;
        for (const Nation& n : kNations) ASSERT_EQ(Ansi(n.Name).size(), 30u) << n.Name;

        for (const Nation& n : kNations)
            nations_.push_back(Add("Countries", {{"Country", Variant(Ansi(n.Name))}, {"Abbrv", Variant(Ansi(n.Abbrv))}}));
        athlete_ = AddAthlete(kLong, nations_[0]);
        for (size_t i = 0; i < 3; ++i) members_.push_back(AddAthlete(kMembers[i], nations_[i]));
        const int32_t alias = AddAthlete({"Anna", "MÄEVE"}, nations_[0]);
        Add("AthletesRel", {{"AthleteI", Variant(athlete_)}, {"AthleteII", Variant(alias)},
                            {"PreferedName", Variant(Ansi(kPreferred))}});
        Add("Games", {{"Code", Variant(kGames)}, {"Game", Variant(Ansi(kGame))}});
        championship_ = Add("Championship", {{"Games", Variant(kGames)}, {"No", Variant(1)}, {"SerNo", Variant(1)},
                                             {"Title", Variant(Ansi(kTitle))}, {"City", Variant(Ansi(kCity))},
                                             {"Year", Variant(2024)}, {"DateStart", Variant::OfDate(EncodeDate(2024, 7, 1))}});
        Add("Events", {{"Code", Variant("FULLX")}, {"Title", Variant(Ansi(kEvent))}, {"IsRace", Variant(true)},
                       {"IsRelay", Variant(false)}});
        Add("Events", {{"Code", Variant("FULLR")}, {"Title", Variant(Ansi(kRelay))}, {"IsRace", Variant(true)},
                       {"IsRelay", Variant(true)}});
        Add("Categories", {{"Code", Variant(kCategory)}, {"Category", Variant(Ansi(kCategoryName))}});
        Add("Rounds", {{"Code", Variant(kRound)}, {"Round", Variant(Ansi(kRoundName))}});

        // The long round's heat 12: the athlete first, a member without a
        // rank; the shipped qualification round; the relay's final.
        AddHeat("FULLX", kRound, 12);
        AddRow("FULLX", kRound, 12, 1, 1, athlete_, nations_[0], kScore, kComments);
        AddRow("FULLX", kRound, 12, 2, 99, members_[1], nations_[1], "DNF", kComments);
        AddHeat("FULLX", kQualification, 1);
        AddRow("FULLX", kQualification, 1, 1, 2, athlete_, nations_[0], kScore, kComments);
        AddHeat("FULLR", kRound, 1);
        AddRow("FULLR", kRound, 1, 1, 1, 0, nations_[0], kScore, kComments);
        std::vector<std::pair<const char*, Variant>> relay = {
            {"Games", Variant(kGames)}, {"Championship", Variant(championship_)}, {"Event", Variant("FULLR")},
            {"Category", Variant(kCategory)}, {"Round", Variant(kRound)}, {"HGNo", Variant(1)},
            {"Cnt", Variant(1)}, {"No", Variant(1)}};
        const char* fields[][2] = {{"Athlete1", "Country1"}, {"Athlete2", "Country2"}, {"Athlete3", "Country3"},
                                   {"Athlete4", "Country4"}};
        const int32_t runners[] = {athlete_, members_[0], members_[1], members_[2]};
        const int32_t countries[] = {nations_[0], nations_[0], nations_[1], nations_[2]};
        for (size_t k = 0; k < 4; ++k) {
            relay.push_back({fields[k][0], Variant(runners[k])});
            relay.push_back({fields[k][1], Variant(countries[k])});
        }
        Add("RelayDetails", relay);
    }

    int32_t AddAthlete(const Person& person, int32_t country) {
        const std::string first = Ansi(person.First), last = Ansi(person.Last);
        return Add("Athletes", {{"FirstName", Variant(first)}, {"LastName", Variant(last)},
                                {"LastFirst", Variant((last + ", " + first).substr(0, 50))},
                                {"FirstLast", Variant((first + ", " + last).substr(0, 50))},
                                {"Country", Variant(country)}, {"Category", Variant(kCategory)}});
    }

    void AddHeat(const char* event, int32_t round, int32_t heat) {
        Add("ResultsMaster", {{"Games", Variant(kGames)}, {"Championship", Variant(championship_)},
                              {"Event", Variant(event)}, {"Category", Variant(kCategory)}, {"Round", Variant(round)},
                              {"HeatGroupNo", Variant(heat)}, {"DateEvent", Variant::OfDate(EncodeDate(2024, 7, 2))},
                              {"Wind", Variant(std::string(kWind))}});
    }

    void AddRow(const char* event, int32_t round, int32_t heat, int32_t cnt, int32_t position, int32_t athlete,
                int32_t country, const char* score, const char* comments) {
        Add("ResultsDetails", {{"Games", Variant(kGames)}, {"Championship", Variant(championship_)},
                               {"Event", Variant(event)}, {"Category", Variant(kCategory)}, {"Round", Variant(round)},
                               {"HeatGroupNo", Variant(heat)}, {"Cnt", Variant(cnt)}, {"Position", Variant(position)},
                               {"Athlete", athlete > 0 ? Variant(athlete) : Variant::Null()},
                               {"Country", Variant(country)}, {"Score", Variant(std::string(score))},
                               {"Comments", Variant(std::string(comments))}});
    }

    // The report's pages hold each of the texts whole, and nothing of them
    // is cut or overlaps another text, a picture or a rule.
    void ExpectWholeAndApart(const char* name, const TPreparedReport& report, const std::vector<QString>& texts) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(report.Pages.empty());
        TTextMeasure measure;
        std::vector<QString> printed;
        for (size_t p = 0; p < report.Pages.size(); ++p) {
            struct Box {
                QRectF Rect;
                std::string What;
            };
            std::vector<Box> lines, pictures;
            std::vector<QLineF> rules;
            for (const TDrawItem& item : report.Pages[p].Items) {
                if (item.Kind == TDrawItem::TKind::Picture) pictures.push_back({item.Rect, item.Object});
                if (item.Kind == TDrawItem::TKind::Line) rules.push_back(item.Line);
                if (item.Kind != TDrawItem::TKind::Text) continue;
                QString joined;
                for (const TDrawTextLine& line : item.Lines) {
                    joined += line.Text;
                    if (line.Text.trimmed().isEmpty()) continue;
                    const QRectF box(line.Origin.x(), line.Origin.y() - measure.Ascent(item.Font),
                                     measure.Width(item.Font, line.Text), measure.LineHeight(item.Font));
                    const std::string what = item.Object + " \"" + line.Text.toStdString() + "\"";
                    EXPECT_TRUE(item.Rect.adjusted(-0.01, -0.01, 0.01, 0.01).contains(box))
                        << "page " << p + 1 << ": " << what << " is cut by its object";
                    lines.push_back({box, what});
                }
                printed.push_back(Unspaced(joined));
            }
            const auto overlap = [](const QRectF& a, const QRectF& b) {
                return a.adjusted(0.01, 0.01, -0.01, -0.01).intersects(b.adjusted(0.01, 0.01, -0.01, -0.01));
            };
            for (size_t i = 0; i < lines.size(); ++i) {
                for (size_t j = i + 1; j < lines.size(); ++j)
                    EXPECT_FALSE(overlap(lines[i].Rect, lines[j].Rect))
                        << "page " << p + 1 << ": " << lines[i].What << " and " << lines[j].What;
                for (const Box& picture : pictures)
                    EXPECT_FALSE(overlap(lines[i].Rect, picture.Rect))
                        << "page " << p + 1 << ": " << lines[i].What << " and " << picture.What;
                const QRectF inner = lines[i].Rect.adjusted(0.05, 0.05, -0.05, -0.05);
                for (const QLineF& rule : rules)
                    EXPECT_FALSE(QRectF(rule.p1(), rule.p2()).normalized().adjusted(-0.001, -0.001, 0.001, 0.001)
                                     .intersects(inner))
                        << "page " << p + 1 << ": a rule crosses " << lines[i].What;
            }
        }
        for (const QString& text : texts)
            EXPECT_TRUE(std::any_of(printed.begin(), printed.end(),
                                    [&](const QString& item) { return item.contains(Unspaced(text)); }))
                << text.toStdString() << " is not printed whole";
    }

    static QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
    static QString FirstLast(const Person& p, const char* between = " ") {
        return Text(p.First) + QString::fromLatin1(between) + Text(p.Last);
    }
    // A relay member's part of the relay line.
    static QString Member(const Person& p, const Nation* other) {
        return FirstLast(p) + (other != nullptr ? QStringLiteral(" (%1)").arg(Text(other->Abbrv)) : QString());
    }

    int32_t athlete_ = 0, championship_ = 0;
    std::vector<int32_t> nations_, members_;
};

TEST_F(FullLengthTextsTest, EveryReportPrintsEveryTextWholeAndApart) {
    const QString heatLine = Text(kEvent) + " - " + Text(kCategoryName) + " - " + Text(kRoundName);
    const QString relayLine = Member(kLong, nullptr) + " - " + Member(kMembers[0], nullptr) + " - " +
                              Member(kMembers[1], &kNations[1]) + " - " + Member(kMembers[2], &kNations[2]);
    const QString place = Text(kCity) + " 2024";
    for (const TNamePreference preference : {TNamePreference::OriginalName, TNamePreference::RelatedPreference}) {
        settings_.Choices.NamePreference = preference;
        const bool preferred = preference == TNamePreference::RelatedPreference;
        TChampionshipsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TChampionshipsReportWindow::Games, std::to_string(kGames));
        ExpectWholeAndApart(preferred ? "by championships, preferred names" : "by championships", Prepared(window),
                            {Text(kGame), Text(kTitle), place, heatLine, "Heat 12", QStringLiteral("Wind ") + kWind,
                             preferred ? Text(kPreferred) : FirstLast(kLong), FirstLast(kMembers[1]), kScore,
                             Text(kComments), Text(kRelay), "QUALIFICATION",
                             preferred ? relayLine.mid(relayLine.indexOf(" - ")).prepend(Text(kPreferred))
                                       : relayLine});
        window.Close();
    }
    settings_.Choices.NamePreference = TNamePreference::OriginalName;
    {
        TEventsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TEventsReportWindow::Games, std::to_string(kGames));
        window.Choose(TEventsReportWindow::Event, "FULLX");
        window.Choose(TEventsReportWindow::Category, std::to_string(kCategory));
        ExpectWholeAndApart("by event", Prepared(window),
                            {Text(kGame), Text(kEvent) + " - " + Text(kCategoryName), Text(kTitle), place,
                             Text(kRoundName), "QUALIFICATION", FirstLast(kLong), Text(kComments)});
        window.Close();
    }
    {
        TCountryResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TCountryResultsReportWindow::Country, std::to_string(nations_[0]));
        window.Choose(TCountryResultsReportWindow::Games, std::to_string(kGames));
        ExpectWholeAndApart("by country", Prepared(window),
                            {Text(kNations[0].Name), Text(kGame), Text(kTitle), place, Text(kEvent), Text(kRelay),
                             Text(kCategoryName), Text(kRoundName), "QUALIFICATION", FirstLast(kLong),
                             Text(kNations[0].Name), kScore, Text(kComments)});
        window.Close();
    }
    {
        TAthleteResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TAthleteResultsReportWindow::Athlete, std::to_string(athlete_));
        ExpectWholeAndApart("by athlete", Prepared(window),
                            {FirstLast(kLong, ", "), Text(kGame), Text(kTitle), place, Text(kEvent), Text(kRelay),
                             Text(kCategoryName), Text(kRoundName), "QUALIFICATION",
                             Text(kLong.Last) + ", " + Text(kLong.First), Text(kNations[0].Name), kScore});
        window.Close();
    }
    {
        TAthletesAlphaReportWindow window(*module_, Paths());
        window.Activate();
        ExpectWholeAndApart("athletes alphabetically", Prepared(window),
                            {Text(kLong.Last), Text(kLong.First), Text(kNations[2].Name), Text(kMembers[1].Last)});
        window.Close();
    }
    {
        TAthletesCountryReportWindow window(*module_, Paths());
        window.Activate();
        ExpectWholeAndApart("athletes by country", Prepared(window),
                            {Text(kNations[1].Name) + " (" + Text(kNations[1].Abbrv) + ")", Text(kLong.Last),
                             Text(kLong.First), Text(kMembers[2].Last)});
        window.Close();
    }
    {
        TCountriesReportWindow window(*module_, Paths());
        window.Activate();
        ExpectWholeAndApart("countries", Prepared(window), {Text(kNations[0].Name), Text(kNations[2].Name)});
        window.Close();
    }
}

}  // namespace
}  // namespace qvx::app::testing
