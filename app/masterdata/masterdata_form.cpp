/*
 * Supplies the behaviour and the building blocks that the master-data windows share. TRecordWindow
 * settles the pending record before it lets a window close and refreshes the lookup boxes when the
 * window becomes active. The free functions make and bind controls, which LayOutRecordWindow then
 * arranges and hands to the window as children. Navigator() also attaches the post checks to the
 * data set, while GuardDelete and ChoosePicture are called later, from the handlers the windows
 * connect.
 */
#include "app/masterdata/masterdata_form.h"

#include <QtGui/QImageReader>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "app/core/application_core.h"
#include "app/core/athletes_window_rules.h"
#include "app/core/duplicate_key.h"
#include "app/core/pending_change.h"
#include "app/core/post_guards.h"
#include "platform/data/dataset.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_image.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/field_caption.h"
#include "platform/ui/field_link.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/picture.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

// The data set is kept by reference and has to outlive the window.
TRecordWindow::TRecordWindow(TDataSet& dataSet, QWidget* parent) : QDialog(parent), dataSet_(dataSet) {}

void TRecordWindow::PostChange() { dataSet_.Post(); }

bool TRecordWindow::StoreOrDropChange() {
    return StoreOrAskOnClose(
        *this,
        [this]() -> std::optional<QString> {
            // PostChange runs when TakePendingChange reports a change left to post; being virtual,
            // it lets a derived window post by its own rules.
            if (TakePendingChange(dataSet_)) PostChange();
            return std::nullopt;
        },
        [this] { CancelPendingChange(dataSet_); });
}

void TRecordWindow::done(int result) {
    // Qt's accept(), reject() and the title bar's close button all end up here, so one check
    // covers them. Returning without calling the base leaves the window open, and a hidden window
    // skips the check, so it cannot post or cancel a record in the table.
    if (isVisible() && !StoreOrDropChange()) return;
    QDialog::done(result);
}

void TRecordWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Qt sends this event both on gaining and on losing activation; the second test lets the gain
    // through.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    // The window's own boxes only. A picker opened from the window is a
    // window of its own, hidden once closed: refreshing its boxes would put
    // their lists, this window's table among them, back on the rows picked
    // then. (The combos declare no meta-object of their own: found by their
    // C++ type.)
    for (QWidget* child : findChildren<QWidget*>())
        if (auto* combo = dynamic_cast<TDBLookupComboPlus*>(child); combo != nullptr && combo->window() == this)
            combo->Refresh();
}

QLabel* Caption(const QString& text, QWidget* buddy, bool keyField) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    if (keyField) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

TDBLookupComboPlus* LookupCombo(TDataSource& list, const char* keyField, const char* listField,
                                TDataSource* source, const char* field) {
    auto* combo = new TDBLookupComboPlus;
    combo->SetListSource(&list);
    combo->SetKeyField(keyField);
    combo->SetListField(listField);
    // Without a source the field name is not used and the combo stays unbound, as the search
    // pickers need it.
    if (source != nullptr) Bound(combo, *source, field);
    return combo;
}

QPushButton* SideButton(const QString& text) {
    auto* button = new QPushButton(text);
    // Push buttons in a dialog are auto-default in Qt, and Enter in a field would press one of
    // them.
    button->setAutoDefault(false);
    return button;
}

TDBImage* PictureOf(TDataSource& source, const char* field, int minWidth, int minHeight) {
    auto* picture = Bound(new TDBImage, source, field);
    picture->Stretch = true;
    picture->setMinimumSize(minWidth, minHeight);
    return picture;
}

