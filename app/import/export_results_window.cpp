/*
 * Collects the choices for an export and runs it when the button is clicked. The constructor
 * places the two choice boxes held by TGamesChoice and numbers the radio buttons; Proceed reads
 * both back into a TExportChoice. That goes through the refusal check, then the file question,
 * then ExportResults, and each stage can end the run before the next begins. A painter carries the
 * export's progress texts to the status bar.
 */
#include "app/import/export_results_window.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <exception>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/import/file_choice.h"
#include "app/import/games_choice.h"
#include "app/import/status_painter.h"
#include "app/import/ui_text_of.h"
#include "app/interchange/results_export_run.h"
#include "app/window_registry.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app {

using import_ui::QtText;

namespace {

const bool exportRegistered = RegisterWindow(TWindowId::ExportResults, [](TWindowContext& context) {
    return std::make_unique<TExportResultsWindow>(context.Core, context.MainWindow);
});

}  // namespace

TExportResultsWindow::TExportResultsWindow(TApplicationCore& core, QWidget* parent)
    : QDialog(parent), core_(core), choice_(std::make_unique<TGamesChoice>(core.DataMDL(), this)) {
    setWindowTitle(QStringLiteral("Export Results"));
    auto* layout = new QVBoxLayout(this);

    auto* choices = new QGridLayout;
    auto* gamesLabel = new QLabel(QStringLiteral("Games"), this);
    gamesLabel->setBuddy(&choice_->Games());
    choices->addWidget(gamesLabel, 0, 0);
    choices->addWidget(&choice_->Games(), 0, 1);
    auto* championshipLabel = new QLabel(QStringLiteral("Championship"), this);
    championshipLabel->setBuddy(&choice_->Championship());
    choices->addWidget(championshipLabel, 1, 0);
    choices->addWidget(&choice_->Championship(), 1, 1);
    choices->setColumnStretch(1, 1);
    choice_->Games().setMinimumWidth(fontMetrics().averageCharWidth() * 44);
    layout->addLayout(choices);

    auto* box = new QGroupBox(QStringLiteral(" Delimiter "), this);
    auto* boxLayout = new QGridLayout(box);
    delimiter_ = new QButtonGroup(box);
    for (int item = 0; item < static_cast<int>(kExportDelimiterItems.size()); ++item) {
        auto* button = new QRadioButton(QtText(kExportDelimiterItems[item]), box);
        // The button's id is its index in kExportDelimiterItems, and Proceed casts that id to
        // TExportDelimiter, so the items must stand in the order of the enumerators' values: the
        // third button has id 2 and gives the enumerator of value 2.
        delimiter_->addButton(button, item);
        boxLayout->addWidget(button, 0, item);
    }
    // One button is checked from the start and the group is exclusive, so checkedId() does not
    // return -1 in Proceed.
    delimiter_->button(0)->setChecked(true);
    layout->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    proceed_ = new QPushButton(QStringLiteral("Proceed"), this);
    buttons->addWidget(proceed_);
    layout->addLayout(buttons);

    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);
    layout->addWidget(status_);

    // Enter in a box presses no button.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    setTabOrder(&choice_->Games(), &choice_->Championship());
    setTabOrder(&choice_->Championship(), delimiter_->button(0));
    setTabOrder(delimiter_->button(0), proceed_);
    connect(proceed_, &QPushButton::clicked, this, [this] { Proceed(); });
}

// Defined here, where TGamesChoice is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
TExportResultsWindow::~TExportResultsWindow() = default;

void TExportResultsWindow::Proceed() {
    TExportChoice choice;
    choice.Games = choice_->GamesCode();
    choice.Championship = choice_->ChampionshipCode();
    // An empty refusal lets the run go on; otherwise its text is shown before a file is asked for.
    const std::string_view refusal = ExportRefusal(choice);
    if (!refusal.empty()) {
        ShowMessage(QtText(refusal));
        return;
    }
    choice.Delimiter = static_cast<TExportDelimiter>(delimiter_->checkedId());

    const QString path = import_ui::ChooseFileToWrite(import_ui::kExportFiles, QtText(kExportFileFilter),
                                                      QtText(kExportOverwriteQuestion));
    if (path.isEmpty()) return;

    TStatusPainter painter(*status_);
    try {
        ExportResults(core_.DataMDL(), choice, path.toStdString(),
                      [&painter](std::string_view status) { painter.Show(QtText(status)); });
    } catch (const std::exception& e) {
        // The painter is finished before a message box opens, on failure here and on success
        // below. The exception must end here, since Qt does not support throwing through its event
        // loop.
        painter.Finish();
        ShowErrorBox(QString::fromUtf8(e.what()));
        return;
    }
    painter.Finish();
    ShowMessage(QtText(kExportEndedMessage));
}

}  // namespace qvx::app
