// The report engine against expected draw lists: page breaks, page headers and
// footers with page numbers, group changes, master, detail and sub-detail,
// stretching memos, the enter-rect handler replacing line 0 and a picture, and
// the errors that stop a report (damaged layouts, unknown names, failing
// handlers) naming object and name.
#include "platform/ui/report.h"
#include "platform/ui/report_text.h"
#include "report_test_support.h"

namespace qvx::testing {
namespace {

// 100 x 60 mm pages with 10 mm margins: 40 mm of room.
const char* kPage = R"("page": {"size": [100, 60], "margins": [10, 10, 10, 10]})";

// Wraps a comma-separated list of band objects into a whole layout on the kPage page. The
// printable area runs from 10 to 90 mm across and from 10 to 50 mm down, so a band whose bottom
// edge would pass 50 has to go to the next page.
std::string Json(const std::string& bands) {
    return std::string("{") + kPage + R"(, "bands": [)" + bands + "]}";
}

// Each test gets its own Championship data, which it may change before it calls Prepare; the
// engine is built afresh from the bands in each call, so nothing of one report carries over to the
// next except where the datasets stand.
class ReportEngine : public UiTest {
  protected:
    Championship data;
    // Parses the bands, registers the datasets, installs the handler and prepares the report, in
    // that order. Errors in the layout are thrown by Layout before an engine exists, errors of
    // names and handlers by the last line; both reach the test as exceptions. Without a handler
    // the engine gets an empty one.
    TPreparedReport Prepare(const std::string& bands, const TEnterRectEvent& handler = {}) {
        TReportEngine engine(Layout(Json(bands)));
        data.AddTo(engine);
        engine.OnEnterRect = handler;
        // A fixed day keeps [DATE] the same on every run: it prints as 05/03/2024, day before
        // month.
        engine.Today = QDate(2024, 3, 5);
        return engine.Prepare();
    }
};

TEST_F(ReportEngine, PageBreaksHeadersFootersAndPageNumbers) {
    // Eleven results as the master: 5 mm each under a 6 mm page header, above
    // a 5 mm footer: room for five a page.
    for (int i = 0; i < 7; ++i) data.results.rows->Put({40 + i, 9, "Extra " + std::to_string(i), ""});
    // Cuts the link to the heats and drops the range it set, so that the results can be walked as
    // a master of their own. While linked they would show one heat's rows at a time, and the seven
    // rows added under heat 9 would not follow the other four.
    data.results.ds->SetMasterSource(nullptr);
    data.results.ds->CancelRange();
    TPreparedReport report = Prepare(R"(
        {"type": "pageHeader", "height": 6, "objects": [
            {"type": "memo", "name": "Head", "width": 80, "height": 6, "lines": ["Results [DATE]"]}]},
        {"type": "masterData", "dataset": "frDBDataSet2", "height": 5, "objects": [
            {"type": "memo", "name": "Name", "width": 50, "height": 5, "lines": ["[Athlete]"]},
            {"type": "memo", "name": "Mark", "left": 50, "width": 30, "height": 5, "lines": ["[frDBDataSet2.Mark]"],
             "align": "right"}]},
        {"type": "pageFooter", "height": 5, "objects": [
            {"type": "memo", "name": "Foot", "width": 80, "height": 5, "lines": ["Page [PAGE#] of [TOTALPAGES]"]}]}
    )");
    std::vector<Page> pages = Describe(report);
    ASSERT_EQ(pages.size(), 3u);
    // The header takes 10 to 16 and the rows follow at 16, 21, 26, 31 and 36. A sixth would reach
    // from 41 to 46, past the footer's top at 45 (60 less the margin of 10 and the height of 5).
    // The footer on page 1 already knows the total of 3, which is settled only when the last page
    // has been laid out.
    EXPECT_EQ(pages[0], (Page{
        "T Head 10.0,10.0 Results 05/03/2024",
        "T Name 10.0,16.0 TAMSEL, Orvin", "T Mark 60.0,16.0 10.52",
        "T Name 10.0,21.0 ADAMS, Kim", "T Mark 60.0,21.0 10.61",
        "T Name 10.0,26.0 ZOLA, Bea", "T Mark 60.0,26.0 11.02",
        "T Name 10.0,31.0 Team A", "T Mark 60.0,31.0 40.10",
        "T Name 10.0,36.0 Extra 0", "T Mark 60.0,36.0 ",
        "T Foot 10.0,45.0 Page 1 of 3"}));
    EXPECT_EQ(pages[1].front(), "T Head 10.0,10.0 Results 05/03/2024");
    EXPECT_EQ(pages[1][1], "T Name 10.0,16.0 Extra 1");
    // Eleven rows split 5, 5 and 1. The footer stays at 45 on the last page too: it is tied to the
    // bottom margin, not to the last row printed.
    EXPECT_EQ(pages[2], (Page{"T Head 10.0,10.0 Results 05/03/2024", "T Name 10.0,16.0 Extra 6",
                              "T Mark 60.0,16.0 ", "T Foot 10.0,45.0 Page 3 of 3"}));
    // Right-aligned text ends at the object's right edge, less its padding.
    const TDrawItem& mark = report.Pages[0].Items[2];
    TTextMeasure measure;
    // The description gives the object's left edge (60.0), which says nothing of alignment, so the
    // origin of the text itself is checked. Item 2 is the first row's Mark, after Head and Name:
    // left 10 + 50, width 30, padding 0.5, so the text has to end at 89.5.
    EXPECT_NEAR(mark.Lines[0].Origin.x() + measure.Width(mark.Font, "10.52"), 60.0 + 30.0 - 0.5, 0.01);
}

// Three levels of bands, each walking the rows its dataset's link leaves for the current record of
// the band outside it. A heat without team members prints its rows and nothing below them; the
// summary follows the last record of all.
TEST_F(ReportEngine, MasterDetailAndSubDetailFollowTheDataSetsLinks) {
    TPreparedReport report = Prepare(R"(
        {"type": "reportTitle", "height": 6, "objects": [{"type": "memo", "name": "Title", "width": 80, "height": 6, "lines": ["Championship"]}]},
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": [
            {"type": "memo", "name": "Heat", "width": 80, "height": 5, "lines": ["[Title]"]}]},
        {"type": "detailData", "dataset": "frDBDataSet2", "height": 4, "objects": [
            {"type": "memo", "name": "Row", "left": 5, "width": 75, "height": 4, "lines": ["[Athlete] [Mark]"]}]},
        {"type": "subDetailData", "dataset": "frDBDataSet3", "height": 4, "objects": [
            {"type": "memo", "name": "Member", "left": 10, "width": 70, "height": 4, "lines": ["- [Name]"]}]},
        {"type": "summary", "height": 5, "objects": [{"type": "memo", "name": "End", "width": 80, "height": 5, "lines": ["End"]}]}
    )");
    std::vector<Page> pages = Describe(report);
    // On page 1 the relay heat would take 38 to 43 and its team 43 to 47, and both would fit above
    // 50. The first member would end at 51, though, so all three move together; a break taken band
    // by band would leave the heat and the team at the foot of page 1.
    ASSERT_EQ(pages.size(), 2u);
    // The relay heat and its team keep with the team's first member.
    EXPECT_EQ(pages[0], (Page{"T Title 10.0,10.0 Championship", "T Heat 10.0,16.0 100 Metres heat 1",
                              "T Row 15.0,21.0 TAMSEL, Orvin 10.52", "T Row 15.0,25.0 ADAMS, Kim 10.61",
                              "T Heat 10.0,29.0 100 Metres heat 2", "T Row 15.0,34.0 ZOLA, Bea 11.02"}));
    EXPECT_EQ(pages[1], (Page{"T Heat 10.0,10.0 Relay final", "T Row 15.0,15.0 Team A 40.10",
                              "T Member 20.0,19.0 - Runner 1", "T Member 20.0,23.0 - Runner 2", "T End 10.0,27.0 End"}));
}