// Controls made without a parent join the window's focus chain as they are added, so reordering
// these calls changes the tab order.
void LayOutRecordWindow(QDialog& window, const TRecordWindowParts& parts) {
    auto* grid = new QGridLayout(&window);
    int row = 0;
    for (const TRecordWindowParts::TRow& r : parts.Rows) {
        grid->addWidget(Caption(QString::fromLatin1(r.Caption), r.Control, r.KeyField), row, 0);
        grid->addWidget(r.Control, row, 1);
        ++row;
    }
    grid->addWidget(Caption(QStringLiteral("Comments"), parts.Comments), row, 0, Qt::AlignTop);
    grid->addWidget(parts.Comments, row, 1);
    grid->addWidget(parts.PictureButton, 0, 2);
    // The picture spans from row 1 down to the comments. With two field rows, row is 2 here: the
    // comments sit in row 2, the picture covers rows 1 and 2, and the bottom line goes into row 3.
    grid->addWidget(parts.Picture, 1, 2, row, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(parts.Navigator);
    bottom->addStretch();
    bottom->addWidget(parts.Search);
    grid->addLayout(bottom, row + 1, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    // The width set on the first control widens the whole column. The test is needed because
    // front() on an empty vector is undefined.
    if (!parts.Rows.empty())
        parts.Rows.front().Control->setMinimumWidth(window.fontMetrics().horizontalAdvance(QLatin1Char('0')) * 36);
}

namespace {

// In a grid the focus alone would leave the current cell in the column used last, so the cell is
// moved to column 0 first, unless the model has no current row.
void FocusFirstField(QWidget& field) {
    if (auto* grid = dynamic_cast<TDBGrid*>(&field)) {
        const int row = grid->Model().CurrentRow();
        if (row >= 0) grid->setCurrentIndex(grid->Model().index(row, 0));
    }
    field.setFocus(Qt::OtherFocusReason);
}

}  // namespace

TDBNavigator* Navigator(TDataSource& source, QWidget* parent, QWidget& firstField) {
    auto* navigator = new TDBNavigator(parent);
    navigator->SetDataSource(&source);
    // These checks are attached to the data set, not to the buttons, so a source that has no data
    // set yet at this point goes without them.
    if (source.DataSet() != nullptr) {
        NameDuplicateKeys(*source.DataSet());
        GuardPosts(*source.DataSet());
        NameRequiredFieldsByCaption(*source.DataSet());
    }
    navigator->SetShowHint(true);
    // firstField is captured by reference and must live as long as the navigator can be clicked.
    navigator->OnClick = [&firstField](TNavigateBtn button) {
        if (button == nbInsert) FocusFirstField(firstField);
    };
    return navigator;
}

// When the guard gives no refusal, abort is left as it was and not set to false, so an earlier
// refusal would stand.
void GuardDelete(TNavigateBtn button, bool& abort, const TDeleteGuard& guard) {
    if (button != nbDelete) return;
    const std::optional<std::string> refusal = guard();
    if (!refusal) return;
    ShowMessage(AnsiToQString(*refusal));
    abort = true;
}

QString BitmapFilter() { return QStringLiteral("Bitmaps (*.bmp)|*.bmp"); }

QString PhotoFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    // Captions and patterns alternate between the bars. With the formats bmp and png, the first
    // pair reads "All pictures (*.bmp *.png)|*.bmp;*.png".
    return QStringLiteral("All pictures (%1)|%2|Bitmaps (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg;*.jpeg")
        .arg(patterns.join(QLatin1Char(' ')), patterns.join(QLatin1Char(';')));
}

bool ChoosePicture(TApplicationCore& core, const char* tableName, const char* fieldName,
                   const QString& filter) {
    TFileRequest request;
    request.Kind = kPictureFiles;
    request.Filter = filter;
    const QString path = Dialogs().OpenFileName(request);
    if (path.isEmpty()) return false;
    // The file is read and checked before the record is touched: one that
    // cannot be read, or holds no picture, is refused in words and the
    // picture shown before stays.
    return RunGuarded(nullptr, [&] {
        const QByteArray picture = ReadPictureFile(path);
        // The edit runs under the same guard as the reading, so a refusal at either step decides
        // the result returned.
        StartControlEdit([&] { PutPicture(core.DataMDL(), tableName, fieldName, ToBytes(picture)); });
    });
}

}  // namespace qvx::app
