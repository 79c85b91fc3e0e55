/*
 * Takes an import from the choice of files to the confirmation window. Each showing fills the
 * translation lists and prefixes from the defaults and the data module; from then on the widgets
 * hold the settings, and Settings() reads them back whenever a save, a load or an import needs
 * them. ImportResults parses the files with those settings and moves the resulting grids into the
 * confirmation window, which does the writing. Closing empties the boxes and lifts the range that
 * leaving the games combo put on the shared Championship table.
 */
#include "app/import/import_results_window.h"

#include <QtGui/QScreen>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/import/file_choice.h"
#include "app/import/format_editor_window.h"
#include "app/import/games_choice.h"
#include "app/import/import_confirmation_window.h"
#include "app/import/status_painter.h"
#include "app/import/stored_import_lists.h"
#include "app/import/ui_text_of.h"
#include "app/interchange/import_settings_file.h"
#include "app/interchange/module_import_lookups.h"
#include "app/interchange/result_parser.h"
#include "app/window_registry.h"
#include "engine/access/table_component.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/string_grid.h"

namespace qvx::app {

using import_ui::QtText;
using import_ui::Utf8Text;

namespace {

constexpr const char* kResultsFileFilter = "Results file (*.txt)|*.txt";
constexpr const char* kFormatFileFilter = "Format file (*.txt)|*.txt";

// The constant is there for its initializer: it runs as the program starts and registers the
// factory, so the window can be made by its id.
const bool importRegistered = RegisterWindow(TWindowId::ImportResults, [](TWindowContext& context) {
    return std::make_unique<TImportResultsWindow>(context.Core, context.MainWindow);
});

TValueListEditor* MakeTranslationList(std::string_view keyTitle, QWidget* parent) {
    auto* list = new TValueListEditor(parent);
    list->SetTitles(QtText(keyTitle), QtText(kListValueTitle));
    // The keys in full, the values in the rest of the width.
    list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The title row is drawn bold.
    QFont bold = list->font();
    bold.setBold(true);
    // Measured in bold, or the title would be cut short. The minimum holds for both columns, and
    // ShowTranslationList reads it back as the width the value column needs.
    list->horizontalHeader()->setMinimumSectionSize(QFontMetrics(bold).horizontalAdvance(QtText(kListValueTitle)) +
                                                    24);
    return list;
}

// Shows the rows; the list asks for the width of every key and the value
// column's title, but never more than widthCap (past it, it scrolls).
void ShowTranslationList(TValueListEditor& list, const TImportList& rows, int widthCap) {
    list.Clear();
    for (const TImportListRow& row : rows.Rows) list.InsertRow(QtText(row.Key), QtText(row.Value));
    // The column is fitted after the rows are in, so that the width read next covers the new keys.
    list.resizeColumnToContents(0);
    const int keys = list.columnWidth(0);
    const int values = list.horizontalHeader()->minimumSectionSize();
    // With keys 300 wide, values 120, a scroll bar of 17 and a frame of 1 the list asks for 300 +
    // 120 + 17 + 2 = 439; under a cap of 472 that stands, while keys of 400 would make 539 and be
    // held to 472.
    list.setMinimumWidth(
        std::min(widthCap, keys + values + list.verticalScrollBar()->sizeHint().width() + 2 * list.frameWidth()));
}

// Room a window system's frame and title bar take around a window, at most.
constexpr QSize kFrameAllowance(32, 64);
// The size the window opens at, when the screen has room for it.
constexpr QSize kOpeningSize(1200, 660);

// The way back from ShowTranslationList: what rows held before is dropped, and the list's rows are
// taken in the order shown, edits included.
void ReadTranslationList(const TValueListEditor& list, TImportList& rows) {
    rows.Rows.clear();
    for (int i = 0; i < list.Count(); ++i) rows.Rows.push_back({Utf8Text(list.Key(i)), Utf8Text(list.Value(i))});
}

// The edit takes the spare width and the buttons keep their own. The row is made without a parent;
// the grid it is added to takes it over.
QHBoxLayout* FileRow(QLineEdit* edit, QPushButton* browse, QPushButton* extra = nullptr) {
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    if (extra) row->addWidget(extra);
    return row;
}

}  // namespace

// The combos are made in the initializer list, before the other widgets, because the layout below
// places them; this window is their parent. The constructor only builds and connects: the lists
// get their rows when the window is shown.
TImportResultsWindow::TImportResultsWindow(TApplicationCore& core, QWidget* parent)
    : QDialog(parent), core_(core), choice_(std::make_unique<TGamesChoice>(core.DataMDL(), this)) {
    setWindowTitle(QStringLiteral("Import Results"));
    auto* layout = new QVBoxLayout(this);

    resultsFile_ = new QLineEdit(this);
    formatFile_ = new QLineEdit(this);
    startLine_ = new QLineEdit(this);
    resultsBrowse_ = new QPushButton(QStringLiteral("..."), this);
    formatBrowse_ = new QPushButton(QStringLiteral("..."), this);
    editorButton_ = new QPushButton(QStringLiteral("Editor"), this);
    for (QPushButton* button : {resultsBrowse_, formatBrowse_})
        button->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3);

