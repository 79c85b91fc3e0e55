/*
 * Makes and splits the text keys of translation list rows, looks rows up by value, and fills the
 * prefix grid or lists its used cells.
 */
#include "app/interchange/import_settings.h"

#include "app/interchange/interchange_text.h"

namespace qvx::app {

int TImportList::FindValue(std::string_view value) const {
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].Value == value) return static_cast<int>(i);
    return -1;
}

std::string ImportListKey(std::string_view code, std::string_view title) {
    std::string key(code);
    key += " - ";
    key += title;
    return key;
}

std::string_view ImportListKeyCode(std::string_view key) {
    // The first separator ends the code, so "3 - MEN - A" gives "3". The result views key's own
    // characters and must not outlive them.
    const size_t dash = key.find(" - ");
    return dash == std::string_view::npos ? std::string_view() : TrimBlanks(key.substr(0, dash));
}

void TImportSettings::FillDefaultPrefixes() {
    // Clears all the cells and restores the full size that the indexing below relies on.
    Prefixes.assign(kPrefixCells, std::string());
    for (size_t i = 0; i < kDefaultPrefixes.size(); ++i) Prefixes[i] = kDefaultPrefixes[i];
}

std::vector<std::string> TImportSettings::NonEmptyPrefixes() const {
    std::vector<std::string> prefixes;
    for (const std::string& cell : Prefixes)
        if (!cell.empty()) prefixes.push_back(cell);
    return prefixes;
}

}  // namespace qvx::app
