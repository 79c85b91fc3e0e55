/*
 * Edits format files as plain text in a dialog with its own menus, tool bar and status bar. The
 * menu actions are kept by caption in actions_, where the connections, the tool bar and
 * UpdateState look them up, so the menus are built first. fileName_ and the editor's modified flag
 * describe the current document: New, Open, OpenFile and reject ask CanLeaveDocument before the
 * text is given up, Load and SaveAs change the name only once the file was read or written, and
 * WriteTo clears the flag. Files dropped on the window or given for its showing come in through
 * OpenFile.
 */
#include "app/import/format_editor_window.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QStatusTipEvent>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <exception>
#include <filesystem>
#include <utility>

#include "app/core/application_core.h"
#include "app/import/file_choice.h"
#include "app/import/ui_text_of.h"
#include "app/interchange/format_file.h"
#include "app/interchange/text_file.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/text_editor.h"

namespace qvx::app {

using import_ui::QtText;

namespace {

constexpr const char* kFormatTextFilter = "Text Files (*.TXT)|*.TXT";

// Builds a menu from a table in which an entry with an empty caption stands for a separator. The
// window owns the menu and is also the context object of each connection, so the lambda's
// reference to it is not used after the window is gone.
template <size_t N>
QMenu* MakeInsertMenu(const std::array<TFormatMenuItem, N>& items, TImportResultsEditorWindow& window) {
    auto* menu = new QMenu(&window);
    for (const TFormatMenuItem& item : items) {
        if (item.Caption.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QtText(item.Caption));
        // The text is copied into the lambda, which runs when the loop's locals are long gone.
        const QString inserts = QtText(item.Inserts);
        QObject::connect(action, &QAction::triggered, &window,
                         [&window, inserts] { window.InsertThroughClipboard(inserts); });
    }
    return menu;
}

// True just for an existing regular file, so an empty path or a folder gives false. With the
// error_code, a path that cannot be checked gives false too instead of throwing.
bool EditorFileExists(const QString& path) {
    std::error_code error;
    return !path.isEmpty() && std::filesystem::is_regular_file(path.toStdString(), error);
}

}  // namespace

TImportResultsEditorWindow::TImportResultsEditorWindow(TApplicationCore& core, QWidget* parent)
    : QDialog(parent), core_(core) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
    toolBar_ = new QToolBar(this);
    layout->addWidget(toolBar_);
    editor_ = new TTextEditor(this);
    editor_->setAcceptDrops(false);  // a dropped file goes to the window
    // The text keeps a 6-pixel margin left and right.
    editor_->document()->setDocumentMargin(6);
    layout->addWidget(editor_, 1);
    status_ = new QStatusBar(this);
    position_ = new QLabel(this);
    modified_ = new QLabel(this);
    third_ = new QLabel(this);
    // The width is measured for four-digit numbers in the window's font, so the panels after this
    // one stay put while the caret moves.
    position_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Line: 9999   Col: 9999")) + 8);
    modified_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Modified")) + 16);
    status_->addWidget(position_);
    status_->addWidget(modified_);
    status_->addWidget(third_, 1);
    layout->addWidget(status_);
    // The one-line edit through which an inserted tag reaches the clipboard.
    clipboardEdit_ = new QLineEdit(this);
    clipboardEdit_->hide();

    BuildMenus();
    BuildToolBar();
    setAcceptDrops(true);
    resize(760, 480);
    // Set after BuildMenus, because UpdateState looks up its actions with at(), which throws for a
    // caption that is not there yet.
    editor_->OnStateChange = [this] { UpdateState(); };
    editor_->SetLines({});  // the margin's change is no edit to undo
    SetFileName(QString::fromUtf8(kUntitled));
}

