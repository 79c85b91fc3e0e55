// TDBNavigator: the bar of eight buttons that moves through a dataset and
// edits it: First, Prior, Next, Last, Insert, Delete, Post, Cancel, each shown
// when it is in VisibleButtons, with its hint, and enabled as the dataset's
// state allows (moves back not on the first record, moves on not on the last,
// however the record was reached; changes when the dataset can be modified,
// Post and Cancel while editing). On a dataset that shows no record First and
// Last stay enabled and read the dataset again (Refresh) before they move:
// records stored since it was read, by another copy of the program, come
// into view.
//
// The buttons take no focus, so a data-aware control of the dataset may hold
// the focus with a change not yet written (typed text a combo has not yet
// resolved, say). A press first settles it: Cancel drops it; Delete leaves it
// (a declined delete keeps it); every other button has the control write it
// as leaving would, and when the control refuses (its reason shown, the focus
// kept) nothing else happens.
// Then BeforeAction runs, which may abort the action silently (set abort, or
// raise EAbort); then the action, Delete asking "Delete record?" first when
// ConfirmDelete is set; then OnClick, which follows every press whose action
// was not aborted, also a delete the user declined. An error of the action
// goes to the application's exception handler and no OnClick follows.
#pragma once

#include <QtWidgets/QWidget>

#include <array>
#include <functional>

#include "platform/data/data_source.h"
#include "platform/data/set.h"

class QToolButton;

namespace qvx {

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel };
using TNavButtonSet = TSet<TNavigateBtn>;

class TDBNavigator : public QWidget {
  public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }

    void SetVisibleButtons(TNavButtonSet buttons);
    TNavButtonSet VisibleButtons() const { return visible_; }
    bool ConfirmDelete = true;
    // Delete's question: true when ConfirmDelete is off or the user agreed
    // to "Delete record?". For a BeforeAction that carries out Delete itself.
    bool DeleteConfirmed() const;
    // Hints are shown as tool tips when ShowHint is set.
    void SetShowHint(bool value);
    static QString Hint(TNavigateBtn button);

    // Presses the button as a click would (nothing when it is hidden or disabled).
    void BtnClick(TNavigateBtn button);
    QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }

    std::function<void(TNavigateBtn button, bool& abort)> BeforeAction;
    std::function<void(TNavigateBtn button)> OnClick;

  private:
    class TNavLink : public TDataLink {
      public:
        explicit TNavLink(TDBNavigator& owner) : owner_(owner) {}

      protected:
        void ActiveChanged() override { owner_.UpdateButtons(); }
        void EditingChanged() override { owner_.UpdateButtons(); }
        void DataSetChanged() override { owner_.UpdateButtons(); }

      private:
        TDBNavigator& owner_;
    };

    void UpdateButtons();
    void RunAction(TNavigateBtn button);
    // Settles the focused control's pending change before the button's
    // action; false when the control refused to write it.
    bool SettleFocusedControl(TNavigateBtn button, TDataSet& ds);

    TNavLink link_{*this};
    std::array<QToolButton*, nbCancel + 1> buttons_{};
    TNavButtonSet visible_;
    bool showHint_ = true;
};

}  // namespace qvx
