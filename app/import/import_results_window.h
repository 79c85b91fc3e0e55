// "Import Results": the result file, the format file (with its "Editor"),
// the line parsing starts from, the games and championship that receive the
// results, the three translation lists (events, categories, rounds) and the
// surname prefixes. "Save Settings" and "Load Settings" keep the lists and
// prefixes in a .set file (import_settings_file.h), each value with the key
// of its row; a loaded file that does not fit the lists says what it could
// not place. "Import Results" parses
// the result file (result_parser.h) and shows what it read in the
// confirmation window, which writes it.
//
// Showing the window fills the lists from the stored events, categories and
// rounds, with empty values, and the prefix grid with its title and the
// eleven default prefixes. The window opens within its screen's free area,
// its buttons in reach: a list of long keys scrolls rather than widen it.
// Closing it empties every box, both choices, the lists and the prefix grid,
// and removes the range the games choice put on the shared Championship
// table.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>

#include "app/interchange/import_settings.h"

class QLineEdit;
class QPushButton;
class QStatusBar;

namespace qvx {
class TStringGrid;
class TValueListEditor;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;
class TGamesChoice;
class TImportResultsEditorWindow;
class TPreImportWindow;

inline constexpr int kPrefixGridRows = 500;

class TImportResultsWindow : public QDialog {
  public:
    TImportResultsWindow(TApplicationCore& core, QWidget* parent);
    ~TImportResultsWindow() override;

    QLineEdit& ResultsFileEdit() const { return *resultsFile_; }
    QLineEdit& FormatFileEdit() const { return *formatFile_; }
    QLineEdit& StartLineEdit() const { return *startLine_; }
    TGamesChoice& Choice() const { return *choice_; }
    TValueListEditor& EventsList() const { return *events_; }
    TValueListEditor& CategoriesList() const { return *categories_; }
    TValueListEditor& RoundsList() const { return *rounds_; }
    TStringGrid& PrefixGrid() const { return *prefixes_; }
    QPushButton& ResultsFileButton() const { return *resultsBrowse_; }
    QPushButton& FormatFileButton() const { return *formatBrowse_; }
    QPushButton& EditorButton() const { return *editorButton_; }
    QPushButton& SaveSettingsButton() const { return *save_; }
    QPushButton& LoadSettingsButton() const { return *load_; }
    QPushButton& ImportButton() const { return *import_; }
    QStatusBar& StatusBar() const { return *status_; }
    // Made with this window.
    TPreImportWindow& Confirmation() const { return *confirmation_; }
    // Made at the first "Editor".
    TImportResultsEditorWindow& Editor();

    // What showing the window does.
    void FillLists();
    // "Save Settings", "Load Settings", "Import Results".
    void SaveSettings();
    void LoadSettings();
    void ImportResults();
    // What closing the window does.
    void ClearAll();

    // The lists and prefixes as shown, and showing them.
    TImportSettings Settings() const;
    void ShowSettings(const TImportSettings& settings);

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QString Browse(const char* kind, const char* filter) const;
    // The screen's free area less a window frame: the most the window takes.
    QSize FreeScreenArea() const;

    TApplicationCore& core_;
    QLineEdit* resultsFile_;
    QLineEdit* formatFile_;
    QLineEdit* startLine_;
    std::unique_ptr<TGamesChoice> choice_;
    TValueListEditor* events_;
    TValueListEditor* categories_;
    TValueListEditor* rounds_;
    TStringGrid* prefixes_;
    QPushButton* resultsBrowse_;
    QPushButton* formatBrowse_;
    QPushButton* editorButton_;
    QPushButton* save_;
    QPushButton* load_;
    QPushButton* import_;
    QStatusBar* status_;
    TPreImportWindow* confirmation_;
    TImportResultsEditorWindow* editor_ = nullptr;
};

}  // namespace qvx::app
