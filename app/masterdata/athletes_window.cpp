/*
 * Edits athlete records through bound controls, but hands posting and deleting to rules_ instead
 * of letting the navigator act on the table. The navigator's BeforeAction is the junction: it does
 * the work through the rules and then aborts the built-in action, or posts a pending change before
 * another action goes on. Search and closing take the same PostAthlete path, so no button here
 * posts an athlete around the rules. The name combos and the display edits call the rules too, to
 * store new names and to build the display strings.
 */
#include "app/masterdata/athletes_window.h"

#include <QtWidgets/QPushButton>

#include "app/core/application_core.h"
#include "app/core/athletes_window_rules.h"
#include "app/core/data_module.h"
#include "app/core/delete_guards.h"
#include "app/masterdata/masterdata_form.h"
#include "app/masterdata/search_pickers.h"
#include "app/window_registry.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/field_link.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

namespace {

const bool athletesRegistered = RegisterWindow(TWindowId::Athletes, [](TWindowContext& context) {
    return std::make_unique<TAthletesWindow>(context.Core, context.MainWindow);
});

// True only while the record has an insert or edit under way; the callers use it to skip
// PostAthlete when there is nothing to post.
bool Editing(const TDataSet& table) { return table.State() == dsInsert || table.State() == dsEdit; }

}  // namespace

TAthletesWindow::TAthletesWindow(TApplicationCore& core, QWidget* parent)
    : TRecordWindow(core.DataMDL().Athletes(), parent),
      core_(core),
      rules_(std::make_unique<TAthletesWindowRules>(core.DataMDL())) {
    setWindowTitle(QStringLiteral("Athletes"));
    TDataMDL& module = core.DataMDL();
    TDataSource& source = module.Source("Athletes");
    // Never shown, but bound like the others, so its text follows the current record; the delete
    // guard reads the athlete's code from it. It gets the window as parent because it is not
    // handed to the layout.
    code_ = Bound(new TDBEdit(this), source, "Code");
    code_->hide();
    firstName_ = LookupCombo(module.Source("FirstNamesHlp"), "FirstName", "FirstName", &source, "FirstName");
    // A first name is stored as the user wrote it (in its one form): another
    // case of a listed name is a name of its own.
    firstName_->MatchCase = true;
    lastName_ = LookupCombo(module.Source("LastNamesHlp"), "LastName", "LastName", &source, "LastName");
    lastFirst_ = Bound(new TDBEdit, source, "LastFirst");
    firstLast_ = Bound(new TDBEdit, source, "FirstLast");
    country_ = LookupCombo(module.Source("Countries"), "Code", "Country", &source, "Country");
    category_ = LookupCombo(module.Source("Categories"), "Code", "Category", &source, "Category");
    auto* comments = Bound(new TDBMemo, source, "Comments");
    addPhoto_ = SideButton(QStringLiteral("Add Photo"));
    photo_ = PictureOf(source, "Pic", 150, 180);
    // Qualified because the class's own Navigator() would otherwise be found first.
    navigator_ = qvx::app::Navigator(source, this, *firstName_);
    search_ = SideButton(QStringLiteral("Search Athlete"));
    LayOutRecordWindow(*this, {{{"First", firstName_},
                                {"Last", lastName_, true},
                                {"Last, First", lastFirst_},
                                {"First, Last", firstLast_},
                                {"Country", country_},
                                {"Category", category_, true}},
                               comments,
                               addPhoto_,
                               photo_,
                               navigator_,
                               search_});

    firstName_->OnNewLookupRec = [this](TDBLookupComboPlus& sender, const std::string& text, bool& accept) {
        // The combo takes the value the rules return, not the typed text, since the stored form
        // may differ from what was typed. Refresh comes after that, and accept tells the combo
        // that the new entry was dealt with.
        sender.SetValue(rules_->NewFirstName(text));
        sender.Refresh();
        accept = true;
    };
    lastName_->OnNewLookupRec = [this](TDBLookupComboPlus& sender, const std::string& text, bool& accept) {
        sender.SetValue(rules_->NewLastName(text));
        sender.Refresh();
        accept = true;
    };
    // One handler serves both edits, because entering either builds both strings; each is
    // therefore reloaded, not just the one entered. If the rules throw, the guard takes the error
    // and the reloads are skipped.
    auto buildDisplayStrings = [this] {
        RunGuarded(&core_.DataMDL().Athletes(), [this] {
            StartControlEdit([this] { rules_->DisplayEditEntered(); });
            lastFirst_->RefreshFromData();
            firstLast_->RefreshFromData();
        });
    };
    lastFirst_->OnEnter = buildDisplayStrings;
    firstLast_->OnEnter = buildDisplayStrings;

    navigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        TQVXTable& athletes = core_.DataMDL().Athletes();
        switch (button) {
            case nbPost:
                rules_->PostAthlete();
                // The rules have posted already, so the navigator must not post a second time. If
                // PostAthlete throws, this line is not reached and the exception leaves the
                // handler.
                abort = true;
                return;
            case nbDelete:
                // Deleting has two gates: the guard may set abort, and then the user is not asked
                // at all; otherwise the confirmation decides.
                GuardDelete(button, abort, [this] {
                    return GuardAthleteDeletion(CodeFromText(QStringToAnsiLossy(code_->text())));
                });
                if (abort) return;
                if (navigator_->DeleteConfirmed()) rules_->DeleteAthlete();
                // Set after a "no" as well as after a "yes", so the navigator neither deletes the
                // row itself nor goes on with a deletion the user declined.
                abort = true;
                return;
            // Needs a case of its own: the default branch would post the very change that Cancel
            // is meant to drop. With abort untouched, the navigator cancels as usual.
            case nbCancel:
                return;
            default:
                // A move or Insert posts a pending change first: through the
                // rules, so the change reaches the mirror.
                if (Editing(athletes)) rules_->PostAthlete();
                return;
        }
    };
    connect(addPhoto_, &QPushButton::clicked, this,
            [this] { ChoosePicture(core_, "Athletes", "Pic", PhotoFilter()); });
    connect(search_, &QPushButton::clicked, this, [this] { SearchAthlete(); });
}

// Defined here, where TAthletesWindowRules is a complete type; the header only declares it, and
// the unique_ptr cannot delete an incomplete type.
TAthletesWindow::~TAthletesWindow() = default;

bool TAthletesWindow::PostPending() {
    return RunGuarded(&core_.DataMDL().Athletes(), [this] {
        if (Editing(core_.DataMDL().Athletes())) rules_->PostAthlete();
    });
}

// The dialog is made once and reused. After OK a pending change is posted first, and if that is
// refused the search goes no further, leaving the athlete as it is for correction. After a cancel
// nothing is posted, but the rules are still told, with ok false.
void TAthletesWindow::SearchAthlete() {
    if (searchWindow_ == nullptr) searchWindow_ = new TSearchAthleteWindow(core_, this);
    const bool ok = Dialogs().ExecModal(*searchWindow_) == QDialog::Accepted;
    if (ok && !PostPending()) return;
    RunGuarded(&core_.DataMDL().Athletes(), [&] {
        rules_->SearchAthleteClosed(ok, searchWindow_->LastName(), searchWindow_->FirstName());
    });
}

// No guard here, unlike PostPending: an error goes on to the caller, and no check for a pending
// change is made either.
void TAthletesWindow::PostChange() { rules_->PostAthlete(); }

}  // namespace qvx::app
