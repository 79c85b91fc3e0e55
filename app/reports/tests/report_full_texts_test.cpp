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
#include "platform/ui/report_text.h"

namespace qvx::app::testing {
namespace {

// Blanks dropped: a text wrapped into lines reads the same.
QString Unspaced(QString text) {
    // The parameter is a copy, so removing in place leaves the caller's string alone. Both the
    // printed and the expected text go through here: a wrap that turns "Long Name" into "Long" and
    // "Name" joins to "LongName" and still matches. Other white space is kept.
    return text.remove(QLatin1Char(' '));
}

// Given to AddFullLengthRows and to the windows that choose a games series; the two must agree, or
// the reports would run over other rows.
constexpr int32_t kGames = 91;

// Texts at their full length (AddFullLengthRows).
class FullLengthTextsTest : public ReportRunTest {
  protected:
    // The base set-up comes first because it starts the module on the sample database. A failed
    // ASSERT here makes the framework skip the test body, so the reports don't run on texts that
    // are too short to prove anything.
    void SetUp() override {
        ReportRunTest::SetUp();
        // Every text at the length its field takes.
        const std::pair<const char*, size_t> lengths[] = {
            {kFullAthlete.First, 20}, {kFullAthlete.Last, 30}, {kFullGame, 50},
            {kFullTitle, 50},         {kFullCity, 30},         {kFullEvent, 30},
            {kFullRelay, 30},         {kFullCategoryName, 25}, {kFullRoundName, 25},
            {kFullComments, 40},      {kFullScore, 10},        {kFullWind, 10},
            {kFullPreferred, 50}};
        // Counted after ShowcaseAnsi, not on the UTF-8 literal, where a letter such as "ü" takes
        // two bytes and would make the text look longer than it is.
        for (const auto& [text, length] : lengths)
            ASSERT_EQ(ShowcaseAnsi(text).size(), length) << text;
        // First and last name are checked as one sum, 20 + 30 = 50, so the split between them may
        // vary.
        for (const TShowcasePerson& p : kFullMembers)
            ASSERT_EQ(ShowcaseAnsi(p.First).size() + ShowcaseAnsi(p.Last).size(), 50u) << p.Last;
        for (const TShowcaseNation& n : kFullNations)
            ASSERT_EQ(ShowcaseAnsi(n.Name).size(), 30u) << n.Name;
        added_ = AddFullLengthRows(kGames);
    }

