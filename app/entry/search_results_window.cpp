/*
 * Lets the user pick a heat by up to five criteria, look through the matches read-only, and open
 * the one chosen for editing. Search() drives the whole path: it turns the combos into a
 * THeatSelection, applies it through search_, runs the viewing window modally, and goes on to the
 * editing window only when the first was accepted. The windows are bound to the data module's
 * shared sources, so the heat the viewer's navigator stops on is the current record of
 * ResultsMaster that Search() reads afterwards. Both follow-up windows are built on first use and
 * then kept. The selection lasts across searches until done() ends it.
 */
#include "app/entry/search_results_window.h"

#include <QtGui/QShowEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/heat_entry.h"
#include "app/entry/quick_creation_windows.h"
#include "app/entry/results_windows.h"
#include "app/window_registry.h"
#include "engine/access/table_component.h"
#include "platform/ui/data_control.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/ui_guard.h"

namespace qvx::app {

namespace {

// The constant exists for its initializer: registration runs during static initialization, and the
// window itself is built only when the registry calls the lambda.
const bool searchResultsRegistered = RegisterWindow(TWindowId::SearchResults, [](TWindowContext& context) {
    return std::make_unique<TSearchResultsWindow>(context.Core, context.MainWindow);
});

// An empty value or a single space means no choice and gives nullopt; "12" gives 12. Text that
// does not start with a number makes std::stoi throw, so both paths that reach this run inside
// RunGuarded.
std::optional<int32_t> SearchChosenCode(const std::string& value) {
    if (value.empty() || value == " ") return std::nullopt;
    return std::stoi(value);
}

}  // namespace

// ---- View Results ----

TViewResultsWindow::TViewResultsWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setWindowTitle(QStringLiteral("View Results"));
    TDataMDL& module = core.DataMDL();
    TDataSource& heat = module.Source("ResultsMaster");
    const int chars = fontMetrics().averageCharWidth();
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* const fields[] = {"GamesName", "ChampionshipName", "EventName", "CategoryName",
                                  "RoundName", "HeatGroupNo",      "DateEvent", "Wind"};
    // The order of fields fixes the indices used below and by HeaderEdit: 5 is the heat number, 6
    // the date, 7 the wind. The loop is bounded by edits_, so a new field also needs a larger
    // array in the header.
    for (size_t i = 0; i < edits_.size(); ++i) {
        auto* edit = new TDBEdit(this);
        edit->SetDataSource(&heat);
        edit->SetDataField(fields[i]);
        edit->SetReadOnly(true);
        // Tab passes over the read-only boxes, while a click can still focus one.
        edit->setFocusPolicy(Qt::ClickFocus);
        edits_[i] = edit;
    }
    // A starting caption only; showEvent replaces it with the one for the current heat's event.
    heatNumberLabel_ = new QLabel(CaptionText(kGroupNumberLabel), this);
    auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), this); };
    grid->addWidget(label("Games"), 0, 0, Qt::AlignRight);
    grid->addWidget(edits_[0], 0, 1);
    grid->addWidget(label("Championship"), 0, 2, Qt::AlignRight);
    grid->addWidget(edits_[1], 0, 3, 1, 3);
    grid->addWidget(label("Event"), 1, 0, Qt::AlignRight);
    grid->addWidget(edits_[2], 1, 1);
    grid->addWidget(label("M/W"), 1, 2, Qt::AlignRight);
    grid->addWidget(edits_[3], 1, 3);
    grid->addWidget(label("Round"), 1, 4, Qt::AlignRight);
    grid->addWidget(edits_[4], 1, 5);
    grid->addWidget(heatNumberLabel_, 2, 0, Qt::AlignRight);
    auto* line = new QHBoxLayout;
    edits_[5]->setMaximumWidth(chars * 10);
    edits_[6]->setMaximumWidth(chars * 14);
    edits_[7]->setMaximumWidth(chars * 12);
    line->addWidget(edits_[5]);
    line->addSpacing(chars * 2);
    line->addWidget(label("Date"));
    line->addWidget(edits_[6]);
    line->addSpacing(chars * 2);
    line->addWidget(label("Wind"));
    line->addWidget(edits_[7]);
    line->addStretch();
    grid->addLayout(line, 2, 1, 1, 5);
    comments_ = new TDBMemo(this);
    comments_->SetDataSource(&heat);
    comments_->SetDataField("Comments");
    comments_->SetReadOnly(true);
    comments_->setFixedHeight(fontMetrics().height() * 3 + 8);
    comments_->setFocusPolicy(Qt::ClickFocus);
    grid->addWidget(label("Comments"), 3, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(comments_, 3, 1, 1, 5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    rows_ = new TDBGrid(this);
    rows_->SetDataSource(&module.Source("ResultsDetails"));
    std::vector<TDBGridColumn> columns = {TDBGridColumn("Cnt"),
                                          TDBGridColumn("Position"),
                                          TDBGridColumn("LastFirst", QStringLiteral("Athlete (Last, Firstname)")),
                                          TDBGridColumn("CountryAbbrv", QStringLiteral("Country")),
                                          TDBGridColumn("Score", QStringLiteral("Mark")),
                                          TDBGridColumn("Comments")};
    // Addressed by position: index 4 is Score, so reordering the columns means changing this index
    // and the widths below.
    columns[4].TitleAlignment = Qt::AlignCenter;
    const int widths[] = {5, 8, 34, 8, 10, 30};
    // The loop runs over columns, so widths must hold at least as many entries, in the same order.
    for (size_t i = 0; i < columns.size(); ++i) columns[i].Width = widths[i];
    rows_->SetColumns(std::move(columns));
    rows_->SetReadOnly(true);
    rows_->horizontalHeader()->setStretchLastSection(true);
    rows_->setMinimumSize(chars * 120, fontMetrics().height() * 14);
    layout->addWidget(rows_, 1);

    auto* buttons = new QHBoxLayout;
    navigator_ = new TDBNavigator(this);
    navigator_->SetDataSource(&heat);
    // Only the four moving buttons are shown, which keeps inserting, deleting and posting out of
    // this window.
    navigator_->SetVisibleButtons(TNavButtonSet{nbFirst, nbPrior, nbNext, nbLast});
    navigator_->SetShowHint(true);
    // The next heat may belong to another event, which can call for the other caption.
    navigator_->OnClick = [this](TNavigateBtn) { ShowHeatNumberLabel(); };
    buttons->addWidget(navigator_);
    buttons->addStretch();
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);
    // Accepting is what lets Search() continue to the editing window; closing this window in
    // another way ends that search.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void TViewResultsWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) ShowHeatNumberLabel();
}

