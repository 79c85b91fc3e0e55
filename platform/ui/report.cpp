/*
 * Gathers a layout, datasets and settings, and hands them to a new engine for each preparation.
 * ShowReport and ExportPdf both go through Prepare, but only ShowReport catches what it raises.
 */
#include "platform/ui/report.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/report_output.h"
#include "platform/ui/report_preview.h"
#include "platform/data/db_error.h"
#include "platform/ui/ui_text.h"

namespace qvx {

void TReport::LoadFromFile(const QString& path) {
    layout_ = LoadReportLayout(path);
}

void TReport::AddDataSet(const std::string& name, TDataSet* dataSet) {
    // The pointer is not owned, so the dataset must outlive later preparations. Of two entries
    // with the same name the engine finds the first.
    dataSets_.emplace_back(name, dataSet);
}

TPreparedReport TReport::Prepare() {
    TReportEngine engine(layout_);
    for (const auto& [name, ds] : dataSets_) engine.AddDataSet(name, ds);
    engine.OnEnterRect = OnEnterRect;
    engine.Today = Today;
    engine.DateText = DateText;
    return engine.Prepare();
}

bool TReport::ShowReport() {
    TPreparedReport prepared;
    try {
        prepared = Prepare();
    } catch (const EAbort&) {
        // An abort ends quietly, without the error box other failures get.
        return false;
    } catch (const std::exception& e) {
        ShowErrorBox(AnsiToQString(e.what()));
        return false;
    }
    TReportPreview preview(std::move(prepared), Title);
    preview.SetFileName(FileName);
    Dialogs().ExecModal(preview);
    return true;
}

void TReport::ExportPdf(const QString& path) {
    WritePdf(Prepare(), path, Title);
}

}  // namespace qvx