// Both bands are printed before the first master row, so the engine has to place the master on its
// first record before it expands them. Otherwise they would read whatever record was current, here
// the relay.
TEST_F(ReportEngine, TheTitleAndPageHeaderReadTheMastersFirstRecord) {
    // Wherever the window left the master, the report starts on its first row.
    data.heats.ds->Last();
    TPreparedReport report = Prepare(R"(
        {"type": "reportTitle", "height": 5, "objects": [
            {"type": "memo", "name": "Title", "width": 80, "height": 5, "lines": ["[frDBDataSet1.Title]"]}]},
        {"type": "pageHeader", "height": 5, "objects": [
            {"type": "memo", "name": "Head", "width": 80, "height": 5, "lines": ["[frDBDataSet1.Event]"]}]},
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": [
            {"type": "memo", "name": "Heat", "width": 80, "height": 5, "lines": ["[Heat]"]}]}
    )");
    // On the first page the title stands above the page header: title at 10, header at 15, rows
    // from 20. The heats 1, 2 and 3 then show that the walk too began at the first record,
    // although the dataset stood on its last.
    EXPECT_EQ(Describe(report), (std::vector<Page>{{"T Title 10.0,10.0 100 Metres heat 1", "T Head 10.0,15.0 100M",
                                                    "T Heat 10.0,20.0 1", "T Heat 10.0,25.0 2", "T Heat 10.0,30.0 3"}}));
}