    auto* top = new QGridLayout;
    auto addRow = [&](int row, const QString& caption, QWidget* buddy, QLayout* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(buddy);
        top->addWidget(label, row, 0);
        top->addLayout(field, row, 1);
    };
    addRow(0, QStringLiteral("Results File"), resultsFile_, FileRow(resultsFile_, resultsBrowse_));
    addRow(1, QStringLiteral("Settings File"), formatFile_, FileRow(formatFile_, formatBrowse_, editorButton_));
    auto* startRow = new QHBoxLayout;
    startLine_->setMaximumWidth(fontMetrics().averageCharWidth() * 10);
    startRow->addWidget(startLine_);
    startRow->addStretch();
    addRow(2, QStringLiteral("Start Parsing the Result File from Line#"), startLine_, startRow);
    auto* gamesRow = new QHBoxLayout;
    gamesRow->addWidget(&choice_->Games(), 1);
    addRow(3, QStringLiteral("Games"), &choice_->Games(), gamesRow);
    auto* championshipRow = new QHBoxLayout;
    championshipRow->addWidget(&choice_->Championship(), 1);
    addRow(4, QStringLiteral("Championship"), &choice_->Championship(), championshipRow);
    top->setColumnStretch(1, 1);
    layout->addLayout(top);

    events_ = MakeTranslationList(kEventsKeyTitle, this);
    categories_ = MakeTranslationList(kCategoriesKeyTitle, this);
    rounds_ = MakeTranslationList(kRoundsKeyTitle, this);
    prefixes_ = new TStringGrid(this);
    // One column with the title in fixed row 0 and the prefixes below it, so prefix i stands in
    // row i + 1. Settings() and ShowSettings() both count on that offset.
    prefixes_->SetColCount(1);
    prefixes_->SetRowCount(kPrefixGridRows);
    prefixes_->SetFixedRows(1);
    prefixes_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    prefixes_->setMinimumWidth(prefixes_->fontMetrics().horizontalAdvance(QtText(kPrefixGridTitle)) + 40);
    prefixes_->setObjectName(QStringLiteral("Surnames"));
    auto* lists = new QHBoxLayout;
    lists->addWidget(events_, 3);
    lists->addWidget(categories_, 3);
    lists->addWidget(rounds_, 3);
    lists->addWidget(prefixes_, 2);
    layout->addLayout(lists, 1);

    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(QStringLiteral("Save Settings"), this);
    load_ = new QPushButton(QStringLiteral("Load Settings"), this);
    import_ = new QPushButton(QStringLiteral("Import Results"), this);
    buttons->addWidget(save_);
    buttons->addWidget(load_);
    buttons->addStretch();
    buttons->addWidget(import_);
    layout->addLayout(buttons);
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);
    layout->addWidget(status_);

    // Enter in a box presses no button.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    // Made once and used again by each import, which is why ImportResults resets its grids first.
    // As a child it is deleted with this window.
    confirmation_ = new TPreImportWindow(core, this);
    // On a screen with 1280 x 720 available the free area is 1248 x 656, so the window opens at
    // 1200 x 656.
    resize(kOpeningSize.boundedTo(FreeScreenArea()));

    // Without this chain Tab would follow the order in which the widgets were made, and the games
    // and championship combos were made first. Each step links one widget to the next, so the loop
    // stops one short of the end.
    QWidget* order[] = {resultsFile_, resultsBrowse_, formatFile_,        formatBrowse_,
                        editorButton_, startLine_,    &choice_->Games(),  &choice_->Championship(),
                        events_,       categories_,   rounds_,            prefixes_,
                        save_,         load_,         import_};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    connect(resultsBrowse_, &QPushButton::clicked, this, [this] {
        const QString path = Browse(import_ui::kResultFiles, kResultsFileFilter);
        // An empty path means no file was chosen, and the box keeps its text.
        if (!path.isEmpty()) resultsFile_->setText(path);
    });
    connect(formatBrowse_, &QPushButton::clicked, this, [this] {
        const QString path = Browse(import_ui::kFormatFiles, kFormatFileFilter);
        if (!path.isEmpty()) formatFile_->setText(path);
    });
    connect(editorButton_, &QPushButton::clicked, this, [this] {
        // The editor opens the format file chosen in "Settings File".
        Editor().OpenWhenShown(formatFile_->text());
        // Showing the editor is what opens the file, so the path has to be handed over before this
        // call.
        Dialogs().ExecModal(Editor());
    });
    connect(save_, &QPushButton::clicked, this, [this] { SaveSettings(); });
    connect(load_, &QPushButton::clicked, this, [this] { LoadSettings(); });
    connect(import_, &QPushButton::clicked, this, [this] { ImportResults(); });
}

