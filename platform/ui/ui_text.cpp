/*
 * Converts between QString and code page bytes, and between line ending forms. WideCharToAnsi's
 * negative result marks a character without a byte, which the strict conversion and the validator
 * both refuse.
 */
#include "platform/ui/ui_text.h"

#include "platform/text/code_page.h"

namespace qvx {

QString AnsiToQString(std::string_view ansi) {
    std::u16string wide = AnsiToWide(ansi);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::optional<std::string> QStringToAnsi(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        int b = WideCharToAnsi(c.unicode());
        // One such character rejects the whole text; no partial result is returned.
        if (b < 0) return std::nullopt;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

std::string QStringToAnsiLossy(const QString& text) {
    return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

bool FitsCodePage(const QString& text) {
    for (QChar c : text)
        if (WideCharToAnsi(c.unicode()) < 0) return false;
    return true;
}

QString WithLineFeeds(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString WithCrLf(const QString& text) {
    // Existing pairs are reduced first, or their line feed would gain a second carriage return:
    // "a\r\nb\nc" becomes "a\r\nb\r\nc".
    return WithLineFeeds(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QValidator::State TCodePageValidator::validate(QString& input, int&) const {
    return FitsCodePage(input) ? Acceptable : Invalid;
}

}  // namespace qvx