// Makes an action owned by the window and enters it in actions_ under its caption, ampersand and
// dots included. That exact string is the key for later lookups, so a changed caption must be
// changed there as well. Adding the action to the window ties its shortcut to the window.
QAction* TImportResultsEditorWindow::MakeAction(const QString& caption, const QKeySequence& shortcut,
                                                const QString& hint) {
    auto* action = new QAction(caption, this);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setStatusTip(hint);
    // Without a hint the tool tip is the caption less its ampersand: "&Font..." gives "Font...".
    action->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
    addAction(action);
    actions_[caption] = action;
    return action;
}

void TImportResultsEditorWindow::BuildMenus() {
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    file->addAction(MakeAction(QStringLiteral("&New"), QKeySequence(QStringLiteral("Ctrl+N")),
                               QStringLiteral("Create a new file")));
    file->addAction(MakeAction(QStringLiteral("&Open..."), QKeySequence(QStringLiteral("Ctrl+O")),
                               QStringLiteral("Open an existing file")));
    file->addAction(MakeAction(QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S")),
                               QStringLiteral("Save current file")));
    file->addAction(MakeAction(QStringLiteral("Save &As..."), QKeySequence(),
                               QStringLiteral("Save current file under a new name")));
    file->addAction(MakeAction(QStringLiteral("&Print"), QKeySequence(QStringLiteral("Ctrl+P")),
                               QStringLiteral("Print current file")));
    file->addAction(MakeAction(QStringLiteral("E&xit"), QKeySequence(QStringLiteral("Alt+X")),
                               QStringLiteral("Exit this application")));
    QMenu* edit = menuBar_->addMenu(QStringLiteral("&Edit"));
    edit->addAction(MakeAction(QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z")),
                               QStringLiteral("Undo the last action")));
    edit->addAction(MakeAction(QStringLiteral("Cu&t"), QKeySequence(QStringLiteral("Ctrl+X")),
                               QStringLiteral("Delete selected item")));
    edit->addAction(MakeAction(QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")),
                               QStringLiteral("Copy selected item to clipboard")));
    edit->addAction(MakeAction(QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")),
                               QStringLiteral("Paste contents of clipboard")));
    edit->addAction(MakeAction(QStringLiteral("&Font..."), QKeySequence(), QString()));

    connect(actions_.at(QStringLiteral("&New")), &QAction::triggered, this, [this] { New(); });
    connect(actions_.at(QStringLiteral("&Open...")), &QAction::triggered, this, [this] { Open(); });
    connect(actions_.at(QStringLiteral("&Save")), &QAction::triggered, this, [this] { Save(); });
    connect(actions_.at(QStringLiteral("Save &As...")), &QAction::triggered, this, [this] { SaveAs(); });
    connect(actions_.at(QStringLiteral("&Print")), &QAction::triggered, this, [this] { Print(); });
    // For a visible dialog close() leads through QDialog's close event to reject(), so Exit asks
    // about unsaved changes just as Escape does.
    connect(actions_.at(QStringLiteral("E&xit")), &QAction::triggered, this, [this] { close(); });
    connect(actions_.at(QStringLiteral("&Undo")), &QAction::triggered, editor_, &QPlainTextEdit::undo);
    connect(actions_.at(QStringLiteral("Cu&t")), &QAction::triggered, editor_, &QPlainTextEdit::cut);
    connect(actions_.at(QStringLiteral("&Copy")), &QAction::triggered, editor_, &QPlainTextEdit::copy);
    connect(actions_.at(QStringLiteral("&Paste")), &QAction::triggered, editor_, &QPlainTextEdit::paste);
    connect(actions_.at(QStringLiteral("&Font...")), &QAction::triggered, this, [this] {
        bool chosen = false;
        // chosen is false when the dialog was cancelled. The font is a matter of display alone, as
        // WriteTo saves only the lines of text.
        const QFont font = QFontDialog::getFont(&chosen, editor_->font(), this);
        if (chosen) editor_->setFont(font);
    });
}

