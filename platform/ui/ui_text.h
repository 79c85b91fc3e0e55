// Text across the one converter: engine text (Windows-1252 bytes in a
// std::string) to QString and back. A character the code page cannot hold is
// never turned into '?': the conversion back reports it, and the validator
// below refuses it where it is typed.
#pragma once

#include <QtCore/QString>
#include <QtGui/QValidator>

#include <optional>
#include <string>
#include <string_view>

namespace qvx {

QString AnsiToQString(std::string_view ansi);
// Empty when a character of text has no place in the code page.
std::optional<std::string> QStringToAnsi(const QString& text);
bool FitsCodePage(const QString& text);
// For messages (errors carry engine text): a character the code page cannot
// hold becomes '?'.
std::string QStringToAnsiLossy(const QString& text);
// For Qt's widgets: the system's CR LF line breaks as LF.
QString WithLineFeeds(QString text);
// Back to the system's form: every LF (with or without its CR) as CR LF.
QString WithCrLf(const QString& text);

// Refuses any text holding a character the code page has no place for, so
// that typing or pasting one changes nothing.
class TCodePageValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

}  // namespace qvx
