#include "app/import/import_confirmation_window.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/import/status_painter.h"
#include "app/import/ui_text_of.h"
#include "app/import/write_turn_pause.h"
#include "app/interchange/import_write.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/string_grid.h"

namespace qvx::app {

using import_ui::QtText;
using import_ui::Utf8Text;

namespace {

template <size_t N>
TStringGrid* MakeConfirmationGrid(const std::array<std::string_view, N>& titles, QWidget* parent) {
    auto* grid = new TStringGrid(parent);
    grid->SetColCount(static_cast<int>(N));
    grid->SetRowCount(2);
    grid->SetFixedRows(1);
    for (size_t c = 0; c < N; ++c) {
        grid->SetCells(static_cast<int>(c), 0, QtText(titles[c]));
        grid->SetColWidthChars(static_cast<int>(c), std::max<int>(6, static_cast<int>(titles[c].size()) + 2));
    }
    return grid;
}

template <class Row>
void ShowConfirmationRows(TStringGrid& grid, const std::vector<Row>& rows) {
    grid.SetRowCount(std::max<int>(2, static_cast<int>(rows.size()) + 1));
    for (int r = 1; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            grid.SetCells(c, r, static_cast<size_t>(r - 1) < rows.size() ? QtText(rows[r - 1][c]) : QString());
}

template <class Row>
std::vector<Row> ConfirmationRows(const TStringGrid& grid) {
    std::vector<Row> rows(static_cast<size_t>(std::max(0, grid.RowCount() - 1)));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            rows[r][c] = Utf8Text(grid.Cells(static_cast<int>(c), static_cast<int>(r) + 1));
    return rows;
}

}  // namespace

TPreImportWindow::TPreImportWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setWindowTitle(QStringLiteral("Confirmation Import"));
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    results_ = MakeConfirmationGrid(kResultsGridTitles, splitter);
    relays_ = MakeConfirmationGrid(kRelayGridTitles, splitter);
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

void TPreImportWindow::ResetGrids() {
    status_->clearMessage();
    unmatched_.clear();
    for (TStringGrid* grid : {results_, relays_}) {
        grid->SetRowCount(2);
        for (int c = 0; c < grid->ColCount(); ++c) grid->SetCells(c, 1, QString());
    }
}

void TPreImportWindow::ShowGrids(const TImportGrids& grids) {
    unmatched_ = grids.Unmatched;
    ShowConfirmationRows(*results_, grids.Results);
    ShowConfirmationRows(*relays_, grids.Relays);
    // Every value in full (the header measures the first thousand rows).
    results_->resizeColumnsToContents();
    relays_->resizeColumnsToContents();
}

TImportGrids TPreImportWindow::Grids() const {
    return {ConfirmationRows<TResultsGridRow>(*results_), ConfirmationRows<TRelayGridRow>(*relays_), unmatched_};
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
    QDialog::done(result);
}

void TPreImportWindow::ImportToDatabase() {
    TImportGrids grids = Grids();
    TImportWriteOptions options;
    options.CountriesByName = core_.LiveSettings().Choices.CountrySelection == TCountrySelection::ByName;
    options.EmptyFlagPath = core_.Paths().ProgramFile(kEmptyFlagFileName);
    TStatusPainter painter(*status_);
    // While another copy's import writes, this one waits for its turn.
    TWriteTurnPause pause(*this, {import_, results_, relays_});
    TImportWriteOutcome outcome;
    try {
        TImportWrite write(core_.DataMDL(), options);
        outcome = write.Write(
            grids, [&painter](std::string_view status) { painter.Show(QtText(status)); },
            [&pause] { return pause(); });
    } catch (const std::exception& e) {
        painter.Finish();
        ShowErrorBox(QString::fromUtf8(e.what()));
        return;
    }
    painter.Finish();
    pause.Thaw();
    // No count stays shown as if rows were stored.
    if (outcome.Kind != TImportWriteOutcome::TKind::Completed)
        status_->showMessage(QtText(NothingStoredStatus(outcome)));
    // The window was closed while the write waited: nothing more to show.
    if (outcome.Kind == TImportWriteOutcome::TKind::GivenUp) return;
    // The write set empty heat and rank cells to "0" and "99": show them so.
    ShowGrids(grids);
    if (outcome.RefusedRow > 0) {
        // The cell at fault, or the row.
        TStringGrid& grid = outcome.RefusedInRelays ? *relays_ : *results_;
        if (outcome.RefusedColumn >= 0) {
            grid.setCurrentCell(outcome.RefusedRow, outcome.RefusedColumn);
            if (QTableWidgetItem* cell = grid.item(outcome.RefusedRow, outcome.RefusedColumn))
                grid.scrollToItem(cell);
        } else {
            grid.SelectRow(outcome.RefusedRow);
        }
    }
    for (QWidget* window = this; window != nullptr; window = window->parentWidget()) window->update();
    ShowMessage(QtText(outcome.Message));
}

}  // namespace qvx::app