// Defined here, where games_choice.h is included, since deleting the choice needs its complete
// type.
TImportResultsWindow::~TImportResultsWindow() = default;

// Made at the first use and kept, so later calls get the same editor. The window owns it as its
// parent.
TImportResultsEditorWindow& TImportResultsWindow::Editor() {
    if (!editor_) editor_ = new TImportResultsEditorWindow(core_, this);
    return *editor_;
}

QString TImportResultsWindow::Browse(const char* kind, const char* filter) const {
    return import_ui::ChooseFileToRead(kind, QString::fromUtf8(filter));
}

// Counterpart of done(), which empties the lists: every showing fills them again.
void TImportResultsWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FillLists();
}

// The default prefixes go in first, then the stored lists. If reading those fails, the error is
// shown and the window still gets whatever the settings hold by then, so it stays usable.
void TImportResultsWindow::FillLists() {
    TImportSettings settings;
    settings.FillDefaultPrefixes();
    try {
        FillStoredImportLists(core_.DataMDL(), settings);
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    }
    ShowSettings(settings);
    // ShowSettings writes from row 1 down, so the title needs its own call.
    prefixes_->SetCells(0, 0, QtText(kPrefixGridTitle));
}

// Built anew from the widgets at each call, so what the user has typed counts without being saved
// first.
TImportSettings TImportResultsWindow::Settings() const {
    TImportSettings settings;
    ReadTranslationList(*events_, settings.Events);
    ReadTranslationList(*categories_, settings.Categories);
    ReadTranslationList(*rounds_, settings.Rounds);
    for (size_t i = 0; i < settings.Prefixes.size(); ++i)
        settings.Prefixes[i] = Utf8Text(prefixes_->Cells(0, static_cast<int>(i) + 1));
    return settings;
}

// Gives the largest size a window can have with its frame still on the screen; both the opening
// size and the cap on the list widths come from it. With no screen known, the opening size stands
// in for it.
QSize TImportResultsWindow::FreeScreenArea() const {
    const QScreen* shown = screen();
    if (shown == nullptr) return kOpeningSize;
    return shown->availableGeometry().size() - kFrameAllowance;
}

void TImportResultsWindow::ShowSettings(const TImportSettings& settings) {
    // Three lists and the prefixes side by side: each list asks for a quarter
    // of the screen at most, so the window always fits on it, buttons and all.
    const int listCap = FreeScreenArea().width() / 4;
    // With 1920 pixels available the cap is (1920 - 32) / 4 = 472 for each list.
    ShowTranslationList(*events_, settings.Events, listCap);
    ShowTranslationList(*categories_, settings.Categories, listCap);
    ShowTranslationList(*rounds_, settings.Rounds, listCap);
    for (size_t i = 0; i < settings.Prefixes.size(); ++i)
        prefixes_->SetCells(0, static_cast<int>(i) + 1, QtText(settings.Prefixes[i]));
}