// The header names its group as a bare field and the footer with the dataset in front; both forms
// must resolve to the same field for the pair to open and close together.
TEST_F(ReportEngine, GroupHeadersAndFootersOnAFieldsValue) {
    TPreparedReport report = Prepare(R"(
        {"type": "groupHeader", "group": "Event", "height": 5, "objects": [
            {"type": "memo", "name": "GH", "width": 80, "height": 5, "lines": ["Event [Event]"]}]},
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 4, "objects": [
            {"type": "memo", "name": "Heat", "width": 80, "height": 4, "lines": ["[Title]"]}]},
        {"type": "groupFooter", "group": "frDBDataSet1.Event", "height": 4, "objects": [
            {"type": "memo", "name": "GF", "width": 80, "height": 4, "lines": ["end of [Event] after [Title]"]},
            {"type": "line", "top": 4, "width": 80, "lineWidth": 0.3}]}
    )");
    std::vector<Page> pages = Describe(report);
    ASSERT_EQ(pages.size(), 1u);
    // A change of group shows only when the next record is reached, yet the footer has to print
    // the record before it: it says "100 Metres heat 2", not "Relay final". The end of the data
    // closes the last group in the same way. The line at top 4 lies on the lower edge of its 4 mm
    // band, so it shares the height 27.0 with the next group header.
    EXPECT_EQ(pages[0], (Page{"T GH 10.0,10.0 Event 100M", "T Heat 10.0,15.0 100 Metres heat 1",
                              "T Heat 10.0,19.0 100 Metres heat 2", "T GF 10.0,23.0 end of 100M after 100 Metres heat 2",
                              "L 10.0,27.0 90.0,27.0", "T GH 10.0,27.0 Event 4X100", "T Heat 10.0,32.0 Relay final",
                              "T GF 10.0,36.0 end of 4X100 after Relay final", "L 10.0,40.0 90.0,40.0"}));
}

TEST_F(ReportEngine, AStretchingMemoGrowsItsBandAndACutOneDoesNot) {
    // "aaaa" is about 6.5 mm wide at 10 points: three words fit in 29 mm, four
    // do not; a line is about 4.1 mm high.
    std::string words = "aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa";
    // Two memos with the same text in one band, one that stretches and one that does not. The band
    // takes the height of the grown one, while the other keeps its 5 mm.
    TPreparedReport report = Prepare(R"(
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": [
            {"type": "memo", "name": "Grow", "width": 30, "height": 5, "stretch": true, "frame": "all",
             "lines": [")" + words + R"("]},
            {"type": "memo", "name": "Cut", "left": 40, "width": 30, "height": 5, "lines": [")" + words + R"("]}]}
    )");
    std::vector<Page> pages = Describe(report);
    ASSERT_EQ(pages.size(), 2u);  // two grown bands fit a page, the third does not
    // Each band leaves six items: the text of Grow, the four lines of its frame, and the text of
    // Cut. That is why Cut is item 5 and the second band begins at item 6.
    ASSERT_EQ(pages[0].size(), 12u);
    // Ten words at three a line make lines of 3, 3, 3 and 1.
    EXPECT_EQ(pages[0][0], "T Grow 10.0,10.0 aaaa aaaa aaaa|aaaa aaaa aaaa|aaaa aaaa aaaa|aaaa");
    // The cut memo keeps the lines that begin inside it.
    EXPECT_EQ(pages[0][5], "T Cut 50.0,10.0 aaaa aaaa aaaa|aaaa aaaa aaaa");
    const TDrawItem& grow = report.Pages[0].Items[0];
    TTextMeasure measure;
    // Four lines and 1.0 mm of padding, about 17.4 mm a band. Two bands take some 35 mm of the 40,
    // and a third would need 52.
    double height = 4 * measure.LineHeight(grow.Font) + 1.0;
    EXPECT_NEAR(grow.Rect.height(), height, 1e-9);
    const TDrawItem& left = report.Pages[0].Items[1];
    EXPECT_NEAR(left.Line.y2(), 10 + height, 1e-9);  // the frame goes round the grown memo
    // The next band starts under the grown memo.
    const TDrawItem& second = report.Pages[0].Items[6];
    EXPECT_EQ(second.Object, "Grow");
    EXPECT_NEAR(second.Rect.top(), 10 + height, 1e-9);
    EXPECT_EQ(pages[1][0], "T Grow 10.0,10.0 aaaa aaaa aaaa|aaaa aaaa aaaa|aaaa aaaa aaaa|aaaa");
}