    // The report's pages hold each of the texts whole, and nothing of them
    // is cut or overlaps another text, a picture or a rule.
    void ExpectWholeAndApart(const char* name, const TPreparedReport& report,
                             const std::vector<QString>& texts) {
        // Puts the report's name on each failure below, as one test body runs this check for many
        // reports.
        SCOPED_TRACE(name);
        // ASSERT leaves only this helper; the test then goes on with its next report.
        ASSERT_FALSE(report.Pages.empty());
        TTextMeasure measure;
        // Gathered over the whole report, since an expected text may stand on any page. Boxes and
        // rules are gathered per page, because positions on different pages can't collide.
        std::vector<QString> printed;
        for (size_t p = 0; p < report.Pages.size(); ++p) {
            struct Box {
                QRectF Rect;
                std::string What;
            };
            std::vector<Box> lines, pictures;
            std::vector<QLineF> rules;
            // The page's items are sorted by kind before anything is compared, so a picture drawn
            // after a text is still checked against it.
            for (const TDrawItem& item : report.Pages[p].Items) {
                if (item.Kind == TDrawItem::TKind::Picture)
                    pictures.push_back({item.Rect, item.Object});
                if (item.Kind == TDrawItem::TKind::Line) rules.push_back(item.Line);
                if (item.Kind != TDrawItem::TKind::Text) continue;
                QString joined;
                for (const TDrawTextLine& line : item.Lines) {
                    joined += line.Text;
                    // A blank line has nothing to cut or cover, so it gets no box, though its text
                    // has already joined the item's.
                    if (line.Text.trimmed().isEmpty()) continue;
                    // The line's origin is on the baseline, so the top is the origin less the
                    // ascent: baseline 20, ascent 8 and line height 10 give a box from 12 to 22.
                    const QRectF box(line.Origin.x(), line.Origin.y() - measure.Ascent(item.Font),
                                     measure.Width(item.Font, line.Text),
                                     measure.LineHeight(item.Font));
                    const std::string what = item.Object + " \"" + line.Text.toStdString() + "\"";
                    // The object is widened by 0.01 to absorb rounding: with a right edge at 100,
                    // a line ending at 100.005 passes and one ending at 100.02 fails.
                    EXPECT_TRUE(item.Rect.adjusted(-0.01, -0.01, 0.01, 0.01).contains(box))
                        << "page " << p + 1 << ": " << what << " is cut by its object";
                    lines.push_back({box, what});
                }
                printed.push_back(Unspaced(joined));
            }
            // Both boxes shrink by 0.01 a side, so neighbours that touch don't count. If one ends
            // at 10.015 and the next starts at 10, they shrink to 10.005 and 10.01 and stay apart.
            const auto overlap = [](const QRectF& a, const QRectF& b) {
                return a.adjusted(0.01, 0.01, -0.01, -0.01)
                    .intersects(b.adjusted(0.01, 0.01, -0.01, -0.01));
            };
            for (size_t i = 0; i < lines.size(); ++i) {
                // Starting at i + 1 compares each pair once and no line with itself.
                for (size_t j = i + 1; j < lines.size(); ++j)
                    EXPECT_FALSE(overlap(lines[i].Rect, lines[j].Rect))
                        << "page " << p + 1 << ": " << lines[i].What << " and " << lines[j].What;
                for (const Box& picture : pictures)
                    EXPECT_FALSE(overlap(lines[i].Rect, picture.Rect))
                        << "page " << p + 1 << ": " << lines[i].What << " and " << picture.What;
                // A rule may run along the edge of a text's box; it counts as crossing only when
                // it reaches more than about 0.05 inside.
                const QRectF inner = lines[i].Rect.adjusted(0.05, 0.05, -0.05, -0.05);
                // A level or upright rule makes a rectangle without height or width, which QRectF
                // never reports as intersecting, hence the 0.001 added around it. normalized()
                // handles rules drawn from right to left or upwards.
                for (const QLineF& rule : rules)
                    EXPECT_FALSE(QRectF(rule.p1(), rule.p2())
                                     .normalized()
                                     .adjusted(-0.001, -0.001, 0.001, 0.001)
                                     .intersects(inner))
                        << "page " << p + 1 << ": a rule crosses " << lines[i].What;
            }
        }
        // A text may be part of a longer item, but it must lie within a single one: pieces spread
        // over two items don't match.
        for (const QString& text : texts)
            EXPECT_TRUE(
                std::any_of(printed.begin(), printed.end(),
                            [&](const QString& item) { return item.contains(Unspaced(text)); }))
                << text.toStdString() << " is not printed whole";
    }

    static QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
    static QString FirstLast(const TShowcasePerson& p, const char* between = " ") {
        return Text(p.First) + QString::fromLatin1(between) + Text(p.Last);
    }
    // A relay member's part of the relay line.
    static QString Member(const TShowcasePerson& p, const TShowcaseNation* other) {
        // A null nation leaves the brackets out; with an abbreviation "ABC" the part reads "First
        // Last (ABC)".
        return FirstLast(p) +
               (other != nullptr ? QStringLiteral(" (%1)").arg(Text(other->Abbrv)) : QString());
    }

