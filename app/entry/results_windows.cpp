/*
 * Builds the two windows in which a heat and its result rows are entered and edited: a header
 * bound to ResultsMaster over a grid of eight row panels bound to ResultsDetails. The common base
 * class owns the controls and their event handlers, and calls virtual hooks where the windows
 * differ: opening, closing, leaving a header field, entering a row, deleting a row, tabbing to the
 * comments. Add New Results answers the hooks through entry_, Results through edit_. Storing goes
 * through StoreHeat, which writes the focused control first and returns to the Games combo on a
 * refusal. Dataset work runs inside RunGuarded, whose false result stops the step that follows.
 */
#include "app/entry/results_windows.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/core/application_core.h"
#include "app/core/athletes_mirror_sync.h"
#include "app/core/data_module.h"
#include "app/core/heat_claims.h"
#include "app/core/heat_deletion.h"
#include "app/core/live_settings.h"
#include "app/core/results_search.h"
#include "app/closing_question.h"
#include "app/entry/look_up_athletes.h"
#include "app/entry/quick_creation_windows.h"
#include "app/entry/relay_team_window.h"
#include "app/window_registry.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "platform/ui/data_control.h"
#include "platform/ui/db_ctrl_grid.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/field_caption.h"
#include "platform/ui/field_link.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/ui_guard.h"

namespace qvx::app {

namespace {

// The constant exists for its initializer, which registers the window before main's work begins;
// the window itself is built only when the registered function is called.
const bool addNewResultsRegistered = RegisterWindow(TWindowId::AddNewResults, [](TWindowContext& context) {
    return std::make_unique<TAddNewResultsWindow>(context.Core, context.MainWindow);
});

// The rows' columns: caption and width in characters.
struct TEntryRowColumn {
    const char* Caption;
    int Chars;
};
// The order is shared with the controls array in BuildRows: entry c gives the caption, the width
// and the accessible name of control c, so a column added or moved here must be added or moved
// there too.
constexpr TEntryRowColumn kEntryRowColumns[] = {{"Nbr", 5},  {"Position", 9}, {"Athlete", 30},
                                      {"Country", 14}, {"Mark", 9},   {"Comments", 24}};

constexpr int kEntryRowSpacing = 6;
constexpr int kEntryRowMargin = 4;

// A single space counts as no choice, just like empty text. Callers test this before std::stoi,
// which throws on both.
bool IsEmptyEntryChoice(const std::string& value) { return value.empty() || value == " "; }

}  // namespace

// ---- The common part ----

TResultsEntryWindow::TResultsEntryWindow(TApplicationCore& core, QWidget* parent, const QString& caption)
    : QDialog(parent), core_(core), module_(core.DataMDL()) {
    setWindowTitle(caption);
    // Quick creation and the mirror sync are used by handlers that BuildRows installs, so they are
    // made before the rows are.
    quick_ = std::make_unique<TQuickCreation>(module_, core.LiveSettings(), this);
    mirrorSync_ = std::make_unique<TAthletesMirrorSync>(module_);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QWidget(this);
    BuildHeader(*header);
    layout->addWidget(header);
    auto* rowsBox = new QWidget(this);
    BuildRows(*rowsBox);
    layout->addWidget(rowsBox, 1);
    buttonLine_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonLine_);
    buttons->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buttonLine_);
    // Can only be set once both halves are built: Tab from the heat's comments goes to the number
    // box of the first row.
    QWidget::setTabOrder(comments_, rowControls_.front().Cnt);
    eventLink_ = std::make_unique<TFieldDataLink>();
    eventLink_->ReadOnly = true;
    // Changes are ignored while the window is hidden; showEvent sets the caption itself after
    // Opened().
    eventLink_->OnDataChange = [this] {
        if (isVisible()) ShowHeatNumberCaption();
    };
    eventLink_->SetDataSource(&module_.Source("ResultsMaster"));
    eventLink_->SetFieldName("Event");
    // A required field left empty is named as the window shows it ("Nbr").
    NameRequiredFieldsByCaption(module_.ResultsMaster());
    NameRequiredFieldsByCaption(module_.ResultsDetails());

    // A focus move inside the window out of the rows: the next entry into
    // them is one from outside.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus going to nothing or to another window, such as a dialog opened from a row, leaves
        // inRows_ set. Coming back to the same row then does not count as a new entry and does not
        // run the entry checks again.
        if (now != nullptr && isAncestorOf(now) && !rows_->isAncestorOf(now)) inRows_ = false;
    });
}