// The handler is called for each object with its lines as the layout has them, and may change the
// lines or the view before the object is drawn. Its record in seen shows both how often it is
// called and what text it is given.
TEST_F(ReportEngine, TheHandlerReplacesLineZeroAndAPictureBeforeBracketsExpand) {
    std::vector<std::string> seen;
    QByteArray logo = PngBytes({40, 30});
    TPreparedReport report = Prepare(R"(
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 12, "objects": [
            {"type": "memo", "name": "Memo1", "width": 40, "height": 8, "lines": ["[Athlete]", "[Title]"]},
            {"type": "picture", "name": "Picture1", "left": 50, "width": 20, "height": 10},
            {"type": "picture", "name": "Picture2", "left": 70, "width": 10, "height": 10, "field": "Logo"}]}
    )",
                                     [&](QStringList& lines, TReportView& view) {
                                         std::string line0 = lines.isEmpty() ? "" : lines[0].toStdString();
                                         seen.push_back(view.Name() + ":" + line0);
                                         if (view.Name() == "Memo1" && lines[0] == "[Athlete]")
                                             lines[0] = "Replaced [Athlete]";  // taken as it stands
                                         if (view.Name() == "Picture1") view.SetPictureData(logo);
                                     });
    std::vector<Page> pages = Describe(report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0][0], "T Memo1 10.0,10.0 Replaced [Athlete]|100 Metres heat 1");
    // 40 x 30 fitted into 20 x 10, kept in proportion and centred.
    EXPECT_EQ(pages[0][1], "P Picture1 63.3,10.0 40x30");
    EXPECT_NEAR(report.Pages[0].Items[1].Rect.width(), 13.333, 0.001);
    EXPECT_EQ(pages[0].size(), 6u);  // a memo and the handler's picture a band; the empty field shows nothing
    EXPECT_EQ(seen.front(), "Memo1:[Athlete]");  // unexpanded
    // Three objects in each of three bands. Picture2 is counted here although it draws nothing:
    // the handler runs before the engine finds its field empty.
    EXPECT_EQ(seen.size(), 9u);                  // every object of every band, before it is placed
}

// Three heats for the three cases of a picture field: a real PNG, bytes that are no picture, and
// no bytes. The last two leave no item and raise no error, so one bad record does not stop a
// report.
TEST_F(ReportEngine, APictureFieldShowsItsBytesAndBadBytesShowNothing) {
    data.heats.ds->PutBlob(1, 3, PngBytes({16, 16}).toStdString());
    data.heats.ds->PutBlob(2, 3, "not a picture");
    TPreparedReport report = Prepare(R"(
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 10, "objects": [
            {"type": "picture", "name": "Logo", "width": 10, "height": 10, "field": "frDBDataSet1.Logo"}]}
    )");
    // All three bands of 10 mm fit on one page, so this page is the whole report. The size at the
    // end is that of the picture in pixels, not of the 10 x 10 mm object.
    EXPECT_EQ(Describe(report)[0], (Page{"P Logo 10.0,10.0 16x16"}));
}

// An error in an object is reported under the object's name with the text in question quoted as
// the layout wrote it, brackets included. An unknown dataset belongs to the band, which has no
// name, so the dataset identifies it. Title does exist, but not as a picture field.
TEST_F(ReportEngine, ErrorsNameTheObjectAndTheName) {
    struct Case {
        std::string bands;
        std::string message;
    } cases[] = {
        {R"({"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": [
             {"type": "memo", "name": "Memo7", "width": 20, "height": 5, "lines": ["[Nope]"]}]})",
         "Memo7: unknown name \"[Nope]\""},
        {R"({"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": [
             {"type": "memo", "name": "Memo8", "width": 20, "height": 5, "lines": ["[frDBDataSet9.Title]"]}]})",
         "Memo8: unknown name \"[frDBDataSet9.Title]\""},
        {R"({"type": "masterData", "dataset": "nowhere", "height": 5})", "Band of dataset \"nowhere\": unknown dataset"},
        {R"({"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": [
             {"type": "picture", "name": "Picture3", "width": 20, "height": 5, "field": "Title"}]})",
         "Picture3: unknown picture field \"Title\""},
    };
    // A case that throws nothing is recorded as a failure and the loop goes on, so one run reports
    // all the cases that are wrong. An exception of another type is not caught here and fails the
    // test.
    for (const Case& c : cases) {
        try {
            Prepare(c.bands);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EReportError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The handler's exception is about a file and knows nothing of the report. The engine turns it
// into an EReportError and puts the name of the object being handled in front of the text.
TEST_F(ReportEngine, AFailingHandlerStopsTheReportNamingTheObject) {
    std::string bands = R"({"type": "masterData", "dataset": "frDBDataSet1", "height": 12, "objects": [
        {"type": "picture", "name": "Picture1", "width": 20, "height": 10}]})";
    try {
        Prepare(bands, [](QStringList&, TReportView& view) { view.LoadPictureFromFile("/nonexistent/emptyLogo.bmp"); });
        ADD_FAILURE();
    } catch (const EReportError& e) {
        // rfind with position 0 tests for a prefix. What follows it, the reason the file could not
        // be opened, is left out of the comparison.
        EXPECT_EQ(std::string(e.what()).rfind("Picture1: Cannot open file \"/nonexistent/emptyLogo.bmp\". ", 0), 0u)
            << e.what();
    }
}

