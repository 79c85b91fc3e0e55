#include "app/masterdata/masterdata_form.h"

#include <QtGui/QImageReader>
#include <QtWidgets/QLabel>

#include <exception>

#include "app/core/application_core.h"
#include "app/core/athletes_window_rules.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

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
    if (source != nullptr) Bound(combo, *source, field);
    return combo;
}

TDBNavigator* Navigator(TDataSource& source, QWidget* parent) {
    auto* navigator = new TDBNavigator(parent);
    navigator->SetDataSource(&source);
    navigator->SetShowHint(true);
    return navigator;
}

void GuardDelete(TNavigateBtn button, bool& abort, const TDeleteGuard& guard) {
    if (button != nbDelete) return;
    const std::optional<std::string> refusal = guard();
    if (!refusal) return;
    ShowMessage(AnsiToQString(*refusal));
    abort = true;
}

bool ConfirmDeleteRecord() {
    return MessageDlg(QStringLiteral("Delete record?"), TMsgKind::Confirmation, TMsgButtons::OkCancel) !=
           TMsgAnswer::Cancel;
}

QString BitmapFilter() { return QStringLiteral("Bitmaps (*.bmp)|*.bmp"); }

QString PhotoFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QStringLiteral("All pictures (%1)|%2|Bitmaps (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg;*.jpeg")
        .arg(patterns.join(QLatin1Char(' ')), patterns.join(QLatin1Char(';')));
}

bool ChoosePicture(TApplicationCore& core, const char* tableName, const char* fieldName,
                   const QString& filter) {
    TFileRequest request;
    request.InitialDir = QString::fromStdString(core.Paths().ProgramDir());
    request.Filter = filter;
    const QString path = Dialogs().OpenFileName(request);
    if (path.isEmpty()) return false;
    try {
        LoadPictureFile(core.DataMDL(), tableName, fieldName, path.toStdString());
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromStdString(error.what()));
        return false;
    }
    return true;
}

}  // namespace qvx::app
