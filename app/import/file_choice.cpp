/*
 * Packs a kind of file and a filter into one dialog request and hands back the chosen path, with
 * an empty string standing for no choice.
 */
#include "app/import/file_choice.h"

#include <filesystem>

#include "platform/ui/dialogs.h"

namespace qvx::app::import_ui {

namespace {

TFileRequest RequestOf(const char* kind, const QString& filter) {
    TFileRequest request;
    request.Filter = filter;
    request.Kind = QString::fromUtf8(kind);
    return request;
}

}  // namespace

QString ChooseFileToRead(const char* kind, const QString& filter) {
    return Dialogs().OpenFileName(RequestOf(kind, filter));
}

QString ChooseFileToWrite(const char* kind, const QString& filter, const QString& overwriteQuestion) {
    const QString path = Dialogs().SaveFileName(RequestOf(kind, filter));
    if (path.isEmpty()) return path;
    std::error_code error;
    // The question is put only for a path that exists. The error_code form reports a failed check
    // as false instead of throwing.
    if (std::filesystem::exists(path.toStdString(), error) &&
        MessageDlg(overwriteQuestion, TMsgKind::Confirmation, TMsgButtons::YesNo) != TMsgAnswer::Yes)
        return QString();
    return path;
}

}  // namespace qvx::app::import_ui