// These faults are found while the layout is read, so Layout throws and no engine or dataset is
// needed. Keys, band types and values have to match exactly: "masterdata" is refused for its
// letter case, and a misspelt "heigth" is an error rather than a height left at its default.
TEST_F(ReportEngine, DamagedLayoutsAreRefusedWithThePlaceOfTheFault) {
    struct Case {
        std::string json;
        std::string message;
    } cases[] = {
        {"{\"bands\": [", "Report layout \"test\": unterminated array at offset 11"},
        {R"({"bands": [{"type": "masterdata"}]})", "Report layout \"test\": unknown band type \"masterdata\" in band 1"},
        {R"({"bands": [{"type": "masterData", "heigth": 5, "dataset": "x"}]})",
         "Report layout \"test\": unknown key \"heigth\" in band 1"},
        {R"({"bands": [{"type": "summary", "objects": [{"type": "memo", "name": "M", "align": "middle"}]}]})",
         "Report layout \"test\": unknown align \"middle\" in object \"M\""},
        {R"({"page": {"size": "B9"}, "bands": []})", "Report layout \"test\": unknown page size \"B9\""},
        {R"({"bands": [{"type": "masterData"}]})", "Report layout \"test\": band 1 (masterData) dataset must be a text"},
        {R"({"bands": [{"type": "summary", "height": -3}]})",
         "Report layout \"test\": band 1 (summary) height must not be negative"},
    };
    // Offsets count from 0 and bands from 1. The first case is 11 characters long, so offset 11 is
    // the end of the text, where the closing bracket was looked for.
    for (const Case& c : cases) {
        try {
            Layout(c.json);
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const EReportError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Where the engine throws, ShowReport reports: it shows the message, returns false and lets no
// exception out. Exactly one dialog is recorded, so no preview followed the error box.
// LoadFromFile is different and throws to its caller.
TEST_F(ReportEngine, ShowReportWithAnErrorShowsTheErrorBoxAndNoPreview) {
    TReport report;
    report.SetLayout(Layout(Json(R"({"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": [
             {"type": "memo", "name": "Memo7", "width": 20, "height": 5, "lines": ["[Nope]"]}]})")));
    report.AddDataSet("frDBDataSet1", data.heats.ds);
    EXPECT_FALSE(report.ShowReport());
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, "Memo7: unknown name \"[Nope]\"");
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Error);
    EXPECT_THROW(report.LoadFromFile("/nonexistent/fr_Countries.frf"), EFOpenError);
}

// A band of 70 mm fits no page, and moving it to a fresh page does not help. It is therefore
// placed at the top of an empty page as it is; an engine that kept looking for room would add
// pages without end. Three heats make three pages, with no blank one before the first.
TEST_F(ReportEngine, ABandTallerThanAPageIsPlacedOnceAndCut) {
    TPreparedReport report = Prepare(R"(
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 70, "objects": [
            {"type": "memo", "name": "Tall", "width": 20, "height": 70, "lines": ["[Heat]"]}]}
    )");
    EXPECT_EQ(report.Pages.size(), 3u);
    EXPECT_EQ(DescribePage(report.Pages[2]), (Page{"T Tall 10.0,10.0 3"}));
}

// The first band also asks for a new page, but stands on one that is still empty. Three records
// give three pages, where an unconditional break would give four with the first one blank.
TEST_F(ReportEngine, ANewPageBandStartsAPageUnlessThePageIsEmpty) {
    TPreparedReport report = Prepare(R"(
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "newPage": true, "objects": [
            {"type": "memo", "name": "Heat", "width": 20, "height": 5, "lines": ["[Heat]"]}]}
    )");
    std::vector<Page> pages = Describe(report);
    EXPECT_EQ(pages, (std::vector<Page>{{"T Heat 10.0,10.0 1"}, {"T Heat 10.0,10.0 2"}, {"T Heat 10.0,10.0 3"}}));
}


