// Prepared reports written as PDF and read back page by page with pdftotext
// (poppler-utils), an independent reader; pages drawn as images; the preview's
// page moves, find, zoom, save as PDF and print through the dialog service.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include "platform/ui/report.h"
#include "platform/ui/report_output.h"
#include "platform/ui/report_preview.h"
#include "report_test_support.h"

namespace qvx::testing {
namespace {

// The text of one page (1-based) as pdftotext reads it.
QString PdfPageText(const QString& pdf, int page) {
    // Looks the tool up on the search path and gives an empty string if it is not there. A missing
    // tool counts as a failure, not as a skipped test, and the empty text returned then fails the
    // caller's checks as well.
    QString tool = QStandardPaths::findExecutable("pdftotext");
    if (tool.isEmpty()) {
        ADD_FAILURE() << "pdftotext (poppler-utils) is not installed";
        return {};
    }
    QProcess process;
    // The same number for first and last page limits the output to that page, "-layout" keeps the
    // text in its places on the page, and "-" sends it to standard output. The process has to
    // finish before its exit code and output are read.
    process.start(tool, {"-f", QString::number(page), "-l", QString::number(page), "-layout", pdf, "-"});
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Takes the number from pdfinfo's "Pages:" line, after the six characters of the label. If the
// tool is missing or the file cannot be read there is no such line, and -1 matches no expected
// count.
int PdfPageCount(const QString& pdf) {
    QProcess process;
    process.start(QStandardPaths::findExecutable("pdfinfo"), {pdf});
    process.waitForFinished(120000);
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
}

class ReportOutput : public UiTest {
  protected:
    Championship data;
    TReport report;

    // A5 is 148 mm wide, so margins of 15 leave 118 mm: the full-width memos, and 80 + 38 for
    // athlete and mark. With newPage on the master each of the three heats has a page to itself,
    // and the tests below rely on those three pages.
    ReportOutput() {
        report.SetLayout(Layout(R"({"page": {"size": "A5", "margins": [15, 15, 15, 15]},
            "bands": [
              {"type": "pageHeader", "height": 10, "objects": [
                 {"type": "memo", "name": "Head", "width": 118, "height": 8, "lines": ["Championship results"],
                  "font": {"size": 14, "bold": true}, "align": "center"}]},
              {"type": "masterData", "dataset": "frDBDataSet1", "height": 8, "newPage": true, "objects": [
                 {"type": "memo", "name": "Heat", "width": 118, "height": 8, "lines": ["[Title]"], "font": {"bold": true}}]},
              {"type": "detailData", "dataset": "frDBDataSet2", "height": 6, "objects": [
                 {"type": "memo", "name": "Athlete", "width": 80, "height": 6, "lines": ["[Athlete]"]},
                 {"type": "memo", "name": "Mark", "left": 80, "width": 38, "height": 6, "lines": ["[Mark]"], "align": "right"}]},
              {"type": "pageFooter", "height": 8, "objects": [
                 {"type": "memo", "name": "Foot", "width": 118, "height": 8, "lines": ["Page [PAGE#] of [TOTALPAGES]"],
                  "align": "right"}]}
            ]})"));
        report.AddDataSet("frDBDataSet1", data.heats.ds);
        report.AddDataSet("frDBDataSet2", data.results.ds);
        report.Title = "Championship";
    }
};

TEST_F(ReportOutput, APdfReadsBackPageByPage) {
    QTemporaryDir dir;
    QString pdf = dir.filePath("report.pdf");
    report.ExportPdf(pdf);
    EXPECT_EQ(PdfPageCount(pdf), 3);
    struct Expect {
        int page;
        std::vector<QString> texts;
    } expects[] = {
        {1, {"Championship results", "100 Metres heat 1", "TAMSEL, Orvin", "10.52", "ADAMS, Kim", "Page 1 of 3"}},
        {2, {"100 Metres heat 2", "ZOLA, Bea", "11.02", "Page 2 of 3"}},
        {3, {"Relay final", "Team A", "40.10", "Page 3 of 3"}},
    };
    // Each page is read separately, so a text on the wrong page is noticed. The check that ZOLA is
    // missing from pages 1 and 3 also shows that the reader really returned one page.
    for (const Expect& e : expects) {
        QString text = PdfPageText(pdf, e.page);
        for (const QString& t : e.texts) {
            EXPECT_TRUE(text.contains(t)) << e.page << ": " << t.toStdString() << "\n" << text.toStdString();
        }
        if (e.page != 2) {
            EXPECT_FALSE(text.contains("ZOLA")) << e.page;
        }
    }
    // A file that cannot be created is reported by an exception, not by a return value.
    EXPECT_THROW(report.ExportPdf("/nonexistent/dir/report.pdf"), EFCreateError);
}

TEST_F(ReportOutput, PagesDrawnAsImages) {
    TPreparedReport prepared = report.Prepare();
    QImage page = RenderPageImage(prepared, 0, 96);
    // Millimetres to pixels, rounded to the nearest: 148 x 96 / 25.4 = 559.4, so 559.
    EXPECT_EQ(page.width(), static_cast<int>(148 * 96 / 25.4 + 0.5));
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 200);  // text was drawn
    // The report has pages 0 to 2. An index past the end gives a white image and no error.
    QImage empty = RenderPageImage(prepared, 7, 96);
    EXPECT_EQ(empty.pixel(10, 10), QColor(Qt::white).rgb());
}

TEST_F(ReportOutput, ThePreviewMovesFindsSavesAndPrints) {
    TReportPreview preview(report.Prepare(), "Championship");
    preview.show();
    EXPECT_EQ(preview.PageCount(), 3);
    EXPECT_EQ(preview.CurrentPage(), 0);
    EXPECT_DOUBLE_EQ(preview.PixelsPerMm(), preview.logicalDpiX() / 25.4);  // 100 % to start
    QTest::keyClick(&preview, Qt::Key_PageDown);
    EXPECT_EQ(preview.CurrentPage(), 1);
    QTest::keyClick(&preview, Qt::Key_End);
    EXPECT_EQ(preview.CurrentPage(), 2);
    QTest::keyClick(&preview, Qt::Key_Home);
    EXPECT_EQ(preview.CurrentPage(), 0);
    // The search ignores letter case and turns to the page of the find. It goes on from the last
    // find: after ZOLA on page 2 the first "page" is that page's footer, the second the footer of
    // page 3. A search without a result tells the user in a message.
    EXPECT_TRUE(preview.FindNext("zola"));
    EXPECT_EQ(preview.CurrentPage(), 1);
    EXPECT_TRUE(preview.FindNext("page"));  // on from the last find: the same page's footer
    EXPECT_EQ(preview.CurrentPage(), 1);
    EXPECT_TRUE(preview.FindNext("page"));
    EXPECT_EQ(preview.CurrentPage(), 2);
    EXPECT_FALSE(preview.FindNext("nobody"));
    EXPECT_EQ(dialogs.Messages(), QStringList{"Text \"nobody\" not found"});
    preview.SetZoom(2);
    EXPECT_DOUBLE_EQ(preview.PixelsPerMm(), 2 * preview.logicalDpiX() / 25.4);
    // Zero cannot be meant as a factor, since nothing would be visible; the preview must still
    // come out at a usable scale.
    preview.SetZoom(0);
    EXPECT_GT(preview.PixelsPerMm(), 0.5);

    QTemporaryDir dir;
    // The answer queued for the file dialog has no extension, and the preview adds ".pdf" before
    // it writes. Answers must be queued before the call that opens the dialog.
    dialogs.QueueFile(dir.filePath("saved"));
    preview.SaveAsPdf();
    EXPECT_TRUE(QFile::exists(dir.filePath("saved.pdf")));
    EXPECT_EQ(dialogs.Shown.back().File.Filter, "PDF files (*.pdf)|*.pdf");
    dialogs.QueuePrint(false);
    preview.PrintReport();
    EXPECT_EQ(dialogs.Shown.back().Kind, TScriptedDialogs::TKind::Print);
    // Grabbing the widget makes it draw itself at once, so the painting code runs even where no
    // screen shows the window.
    preview.grab();  // paints
}

// Save as PDF offers the report's file name, or else its title, without the
// characters that break a copy to another system.
TEST_F(ReportOutput, SaveAsPdfOffersAFileNameSafeOnEverySystem) {
    // A file name goes before the title, and "report" stands in when both are empty. Characters
    // not allowed in file names become spaces and runs of spaces shrink to one, so "Report: By"
    // gives "Report By"; dots and spaces at either end are removed before ".pdf" is added.
    struct Case {
        QString Title, FileName, Offered;
    } cases[] = {
        {"Report: By Championships", "", "Report By Championships.pdf"},
        {"Report: By Championships", "By Championships - Olympic Games 1990",
         "By Championships - Olympic Games 1990.pdf"},
        {"", "A/B\\C*?\"<>|D:\tE", "A B C D E.pdf"},
        {"", " ..Relay 4 x 100.. ", "Relay 4 x 100.pdf"},
        {"", "", "report.pdf"},
    };
    for (const Case& c : cases) {
        TReportPreview preview(report.Prepare(), c.Title);
        preview.SetFileName(c.FileName);
        // An empty answer cancels the dialog, so nothing is written; the name it was offered is
        // recorded all the same.
        dialogs.QueueFile(QString());  // cancelled
        preview.SaveAsPdf();
        EXPECT_EQ(dialogs.Shown.back().File.FileName, c.Offered) << c.FileName.toStdString();
    }
}

TEST_F(ReportOutput, ShowReportOpensThePreviewModally) {
    int pages = 0;
    // The queued function runs in place of the modal loop, which would otherwise wait for a user.
    // The cast holds because the preview is the window ShowReport opens here; the value returned
    // serves as the dialog's result.
    dialogs.QueueModal([&](QDialog& window) {
        pages = static_cast<TReportPreview&>(window).PageCount();
        return static_cast<int>(QDialog::Accepted);
    });
    EXPECT_TRUE(report.ShowReport());
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(dialogs.Shown[0].Text, "Preview - Championship");
}

}  // namespace
}  // namespace qvx::testing