void TViewResultsWindow::ShowHeatNumberLabel() {
    RunGuarded(nullptr, [this] { heatNumberLabel_->setText(HeatNumberCaptionOfCurrentHeat(core_.DataMDL())); });
}

// ---- Search Results ----

TSearchResultsWindow::TSearchResultsWindow(TApplicationCore& core, QWidget* parent)
    : QDialog(parent), core_(core), search_(core.DataMDL()) {
    setWindowTitle(QStringLiteral("Search Results"));
    TDataMDL& module = core.DataMDL();
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    struct TSpec {
        const char* Caption;
        const char* List;
        const char* Shown;
    };
    // The rows must follow the order of TCombo, because combos_ is filled by this index and read
    // by the enumerators.
    const TSpec specs[] = {{"Games", "Games", "Game"},
                           {"Championship", "Championship", "Title"},
                           {"Event", "Events", "Title"},
                           {"Category", "Categories", "Category"},
                           {"Round", "Rounds", "Round"}};
    const int chars = fontMetrics().averageCharWidth();
    for (size_t i = 0; i < combos_.size(); ++i) {
        auto* combo = new TDBLookupComboPlus(this);
        combo->SetListSource(&module.Source(specs[i].List));
        combo->SetKeyField("Code");
        combo->SetListField(specs[i].Shown);
        combo->setMinimumWidth(chars * 36);
        auto* label = new QLabel(QString::fromLatin1(specs[i].Caption), this);
        label->setBuddy(combo);
        grid->addWidget(label, static_cast<int>(i), 0);
        grid->addWidget(combo, static_cast<int>(i), 1);
        combos_[i] = combo;
    }
    // The championship list depends on the games chosen, so it is restricted on leaving this
    // combo, before the user reaches the next one. A blank combo makes no call.
    combos_[scGames]->OnExit = [this] {
        RunGuarded(nullptr, [this] {
            if (const std::optional<int32_t> games = SearchChosenCode(combos_[scGames]->Value()))
                RestrictChampionships(core_.DataMDL(), *games);
        });
    };
    layout->addLayout(grid);
    AddOkCancelLine(*this, *layout, ok_, cancel_, true);
    // Connected to Search() and not to accept(), since accepting would close the window after one
    // search.
    connect(ok_, &QPushButton::clicked, this, [this] { Search(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the header only forward-declares TResultsWindow, and unique_ptr needs the
// complete type to delete it.
TSearchResultsWindow::~TSearchResultsWindow() = default;

// The window has both a Qt parent and a unique_ptr. The member is destroyed before the QDialog
// base deletes its children, and a deleted child leaves its parent's list, so it is deleted once.
TViewResultsWindow& TSearchResultsWindow::ViewResults() {
    if (!view_) view_ = std::make_unique<TViewResultsWindow>(core_, this);
    return *view_;
}

TResultsWindow& TSearchResultsWindow::Results() {
    if (!results_) results_ = std::make_unique<TResultsWindow>(core_, this);
    return *results_;
}

void TSearchResultsWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimized window is restored; the
    // choices made so far must survive it.
    if (event->spontaneous()) return;
    RunGuarded(nullptr, [this] {
        for (TDBLookupComboPlus* combo : combos_) combo->SetValue(std::string());
    });
    combos_[scGames]->setFocus(Qt::OtherFocusReason);
}

// The event code stays a string while the other four become integers. With "12" in Games and the
// rest blank, only Games is set.
THeatSelection TSearchResultsWindow::Selection() const {
    THeatSelection selection;
    selection.Games = SearchChosenCode(combos_[scGames]->Value());
    selection.Championship = SearchChosenCode(combos_[scChampionship]->Value());
    const std::string event = combos_[scEvent]->Value();
    if (!event.empty() && event != " ") selection.Event = event;
    selection.Category = SearchChosenCode(combos_[scCategory]->Value());
    selection.Round = SearchChosenCode(combos_[scRound]->Value());
    return selection;
}

void TSearchResultsWindow::Search() {
    // Selection() reads the combos' values, so what is typed in the focused one has to be written
    // first; a refusal stops the search.
    if (!WriteFocusedControl(*this)) return;
    RunGuarded(nullptr, [this] {
        // A returned message means there is nothing to view: it is shown and the criteria stay for
        // another try.
        if (const std::optional<std::string> message = search_.Select(Selection())) {
            ShowMessage(QString::fromStdString(*message));
            return;
        }
        if (Dialogs().ExecModal(ViewResults()) != QDialog::Accepted) return;
        // The key is taken from the heat the user stopped on before Relocate runs. When Relocate
        // fails, the editing window is not opened, so it never starts on a different heat.
        if (!search_.Relocate(HeatKeyOf(core_.DataMDL().ResultsMaster()))) return;
        Dialogs().ExecModal(Results());
    });
    // The window stays open for the next search.
    setResult(0);
}

// Accept, reject and the close box all end in done(), so the search is closed here once for every
// way out, before the dialog hides.
void TSearchResultsWindow::done(int result) {
    RunGuarded(nullptr, [this] { search_.Closed(); });
    QDialog::done(result);
}

}  // namespace qvx::app
