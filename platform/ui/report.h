// TReport: what a report window uses. A layout loaded from its file, the
// report datasets under their names and the enter-rect handler; prepared, it
// shows in the preview (modally, through the dialog service) or goes to a PDF
// file without a window.
#pragma once

#include <QtCore/QString>

#include <memory>
#include <string>

#include "platform/ui/report_engine.h"

namespace qvx {

class TReport {
  public:
    // EFOpenError for a file that cannot be read, EReportError for one that is
    // no layout; the report keeps its previous layout then.
    void LoadFromFile(const QString& path);
    void SetLayout(TReportLayout layout) { layout_ = std::move(layout); }
    const TReportLayout& Layout() const { return layout_; }
    void AddDataSet(const std::string& name, TDataSet* dataSet);
    TEnterRectEvent OnEnterRect;
    QDate Today = QDate::currentDate();
    // How [DATE] writes Today.
    TDateText DateText = DayMonthYear;
    // The preview's and the PDF's title.
    QString Title;
    // The name the preview offers for a PDF it saves, without folder and
    // extension; empty: the title. Characters unsafe in file names go.
    QString FileName;

    // EReportError (or the error of a dataset) when it cannot be prepared.
    TPreparedReport Prepare();
    // Prepares and shows the preview; an error shows the error box and no
    // preview (false).
    bool ShowReport();
    // Prepares and writes the PDF; raises as Prepare, or EFCreateError.
    void ExportPdf(const QString& path);

  private:
    TReportLayout layout_;
    std::vector<std::pair<std::string, TDataSet*>> dataSets_;
};

}  // namespace qvx