// Nine rows in heat 1: five fit the first page under the column header; the
// page after repeats the header and the heat line, marked as continued; heat
// 2's line would stand alone at the foot of page 2 and moves to page 3.
TEST_F(ReportEngine, AHeaderAndAContinuedHeatRepeatOnEveryPageAndNoHeatLineIsLeftAtTheFoot) {
    // Seven more rows for heat 1, which has two already.
    for (int i = 3; i <= 9; ++i) data.results.rows->Put({10 + i, 1, "Extra " + std::to_string(i), ""});
    const std::string bands = R"(
        {"type": "pageHeader", "height": 6, "objects": [
            {"type": "memo", "name": "Head", "width": 80, "height": 6, "lines": ["Results"]}]},
        {"type": "masterHeader", "height": 4, "repeatOnNewPage": true, "objects": [
            {"type": "memo", "name": "Col", "width": 80, "height": 4, "lines": ["Pos Name"]}]},
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "repeatOnNewPage": true, "objects": [
            {"type": "memo", "name": "Heat", "width": 80, "height": 5, "lines": ["[Title] [CONTINUED]"]}]},
        {"type": "detailData", "dataset": "frDBDataSet2", "height": 5, "objects": [
            {"type": "memo", "name": "Row", "left": 5, "width": 75, "height": 5, "lines": ["[Athlete]"]}]}
    )";
    std::vector<Page> pages = Describe(Prepare(bands));
    ASSERT_EQ(pages.size(), 3u);
    // The bands add up to the full height: 6 + 4 + 5 + 5 x 5 = 40 mm. [CONTINUED] is empty where a
    // heat is printed for the first time, which leaves the space before it at the end of the
    // expected text.
    EXPECT_EQ(pages[0], (Page{"T Head 10.0,10.0 Results", "T Col 10.0,16.0 Pos Name",
                              "T Heat 10.0,20.0 100 Metres heat 1 ", "T Row 15.0,25.0 TAMSEL, Orvin",
                              "T Row 15.0,30.0 ADAMS, Kim", "T Row 15.0,35.0 Extra 3", "T Row 15.0,40.0 Extra 4",
                              "T Row 15.0,45.0 Extra 5"}));
    // Four rows end at 45. Heat 2's line would still fit exactly, from 45 to 50, but its first row
    // would not, so both wait for page 3. There the line is printed for the first time and carries
    // no mark, and heat 1, being finished, is not repeated.
    EXPECT_EQ(pages[1], (Page{"T Head 10.0,10.0 Results", "T Col 10.0,16.0 Pos Name",
                              "T Heat 10.0,20.0 100 Metres heat 1 (continued)", "T Row 15.0,25.0 Extra 6",
                              "T Row 15.0,30.0 Extra 7", "T Row 15.0,35.0 Extra 8", "T Row 15.0,40.0 Extra 9"}));
    EXPECT_EQ(pages[2], (Page{"T Head 10.0,10.0 Results", "T Col 10.0,16.0 Pos Name",
                              "T Heat 10.0,20.0 100 Metres heat 2 ", "T Row 15.0,25.0 ZOLA, Bea",
                              "T Heat 10.0,30.0 Relay final ", "T Row 15.0,35.0 Team A"}));
}

// A group header keeps with the first record under it, and one repeated is
// printed again until its group's last record.
TEST_F(ReportEngine, AGroupHeaderKeepsWithItsFirstRecordAndRepeatsUntilTheGroupEnds) {
    // Four more heats of the relay's event make a group of five records, one more than fits on a
    // page under its header.
    for (int i = 0; i < 4; ++i) data.heats.rows->Put({4 + i, "4X100", "Extra heat " + std::to_string(i)});
    std::vector<Page> pages = Describe(Prepare(R"(
        {"type": "groupHeader", "group": "Event", "height": 10, "repeatOnNewPage": true, "objects": [
            {"type": "memo", "name": "Event", "width": 80, "height": 10, "lines": ["Event [Event] [CONTINUED]"]}]},
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 7, "objects": [
            {"type": "memo", "name": "Heat", "width": 80, "height": 7, "lines": ["[Title]"]}]}
    )"));
    ASSERT_EQ(pages.size(), 3u);
    // 10 + 7 of the 4X100 group would not fit under heat 2.
    EXPECT_EQ(pages[0], (Page{"T Event 10.0,10.0 Event 100M ", "T Heat 10.0,20.0 100 Metres heat 1",
                              "T Heat 10.0,27.0 100 Metres heat 2"}));
    EXPECT_EQ(pages[1], (Page{"T Event 10.0,10.0 Event 4X100 ", "T Heat 10.0,20.0 Relay final",
                              "T Heat 10.0,27.0 Extra heat 0", "T Heat 10.0,34.0 Extra heat 1",
                              "T Heat 10.0,41.0 Extra heat 2"}));
    // The fifth record would run from 48 to 55 on page 2. On page 3 its group is still open, so
    // the header is printed again and marked; page 2 began with a new group and has no mark.
    EXPECT_EQ(pages[2], (Page{"T Event 10.0,10.0 Event 4X100 (continued)", "T Heat 10.0,20.0 Extra heat 3"}));
}