void TImportResultsEditorWindow::BuildToolBar() {
    // The buttons share the menu's actions, so enabling or disabling one in UpdateState shows in
    // both places.
    for (const char* caption : {"&New", "&Open...", "&Save", "&Print", "Cu&t", "&Copy", "&Paste", "&Undo"}) {
        QAction* action = actions_.at(QString::fromUtf8(caption));
        toolBar_->addAction(action);
        if (QWidget* button = toolBar_->widgetForAction(action)) button->setStatusTip(action->statusTip());
    }
    toolBar_->addSeparator();
    auto addInsertButton = [this](const QString& text, QMenu* menu) {
        auto* button = new QToolButton(toolBar_);
        button->setText(text);
        button->setMenu(menu);
        // The button has no action of its own, so a press opens the menu at once.
        button->setPopupMode(QToolButton::InstantPopup);
        toolBar_->addWidget(button);
        return button;
    };
    // Alt+T and Alt+S open them from the keyboard.
    tagButton_ = addInsertButton(QStringLiteral("&Tags"), MakeInsertMenu(kFormatTagMenu, *this));
    sectionButton_ = addInsertButton(QStringLiteral("&Sections"), MakeInsertMenu(kFormatSectionMenu, *this));
}

void TImportResultsEditorWindow::UpdateState() {
    position_->setText(QString::asprintf("Line: %3d   Col: %3d", editor_->CaretLine(), editor_->CaretColumn()));
    modified_->setText(editor_->Modified() ? QStringLiteral("Modified") : QString());
    actions_.at(QStringLiteral("&Undo"))->setEnabled(editor_->CanUndo());
    actions_.at(QStringLiteral("Cu&t"))->setEnabled(editor_->HasSelection());
    actions_.at(QStringLiteral("&Copy"))->setEnabled(editor_->HasSelection());
    actions_.at(QStringLiteral("&Paste"))->setEnabled(editor_->CanPaste());
}

// Keeps the full path for saving but shows only its last part: "/data/a.txt" gives a title that
// starts with "a.txt - ". kUntitled marks a document that has no file yet; Save and SaveAs test
// for it, and it is shown unchanged.
void TImportResultsEditorWindow::SetFileName(const QString& path) {
    fileName_ = path;
    const QString shown = path == QLatin1String(kUntitled)
                              ? path
                              : QString::fromStdString(std::filesystem::path(path.toStdString()).filename().string());
    setWindowTitle(QStringLiteral("%1 - %2").arg(shown, QString::fromUtf8(kProgramTitle)));
}

// Tells whether the current text may be given up. Yes counts only if Save succeeds, so a failed
// write or a cancelled file dialog keeps the document, as does an answer other than Yes or No.
bool TImportResultsEditorWindow::CanLeaveDocument() {
    if (!editor_->Modified()) return true;
    switch (MessageDlg(QStringLiteral("Save changes to %1?").arg(fileName_), TMsgKind::Confirmation,
                       TMsgButtons::YesNoCancel)) {
        case TMsgAnswer::Yes:
            return Save();
        case TMsgAnswer::No:
            return true;
        default:
            return false;
    }
}

void TImportResultsEditorWindow::New() {
    if (!CanLeaveDocument()) return;
    SetFileName(QString::fromUtf8(kUntitled));
    editor_->SetLines({});
    editor_->setReadOnly(false);
}

void TImportResultsEditorWindow::Open() {
    if (!CanLeaveDocument()) return;
    const QString path = import_ui::ChooseFileToRead(import_ui::kFormatFiles, QString::fromUtf8(kFormatTextFilter));
    if (!path.isEmpty()) Load(path);
}

// Opens a file whose path is already known, without a dialog. False means that the user kept the
// current document or that the file could not be read.
bool TImportResultsEditorWindow::OpenFile(const QString& path) {
    if (!CanLeaveDocument()) return false;
    return Load(path);
}

