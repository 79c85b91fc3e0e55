#include "app/reports/report_run.h"

#include <map>
#include <memory>
#include <vector>

#include <QtCore/QByteArray>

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
using TDecodedPictures = std::map<QByteArray, QImage>;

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
        // Looked up without a copy; a picture not decoded yet keeps one.
        const QByteArray seen = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<qsizetype>(bytes.size()));
        if (const auto found = decoded.find(seen); found != decoded.end()) {
            view.SetPicture(found->second);
            return;
        }
        const QByteArray data(seen.constData(), seen.size());
        view.SetPictureData(data);
        decoded.emplace(data, view.Picture());
    }
}

void LoadLayout(TReport& report, const std::string& layoutFile) {
    report.LoadFromFile(AnsiToQString(layoutFile));
}

TReportOutcome RunList(TListReportWindow& window, TReportOutcome outcome, const TReportDelivery& deliver) {
    if (!outcome.ShowsPreview()) return outcome;
    TReport report;
    LoadLayout(report, window.LayoutFile());
    report.AddDataSet("frDBDataSet1", &window.Table());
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
    LoadLayout(report, window.LayoutFile());
    const TReportRows rows = window.ReportRows();
    if (rows.Heat != nullptr) report.AddDataSet("frDBDataSet1", rows.Heat);
    if (rows.Result != nullptr) report.AddDataSet("frDBDataSet2", rows.Result);
    if (rows.Relay != nullptr) report.AddDataSet("frDBDataSet3", rows.Relay);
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
