#include "app/reports/report_run.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/app_date_format.h"
#include "app/reports/athlete_list_reports.h"
#include "app/reports/report_picture.h"
#include "app/reports/report_replacement.h"
#include "app/reports/results_report_window.h"
#include "engine/access/table_component.h"
#include "platform/ui/report.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

namespace {

// The engine's object handed to the window's handler: its lines as
// Windows-1252 text and, for a picture object, an empty picture the handler
// may fill. Only what the handler changed goes back, so that an untouched
// bracketed line is still filled in by the engine and an untouched picture
// object keeps the layout's own picture.
// The pictures of one run by their bytes: a logo or flag drawn on every page
// is decoded once, and its pages share one image, which the PDF then holds
// once.
using TDecodedPictures = std::unordered_map<std::string, QImage>;

void EnterRect(TReportReplacer& replacer, TDecodedPictures& decoded, QStringList& lines, TReportView& view) {
    std::vector<std::string> text;
    text.reserve(static_cast<size_t>(lines.size()));
    for (const QString& line : lines) text.push_back(QStringToAnsiLossy(line));
    const std::vector<std::string> before = text;
    TReportPicture picture;
    TReportObject object{view.Name(), &text, nullptr};
    if (view.Kind() == TReportObjectKind::Picture) object.Picture = &picture;
    replacer.EnterRect(object);
    for (size_t i = 0; i < text.size() && i < before.size(); ++i)
        if (text[i] != before[i]) lines[static_cast<qsizetype>(i)] = AnsiToQString(text[i]);
    if (!picture.Bytes().empty()) {
        const std::vector<uint8_t>& bytes = picture.Bytes();
        std::string key(bytes.begin(), bytes.end());
        if (const auto found = decoded.find(key); found != decoded.end()) {
            view.SetPicture(found->second);
            return;
        }
        view.SetPictureData(QByteArray(key.data(), static_cast<qsizetype>(key.size())));
        decoded.emplace(std::move(key), view.Picture());
    }
}

// The layout read, the printing date in the program's date format.
void LoadLayout(TReport& report, const std::string& layoutFile, const TAppDateFormat& dates) {
    report.LoadFromFile(AnsiToQString(layoutFile));
    report.DateText = [&dates](const QDate& date) {
        return AnsiToQString(dates.Format(EncodeDate(date.year(), date.month(), date.day())));
    };
}

TReportOutcome RunList(TListReportWindow& window, TReportOutcome outcome, const TReportDelivery& deliver) {
    if (!outcome.ShowsPreview()) return outcome;
    TReport report;
    LoadLayout(report, window.LayoutFile(), window.Dates());
    report.AddDataSet(std::string(kDataSet1), &window.Table());
    deliver(report);
    return outcome;
}

// After the delivery (the preview closed, the PDF written or failed) the
// list's range goes.
template <typename Window>
TReportOutcome RunRangedList(Window& window, const TReportDelivery& deliver) {
    TReportOutcome outcome = window.ShowReport();
    if (!outcome.ShowsPreview()) return outcome;
    try {
        RunList(window, outcome, deliver);
    } catch (...) {
        try {
            window.AfterPreview();
        } catch (...) {
            // The delivery's error is the one to report.
        }
        throw;
    }
    window.AfterPreview();
    return outcome;
}

}  // namespace

TReportOutcome RunReport(TResultsReportWindow& window, const TReportDelivery& deliver) {
    TReportOutcome outcome = window.ShowReport();
    if (!outcome.ShowsPreview()) return outcome;
    TReport report;
    LoadLayout(report, window.LayoutFile(), window.Dates());
    TReportLayout layout = report.Layout();
    window.OrderBands(layout);
    report.SetLayout(std::move(layout));
    const TReportRows rows = window.ReportRows();
    if (rows.Heat != nullptr) report.AddDataSet(std::string(kDataSet1), rows.Heat);
    if (rows.Result != nullptr) report.AddDataSet(std::string(kDataSet2), rows.Result);
    if (rows.Relay != nullptr) report.AddDataSet(std::string(kDataSet3), rows.Relay);
    std::unique_ptr<TReportReplacer> replacer = window.MakeReplacer();
    TDecodedPictures decoded;
    report.OnEnterRect = [&replacer, &decoded](QStringList& lines, TReportView& view) {
        EnterRect(*replacer, decoded, lines, view);
    };
    deliver(report);
    return outcome;
}

TReportOutcome RunReport(TAthletesAlphaReportWindow& window, const TReportDelivery& deliver) {
    return RunRangedList(window, deliver);
}

TReportOutcome RunReport(TAthletesCountryReportWindow& window, const TReportDelivery& deliver) {
    return RunRangedList(window, deliver);
}

TReportOutcome RunReport(TCountriesReportWindow& window, const TReportDelivery& deliver) {
    return RunList(window, window.ShowReport(), deliver);
}

TReportDelivery PdfDelivery(const std::string& pdfPath) {
    return [pdfPath](TReport& report) { report.ExportPdf(AnsiToQString(pdfPath)); };
}

}  // namespace qvx::app
