/*
 * Turns the translation lists and the prefixes into lines of text and back, and words a message
 * for the values that found no place. Saving writes the sections in the order of kSections.
 * Loading first makes sure that some line opens a section, then walks the lines with one flag per
 * section and a single row counter. Prefixes go into the settings during the walk, while list
 * lines are collected and placed after it. What is left over comes back as entries for
 * NotPlacedMessage.
 */
#include "app/interchange/import_settings_file.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "app/interchange/interchange_text.h"
#include "app/interchange/text_file.h"

namespace qvx::app {
namespace {

struct TSection {
    std::string_view Open;
    std::string_view Close;
    std::string_view List;  // the list's name in messages; empty for the prefixes
};
// In the file's order; the index is the section's in the flags below.
constexpr std::array<TSection, 4> kSections = {{
    {"[EVENTS]", "[/EVENTS]", "Events"},
    {"[CATEGORIES]", "[/CATEGORIES]", "Categories"},
    {"[ROUNDS]", "[/ROUNDS]", "Rounds"},
    {"[PREFIXES]", "[/PREFIXES]", {}},
}};
// Also the number of lists: the sections before this index are lists, and the array of collected
// lines is sized by it.
constexpr size_t kPrefixSection = 3;
constexpr char kKeyEnd = '\t';

// REQUIRES: section is below kPrefixSection; any index but 0 and 1 gives Rounds.
TImportList& ListOf(TImportSettings& settings, size_t section) {
    return section == 0 ? settings.Events : section == 1 ? settings.Categories : settings.Rounds;
}

void AppendList(std::vector<std::string>& lines, const TSection& section, const TImportList& list) {
    lines.emplace_back(section.Open);
    for (const TImportListRow& row : list.Rows) {
        std::string line = row.Key;
        // A tab inside the key would end it too early on loading. A key changed here no longer
        // equals its row's key, but RowNamed can still find the row by its code. The value may
        // keep its tabs, since only the first tab of a line splits it.
        std::replace(line.begin(), line.end(), kKeyEnd, ' ');
        line += kKeyEnd;
        line += row.Value;
        lines.push_back(std::move(line));
    }
    lines.emplace_back(section.Close);
}

// The lines a list's section gave.
struct TListLines {
    // Lines naming their row: the text naming it and the value, in file order.
    std::vector<std::pair<std::string, std::string>> Named;
    // Values by position (the row counter); a later line replaces an earlier one.
    std::map<size_t, std::string> ByPosition;
};

// The row a line names (see the header), or -1.
int RowNamed(const TImportList& list, std::string_view named) {
    // Whole keys are tried over the full list before any code, so an exact match further down wins
    // over an earlier row that merely shares the code.
    for (size_t i = 0; i < list.Rows.size(); ++i)
        if (list.Rows[i].Key == named) return static_cast<int>(i);
    const std::string_view code = named.find(" - ") == std::string_view::npos ? named : ImportListKeyCode(named);
    // A line starting with its tab names nothing. Without this return its empty code would equal
    // that of a row whose key has no " - ", because ImportListKeyCode gives empty for such a key.
    if (code.empty()) return -1;
    for (size_t i = 0; i < list.Rows.size(); ++i)
        if (ImportListKeyCode(list.Rows[i].Key) == code) return static_cast<int>(i);
    return -1;
}

// Named lines are applied in file order, so the later of two lines for one row wins, and an empty
// value clears its row. The entries keep name as a view, so it must outlive them; the names in
// kSections are literals and do.
void PlaceList(std::string_view name, const TListLines& lines, TImportList& list,
               std::vector<TSettingsNotPlaced>& notPlaced) {
    using TKind = TSettingsNotPlaced::TKind;
    for (const auto& [named, value] : lines.Named) {
        const int row = RowNamed(list, named);
        if (row >= 0) list.Rows[static_cast<size_t>(row)].Value = value;
        else if (!value.empty()) notPlaced.push_back({TKind::UnknownRow, name, named, value});
    }
    if (lines.ByPosition.empty()) return;
    if (!lines.Named.empty()) {
        for (const auto& [position, value] : lines.ByPosition)
            if (!TrimBlanks(value).empty()) notPlaced.push_back({TKind::NoRowKey, name, {}, value});
        return;
    }
    // Positions are distinct and from 1, so the last one equal to their count
    // means exactly 1 to the count.
    if (lines.ByPosition.size() == list.Rows.size() && lines.ByPosition.rbegin()->first == list.Rows.size()) {
        // Empty values are placed too and clear their rows, because here each line stands for
        // exactly one row.
        for (const auto& [position, value] : lines.ByPosition) list.Rows[position - 1].Value = value;
        return;
    }
    // Five lines, two of them empty, for a list of six rows give one entry with Values 3,
    // SavedLines 5 and Rows 6. When all the lines are empty there is nothing to report.
    const size_t values = static_cast<size_t>(std::count_if(
        lines.ByPosition.begin(), lines.ByPosition.end(), [](const auto& line) { return !line.second.empty(); }));
    if (values > 0)
        notPlaced.push_back({TKind::Misfit, name, {}, {}, values, lines.ByPosition.size(), list.Rows.size()});
}

// Whether a line of the file opens a section; the last line is not
// interpreted, so it opens none.
bool HoldsASettingsSection(const std::vector<std::string>& lines) {
    // Adding to i instead of subtracting from size() keeps the bound right for a file without
    // lines, where the unsigned size would wrap. ApplyImportSettingsLines stops at the same line,
    // so an opening found here is also seen there.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        for (const TSection& section : kSections)
            if (lines[i] == section.Open) return true;
    return false;
}

std::string Counted(size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string NotPlacedMessage(const std::vector<TSettingsNotPlaced>& notPlaced) {
    using TKind = TSettingsNotPlaced::TKind;
    if (notPlaced.empty()) return {};
    std::string text = "The settings file does not fit the lists; these values were not loaded:";
    for (size_t i = 0; i < notPlaced.size() && i < kNotPlacedListed; ++i) {
        const TSettingsNotPlaced& n = notPlaced[i];
        text += "\r\n" + std::string(n.List) + ": ";
        switch (n.Kind) {
            case TKind::UnknownRow:
                text += "\"" + MessageValue(n.Value) + "\" for " + MessageValue(n.Row) +
                        ", a row the list does not hold";
                break;
            case TKind::NoRowKey:
                text += "\"" + MessageValue(n.Value) + "\" without the key of its row";
                break;
            case TKind::Misfit:
                // For example "3 values saved by position in 5 lines, which do not fit the list's
                // 6 rows"; the verb follows the number of values, not of lines.
                text += Counted(n.Values, "value", "values") + " saved by position in " +
                        Counted(n.SavedLines, "line", "lines") + (n.Values == 1 ? ", which does" : ", which do") +
                        " not fit the list's " + Counted(n.Rows, "row", "rows");
                break;
        }
    }
    // With 15 entries, 12 are listed and the text ends in "and 3 more".
    if (notPlaced.size() > kNotPlacedListed)
        text += "\r\nand " + std::to_string(notPlaced.size() - kNotPlacedListed) + " more";
    return text;
}

std::vector<std::string> ImportSettingsLines(const TImportSettings& settings) {
    std::vector<std::string> lines;
    AppendList(lines, kSections[0], settings.Events);
    AppendList(lines, kSections[1], settings.Categories);
    AppendList(lines, kSections[2], settings.Rounds);
    lines.emplace_back(kSections[kPrefixSection].Open);
    for (const std::string& prefix : settings.Prefixes) {
        // Cells "De", "", "Van" write "De" alone.
        if (prefix.empty()) break;
        lines.push_back(prefix);
    }
    lines.emplace_back(kSections[kPrefixSection].Close);
    return lines;
}

std::vector<TSettingsNotPlaced> ApplyImportSettingsLines(const std::vector<std::string>& lines,
                                                         TImportSettings& settings) {
    std::array<bool, kSections.size()> on{};
    // Lines are held back until the walk ends, because whether values by position fit depends on
    // everything the list's section holds.
    std::array<TListLines, kPrefixSection> lists;
    size_t row = 1;
    // The file's last line is read but not interpreted.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        bool head = false;
        for (size_t s = 0; s < kSections.size(); ++s) {
            if (line == kSections[s].Open) {
                on[s] = true;
                head = true;
            } else if (line == kSections[s].Close) {
                on[s] = false;
                // Only a closing line resets the counter, whether or not its section was on; an
                // opening line leaves it as it stands.
                row = 1;
                head = true;
            }
        }
        // Heads are never data, even while another section is on.
        if (head) continue;
        for (size_t s = 0; s < kSections.size(); ++s) {
            if (!on[s]) continue;
            if (s == kPrefixSection) {
                if (row <= settings.Prefixes.size()) settings.Prefixes[row - 1] = line;
            } else if (const size_t keyEnd = line.find(kKeyEnd); keyEnd != std::string::npos) {
                // The value keeps any further tabs and its blanks; only the text naming the row is
                // trimmed.
                lists[s].Named.emplace_back(TrimBlanks(std::string_view(line).substr(0, keyEnd)),
                                            line.substr(keyEnd + 1));
            } else {
                lists[s].ByPosition[row] = line;
            }
            // The counter is shared by the sections that are on. With two of them on, the first
            // line counts as 1 for one and 2 for the other, so positions can have gaps, which
            // PlaceList's test of the last position detects.
            ++row;
        }
    }
    std::vector<TSettingsNotPlaced> notPlaced;
    for (size_t s = 0; s < lists.size(); ++s) PlaceList(kSections[s].List, lists[s], ListOf(settings, s), notPlaced);
    return notPlaced;
}

void SaveImportSettings(const std::string& path, const TImportSettings& settings) {
    WriteTextFileLines(path, ImportSettingsLines(settings));
}

std::vector<TSettingsNotPlaced> LoadImportSettings(const std::string& path, TImportSettings& settings) {
    const std::vector<std::string> lines = ReadTextFileLines(path);
    // Checked before applying, since ApplyImportSettingsLines changes the prefixes as it reads and
    // could not take that back.
    if (!HoldsASettingsSection(lines))
        throw EFileError(
            "The file \"" + path +
            "\" is no settings file: none of its lines opens a section ([EVENTS], [CATEGORIES], "
            "[ROUNDS] or [PREFIXES]), so nothing was loaded. Save Settings writes such a file.");
    return ApplyImportSettingsLines(lines, settings);
}

}  // namespace qvx::app