    // Holds the codes of the added rows, needed to choose the country and the athlete in the
    // windows.
    TFullLengthRows added_;
};

TEST_F(FullLengthTextsTest, EveryReportPrintsEveryTextWholeAndApart) {
    const QString heatLine =
        Text(kFullEvent) + " - " + Text(kFullCategoryName) + " - " + Text(kFullRoundName);
    // The last two members carry a nation in brackets and the first two don't, so both forms are
    // checked in one line at full length.
    const QString relayLine = Member(kFullAthlete, nullptr) + " - " +
                              Member(kFullMembers[0], nullptr) + " - " +
                              Member(kFullMembers[1], &kFullNations[1]) + " - " +
                              Member(kFullMembers[2], &kFullNations[2]);
    const QString place = Text(kFullCity) + " 2024";
    for (const TNamePreference preference :
         {TNamePreference::OriginalName, TNamePreference::RelatedPreference}) {
        // Set before the window is built from settings_, so that the report runs with this
        // preference.
        settings_.Choices.NamePreference = preference;
        const bool preferred = preference == TNamePreference::RelatedPreference;
        TChampionshipsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TChampionshipsReportWindow::Games, std::to_string(kGames));
        // With preferred names only the first runner of the relay line changes: mid() keeps the
        // line from its first " - " on, and the preferred name goes in front, so "A B - C D"
        // becomes "P - C D". The other members keep first and last name.
        ExpectWholeAndApart(
            preferred ? "by championships, preferred names" : "by championships", Prepared(window),
            {Text(kFullGame), Text(kFullTitle), place, heatLine, "Heat 12",
             QStringLiteral("Wind ") + kFullWind,
             preferred ? Text(kFullPreferred) : FirstLast(kFullAthlete), FirstLast(kFullMembers[1]),
             kFullScore, Text(kFullComments), Text(kFullRelay), "QUALIFICATION",
             preferred ? relayLine.mid(relayLine.indexOf(" - ")).prepend(Text(kFullPreferred))
                       : relayLine});
        window.Close();
    }
    // The loop ends on RelatedPreference; without this reset the windows below would start from
    // it, while their expected texts use the original names.
    settings_.Choices.NamePreference = TNamePreference::OriginalName;
    {
        TEventsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TEventsReportWindow::Games, std::to_string(kGames));
        window.Choose(TEventsReportWindow::Event, kFullEventCode);
        window.Choose(TEventsReportWindow::Category, std::to_string(kFullCategory));
        // Here event and category are expected as one text and the round apart, unlike the heat
        // line above, which joins the three.
        ExpectWholeAndApart("by event", Prepared(window),
                            {Text(kFullGame), Text(kFullEvent) + " - " + Text(kFullCategoryName),
                             Text(kFullTitle), place, Text(kFullRoundName), "QUALIFICATION",
                             FirstLast(kFullAthlete), Text(kFullComments)});
        window.Close();
    }
    {
        TCountryResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        // Nations[0] is the code belonging to kFullNations[0], whose name is expected below.
        window.Choose(TCountryResultsReportWindow::Country, std::to_string(added_.Nations[0]));
        window.Choose(TCountryResultsReportWindow::Games, std::to_string(kGames));
        ExpectWholeAndApart(
            "by country", Prepared(window),
            {Text(kFullNations[0].Name), Text(kFullGame), Text(kFullTitle), place, Text(kFullEvent),
             Text(kFullRelay), Text(kFullCategoryName), Text(kFullRoundName), "QUALIFICATION",
             FirstLast(kFullAthlete), Text(kFullNations[0].Name), kFullScore, Text(kFullComments)});
        window.Close();
    }
    {
        TAthleteResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TAthleteResultsReportWindow::Athlete, std::to_string(added_.Athlete));
        // The athlete is expected in both orders, "First, Last" and "Last, First", so one printed
        // form can't stand in for the other.
        ExpectWholeAndApart(
            "by athlete", Prepared(window),
            {FirstLast(kFullAthlete, ", "), Text(kFullGame), Text(kFullTitle), place,
             Text(kFullEvent), Text(kFullRelay), Text(kFullCategoryName), Text(kFullRoundName),
             "QUALIFICATION", Text(kFullAthlete.Last) + ", " + Text(kFullAthlete.First),
             Text(kFullNations[0].Name), kFullScore});
        window.Close();
    }
    {
        // The list windows take no settings and no choice is made in them, so the expected names
        // are looked for in the whole list.
        TAthletesAlphaReportWindow window(*module_, Paths());
        window.Activate();
        ExpectWholeAndApart("athletes alphabetically", Prepared(window),
                            {Text(kFullAthlete.Last), Text(kFullAthlete.First),
                             Text(kFullNations[2].Name), Text(kFullMembers[1].Last)});
        window.Close();
    }
    {
        TAthletesCountryReportWindow window(*module_, Paths());
        window.Activate();
        ExpectWholeAndApart(
            "athletes by country", Prepared(window),
            {Text(kFullNations[1].Name) + " (" + Text(kFullNations[1].Abbrv) + ")",
             Text(kFullAthlete.Last), Text(kFullAthlete.First), Text(kFullMembers[2].Last)});
        window.Close();
    }
    {
        TCountriesReportWindow window(*module_, Paths());
        window.Activate();
        ExpectWholeAndApart("countries", Prepared(window),
                            {Text(kFullNations[0].Name), Text(kFullNations[2].Name)});
        window.Close();
    }
}

}  // namespace
}  // namespace qvx::app::testing
