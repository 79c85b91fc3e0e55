// The import windows' one crossing from the interchange's texts (UTF-8) to
// the widgets' QString and back.
#pragma once

#include <QtCore/QString>

#include <string>
#include <string_view>

namespace qvx::app::import_ui {

inline QString QtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string Utf8Text(const QString& text) { return text.toStdString(); }

}  // namespace qvx::app::import_ui