bool TImportResultsEditorWindow::Load(const QString& path) {
    std::vector<std::string> lines;
    try {
        // The whole file is read before the editor is touched, so after a failure the old text and
        // name are still in place.
        lines = ReadTextFileLines(path.toStdString());
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
        return false;
    }
    QStringList text;
    for (const std::string& line : lines) text.push_back(QtText(line));
    editor_->SetLines(text);
    SetFileName(path);
    editor_->setFocus();
    return true;
}

bool TImportResultsEditorWindow::WriteTo(const QString& path) {
    std::vector<std::string> lines;
    for (const QString& line : editor_->Lines()) lines.push_back(line.toStdString());
    try {
        WriteTextFileLines(path.toStdString(), lines);
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
        return false;
    }
    // Cleared only after the write has returned, so a failed one leaves the document marked as
    // changed and CanLeaveDocument goes on asking.
    editor_->SetModified(false);
    return true;
}

bool TImportResultsEditorWindow::Save() {
    if (fileName_ == QLatin1String(kUntitled)) return SaveAs();
    return WriteTo(fileName_);
}

// A cancelled dialog, an overwrite not confirmed and a failed write each return false and leave
// fileName_ as it was. Through Save that false reaches CanLeaveDocument, which then keeps the
// document.
bool TImportResultsEditorWindow::SaveAs() {
    TFileRequest request;
    request.Filter = QString::fromUtf8(kFormatTextFilter);
    request.Kind = QString::fromUtf8(import_ui::kFormatFiles);
    // A document with a file offers its own path as the starting name; an untitled one offers
    // none.
    request.FileName = fileName_ == QLatin1String(kUntitled) ? QString() : fileName_;
    const QString path = Dialogs().SaveFileName(request);
    if (path.isEmpty()) return false;
    if (EditorFileExists(path) && MessageDlg(QStringLiteral("OK to overwrite %1").arg(path), TMsgKind::Confirmation,
                                       TMsgButtons::YesNoCancel) != TMsgAnswer::Yes)
        return false;
    if (!WriteTo(path)) return false;
    SetFileName(path);
    return true;
}

void TImportResultsEditorWindow::Print() {
    QPrinter printer;
    if (!Dialogs().SetUpPrinter(printer)) return;
    printer.setDocName(fileName_);
    editor_->print(&printer);
}

// Copies the text from the hidden edit and pastes it at the caret, so it replaces a selection and
// can be undone like another paste. The clipboard holds the inserted text afterwards. The focus
// goes back to the editor so that typing can go on there.
void TImportResultsEditorWindow::InsertThroughClipboard(const QString& text) {
    clipboardEdit_->setText(text);
    clipboardEdit_->selectAll();
    clipboardEdit_->copy();
    editor_->paste();
    editor_->setFocus();
}

void TImportResultsEditorWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The exchange empties fileForShow_, so a given file serves for one showing only. If it does
    // not exist, the command line's file is tried; if neither exists, the document stays as it is.
    QString given = std::exchange(fileForShow_, QString());
    if (!EditorFileExists(given)) given = QString::fromStdString(core_.CommandLineFile());
    if (EditorFileExists(given)) OpenFile(given);
}

// Escape and closing the window both arrive here; returning without the base call keeps the dialog
// open.
void TImportResultsEditorWindow::reject() {
    if (!CanLeaveDocument()) return;
    QDialog::reject();
}

bool TImportResultsEditorWindow::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        // A hint shown alone across the bar; none brings the panels back.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (tip.isEmpty())
            status_->clearMessage();
        else
            status_->showMessage(tip);
        return true;
    }
    return QDialog::event(event);
}

void TImportResultsEditorWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts a drag on the mere presence of URLs; what they point to is checked in dropEvent.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TImportResultsEditorWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first URL counts: of three dropped files the first is opened, and if the first is
    // not local nothing is.
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    OpenFile(urls.front().toLocalFile());
}

}  // namespace qvx::app
