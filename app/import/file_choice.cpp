#include "app/import/file_choice.h"

#include <filesystem>

#include "platform/ui/dialogs.h"

namespace qvx::app::import_ui {

namespace {

TFileRequest RequestIn(const std::string& programDir, const QString& filter) {
    TFileRequest request;
    request.InitialDir = QString::fromStdString(programDir);
    request.Filter = filter;
    return request;
}

}  // namespace

QString ChooseFileToRead(const std::string& programDir, const QString& filter) {
    return Dialogs().OpenFileName(RequestIn(programDir, filter));
}

QString ChooseFileToWrite(const std::string& programDir, const QString& filter,
                          const QString& overwriteQuestion) {
    const QString path = Dialogs().SaveFileName(RequestIn(programDir, filter));
    if (path.isEmpty()) return path;
    std::error_code error;
    if (std::filesystem::exists(path.toStdString(), error) &&
        MessageDlg(overwriteQuestion, TMsgKind::Confirmation, TMsgButtons::YesNo) != TMsgAnswer::Yes)
        return QString();
    return path;
}

}  // namespace qvx::app::import_ui
