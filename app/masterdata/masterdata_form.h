// What the master-data windows share: the window over one table with its
// closing, controls bound to a field, captions (bold for the key fields),
// the navigator with its hints, the delete guard run before the navigator's
// Delete, and the picture buttons.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/closing_question.h"
#include "platform/ui/db_navigator.h"

class QLabel;
class QPushButton;
class QWidget;

namespace qvx {
class TDataSet;
class TDataSource;
class TDBImage;
class TDBLookupComboPlus;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;

// A master-data window over one table (the window is kept between
// openings). Closing it, whichever way (its title bar's close button,
// Escape, done()), stores a pending change of the table as
// closing_question.h says: an unchanged record is cancelled, a changed one
// posted (PostChange); a refusal asks kDropChangeQuestion. Activating the
// window shows its own lookup boxes' texts again, so a name another window
// changed meanwhile shows at once; it never posts, cancels or moves the
// window's record (nor refreshes the boxes of the pickers it opened, which
// stand on their own rows).
class TRecordWindow : public QDialog {
  public:
    TRecordWindow(TDataSet& dataSet, QWidget* parent);
    void done(int result) override;

  protected:
    // Posts the pending change (the Athletes window through its rules).
    virtual void PostChange();
    void changeEvent(QEvent* event) override;

  private:
    // Whether the window may close now (above).
    bool StoreOrDropChange();

    TDataSet& dataSet_;
};

// The control bound to the field of the data source; returned for chaining.
template <class C>
C* Bound(C* control, TDataSource& source, const char* field) {
    control->SetDataSource(&source);
    control->SetDataField(field);
    return control;
}

// A caption for a control (its buddy, so its mnemonic and a click reach it);
// bold for the key fields.
QLabel* Caption(const QString& text, QWidget* buddy, bool keyField = false);

// A lookup combo over list, offering listField and standing for keyField;
// bound to field of source when source is given.
TDBLookupComboPlus* LookupCombo(TDataSource& list, const char* keyField, const char* listField,
                                TDataSource* source = nullptr, const char* field = nullptr);

// A button beside the fields that Enter in a field never presses.
QPushButton* SideButton(const QString& text);

// A picture of the field, stretched into the control, at least of the size.
TDBImage* PictureOf(TDataSource& source, const char* field, int minWidth, int minHeight);

// The parts of a window that shows one record: captioned fields, the
// comments memo, a picture with its button, the navigator and the search
// button.
struct TRecordWindowParts {
    struct TRow {
        const char* Caption;
        QWidget* Control;
        bool KeyField = false;
    };
    std::vector<TRow> Rows;
    QWidget* Comments = nullptr;
    QPushButton* PictureButton = nullptr;
    TDBImage* Picture = nullptr;
    TDBNavigator* Navigator = nullptr;
    QPushButton* Search = nullptr;
};
// Lays the parts out on window, in this tab order: the rows, "Comments"
// (which takes the spare height), the picture's button above the picture
// at the right, then the navigator and the search button below.
void LayOutRecordWindow(QDialog& window, const TRecordWindowParts& parts);

// The navigator over source with all eight buttons and their hints. After
// each Insert that took place the focus goes to firstField, the first field
// the user fills in (a data grid: the new row's first column), so that what
// the user types goes into the new record. A post of source's table that the
// engine refuses for a key already stored (the navigator's Post, a move,
// closing the window) is answered in plain words naming the key
// (app/core's duplicate_key.h), a post that would break a reference is
// refused in words before anything is stored (post_guards.h), and one
// refused for a required field without a value names the field by its
// box's caption (field_caption.h).
TDBNavigator* Navigator(TDataSource& source, QWidget* parent, QWidget& firstField);

// What a delete guard answers: the refusal's message, or nullopt.
using TDeleteGuard = std::function<std::optional<std::string>()>;

// For the navigator's BeforeAction: on Delete only, runs the guard; a
// refusal shows its message and aborts the action silently (no
// "Delete record?" follows). Other buttons pass.
void GuardDelete(TNavigateBtn button, bool& abort, const TDeleteGuard& guard);

// The file filters of the picture dialogs: bitmaps for logos and flags,
// every format the picture layer reads for photos.
QString BitmapFilter();
QString PhotoFilter();

// A picture button: shows the picture file dialog (dialogs.h); a chosen
// file goes into the field of the table's current row (put in edit mode when
// browsing), which the next post stores. A cancelled dialog changes nothing;
// a file that cannot be read, or that is no picture the picture layer reads
// (picture.h), is refused in the error box and changes nothing; a record
// another user is changing is refused as StartControlEdit says. True when a
// file was loaded.
bool ChoosePicture(TApplicationCore& core, const char* tableName, const char* fieldName,
                   const QString& filter);

}  // namespace qvx::app