// Rows by their place within each heat, those without a place last; heats
// keep the dataset's order, and group changes follow the printed order.
TEST_F(ReportEngine, OrderByPrintsEachRunsRecordsByTheFieldWithNullsLast) {
    // A table of its own, as the order has to differ from the order of the rows: Kim has no place
    // and comes first, and in heat 2 place 9 stands before place 1.
    TestTable rows{{{"Row", ftInteger, 0, true}, {"Heat", ftInteger}, {"Place", ftInteger}, {"Name", ftString, 20}}};
    rows.rows->Put({1, 1, Variant::Null(), "Kim"});
    rows.rows->Put({2, 1, 3, "Ann"});
    rows.rows->Put({3, 1, 1, "Bea"});
    rows.rows->Put({4, 1, 2, "Cid"});
    rows.rows->Put({5, 2, 9, "Dan"});
    rows.rows->Put({6, 2, 1, "Eve"});
    rows.rows->Put({7, 3, 1, "Fay"});
    rows.ds->Open();
    // orderWithin limits the sort to runs of rows with the same Heat. Sorted by Place over the
    // whole table, the three rows with place 1 would come together and the group would change at
    // almost every row.
    TReportEngine engine(Layout(Json(R"(
        {"type": "groupHeader", "group": "Heat", "height": 4, "objects": [
            {"type": "memo", "name": "GH", "width": 80, "height": 4, "lines": ["Heat [Heat]"]}]},
        {"type": "masterData", "dataset": "rows", "height": 4, "orderBy": "Place", "orderWithin": ["Heat"],
         "objects": [{"type": "memo", "name": "Row", "width": 80, "height": 4, "lines": ["[Place] [Name]"]}]},
        {"type": "groupFooter", "group": "Heat", "height": 4, "objects": [
            {"type": "memo", "name": "GF", "width": 80, "height": 4, "lines": ["last [Name]"]}]})")));
    engine.AddDataSet("rows", rows.ds);
    // The text of each item: what follows "T <object> <left>,<top> ".
    std::vector<std::string> lines;
    // The first comma in an item is the one between left and top, as the object names here have
    // none; the space after it ends the position, and the text begins behind that. The thirteen
    // items of 4 mm do not fit on one page, so the pages are joined into one list.
    for (const Page& page : Describe(engine.Prepare()))
        for (const std::string& item : page) lines.push_back(item.substr(item.find(' ', item.find(',')) + 1));
    // The footers read the last record printed, not the last one in the table: "last Kim" although
    // Cid's row comes later, and "last Dan" although Eve's does. Kim's missing place prints as
    // nothing before the space.
    EXPECT_EQ(lines, (std::vector<std::string>{"Heat 1", "1 Bea", "2 Cid", "3 Ann", " Kim", "last Kim", "Heat 2",
                                               "1 Eve", "9 Dan", "last Dan", "Heat 3", "1 Fay", "last Fay"}));
    // A field the dataset lacks stops the report.
    TReportEngine wrong(Layout(Json(R"({"type": "masterData", "dataset": "rows", "height": 4, "orderBy": "Rank"})")));
    wrong.AddDataSet("rows", rows.ds);
    try {
        wrong.Prepare();
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_EQ(std::string(e.what()), "Band masterData of dataset \"rows\": unknown field \"Rank\" in its order");
    }
}

// An inner band in an order of its own: its records with their sub-details
// placed in that order, each numbered with the page it lands on.
TEST_F(ReportEngine, AnOrderedInnerBandKeepsItsSubDetailsAndTheirPageNumbers) {
    // The new row is added with the highest key of heat 1 but has the best mark, so only the order
    // by Mark can bring it to the front.
    data.results.rows->Put({13, 1, "FAST", "10.01"});
    std::vector<Page> pages = Describe(Prepare(R"(
        {"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": [
            {"type": "memo", "name": "Heat", "width": 80, "height": 5, "lines": ["[Title]"]}]},
        {"type": "detailData", "dataset": "frDBDataSet2", "height": 5, "orderBy": "Mark", "objects": [
            {"type": "memo", "name": "Row", "left": 5, "width": 75, "height": 5, "lines": ["[Athlete] [Mark] p[PAGE#]"]}]},
        {"type": "subDetailData", "dataset": "frDBDataSet3", "height": 5, "objects": [
            {"type": "memo", "name": "Member", "left": 10, "width": 70, "height": 5, "lines": ["- [Name] p[PAGE#]"]}]}
    )"));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], (Page{"T Heat 10.0,10.0 100 Metres heat 1", "T Row 15.0,15.0 FAST 10.01 p1",
                              "T Row 15.0,20.0 TAMSEL, Orvin 10.52 p1", "T Row 15.0,25.0 ADAMS, Kim 10.61 p1",
                              "T Heat 10.0,30.0 100 Metres heat 2", "T Row 15.0,35.0 ZOLA, Bea 11.02 p1"}));
    // The relay heat and its team would fill page 1 to exactly 50, leaving no room for the first
    // member, so the three move over. The team's row says p2: [PAGE#] has to be filled in for the
    // page where the band ends up, not for the one where it was first tried.
    EXPECT_EQ(pages[1], (Page{"T Heat 10.0,10.0 Relay final", "T Row 15.0,15.0 Team A 40.10 p2",
                              "T Member 20.0,20.0 - Runner 1 p2", "T Member 20.0,25.0 - Runner 2 p2"}));
}

