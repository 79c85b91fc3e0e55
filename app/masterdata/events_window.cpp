#include "app/masterdata/events_window.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QVBoxLayout>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/delete_guards.h"
#include "app/masterdata/masterdata_form.h"
#include "app/window_registry.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/ui/db_grid.h"

namespace qvx::app {

namespace {

const bool eventsRegistered = RegisterWindow(TWindowId::Events, [](TWindowContext& context) {
    return std::make_unique<TEventsWindow>(context.Core, context.MainWindow);
});

TDBGridColumn FlagColumn(const char* field, const char* title) {
    TDBGridColumn column(field, QString::fromLatin1(title));
    column.TitleAlignment = Qt::AlignCenter;
    column.Alignment = Qt::AlignCenter;
    column.Width = 8;
    return column;
}

}  // namespace

TEventsWindow::TEventsWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setWindowTitle(QStringLiteral("Events"));
    TDataSource& source = core.DataMDL().Source("Events");
    auto* layout = new QVBoxLayout(this);
    grid_ = new TDBGrid(this);
    grid_->SetDataSource(&source);
    grid_->SetColumns({TDBGridColumn("Code"), TDBGridColumn("Title"), FlagColumn("IsRace", "Race?"),
                       FlagColumn("IsRelay", "Relay?")});
    navigator_ = qvx::app::Navigator(source, this);
    layout->addWidget(grid_, 1);
    layout->addWidget(navigator_);
    resize(560, 420);

    navigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        GuardDelete(button, abort, [this] {
            return GuardEventDeletion(core_.DataMDL().Events().FieldByName("Code").AsString());
        });
    };
}

}  // namespace qvx::app
