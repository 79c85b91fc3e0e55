// The two results entry windows, on one base: the heat header (games,
// championship, event, M/W, round, heat or group number, date, wind,
// comments) over the shared ResultsMaster, and under it a control grid of
// eight result rows (Nbr, Position, Athlete, Country, Mark, Comments) over
// ResultsDetails, which follows the heat, with its navigator.
//
// TAddNewResultsWindow, "Add New Results", enters new heats
// (TNewHeatEntry); TResultsWindow, "Results", edits a stored heat found by
// Search Results (TStoredHeatEdit), with a navigator of its own for the heat.
// In both, the rows' navigator's "−" deletes a row with its relay team.
//
// The keyboard: Tab walks the header into the first row; in the rows Tab
// walks a row, Down goes to the first field (Nbr) of the next row (appending
// one after the last), so a row is always typed from its start, and Ctrl+Tab
// leaves the rows. Tab into a row's comments posts a row being inserted and,
// for a relay event, opens Relay Team Details for it. F1 in an athlete combo
// opens Look up Athletes. Escape first drops what a control holds typed (or
// closes a combo's open list); then it closes the window as its close box
// does: Add New Results asks first what becomes of an unsaved heat's rows,
// Results stores the changes of the heat and of the current row, or asks
// (closing_question.h) when one is refused. A typed "Last, First" name
// that matches no athlete creates one through Add Athlete (unless the
// Athletes table holds it: the list may lack an athlete another instance of
// the program added); a typed country that matches none, through Add
// Country. The athlete lists are brought in step with the Athletes table
// whenever they are searched or opened, and before a row's athlete they lack
// is shown (another instance may have made it), when the file changed since.
#pragma once

#include <QtWidgets/QDialog>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/heat_entry.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace qvx {
class TDBCtrlGrid;
class TDBEdit;
class TDBLookupComboPlus;
class TDBMemo;
class TDBNavigator;
class TFieldDataLink;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;
class TAthletesMirrorSync;
class TDataMDL;
class TQuickCreation;
class TRelayTeamWindow;

// A caption of the rules as a label's text.
QString CaptionText(std::string_view caption);
// The heat number's caption for the event of the heat ResultsMaster stands
// on: " Heat No" for a race, otherwise "Group No".
QString HeatNumberCaptionOfCurrentHeat(TDataMDL& module);

// The controls of one row of the grid.
struct TResultRowControls {
    TDBEdit* Cnt = nullptr;
    TDBEdit* Position = nullptr;
    TDBLookupComboPlus* Athlete = nullptr;
    TDBLookupComboPlus* Country = nullptr;
    TDBEdit* Mark = nullptr;
    TDBEdit* Comments = nullptr;
};

class TResultsEntryWindow : public QDialog {
  public:
    // The header combos, in their order.
    enum THeaderCombo { hcGames, hcChampionship, hcEvent, hcCategory, hcRound };

    ~TResultsEntryWindow() override;

    TDBLookupComboPlus& HeaderCombo(THeaderCombo which) const { return *header_[which]; }
    TDBEdit& HeatNumberEdit() const { return *heatNumber_; }
    TDBEdit& DateEdit() const { return *date_; }
    TDBEdit& WindEdit() const { return *wind_; }
    TDBMemo& CommentsMemo() const { return *comments_; }
    QLabel& HeatNumberLabel() const { return *heatNumberLabel_; }
    TDBCtrlGrid& RowGrid() const { return *rows_; }
    TDBNavigator& RowNavigator() const { return *rowNavigator_; }
    TResultRowControls Row(int index) const { return rowControls_.at(static_cast<size_t>(index)); }
    TRelayTeamWindow& RelayWindow();
    TQuickCreation& QuickCreation() const { return *quick_; }

  protected:
    TResultsEntryWindow(TApplicationCore& core, QWidget* parent, const QString& caption);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // The window opens (after the common part) and closes (before it).
    virtual void Opened() {}
    virtual void Closing() {}
    // A header combo was left (after the common part).
    virtual void HeaderComboLeft(THeaderCombo) {}
    // A control of the heat's key (a header combo, the heat number) was left.
    virtual void HeaderKeyLeft() {}
    // A row's control got the focus; cnt tells the Nbr edit.
    virtual void RowControlEntered(bool fromOutsideRows, bool cnt);
    // Tab into a row's comments: whether the relay window is to be shown.
    virtual bool CommentsTabbed() = 0;
    // The rows' "−", after "Delete record?": the row being typed is
    // dropped, or the stored row with its relay team deleted. A refusal to
    // show is returned (or raised). Here: the row deleted under its heat's
    // claim (heat_deletion.h).
    virtual std::optional<std::string> DeleteCurrentRow();

