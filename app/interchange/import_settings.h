// What an import needs besides the files: three translation lists that map
// the texts of result files to the events, categories and rounds of the
// database, and the surname prefixes of the name splitter.
//
// A list row's key is the stored row ("<code> - <title>", made by the import
// window from the table) and its value the exact text that stands for it in
// result files. The prefixes are the cells of a one-column grid below its
// title row: kPrefixCells cells (rows 1 to 499), any of them empty.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

inline constexpr std::string_view kEventsKeyTitle = "Velkaro Event";
inline constexpr std::string_view kCategoriesKeyTitle = "Velkaro Category";
inline constexpr std::string_view kRoundsKeyTitle = "Velkaro Round";
inline constexpr std::string_view kListValueTitle = "Equivalent Value";
inline constexpr std::string_view kPrefixGridTitle = "              Prefixes";
inline constexpr size_t kPrefixCells = 499;
inline constexpr std::array<std::string_view, 11> kDefaultPrefixes = {
    "De", "De La", "Van", "Van De", "Van Der", "El", "Al", "Dia", "Von", "Le", "Da"};

struct TImportListRow {
    std::string Key;
    std::string Value;
};

struct TImportList {
    std::vector<TImportListRow> Rows;

    // The first row whose value equals value exactly (case and blanks
    // count), or -1.
    int FindValue(std::string_view value) const;
};

// "<code> - <title>", the key of a list row.
std::string ImportListKey(std::string_view code, std::string_view title);
// The code a key names: its text before the first " - ", blanks trimmed;
// empty when it has no " - ".
std::string_view ImportListKeyCode(std::string_view key);

struct TImportSettings {
    TImportList Events;
    TImportList Categories;
    TImportList Rounds;
    // Rows 1 to 499 of the prefix grid; always kPrefixCells cells.
    std::vector<std::string> Prefixes = std::vector<std::string>(kPrefixCells);

    // The grid as the import window fills it: the eleven default prefixes in
    // rows 1 to 11, every other cell empty.
    void FillDefaultPrefixes();
    // The non-empty prefix cells, in row order (empty cells skipped).
    std::vector<std::string> NonEmptyPrefixes() const;
};

}  // namespace qvx::app