// The settings are read from the widgets only once a path is chosen. A failed save returns after
// its error box, so the message that the settings were saved appears only when the write threw
// nothing.
void TImportResultsWindow::SaveSettings() {
    const QString path = import_ui::ChooseFileToWrite(import_ui::kImportSettingsFiles, QtText(kSettingsFileFilter),
                                                      QtText(kSettingsOverwriteQuestion));
    if (path.isEmpty()) return;
    try {
        SaveImportSettings(path.toStdString(), Settings());
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
        return;
    }
    ShowMessage(QtText(kSettingsSavedMessage));
}

void TImportResultsWindow::LoadSettings() {
    const QString path = import_ui::ChooseFileToRead(import_ui::kImportSettingsFiles, QtText(kSettingsFileFilter));
    if (path.isEmpty()) return;
    // The file is loaded over a copy of what the window shows. If loading throws, the copy is
    // dropped before ShowSettings, and the lists on screen stay as they were.
    TImportSettings settings = Settings();
    std::vector<TSettingsNotPlaced> notPlaced;
    try {
        notPlaced = LoadImportSettings(path.toStdString(), settings);
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
        return;
    }
    ShowSettings(settings);
    // Shown after the lists are filled, so the user reads what found no place with the loaded
    // settings already in view.
    if (!notPlaced.empty()) ShowMessage(QtText(NotPlacedMessage(notPlaced)));
}

// Parses first and opens the confirmation only on success: an exception or a refusal by the parser
// ends in a message, and the confirmation window stays closed with empty grids.
void TImportResultsWindow::ImportResults() {
    // Lets the rows of an earlier import go before the new file is read, so they are not held
    // beside the new ones and cannot reappear if this parse fails.
    confirmation_->ResetGrids();
    TParseRequest request;
    // The start line goes over as typed, empty text included; making sense of it is left to the
    // parser.
    request.StartLine = Utf8Text(startLine_->text());
    request.Games = choice_->Games().Value();
    request.Championship = choice_->Championship().Value();
    const TImportSettings settings = Settings();
    TStatusPainter painter(*status_);
    TParseOutcome outcome;
    try {
        TModuleImportLookups lookups;
        const TAppDateFormat& dates = core_.DataMDL().DateFormat();
        // The parser writes dates through the data module's own format. The lambda holds a
        // reference to it, which is enough because the parser lives only within this block.
        const TResultParser parser(settings, lookups, [&dates](TDateTime date) { return dates.Format(date); });
        const QString lineRead = QtText(kLineReadStatus);
        outcome = parser.ParseFiles(request, Utf8Text(formatFile_->text()), Utf8Text(resultsFile_->text()),
                                    [&](size_t index) { painter.Show(lineRead + QString::number(index + 1)); });
    } catch (const std::exception& e) {
        // The painter is finished on the failing path too, before the error box opens.
        painter.Finish();
        ShowErrorBox(QString::fromUtf8(e.what()));
        return;
    }
    painter.Finish();
    // A refusal is an ordinary outcome, not an exception: its text says why, and the grids are not
    // used.
    if (!outcome.Refusal.empty()) {
        ShowMessage(QtText(outcome.Refusal));
        return;
    }
    // The confirmation keeps the rows from here on.
    confirmation_->ShowGrids(std::move(outcome.Grids));
    // update() only queues a repaint; the modal loop started next carries it out for this window
    // and its parents.
    for (QWidget* window = this; window != nullptr; window = window->parentWidget()) window->update();
    Dialogs().ExecModal(*confirmation_);
}

// Besides emptying the widgets this cancels the range GamesLeft set. The Championship table is
// shared, so a range left behind would go on hiding the other games' editions from its other
// users. The table is touched only while it is open.
void TImportResultsWindow::ClearAll() {
    resultsFile_->clear();
    formatFile_->clear();
    startLine_->clear();
    choice_->Clear();
    events_->Clear();
    categories_->Clear();
    rounds_->Clear();
    prefixes_->ClearCells();
    TQVXTable& championship = core_.DataMDL().Championship();
    if (championship.Active()) championship.CancelRange();
}

// Qt leads accept, reject and the close button here, so clearing at this point covers each of
// those ways out. It comes before the base call, which hides the window and ends its modal loop.
void TImportResultsWindow::done(int result) {
    ClearAll();
    QDialog::done(result);
}

}  // namespace qvx::app