    // Puts the focus on the games combo (the duplicate-heat warning).
    void FocusGames();
    // Save Results and the Results window's Post: writes the focused
    // control, then runs store; a refusal it answers (a stored heat's key) is
    // shown as the duplicate-heat warning is, the focus going to the games
    // combo. True when the heat was stored.
    bool StoreHeat(const std::function<std::optional<std::string>()>& store);
    // Enter in the rows does nothing (Add New Results).
    bool discardEnterInRows_ = false;
    // The heat number's caption is kNewHeatNumberLabel until the heat's
    // event is chosen (Add New Results).
    bool enteringNewHeats_ = false;
    // The buttons' line under the rows, for the windows' own buttons.
    QWidget& ButtonLine() const { return *buttonLine_; }
    // The line of the heat number, date and wind (room at its right).
    QHBoxLayout& HeatLine() const { return *heatLine_; }

    TApplicationCore& core_;
    TDataMDL& module_;

  private:
    void BuildHeader(QWidget& box);
    void BuildRows(QWidget& box);
    void ApplySettings();
    // The heat number's caption for the event of the heat on screen
    // (HeatNumberCaption). Shown on opening and whenever the heat's event
    // changes while the window is open, however it changes: chosen in the
    // combo, a new heat started, another heat shown, a change cancelled or
    // undone, the heat read again.
    void ShowHeatNumberCaption();
    // Leaving a row's athlete (the index'th panel's): a row without a
    // country takes the athlete's own, else that of the row before.
    void AthleteLeft(int index);
    // A key that moves to another row posts the row left: a row whose
    // athlete box has the focus first takes its country as leaving the box
    // would. False when the box refused to be left.
    bool LeavingRowByKey();
    // Down: what leaving the focused field does, then the next row's Nbr.
    void NextRow();
    void LookUp(TDBLookupComboPlus& combo);
    // The rows' "−": asks "Delete record?", then DeleteCurrentRow; a refusal
    // is shown in words. Once the row is gone, the typing its focused box
    // held is dropped.
    void DeleteRow();
    void CommentsKeyReleased(QKeyEvent& key);
    // Ctrl+Tab, Ctrl+Shift+Tab: the focus leaves the rows.
    void LeaveRows(bool back);

    std::array<TDBLookupComboPlus*, 5> header_{};
    TDBEdit* heatNumber_ = nullptr;
    TDBEdit* date_ = nullptr;
    TDBEdit* wind_ = nullptr;
    TDBMemo* comments_ = nullptr;
    QLabel* heatNumberLabel_ = nullptr;
    TDBCtrlGrid* rows_ = nullptr;
    TDBNavigator* rowNavigator_ = nullptr;
    QWidget* buttonLine_ = nullptr;
    QHBoxLayout* heatLine_ = nullptr;
    // On the heat's Event: tells every change of the event shown.
    std::unique_ptr<TFieldDataLink> eventLink_;
    std::vector<TResultRowControls> rowControls_;
    std::unique_ptr<TQuickCreation> quick_;
    std::unique_ptr<TAthletesMirrorSync> mirrorSync_;
    std::unique_ptr<TRelayTeamWindow> relay_;
    // The focus is inside the rows (a move from outside raises the warning).
    bool inRows_ = false;
};

class TAddNewResultsWindow : public TResultsEntryWindow {
  public:
    TAddNewResultsWindow(TApplicationCore& core, QWidget* parent);
    ~TAddNewResultsWindow() override;

    QPushButton& SaveButton() const { return *save_; }
    QPushButton& CancelButton() const { return *cancel_; }
    TNewHeatEntry& Entry() { return entry_; }

    // "Save Results", "Cancel Results".
    void SaveResults();
    void CancelResults();

    // Every way of closing (Escape, the close box, the program's quit) comes
    // here: while the unsaved heat has rows, the user chooses to save it
    // (a refused save keeps the window open), drop its rows, or go back.
    void reject() override;

  protected:
    void Opened() override;
    void Closing() override;
    void HeaderComboLeft(THeaderCombo which) override;
    void HeaderKeyLeft() override;
    void RowControlEntered(bool fromOutsideRows, bool cnt) override;
    bool CommentsTabbed() override;
    std::optional<std::string> DeleteCurrentRow() override;

  private:
    void FocusEvent();
    // Whether the window may close, after kUnsavedHeatQuestion when asked.
    bool MayClose();

    TNewHeatEntry entry_;
    QPushButton* save_;
    QPushButton* cancel_;
};

class TResultsWindow : public TResultsEntryWindow {
  public:
    TResultsWindow(TApplicationCore& core, QWidget* parent);

    TDBNavigator& HeatNavigator() const { return *heatNavigator_; }

    // Every way of closing (Escape, the close box, Alt+F4, the program's
    // quit) comes here: the focused box is written, a changed row and a
    // changed heat are posted (a corrected key takes the rows with it); when
    // that is refused the window asks whether to drop the change or go back.
    void reject() override;

  protected:
    void Opened() override;
    void Closing() override;
    // Entering the rows with the heat's key changed posts the heat first (as
    // its Post does), so that rows are typed only under a stored key; a
    // refusal is shown and the focus goes to the games combo.
    void RowControlEntered(bool fromOutsideRows, bool cnt) override;
    bool CommentsTabbed() override;

  private:
    void DeleteHeat();
    void PostHeat();

    TStoredHeatEdit edit_;
    TDBNavigator* heatNavigator_;
};

}  // namespace qvx::app
