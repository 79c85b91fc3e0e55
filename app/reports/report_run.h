// Running a selection window's report through the report engine: Show
// Report's checks and positioning, then the window's layout file loaded, the
// window's tables handed to it under the names the layouts read
// ("frDBDataSet1" to "frDBDataSet3") and, for the four reports with results,
// the window's replacement handler called for every object the engine places.
// What becomes of the bound report (the preview, a PDF file) is the caller's.
//
// The window must be activated and its choices made. A refusal or "No record
// found" returns its message and binds nothing; a layout that cannot be read
// raises the platform's file error (EFOpenError) or EReportError, and the
// engine's errors pass on from the delivery.
#pragma once

#include <functional>
#include <string>

#include "app/reports/report_outcome.h"

namespace qvx {
class TReport;
}

namespace qvx::app {

class TResultsReportWindow;
class TListReportWindow;
class TAthletesAlphaReportWindow;
class TAthletesCountryReportWindow;
class TCountriesReportWindow;

// Gets the bound report; the window's tables stay positioned while it runs.
using TReportDelivery = std::function<void(TReport& report)>;

TReportOutcome RunReport(TResultsReportWindow& window, const TReportDelivery& deliver);
// The athletes lists remove their range once the delivery has returned (or
// failed), as after their preview closes.
TReportOutcome RunReport(TAthletesAlphaReportWindow& window, const TReportDelivery& deliver);
TReportOutcome RunReport(TAthletesCountryReportWindow& window, const TReportDelivery& deliver);
TReportOutcome RunReport(TCountriesReportWindow& window, const TReportDelivery& deliver);

// Writes the bound report to a PDF file (no window needed); EFCreateError
// when the file cannot be written: RunReport(window, PdfDelivery(path)).
TReportDelivery PdfDelivery(const std::string& pdfPath);

}  // namespace qvx::app
