/*
 * Moves the shared first-name table to the name nearest the typed text; the grid is attached to
 * the same table, so the search needs to return no result to the window.
 */
#include "app/masterdata/first_names_assistant.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <memory>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/name_search.h"
#include "app/masterdata/masterdata_form.h"
#include "app/window_registry.h"
#include "engine/access/table_component.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/field_caption.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

namespace {

// Evaluating this constant at static initialization is what registers the window.
const bool assistantRegistered = RegisterWindow(TWindowId::FirstNamesAssistant, [](TWindowContext& context) {
    return std::make_unique<TFirstNamesAssistantWindow>(context.Core, context.MainWindow);
});

}  // namespace

TFirstNamesAssistantWindow::TFirstNamesAssistantWindow(TApplicationCore& core, QWidget* parent)
    : TRecordWindow(core.DataMDL().FirstNamesHlp(), parent), core_(core) {
    setWindowTitle(QStringLiteral("First Names Assistant"));
    // The controls are created without a parent and become children of the window, which then
    // deletes them, when this layout takes them in.
    auto* grid = new QGridLayout(this);
    edit_ = new QLineEdit;
    edit_->setValidator(new TCodePageValidator(edit_));
    go_ = new QPushButton(QStringLiteral("Go"));
    grid_ = new TDBGrid;
    grid_->SetDataSource(&core.DataMDL().Source("FirstNamesHlp"));
    grid_->SetColumns({TDBGridColumn("FirstName", QStringLiteral("First Name"))});
    // This window has no navigator, whose builder would otherwise make this call for the table.
    NameRequiredFieldsByCaption(core.DataMDL().FirstNamesHlp());

    grid->addWidget(Caption(QStringLiteral("Enter name to search"), edit_), 0, 0);
    grid->addWidget(edit_, 0, 1);
    grid->addWidget(go_, 0, 2);
    grid->addWidget(grid_, 1, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    resize(340, 460);

    // Go keeps the auto-default setting that Qt gives push buttons in a dialog, so Enter in the
    // edit presses it as well.
    connect(go_, &QPushButton::clicked, this, [this] {
        RunGuarded(&core_.DataMDL().FirstNamesHlp(), [this] {
            GoToNearestFirstName(core_.DataMDL(), QStringToAnsiLossy(edit_->text()));
        });
    });
}

}  // namespace qvx::app
