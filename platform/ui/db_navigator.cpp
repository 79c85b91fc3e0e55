/*
 * Drives a dataset from a row of buttons and keeps their enabled state in step with it. Link
 * notifications and finished presses both end in UpdateButtons, which works everything out afresh
 * from the dataset. A click, or BtnClick from code, leads to RunAction: it settles the focused
 * control first, then runs BeforeAction and the dataset call under one guard, and OnClick under a
 * second one.
 */
#include "platform/ui/db_navigator.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

#include "platform/data/dataset.h"
#include "platform/ui/data_control.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_icons.h"

namespace qvx {

namespace {
// Indexed by TNavigateBtn, as the hints below are: the order must follow the enum, and a new
// button needs an entry in both.
constexpr TGlyph kGlyphs[] = {TGlyph::First,  TGlyph::Prior, TGlyph::Next, TGlyph::Last,
                              TGlyph::Insert, TGlyph::Delete, TGlyph::Post, TGlyph::Cancel};
}

QString TDBNavigator::Hint(TNavigateBtn button) {
    static const char* const kHints[] = {"First record",  "Prior record",  "Next record", "Last record",
                                         "Insert record", "Delete record", "Post edit",   "Cancel edit"};
    return QString::fromLatin1(kHints[button]);
}

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int i = nbFirst; i <= nbCancel; ++i) {
        auto button = static_cast<TNavigateBtn>(i);
        auto* b = new QToolButton(this);
        b->setIcon(GlyphIcon(kGlyphs[i]));
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(false);
        // A press must leave the focus where it is, or SettleFocusedControl would no longer find
        // the control that holds the pending change.
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(Hint(button));
        b->setStatusTip(Hint(button));
        b->setAccessibleName(Hint(button));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QToolButton::clicked, this, [this, button] { RunAction(button); });
        layout->addWidget(b);
        buttons_[button] = b;
    }
    // Runs after the loop because it touches every entry of buttons_, which must all be set by
    // then.
    SetVisibleButtons(TNavButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel});
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetVisibleButtons(TNavButtonSet buttons) {
    visible_ = buttons;
    for (int i = nbFirst; i <= nbCancel; ++i) buttons_[i]->setVisible(visible_.Contains(static_cast<TNavigateBtn>(i)));
    UpdateButtons();
}

void TDBNavigator::SetShowHint(bool value) {
    showHint_ = value;
    for (int i = nbFirst; i <= nbCancel; ++i)
        buttons_[i]->setToolTip(value ? Hint(static_cast<TNavigateBtn>(i)) : QString());
}

namespace {

// Whether the dataset's record is its first (forward false: its last) in the
// dataset's order, filters and ranges applied. Bof and Eof alone tell only
// after a move tried to go past the end; a record reached by steps is looked
// at aside. A record being inserted has no place yet: the flags decide.
bool AtEnd(TDataSet& ds, bool forward) {
    if (forward ? ds.Eof() : ds.Bof()) return true;
    if (ds.State() == dsInsert) return false;
    const TBookmark current = ds.GetBookmark();
    // Without a bookmark there is no current record to move from, so both directions count as
    // ended.
    if (current.empty()) return true;
    bool atEnd = true;
    try {
        // One record read: the one after the current, or the first.
        ds.ScanAside(forward ? current : TBookmark{}, [&](const TBookmark& seen) {
            // Going forward, any record seen lies after the current one, so the end is not
            // reached; if none is seen, atEnd stays true. Going back, the scan starts at the first
            // record: with records A, B, C and B current, it sees A, which differs from B, so
            // Prior stays enabled.
            atEnd = !forward && seen == current;
            return false;
        });
    } catch (...) {
        return false;  // the move itself will tell what is wrong
    }
    return atEnd;
}

// Whether the dataset shows no record while browsing: its First and Last
// then read the records again, which others may have stored since.
bool ShowsNoRecord(const TDataSet& ds) { return ds.State() == dsBrowse && ds.IsEmpty(); }

}  // namespace

void TDBNavigator::UpdateButtons() {
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    bool enabled = isEnabled();
    // AtEnd may read a record, so it is asked last, once the bar is known to be enabled and the
    // dataset active.
    bool up = enabled && ds != nullptr && !AtEnd(*ds, false);
    bool down = enabled && ds != nullptr && !AtEnd(*ds, true);
    bool readAgain = enabled && ds != nullptr && ShowsNoRecord(*ds);
    bool canModify = enabled && ds != nullptr && ds->CanModify();
    bool editing = link_.Editing();
    buttons_[nbFirst]->setEnabled(up || readAgain);
    buttons_[nbPrior]->setEnabled(up);
    buttons_[nbNext]->setEnabled(down);
    buttons_[nbLast]->setEnabled(down || readAgain);
    buttons_[nbInsert]->setEnabled(canModify);
    // Bof and Eof together mean that there is no record to delete. ds is not null here, since
    // canModify is false without a dataset.
    buttons_[nbDelete]->setEnabled(canModify && !(ds->Bof() && ds->Eof()));
    buttons_[nbPost]->setEnabled(canModify && editing);
    buttons_[nbCancel]->setEnabled(canModify && editing);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
    // A call from code bypasses Qt's own check of hidden and disabled buttons, so both are tested
    // here before the path shared with real clicks.
    if (visible_.Contains(button) && buttons_[button]->isEnabled()) RunAction(button);
}

bool TDBNavigator::SettleFocusedControl(TNavigateBtn button, TDataSet& ds) {
    TDataControl* control = FocusedControlOf(*this, ds);
    // Delete returns before anything is written or dropped, so the change is still there if the
    // user declines the question.
    if (control == nullptr || button == nbDelete) return true;
    if (button == nbCancel) {
        control->DropChange();
        return true;
    }
    return control->LeaveControl();
}

void TDBNavigator::RunAction(TNavigateBtn button) {
    TDataSet* ds = link_.DataSet();
    if (ds == nullptr) return;
    if (!SettleFocusedControl(button, *ds)) {
        // The attempt to write may have changed the dataset's state even though the control
        // refused, so the buttons are brought up to date before giving up.
        UpdateButtons();
        return;
    }
    bool done = RunGuarded(DataSource(), [&] {
        if (BeforeAction) {
            bool abort = false;
            BeforeAction(button, abort);
            // Leaves the guarded block by an exception, so neither the action nor OnClick runs.
            if (abort) Abort();
        }
        if ((button == nbFirst || button == nbLast) && ShowsNoRecord(*ds)) ds->Refresh();
        switch (button) {
            case nbFirst: ds->First(); break;
            case nbPrior: ds->Prior(); break;
            case nbNext: ds->Next(); break;
            case nbLast: ds->Last(); break;
            case nbInsert: ds->Insert(); break;
            case nbPost: ds->Post(); break;
            case nbCancel: ds->Cancel(); break;
            case nbDelete:
                // A declined delete ends the block normally, so done is true and OnClick still
                // follows.
                if (DeleteConfirmed()) ds->Delete();
                break;
        }
    });
    // Runs after a failed or aborted action too, since part of it may already have moved or
    // changed the dataset.
    UpdateButtons();
    if (done && OnClick) RunGuarded(DataSource(), [&] { OnClick(button); });
}

bool TDBNavigator::DeleteConfirmed() const {
    // With ConfirmDelete off the first test settles the result and no box is shown.
    return !ConfirmDelete ||
           MessageDlg(QStringLiteral("Delete record?"), TMsgKind::Confirmation, TMsgButtons::OkCancel) !=
               TMsgAnswer::Cancel;
}

}  // namespace qvx
