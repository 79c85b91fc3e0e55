// The report engine's growing texts and its orders of several fields: a
// stretching memo pushes down what lies below it in its band and the band
// itself, and nothing beside it; a long word breaks after a hyphen; a band's
// records print by several fields, each ascending with null last.
#include "platform/ui/report_text.h"
#include "report_test_support.h"

namespace qvx::testing {
namespace {

// 100 x 60 mm pages with 10 mm margins.
std::string Json(const std::string& bands) {
    return R"({"page": {"size": [100, 60], "margins": [10, 10, 10, 10]}, "bands": [)" + bands +
           "]}";
}

class ReportBandGrowth : public UiTest {};

// "aaaa" is about 6.5 mm wide at 10 points: six words make two lines in a
// memo 30 mm wide. Grow and Under grow by one line each; Line lies below both
// and moves by both; Beside lies below nothing and stays; the band grows by
// what was pushed furthest, so the next record starts under its line.
TEST_F(ReportBandGrowth, AGrowingMemoPushesDownWhatLiesBelowItAndItsBand) {
    TestTable rows{{{"Row", ftInteger, 0, true}}};
    rows.rows->Put({1});
    rows.rows->Put({2});
    rows.ds->Open();
    const std::string twoLines = R"(["aaaa aaaa aaaa aaaa aaaa aaaa"])";
    // clang-format off
    TReportEngine engine(Layout(Json(R"(
        {"type": "masterData", "dataset": "rows", "height": 14, "objects": [
            {"type": "memo", "name": "Grow", "width": 30, "height": 5, "stretch": true,
             "lines": )" + twoLines + R"(},
            {"type": "memo", "name": "Under", "top": 6, "width": 30, "height": 5, "stretch": true,
             "frame": ["bottom"], "lines": )" + twoLines + R"(},
            {"type": "memo", "name": "Beside", "left": 40, "top": 6, "width": 30, "height": 5,
             "lines": ["[Row]"]},
            {"type": "line", "name": "Line", "top": 12, "width": 80, "height": 0}]}
    )")));
    // clang-format on
    engine.AddDataSet("rows", rows.ds);
    const TPreparedReport report = engine.Prepare();
    ASSERT_EQ(report.Pages.size(), 2u);
    TTextMeasure measure;
    const double growth = 2 * measure.LineHeight(TReportFont()) + 1.0 - 5;
    ASSERT_GT(growth, 3.0);
    // Items: Grow, Under, Under's frame, Beside, Line.
    const std::vector<TDrawItem>& items = report.Pages[0].Items;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_NEAR(items[0].Rect.height(), 5 + growth, 1e-9);
    EXPECT_NEAR(items[1].Rect.top(), 10 + 6 + growth, 1e-9);
    EXPECT_NEAR(items[2].Line.y1(), 10 + 6 + 5 + 2 * growth, 1e-9);  // round the grown memo
    EXPECT_NEAR(items[3].Rect.top(), 10 + 6, 1e-9);
    EXPECT_NEAR(items[4].Line.y1(), 10 + 12 + 2 * growth, 1e-9);
    EXPECT_FALSE(items[0].Clip);
    EXPECT_EQ(items[1].Lines.size(), 2u);
    // 14 + 2 x growth does not leave room for the second record on the page.
    EXPECT_EQ(DescribePage(report.Pages[1])[0].rfind("T Grow 10.0,10.0 ", 0), 0u);
}

TEST_F(ReportBandGrowth, ALongWordBreaksAfterAHyphenThatFits) {
    TTextMeasure measure;
    const TReportFont font;
    const QString name = QStringLiteral("WESTERBERG-MØLLERSTRØMSKJÆRHOL");
    const double width = measure.Width(font, QStringLiteral("MØLLERSTRØMSKJÆRHOL")) + 1;
    EXPECT_EQ(measure.Wrap(font, name, width),
              (QStringList{QStringLiteral("WESTERBERG-"), QStringLiteral("MØLLERSTRØMSKJÆRHOL")}));
    // Without a hyphen that fits, the word is cut after its last character
    // that fits.
    const QStringList cut =
        measure.Wrap(font, QStringLiteral("QUALIFICATION"), measure.Width(font, "QUALIF") + 0.1);
    EXPECT_EQ(cut.join(QString()), QStringLiteral("QUALIFICATION"));
    EXPECT_EQ(cut.front(), QStringLiteral("QUALIF"));
}

// Records by several fields, the first first, each ascending with null last,
// texts without regard to case; records equal in all of them keep the
// dataset's order.
TEST_F(ReportBandGrowth, OrderByFieldsSortsByEachInTurnWithNullsLast) {
    TestTable rows{{{"Row", ftInteger, 0, true},
                    {"Heat", ftInteger},
                    {"Place", ftInteger},
                    {"Name", ftString, 20}}};
    rows.rows->Put({1, 2, 1, "cid"});
    rows.rows->Put({2, 1, Variant::Null(), "Bea"});
    rows.rows->Put({3, Variant::Null(), 1, "ann"});
    rows.rows->Put({4, 1, 2, "Dan"});
    rows.rows->Put({5, 1, 1, "eve"});
    rows.rows->Put({6, 1, 1, "Bea"});
    rows.ds->Open();
    struct Case {
        const char* OrderBy;
        std::vector<std::string> Rows;
    } cases[] = {
        {R"(["Heat", "Place"])", {"5", "6", "4", "2", "1", "3"}},
        {R"(["Name"])", {"3", "2", "6", "1", "4", "5"}},
        {R"(["Heat", "Name", "Place"])", {"6", "2", "4", "5", "1", "3"}},
        {R"("Place")", {"1", "3", "5", "6", "4", "2"}},
    };
    for (const Case& c : cases) {
        TReportEngine engine(
            Layout(Json(R"({"type": "masterData", "dataset": "rows", "height": 4, "orderBy": )" +
                        std::string(c.OrderBy) + R"(, "objects": [
            {"type": "memo", "name": "Row", "width": 20, "height": 4, "lines": ["[Row]"]}]})")));
        engine.AddDataSet("rows", rows.ds);
        std::vector<std::string> printed;
        for (const Page& page : Describe(engine.Prepare()))
            for (const std::string& item : page)
                printed.push_back(item.substr(item.rfind(' ') + 1));
        EXPECT_EQ(printed, c.Rows) << c.OrderBy;
    }
    try {
        Layout(Json(R"({"type": "masterData", "dataset": "rows", "height": 4, "orderBy": []})"));
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Report layout \"test\": band 1 (masterData) orderBy names no field");
    }
}

}  // namespace
}  // namespace qvx::testing