// An inner band that walks an outer band's dataset is refused when the layout
// is read, the dataset named in any letter case (names are compared without
// regard to case); one that walks a master of an outer band's dataset before
// anything is printed; and a walk that meets a record it has printed stops.
TEST_F(ReportEngine, AnInnerBandWalkingAnOuterDataSetIsRefusedAndAWalkNeverLoops) {
    // The clash is with the outermost band, two levels up, so every enclosing band has to be
    // compared and not just the nearest one.
    try {
        Layout(R"({"bands": [{"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": []},
                             {"type": "detailData", "dataset": "frDBDataSet3", "height": 5, "objects": []},
                             {"type": "subDetailData", "dataset": "frDBDataSet1", "height": 5, "objects": []}]})");
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_EQ(std::string(e.what()), "Report layout \"test\": band 3 (subDetailData) walks \"frDBDataSet1\", the "
                                         "dataset of an outer band");
    }
    // The message repeats the name as this band spells it.
    try {
        Layout(R"({"bands": [{"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": []},
                             {"type": "detailData", "dataset": "FRDBdataset1", "height": 5, "objects": []}]})");
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_EQ(std::string(e.what()), "Report layout \"test\": band 2 (detailData) walks \"FRDBdataset1\", the "
                                         "dataset of an outer band");
    }
    // The heats are the results' master.
    try {
        Prepare(R"({"type": "masterData", "dataset": "frDBDataSet2", "height": 5, "objects": []},
                   {"type": "detailData", "dataset": "frDBDataSet1", "height": 5, "objects": []})");
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Band detailData of dataset \"frDBDataSet1\": walks an outer band's dataset or one of its masters");
    }
    // A handler that moves the rows back to the first each time one is
    // printed (for a while: the report must end either way).
    int moves = 0;
    try {
        // After each row is printed the handler puts the results back on their first row, so going
        // on to the next one leads to rows already printed. The limit of 1000 lets the walk finish
        // even if the engine does not notice, and the test then fails instead of hanging.
        Prepare(R"({"type": "masterData", "dataset": "frDBDataSet1", "height": 1, "objects": []},
                   {"type": "detailData", "dataset": "frDBDataSet2", "height": 1, "objects": [
                       {"type": "memo", "name": "Row", "width": 20, "height": 1, "lines": ["[Athlete]"]}]})",
                [&](QStringList&, TReportView&) {
                    if (moves++ < 1000) data.results.ds->First();
                });
        ADD_FAILURE() << moves;
    } catch (const EReportError& e) {
        EXPECT_EQ(std::string(e.what()), "Band detailData of dataset \"frDBDataSet2\": its walk came back to a record "
                                         "it has printed");
        // The handler counts every call, so a small number shows that the walk stopped at the
        // first repeat and did not run until the limit let it go.
        EXPECT_LT(moves, 5);
    }
}
}  // namespace
}  // namespace qvx::testing
