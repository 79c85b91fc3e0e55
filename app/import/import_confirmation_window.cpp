#include "app/import/import_confirmation_window.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/import/confirmation_cells.h"
#include "app/import/status_painter.h"
#include "app/import/ui_text_of.h"
#include "app/import/write_turn_pause.h"
#include "app/interchange/import_write.h"
#include "platform/os/memory_status.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/string_grid.h"

namespace qvx::app {

using import_ui::QtText;

namespace {

template <size_t N>
TStringGrid* MakeConfirmationGrid(const std::array<std::string_view, N>& titles, TConfirmationCells<N>& cells,
                                  QWidget* parent) {
    auto* grid = new TStringGrid(parent);
    grid->SetStore(&cells);
    grid->SetFixedRows(1);
    for (size_t c = 0; c < N; ++c)
        grid->SetColWidthChars(static_cast<int>(c), std::max<int>(6, static_cast<int>(titles[c].size()) + 2));
    return grid;
}

}  // namespace

TPreImportWindow::TPreImportWindow(TApplicationCore& core, QWidget* parent)
    : QDialog(parent), core_(core),
      resultCells_(std::make_unique<TConfirmationCells<kResultsGridColumns>>(kResultsGridTitles, grids_.Results)),
      relayCells_(std::make_unique<TConfirmationCells<kRelayGridColumns>>(kRelayGridTitles, grids_.Relays)) {
    setWindowTitle(QStringLiteral("Confirmation Import"));
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    results_ = MakeConfirmationGrid(kResultsGridTitles, *resultCells_, splitter);
    relays_ = MakeConfirmationGrid(kRelayGridTitles, *relayCells_, splitter);
    splitter->addWidget(results_);
    splitter->addWidget(relays_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    import_ = new QPushButton(QStringLiteral("Import Results To Database"), this);
    buttons->addWidget(import_);
    layout->addLayout(buttons);
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);
    layout->addWidget(status_);
    // Enter in a box presses no button.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    resize(1240, 620);
    connect(import_, &QPushButton::clicked, this, [this] { ImportToDatabase(); });
}

TPreImportWindow::~TPreImportWindow() {
    // The grids go with the window's widgets, after its members.
    results_->SetStore(nullptr);
    relays_->SetStore(nullptr);
}

void TPreImportWindow::ResetGrids() {
    status_->clearMessage();
    grids_ = TImportGrids{};
    results_->StoreReset();
    relays_->StoreReset();
}

void TPreImportWindow::ShowGrids(TImportGrids grids) {
    grids_ = std::move(grids);
    results_->StoreReset();
    relays_->StoreReset();
    // Every value in full (the header measures the first thousand rows).
    results_->resizeColumnsToContents();
    relays_->resizeColumnsToContents();
}

void TPreImportWindow::LetGridsGo() {
    ResetGrids();
    ReturnFreedMemoryToSystem();
}

void TPreImportWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (indexesSet_) return;
    try {
        SetConfirmationIndexes(core_.DataMDL(),
                               core_.LiveSettings().Choices.CountrySelection == TCountrySelection::ByName);
        indexesSet_ = true;
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    }
}

void TPreImportWindow::done(int result) {
    if (indexesSet_) {
        indexesSet_ = false;
        try {
            RestoreConfirmationIndexes(core_.DataMDL());
        } catch (const std::exception& e) {
            ShowErrorBox(QString::fromUtf8(e.what()));
        }
    }
    // Rows a write holds go when it ends.
    if (writing_)
        letGoAfterWrite_ = true;
    else
        LetGridsGo();
    QDialog::done(result);
}

void TPreImportWindow::ImportToDatabase() {
    TImportWriteOptions options;
    options.CountriesByName = core_.LiveSettings().Choices.CountrySelection == TCountrySelection::ByName;
    options.EmptyFlagPath = core_.Paths().ProgramFile(kEmptyFlagFileName);
    TStatusPainter painter(*status_);
    // While another copy's import writes, this one waits for its turn.
    TWriteTurnPause pause(*this, {import_, results_, relays_});
    TImportWriteOutcome outcome;
    std::optional<std::string> error;
    // The write reads and marks the rows the grids show: they stay while
    // it runs, even should the window close meanwhile.
    writing_ = true;
    try {
        TImportWrite write(core_.DataMDL(), options);
        outcome = write.Write(
            grids_, [&painter](std::string_view status) { painter.Show(QtText(status)); },
            [&pause] { return pause(); });
    } catch (const std::exception& e) {
        error = e.what();
    }
    painter.Finish();
    pause.Thaw();
    writing_ = false;
    // The write set empty heat and rank cells to "0" and "99" in the rows
    // shown: the grids draw them so.
    results_->StoreCellsChanged();
    relays_->StoreCellsChanged();
    // The window was closed while the write waited (it gave up) or ran: the
    // rows go now.
    if (letGoAfterWrite_) {
        letGoAfterWrite_ = false;
        LetGridsGo();
    }
    if (error) {
        ShowErrorBox(QString::fromStdString(*error));
        return;
    }
    // No count stays shown as if rows were stored.
    if (outcome.Kind != TImportWriteOutcome::TKind::Completed)
        status_->showMessage(QtText(NothingStoredStatus(outcome)));
    if (outcome.Kind == TImportWriteOutcome::TKind::GivenUp) return;
    if (outcome.RefusedRow > 0) {
        // The cell at fault, or the row.
        TStringGrid& grid = outcome.RefusedInRelays ? *relays_ : *results_;
        if (outcome.RefusedColumn >= 0) {
            grid.SelectCell(outcome.RefusedColumn, outcome.RefusedRow);
        } else {
            grid.SelectRow(outcome.RefusedRow);
        }
    }
    for (QWidget* window = this; window != nullptr; window = window->parentWidget()) window->update();
    ShowMessage(QtText(outcome.Message));
}

}  // namespace qvx::app