TResultsEntryWindow::~TResultsEntryWindow() = default;

void TResultsEntryWindow::BuildHeader(QWidget& box) {
    auto* grid = new QGridLayout(&box);
    grid->setContentsMargins(0, 0, 0, 0);
    TDataSource& heat = module_.Source("ResultsMaster");
    const int chars = fontMetrics().averageCharWidth();
    struct TComboSpec {
        const char* Caption;
        const char* Field;
        const char* List;
        const char* Shown;
        int Row, Column, Chars;
    };
    // The order must be that of THeaderCombo, because the index is cast to it below. Each label
    // takes its Column and the combo the one after, so Round's label stands in column 4 and its
    // combo in column 5.
    const TComboSpec specs[] = {
        {"Games", "Games", "Games", "Game", 0, 0, 36},
        {"Championship", "Championship", "Championship", "Title", 0, 2, 36},
        {"Event", "Event", "Events", "Title", 1, 0, 26},
        {"M/W", "Category", "Categories", "Category", 1, 2, 16},
        {"Round", "Round", "Rounds", "Round", 1, 4, 18},
    };
    for (size_t i = 0; i < header_.size(); ++i) {
        const TComboSpec& spec = specs[i];
        auto* combo = new TDBLookupComboPlus(&box);
        combo->SetDataSource(&heat);
        combo->SetDataField(spec.Field);
        combo->SetListSource(&module_.Source(spec.List));
        combo->SetKeyField("Code");
        combo->SetListField(spec.Shown);
        combo->setMinimumWidth(chars * spec.Chars);
        auto* label = new QLabel(QString::fromLatin1(spec.Caption), &box);
        label->setBuddy(combo);
        grid->addWidget(label, spec.Row, spec.Column, Qt::AlignRight);
        grid->addWidget(combo, spec.Row, spec.Column + 1);
        const auto which = static_cast<THeaderCombo>(i);
        // The order matters to the windows built on this: the side effects of the choice come
        // first, then the hook for this one combo, then the hook for the heat's key as a whole. An
        // exception in one step skips the steps after it.
        combo->OnExit = [this, which, combo] {
            RunGuarded(nullptr, [&] {
                const std::string value = combo->Value();
                if (which == hcGames && !IsEmptyEntryChoice(value)) RestrictChampionships(module_, std::stoi(value));
                if (which == hcCategory) CategoryChosen(core_.LiveSettings(), value);
                HeaderComboLeft(which);
                HeaderKeyLeft();
            });
        };
        header_[i] = combo;
    }
    auto edit = [&](const char* field, int width) {
        auto* control = new TDBEdit(&box);
        control->SetDataSource(&heat);
        control->SetDataField(field);
        control->setMaximumWidth(chars * width);
        return control;
    };
    heatNumberLabel_ = new QLabel(CaptionText(kGroupNumberLabel), &box);
    heatNumber_ = edit("HeatGroupNo", 10);
    heatNumberLabel_->setBuddy(heatNumber_);
    // The heat number is part of the key but is no header combo, so only the second hook runs for
    // it.
    heatNumber_->OnExit = [this] { RunGuarded(nullptr, [this] { HeaderKeyLeft(); }); };
    date_ = edit("DateEvent", 14);
    wind_ = edit("Wind", 12);
    auto* line = new QHBoxLayout;
    // Kept so that a derived window can append to this line. What it adds lands after the stretch,
    // at the right edge.
    heatLine_ = line;
    line->addWidget(heatNumber_);
    for (auto [caption, control] : {std::pair{"Date", date_}, std::pair{"Wind", wind_}}) {
        auto* label = new QLabel(QString::fromLatin1(caption), &box);
        label->setBuddy(control);
        line->addSpacing(chars * 2);
        line->addWidget(label);
        line->addWidget(control);
    }
    line->addStretch();
    grid->addWidget(heatNumberLabel_, 2, 0, Qt::AlignRight);
    // Spans columns 1 to 5, the full width of the combos above.
    grid->addLayout(line, 2, 1, 1, 5);
    comments_ = new TDBMemo(&box);
    comments_->SetDataSource(&heat);
    comments_->SetDataField("Comments");
    // Without this Tab would put a tab character into the memo instead of moving on to the rows.
    comments_->setTabChangesFocus(true);
    comments_->setFixedHeight(fontMetrics().height() * 3 + 8);
    auto* commentsLabel = new QLabel(QStringLiteral("Comments"), &box);
    commentsLabel->setBuddy(comments_);
    grid->addWidget(commentsLabel, 3, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(comments_, 3, 1, 1, 5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

void TResultsEntryWindow::BuildRows(QWidget& box) {
    auto* layout = new QVBoxLayout(&box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const int chars = fontMetrics().averageCharWidth();
    // The captions stand over the rows' controls: the same widths and spacing.
    auto* captions = new QHBoxLayout;
    captions->setSpacing(kEntryRowSpacing);
    for (const TEntryRowColumn& column : kEntryRowColumns) {
        auto* caption = new QLabel(QString::fromLatin1(column.Caption), &box);
        caption->setFixedWidth(chars * column.Chars);
        captions->addWidget(caption);
    }
    captions->addStretch();
    layout->addLayout(captions);

    TDataSource& details = module_.Source("ResultsDetails");
    rows_ = new TDBCtrlGrid(&box);
    rows_->SetDataSource(&details);
    // The eight slots must exist before Build, whose callback fills rowControls_[index] for index
    // 0 to 7.
    rowControls_.resize(8);
    rows_->Build(8, [this, &details, chars](TDBCtrlGridRow& panel, int index) {
        auto* line = new QHBoxLayout(&panel);
        line->setContentsMargins(kEntryRowMargin, 1, kEntryRowMargin, 1);
        line->setSpacing(kEntryRowSpacing);
        TResultRowControls& row = rowControls_[static_cast<size_t>(index)];
        auto edit = [&](const char* field) {
            auto* control = new TDBEdit(&panel);
            control->SetDataSource(&details);
            control->SetDataField(field);
            return control;
        };
        auto combo = [&](const char* field, TDataSource& list, const char* key, const char* shown) {
            auto* control = new TDBLookupComboPlus(&panel);
            control->SetDataSource(&details);
            control->SetDataField(field);
            control->SetListSource(&list);
            control->SetKeyField(key);
            control->SetListField(shown);
            return control;
        };
        row.Cnt = edit("Cnt");
        row.Position = edit("Position");
        // The list is the athletes' mirror, not the shared Athletes table, and its key is spelled
        // in lower case here. The combo's OnListSearch handler syncs the mirror.
        row.Athlete = combo("Athlete", module_.DSMySQLMemTable(), "code", "LastFirst");
        row.Country = combo("Country", module_.Source("Countries"), "Code", "Abbrv");
        row.Mark = edit("Score");
        row.Comments = edit("Comments");
        QWidget* controls[] = {row.Cnt, row.Position, row.Athlete, row.Country, row.Mark, row.Comments};
        for (size_t c = 0; c < std::size(controls); ++c) {
            controls[c]->setFixedWidth(chars * kEntryRowColumns[c].Chars);
            // The column's caption names the control (field_caption.h).
            controls[c]->setAccessibleName(QString::fromLatin1(kEntryRowColumns[c].Caption));
            line->addWidget(controls[c]);
            auto* control = dynamic_cast<TDataControl*>(controls[c]);
            const bool cnt = c == 0;
            // The flag is read before it is set, so only the first control entered after the focus
            // left the rows reports an entry from outside. Moving from Position to Athlete reports
            // false.
            control->OnEnter = [this, cnt] {
                const bool fromOutside = !inRows_;
                inRows_ = true;
                RowControlEntered(fromOutside, cnt);
            };
        }
        line->addStretch();
        row.Athlete->OnExit = [this, index] { AthleteLeft(index); };
        row.Athlete->OnListSearch = [this](TDBLookupComboPlus&) { mirrorSync_->Sync(); };
        // F1 opens the athlete search and is used up here; other keys go on to the combo's normal
        // handling.
        row.Athlete->OnKeyDown = [this, index](QKeyEvent& key, bool& handled) {
            if (key.key() != Qt::Key_F1) return;
            handled = true;
            LookUp(*rowControls_[static_cast<size_t>(index)].Athlete);
        };
        // The typed name is split in the order in which the list shows it, so the order is read
        // from the settings at each event and not when the row is built.
        row.Athlete->OnNewLookupRec = [this, index](TDBLookupComboPlus& sender, const std::string& text,
                                                    bool& accept) {
            const TNameOrder order = core_.LiveSettings().Choices.NameAppearance == TNameAppearance::FirstLast
                                         ? TNameOrder::FirstLast
                                         : TNameOrder::LastFirst;
            quick_->AthleteTyped(sender, text, accept, order, rowControls_[static_cast<size_t>(index)].Country);
        };
        row.Country->OnNewLookupRec = [this](TDBLookupComboPlus& sender, const std::string& text, bool& accept) {
            quick_->CountryTyped(sender, text, accept);
        };
        row.Comments->OnKeyUp = [this](QKeyEvent& key) { CommentsKeyReleased(key); };
    });
    // The first matching branch wins, and a key left unhandled goes on to the grid. Enter is
    // swallowed only where discardEnterInRows_ is set. Up, Page Up and Page Down stay the grid's
    // own moves, but are blocked when the athlete box refuses its text. Down is taken over
    // completely by NextRow, and Ctrl+Tab jumps out of the rows.
    rows_->OnKeyDown = [this](QKeyEvent& key, bool& handled) {
        // The keypad flag is masked out, so the arrows of the numeric keypad count as plain keys;
        // Shift, Ctrl or Alt do not.
        const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && discardEnterInRows_) {
            handled = true;
        } else if (plain &&
                   (key.key() == Qt::Key_Up || key.key() == Qt::Key_PageUp || key.key() == Qt::Key_PageDown)) {
            handled = !LeavingRowByKey();
        } else if ((key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
                   (key.modifiers() & Qt::ControlModifier)) {
            handled = true;
            // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both mean
            // backwards.
            LeaveRows(key.key() == Qt::Key_Backtab || (key.modifiers() & Qt::ShiftModifier));
        } else if (key.key() == Qt::Key_Down && plain) {
            handled = true;
            NextRow();
        }
    };
    rows_->setMinimumHeight(rows_->sizeHint().height());
    // Each row's controls are inset by the panel's frame and its left margin. The captions get the
    // same inset, or they would stand slightly left of their columns.
    captions->setContentsMargins(kEntryRowMargin + rows_->Row(0).frameWidth(), 0, 0, 0);
    layout->addWidget(rows_, 1);

    rowNavigator_ = new TDBNavigator(&box);
    rowNavigator_->SetDataSource(&details);
    rowNavigator_->SetShowHint(true);
    // A row goes with its relay team, which the dataset's own delete leaves.
    rowNavigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        if (button != nbDelete) return;
        abort = true;
        DeleteRow();
    };
    auto* line = new QHBoxLayout;
    line->addWidget(rowNavigator_);
    line->addStretch();
    layout->addLayout(line);
}

void TResultsEntryWindow::LeaveRows(bool back) {
    // The first control outside the rows that takes Tab, in the window's focus chain.
    QWidget* from = QApplication::focusWidget();
    if (from == nullptr) return;
    QWidget* next = from;
    // The focus chain is a ring, so coming back to the start means that no other control can take
    // the focus, and the focus stays. The guard ends the walk after 1000 steps in case the
    // starting control is never met again.
    for (int guard = 0; guard < 1000; ++guard) {
        next = back ? next->previousInFocusChain() : next->nextInFocusChain();
        if (next == from) return;
        if (!rows_->isAncestorOf(next) && isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) != 0) {
            next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

// Finishes the athlete box before a key moves to another row, and returns false when the box
// refuses its text, so that the caller stays on the row. It fills the country as OnExit would,
// while the row is still the current one. With the focus in another control it does nothing and
// returns true.
bool TResultsEntryWindow::LeavingRowByKey() {
    QWidget* focused = focusWidget();
    for (size_t index = 0; index < rowControls_.size(); ++index) {
        TDBLookupComboPlus& athlete = *rowControls_[index].Athlete;
        // An open list takes the keys that move in it.
        if (focused != &athlete || athlete.DroppedDown()) continue;
        if (!athlete.LeaveControl()) return false;
        // An untouched row stays untouched (Up drops it).
        if (!IsEmptyEntryChoice(athlete.Value())) AthleteLeft(static_cast<int>(index));
    }
    return true;
}

void TResultsEntryWindow::NextRow() {
    // Both checks come before the move: the athlete box may refuse its text, and the focused
    // control's text has to reach this row's record, not the next one's.
    if (!LeavingRowByKey() || !WriteFocusedControl(*this)) return;
    rows_->MoveRecord(1, 0);
}

TRelayTeamWindow& TResultsEntryWindow::RelayWindow() {
    // Made at the first relay team and then kept; its showEvent takes up the settings again at
    // each opening.
    if (!relay_) relay_ = std::make_unique<TRelayTeamWindow>(core_, this);
    return *relay_;
}

void TResultsEntryWindow::ApplySettings() {
    const TLiveSettings& settings = core_.LiveSettings();
    // The mirror's field of the "First, Last" form is firstLast.
    const char* athleteField =
        settings.Choices.NameAppearance == TNameAppearance::FirstLast ? "firstLast" : "LastFirst";
    // Runs at each showing, so a changed name setting takes effect when the window is next opened,
    // without rebuilding the rows.
    for (const TResultRowControls& row : rowControls_) {
        row.Athlete->SetListField(athleteField);
        row.Country->SetListField(settings.CountryNameField());
    }
}

// The caption comes last because Opened() may change which heat is current. inRows_ is cleared so
// that the first row control entered counts as an entry from outside, even if the window was last
// closed from within the rows.
void TResultsEntryWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    ApplySettings();
    inRows_ = false;
    RunGuarded(nullptr, [this] { Opened(); });
    ShowHeatNumberCaption();
}

void TResultsEntryWindow::hideEvent(QHideEvent* event) {
    // Minimizing sends a spontaneous hide and must not end the entry. Any other hide runs
    // Closing(), whichever way the window was closed.
    if (!event->spontaneous()) RunGuarded(nullptr, [this] { Closing(); });
    QDialog::hideEvent(event);
}

// The default does nothing; both windows below override it with their own checks of the heat.
void TResultsEntryWindow::RowControlEntered(bool, bool) {}

// The length is passed along because a string_view need not end with a zero character.
QString CaptionText(std::string_view caption) {
    return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
}

// Takes the event from the heat record itself and asks for the wording used outside the entry of
// new heats, the same false that enteringNewHeats_ otherwise supplies.
QString HeatNumberCaptionOfCurrentHeat(TDataMDL& module) {
    const std::string event = module.ResultsMaster().FieldByName("Event").AsString();
    return CaptionText(HeatNumberCaption(event, false));
}

void TResultsEntryWindow::ShowHeatNumberCaption() {
    RunGuarded(nullptr, [this] {
        // The link has no field while it is not connected to one; the caption is then chosen for
        // an empty event code.
        const TField* event = eventLink_->Field();
        const std::string code = event != nullptr ? event->AsString() : std::string();
        heatNumberLabel_->setText(CaptionText(HeatNumberCaption(code, enteringNewHeats_)));
    });
}

void TResultsEntryWindow::FocusGames() { header_[hcGames]->setFocus(Qt::OtherFocusReason); }

// Returns true only when the focused control was written, store ran without an error and it gave
// no refusal. A refusal is shown and moves the focus to Games; after a failed write or an error
// the focus is not moved here. Callers take true as leave to go on, for example to close the
// window.
bool TResultsEntryWindow::StoreHeat(const std::function<std::optional<std::string>()>& store) {
    if (!WriteFocusedControl(*this)) return false;
    std::optional<std::string> refusal;
    if (!RunGuarded(nullptr, [&] { refusal = store(); })) return false;
    if (!refusal) return true;
    ShowMessage(QString::fromStdString(*refusal));
    FocusGames();
    return false;
}

void TResultsEntryWindow::AthleteLeft(int index) {
    // A row without a country takes the chosen athlete's own; else that of
    // the row before: the panel above's record, or for the first panel the
    // country last shown or chosen. (The shared Countries' current row is
    // moved by every search in a country box, Add Athlete's among them: it
    // stands for the row before only where no panel shows that row.)
    const TResultRowControls& row = rowControls_.at(static_cast<size_t>(index));
    RunGuarded(nullptr, [&] {
        // A country already chosen is never replaced, so leaving the athlete box again, or
        // changing the athlete, keeps it.
        if (!IsEmptyEntryChoice(row.Country->Value())) return;
        std::optional<int32_t> country = ChosenAthletesCountry(row.Athlete->Value());
        // Panel 3 looks at panel 2. Panel 0 has none above it, and without the test 0 - 1 would
        // wrap to a huge size_t index.
        if (!country && index > 0)
            country = ChoiceCode(rowControls_.at(static_cast<size_t>(index) - 1).Country->Value());
        if (!country) {
            TQVXTable& countries = module_.Countries();
            // With no countries at all there is nothing to offer, and the row stays without one.
            if (countries.IsEmpty()) return;
            country = countries.FieldByName("Code").AsInteger();
        }
        row.Country->SetValue(std::to_string(*country));
    });
}

void TResultsEntryWindow::LookUp(TDBLookupComboPlus& combo) {
    const std::optional<int32_t> code = LookUpAthlete(core_, this, true);
    // No code means that no athlete was picked; the combo keeps what it had.
    if (!code) return;
    RunGuarded(nullptr, [&] { combo.SetValue(std::to_string(*code)); });
}

void TResultsEntryWindow::DeleteRow() {
    if (!rowNavigator_->DeleteConfirmed()) return;
    std::optional<std::string> refusal;
    // DeleteCurrentRow is virtual: Add New Results deletes through its entry object, Results uses
    // the version below. An error ends the method here, and a refusal is shown with the row left
    // in place; in both cases the typed text is kept.
    if (!RunGuarded(nullptr, [&] { refusal = DeleteCurrentRow(); })) return;
    if (refusal) {
        ShowMessage(CaptionText(*refusal));
        return;
    }
    // What a box of the row gone held typed (a search in its athlete box)
    // goes with it, not into the row its panel shows now.
    if (TDataControl* control = FocusedControlOf(*this, module_.ResultsDetails())) control->DropChange();
}

std::optional<std::string> TResultsEntryWindow::DeleteCurrentRow() {
    const std::optional<std::pair<THeatKey, int32_t>> row = StoredRowToDelete(module_);
    // No stored row is not a refusal: the caller goes on as after a deletion and drops what the
    // focused box holds.
    if (!row) return std::nullopt;
    // The claims belong to the open database file and live until the deletion has returned.
    THeatClaims claims(module_.QVXDatabase1().DatabaseFileName());
    return DeleteResultRow(module_, claims, row->first, row->second);
}

void TResultsEntryWindow::CommentsKeyReleased(QKeyEvent& key) {
    // Tab moves the focus when it is pressed, so its release reaches the box just entered. This
    // therefore answers arriving in Comments by Tab or Shift+Tab, not leaving it.
    if (key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab) return;
    bool relay = false;
    // CommentsTabbed says whether the heat is a relay. If it fails, the dialog must not open,
    // since it works on the relay team of the current row.
    if (!RunGuarded(nullptr, [&] { relay = CommentsTabbed(); }) || !relay) return;
    Dialogs().ExecModal(RelayWindow());
}

// ---- Add New Results ----

TAddNewResultsWindow::TAddNewResultsWindow(TApplicationCore& core, QWidget* parent)
    : TResultsEntryWindow(core, parent, QStringLiteral("Add New Results")),
      entry_(core.DataMDL(), core.LiveSettings()) {
    // The cast relies on the base constructor, which gives the button line a QHBoxLayout.
    auto* line = static_cast<QHBoxLayout*>(ButtonLine().layout());
    save_ = new QPushButton(QStringLiteral("Save Results"), &ButtonLine());
    cancel_ = new QPushButton(QStringLiteral("Cancel Results"), &ButtonLine());
    for (QPushButton* button : {save_, cancel_}) {
        // Push buttons in a QDialog are auto-default by nature, so without this Enter in a field
        // could press Save Results.
        button->setAutoDefault(false);
        line->addWidget(button);
    }
    line->addStretch();
    connect(save_, &QPushButton::clicked, this, [this] { SaveResults(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { CancelResults(); });
    // Setting the flags after the base constructor is early enough: the handlers read them when a
    // key or an event change arrives, not when they are installed.
    discardEnterInRows_ = true;
    enteringNewHeats_ = true;
}

TAddNewResultsWindow::~TAddNewResultsWindow() = default;

void TAddNewResultsWindow::Opened() {
    // The entry is started before the focus is set, so Games gets the focus when the entry object
    // is ready for its handlers.
    entry_.Opened();
    FocusGames();
}

void TAddNewResultsWindow::Closing() { entry_.Closed(); }

void TAddNewResultsWindow::HeaderComboLeft(THeaderCombo which) {
    // Games, Championship and Event do not report here; they only reach HeaderKeyLeft, which
    // follows for all five combos.
    if (which == hcCategory || which == hcRound) entry_.HeaderChanged();
}

void TAddNewResultsWindow::HeaderKeyLeft() { entry_.HeaderLeft(); }

void TAddNewResultsWindow::RowControlEntered(bool fromOutsideRows, bool cnt) {
    std::optional<std::string> message;
    // Entering Cnt from outside runs both checks, the second only if the first gave no message.
    // Entering Position from outside runs just the first, and moving from Position to Cnt just the
    // second.
    RunGuarded(nullptr, [&] {
        if (fromOutsideRows) message = entry_.RowGridEntered();
        if (!message && cnt) message = entry_.NumberEntered();
    });
    if (!message) return;
    ShowMessage(QString::fromStdString(*message));
    // Moving to Games also takes the focus out of the rows, which clears inRows_, so the next
    // attempt to enter them is checked again.
    FocusGames();
}

bool TAddNewResultsWindow::CommentsTabbed() { return entry_.CommentsTabbed(); }

std::optional<std::string> TAddNewResultsWindow::DeleteCurrentRow() { return entry_.DeleteRow(); }

void TAddNewResultsWindow::FocusEvent() {
    // Draws the window at once, before the focus moves, instead of at the next pass of the event
    // loop.
    repaint();
    HeaderCombo(hcEvent).setFocus(Qt::OtherFocusReason);
}

void TAddNewResultsWindow::SaveResults() {
    // The focus goes to Event only after a successful save; after a refusal StoreHeat has already
    // put it on Games.
    if (StoreHeat([this] { return entry_.SaveResults(); })) FocusEvent();
}

void TAddNewResultsWindow::CancelResults() {
    // When the cancel fails, the focus stays where it was.
    if (!RunGuarded(nullptr, [this] { entry_.CancelResults(); })) return;
    FocusEvent();
}

// Without unsaved rows the answer is true and nothing is asked. Yes allows closing only if the
// heat was really stored, so a refusal keeps the window open with the focus on Games. No allows it
// only if the rows could be dropped. Cancel, or any other answer, keeps the window open.
bool TAddNewResultsWindow::MayClose() {
    // When the rows cannot be read (the error shown) the window closes as
    // it would without rows: it must not hold the user for ever.
    bool unsaved = false;
    RunGuarded(nullptr, [this, &unsaved] { unsaved = entry_.HasUnsavedRows(); });
    if (!unsaved) return true;
    switch (MessageDlg(CaptionText(kUnsavedHeatQuestion), TMsgKind::Confirmation, TMsgButtons::YesNoCancel)) {
        case TMsgAnswer::Yes: return StoreHeat([this] { return entry_.SaveResults(); });
        case TMsgAnswer::No: return RunGuarded(nullptr, [this] { entry_.CancelResults(); });
        default: return false;
    }
}

void TAddNewResultsWindow::reject() {
    // Esc and the title bar's close button both arrive at reject(), so the question is asked for
    // either. Not calling the base leaves the window visible and the entry running.
    if (MayClose()) TResultsEntryWindow::reject();
}

// ---- Results ----

TResultsWindow::TResultsWindow(TApplicationCore& core, QWidget* parent)
    : TResultsEntryWindow(core, parent, QStringLiteral("Results")), edit_(core.DataMDL()) {
    heatNavigator_ = new TDBNavigator(this);
    heatNavigator_->SetDataSource(&module_.Source("ResultsMaster"));
    heatNavigator_->SetVisibleButtons(TNavButtonSet{nbDelete, nbPost, nbCancel});
    heatNavigator_->SetShowHint(true);
    // At the right of the heat's line: it acts on the heat, not on the rows.
    HeatLine().addWidget(heatNavigator_);
    ButtonLine().hide();
    // Delete and Post are aborted in the navigator and done by the window, so that the edit object
    // handles the heat. Cancel is not caught and stays the navigator's own action.
    heatNavigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        if (button == nbDelete) {
            abort = true;
            DeleteHeat();
        } else if (button == nbPost) {
            abort = true;
            PostHeat();
        }
    };
}

void TResultsWindow::Opened() {
    edit_.Opened();
    // The category is normally reported when its combo is left. Here the window opens on a heat
    // that already has one, so it is reported once by hand.
    CategoryChosen(core_.LiveSettings(), HeaderCombo(hcCategory).Value());
}

// The first function stores and returns the refusal, if any; the second gives the changes up. The
// window closes only when StoreOrAskOnClose returns true.
void TResultsWindow::reject() {
    const bool mayClose = StoreOrAskOnClose(
        *this,
        [this]() -> std::optional<QString> {
            if (std::optional<std::string> refusal = edit_.StoreChanges()) return CaptionText(*refusal);
            return std::nullopt;
        },
        [this] { edit_.DropChanges(); });
    if (mayClose) TResultsEntryWindow::reject();
}

void TResultsWindow::RowControlEntered(bool fromOutsideRows, bool) {
    bool changed = false;
    // KeyChanged is asked only on an entry from outside, because && stops at the first false. If
    // it fails, changed stays false and nothing is posted.
    RunGuarded(nullptr, [&] { changed = fromOutsideRows && edit_.KeyChanged(); });
    // A changed key is stored before work on the rows goes on. If the heat is refused, StoreHeat
    // moves the focus back to Games.
    if (changed) StoreHeat([this] { return edit_.PostHeat(); });
}

void TResultsWindow::Closing() {
    // Whatever is still unsaved when the window hides is dropped before the edit object is closed;
    // reject() has had its chance to store by then.
    edit_.DropChanges();
    edit_.Closed();
}

bool TResultsWindow::CommentsTabbed() {
    TQVXTable& rows = module_.ResultsDetails();
    // A row still being inserted is stored first, so that the relay dialog opens over a row that
    // exists. A row merely being edited is not posted here.
    if (rows.State() == dsInsert) rows.Post();
    return EventFlagsOf(module_.ResultsMaster().FieldByName("Event").AsString()).IsRelay;
}

void TResultsWindow::DeleteHeat() {
    // The question comes from the navigator, as its own delete is aborted in BeforeAction.
    if (!heatNavigator_->DeleteConfirmed()) return;
    RunGuarded(nullptr, [this] { edit_.DeleteHeat(); });
}

void TResultsWindow::PostHeat() {
    // After a refusal the focus must stay on Games, where StoreHeat put it, so the move to Event
    // is skipped.
    if (!StoreHeat([this] { return edit_.PostHeat(); })) return;
    repaint();
    HeaderCombo(hcEvent).setFocus(Qt::OtherFocusReason);
}

}  // namespace qvx::app
