// "Import Results Editor": a plain text editor for format files. File menu
// ("&New", "&Open...", "&Save", "Save &As...", "&Print", "E&xit") and Edit
// menu ("&Undo", "Cu&t", "&Copy", "&Paste", "&Font..."), tool buttons for the
// common ones, and two drop-down buttons whose items insert the tags and the
// section heads of a format file through the clipboard. The status bar shows
// "Line: %3d   Col: %3d", "Modified" while there are unsaved changes and an
// empty third panel; while the pointer rests on an item with a hint, the hint
// alone.
//
// The caption is the document's file name without its folder, " - " and the
// program's title; a new document is "Untitled". Before Open, New, a dropped
// file and closing, unsaved changes are offered for saving ("Save changes to
// %s?", Yes, No, Cancel; Cancel abandons the action). Files are read as the
// interchange reads text files (CR LF or LF; UTF-8, else Windows-1252) and
// written as UTF-8 lines ended by CR LF. Shown, the window opens the format
// file chosen in the import window (OpenWhenShown) when it exists, else the
// file named on the program's command line when it exists.
#pragma once

#include <QtGui/QKeySequence>
#include <QtWidgets/QDialog>

#include <map>

class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace qvx {
class TTextEditor;
}

namespace qvx::app {

class TApplicationCore;

inline constexpr const char* kEditorTitle = "Import Results Editor";
inline constexpr const char* kProgramTitle = "MRV (Miravell)";
inline constexpr const char* kUntitled = "Untitled";

class TImportResultsEditorWindow : public QDialog {
  public:
    TImportResultsEditorWindow(TApplicationCore& core, QWidget* parent);

    TTextEditor& Editor() const { return *editor_; }
    QMenuBar& MenuBar() const { return *menuBar_; }
    QToolBar& ToolBar() const { return *toolBar_; }
    QStatusBar& StatusBar() const { return *status_; }
    // The three panels: caret position, "Modified", empty.
    QLabel& PositionPanel() const { return *position_; }
    QLabel& ModifiedPanel() const { return *modified_; }
    // An action by its menu caption ("&Save").
    QAction& Action(const QString& caption) const { return *actions_.at(caption); }
    QToolButton& TagButton() const { return *tagButton_; }
    QToolButton& SectionButton() const { return *sectionButton_; }

    // The document's name: its path, or "Untitled".
    const QString& FileName() const { return fileName_; }

    void New();
    void Open();
    bool Save();
    bool SaveAs();
    void Print();
    // Opens path after the unsaved-changes question; false when it was
    // cancelled or the file could not be read.
    bool OpenFile(const QString& path);
    // The file the next showing opens (after the unsaved-changes question),
    // in place of the command line's; a path that names no file opens nothing.
    void OpenWhenShown(const QString& path) { fileForShow_ = path; }
    // Puts text at the caret through the clipboard, as the tag menus do.
    void InsertThroughClipboard(const QString& text);
    // The unsaved-changes question; false when the action is to be abandoned.
    bool CanLeaveDocument();

  public:
    // Esc, the close button and "E&xit": after the unsaved-changes question.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QAction* MakeAction(const QString& caption, const QKeySequence& shortcut, const QString& hint);
    void BuildMenus();
    void BuildToolBar();
    void UpdateState();
    void SetFileName(const QString& path);
    bool Load(const QString& path);
    bool WriteTo(const QString& path);

    TApplicationCore& core_;
    TTextEditor* editor_;
    QMenuBar* menuBar_;
    QToolBar* toolBar_;
    QStatusBar* status_;
    QLabel* position_;
    QLabel* modified_;
    QLabel* third_;
    QLineEdit* clipboardEdit_;
    QToolButton* tagButton_ = nullptr;
    QToolButton* sectionButton_ = nullptr;
    std::map<QString, QAction*> actions_;
    QString fileName_;
    QString fileForShow_;
};

}  // namespace qvx::app
