// Running the report windows through the shipped layouts in tests: the
// layouts copied beside the test's program, a window's report prepared (its
// draw list) or written to a PDF file and read back with pdftotext (the
// poppler tools, an independent reader), and the text's pages and lines.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/live_settings.h"
#include "app/reports/report_run.h"
#include "app/reports/tests/reports_test_support.h"
#include "platform/ui/report.h"
#include "platform/ui/report_output.h"
#include "platform/ui/ui_text.h"

namespace qvx::app::testing {

// The file's text as pdftotext gives it; -layout keeps a printed line on one
// line. Pages end with a form feed.
inline std::string PdfText(const std::string& pdf) {
    const std::string command = "pdftotext -layout '" + pdf + "' - 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// Stored text (Windows-1252) as pdftotext writes it (UTF-8).
inline std::string Utf8(const std::string& ansi) {
    return AnsiToQString(ansi).toStdString();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        lines.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return lines;
}

// The text without the lines printed again at the top of a page as continued.
inline std::string FirstPrints(const std::string& text) {
    std::string kept;
    for (const std::string& line : Lines(text))
        if (line.find("(continued)") == std::string::npos) kept += line + "\n";
    return kept;
}

// The text's pages (pdftotext ends each with a form feed).
inline std::vector<std::string> Pages(const std::string& text) {
    std::vector<std::string> pages;
    for (size_t from = 0, end; (end = text.find('\f', from)) != std::string::npos; from = end + 1)
        pages.push_back(text.substr(from, end - from));
    return pages;
}

// The lines that hold more than blanks.
inline std::vector<std::string> Printed(const std::string& page) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(page))
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    return lines;
}

// A started module on a sample database, the shipped layouts beside the
// program, and the reports of windows run into a PDF file or a draw list.
class ReportRunTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        StartOnSample(Options());
        std::filesystem::create_directories(Paths().ProgramDir());
        for (const auto& entry : std::filesystem::directory_iterator(QVX_REPORT_LAYOUTS_DIR))
            std::filesystem::copy_file(
                entry.path(), Paths().ProgramDir() + "/" + entry.path().filename().string());
        pdf_ = dir_.File("report.pdf");
    }

    virtual TSampleOptions Options() const { return SmallSample(); }

    // Runs the window's report into pdf_, checks its pages against the
    // engine's and returns the file's text.
    template <typename Window>
    std::string WritePdf(Window& window) {
        size_t pages = 0;
        const TReportOutcome outcome = RunReport(window, [&](TReport& report) {
            const TPreparedReport prepared = report.Prepare();
            pages = prepared.Pages.size();
            qvx::WritePdf(prepared, QString::fromStdString(pdf_));
        });
        EXPECT_TRUE(outcome.ShowsPreview()) << outcome.Message;
        // QVX_REPORT_PDF_DIR keeps each report's file (named after its layout)
        // for a look or for page images.
        if (const char* keep = std::getenv("QVX_REPORT_PDF_DIR"); keep != nullptr && *keep != '\0')
            std::filesystem::copy_file(
                pdf_,
                std::string(keep) + "/" +
                    std::filesystem::path(window.LayoutFile()).stem().string() + ".pdf",
                std::filesystem::copy_options::overwrite_existing);
        const std::string text = PdfText(pdf_);
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\f')), pages);
        // Each page numbered as the page it is.
        const std::vector<std::string> texts = Pages(text);
        for (size_t page = 1; page <= texts.size(); ++page)
            EXPECT_THAT(texts[page - 1], ::testing::HasSubstr("Page " + std::to_string(page) +
                                                              " of " + std::to_string(pages)));
        return text;
    }

    // The window's report as the engine prepares it: its pages' draw lists.
    template <typename Window>
    TPreparedReport Prepared(Window& window) {
        TPreparedReport prepared;
        const TReportOutcome outcome =
            RunReport(window, [&](TReport& report) { prepared = report.Prepare(); });
        EXPECT_TRUE(outcome.ShowsPreview()) << outcome.Message;
        return prepared;
    }

    TLiveSettings settings_;
    std::string pdf_;
};

}  // namespace qvx::app::testing
