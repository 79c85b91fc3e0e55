/*
 * Builds a form over the AthletesRel table and registers it as the window for relating athletes.
 * Both combos draw their list from the Athletes table, showing LastFirst, and store the chosen
 * athlete's Code in AthleteI or AthleteII of the current relation record. The other controls are
 * bound to the same source, so the navigator moves them all together. Posting and closing are left
 * to the TRecordWindow base, which is given the table.
 */
#include "app/masterdata/athletes_related_window.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/masterdata/masterdata_form.h"
#include "app/window_registry.h"
#include "engine/access/table_component.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app {

namespace {

// The initialiser does the work: it runs during static initialisation, before the main window asks
// which commands can open. The window itself is made only when the factory is called.
const bool relatedRegistered = RegisterWindow(TWindowId::AthletesRelate, [](TWindowContext& context) {
    return std::make_unique<TAthletesRelatedWindow>(context.Core, context.MainWindow);
});

}  // namespace

TAthletesRelatedWindow::TAthletesRelatedWindow(TApplicationCore& core, QWidget* parent)
    : TRecordWindow(core.DataMDL().AthletesRel(), parent) {
    setWindowTitle(QStringLiteral("Athletes related names"));
    TDataMDL& module = core.DataMDL();
    TDataSource& source = module.Source("AthletesRel");
    auto* grid = new QGridLayout(this);

    auto* explanation = new QLabel(
        QStringLiteral(" In case an athlete in the database has participated using different names, this is "
                       "the place where you can \n"
                       " relate these names to each other. This is something common in cases of women who "
                       "change their names\n"
                       " after they married. For example Irsela Quennart who after her marriage she was known "
                       "as Irsela Ostravel"));
    // The first source supplies the list and the second, with the field name, receives the choice.
    // Swapping them would tie the combo to the wrong table.
    athleteI_ = LookupCombo(module.Source("Athletes"), "Code", "LastFirst", &source, "AthleteI");
    athleteII_ = LookupCombo(module.Source("Athletes"), "Code", "LastFirst", &source, "AthleteII");
    preferred_ = Bound(new TDBEdit, source, "PreferedName");
    auto* comments = Bound(new TDBMemo, source, "Comments");
    // The full qualification is needed because inside the class the member Navigator() hides the
    // free function of the same name.
    navigator_ = qvx::app::Navigator(source, this, *athleteI_);

    // The controls were created without a parent; adding them to the window's layout makes the
    // window their owner, which deletes them with itself.
    grid->addWidget(explanation, 0, 0, 1, 2);
    grid->addWidget(Caption(QStringLiteral("Athlete:"), athleteI_, true), 1, 0);
    grid->addWidget(athleteI_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Is related with")), 2, 1);
    grid->addWidget(Caption(QStringLiteral("Athlete:"), athleteII_, true), 3, 0);
    grid->addWidget(athleteII_, 3, 1);
    grid->addWidget(Caption(QStringLiteral(" Pref.Name"), preferred_), 4, 0);
    grid->addWidget(preferred_, 4, 1);
    grid->addWidget(Caption(QStringLiteral("Comments"), comments), 5, 0, Qt::AlignTop);
    grid->addWidget(comments, 5, 1);
    grid->addWidget(navigator_, 6, 0, 1, 2, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    // Row 5 holds the comments, so extra height goes to the memo and extra width to the column of
    // the edits.
    grid->setRowStretch(5, 1);
}

}  // namespace qvx::app
