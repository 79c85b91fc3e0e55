#include "app/interchange/import_settings_file.h"

#include <array>

#include "app/interchange/text_file.h"

namespace qvx::app {
namespace {

struct TSection {
    std::string_view Open;
    std::string_view Close;
};
// In the file's order; the index is the section's in the flags below.
constexpr std::array<TSection, 4> kSections = {{
    {"[EVENTS]", "[/EVENTS]"},
    {"[CATEGORIES]", "[/CATEGORIES]"},
    {"[ROUNDS]", "[/ROUNDS]"},
    {"[PREFIXES]", "[/PREFIXES]"},
}};
constexpr size_t kPrefixSection = 3;

TImportList& ListOf(TImportSettings& settings, size_t section) {
    return section == 0 ? settings.Events : section == 1 ? settings.Categories : settings.Rounds;
}

void AppendList(std::vector<std::string>& lines, const TSection& section, const TImportList& list) {
    lines.emplace_back(section.Open);
    for (const TImportListRow& row : list.Rows) lines.push_back(row.Value);
    lines.emplace_back(section.Close);
}

}  // namespace

std::vector<std::string> ImportSettingsLines(const TImportSettings& settings) {
    std::vector<std::string> lines;
    AppendList(lines, kSections[0], settings.Events);
    AppendList(lines, kSections[1], settings.Categories);
    AppendList(lines, kSections[2], settings.Rounds);
    lines.emplace_back(kSections[kPrefixSection].Open);
    for (const std::string& prefix : settings.Prefixes) {
        if (prefix.empty()) break;
        lines.push_back(prefix);
    }
    lines.emplace_back(kSections[kPrefixSection].Close);
    return lines;
}

void ApplyImportSettingsLines(const std::vector<std::string>& lines, TImportSettings& settings) {
    std::array<bool, kSections.size()> on{};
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
                row = 1;
                head = true;
            }
        }
        if (head) continue;
        for (size_t s = 0; s < kSections.size(); ++s) {
            if (!on[s]) continue;
            if (s == kPrefixSection) {
                if (row <= settings.Prefixes.size()) settings.Prefixes[row - 1] = line;
            } else {
                std::vector<TImportListRow>& rows = ListOf(settings, s).Rows;
                if (row <= rows.size()) rows[row - 1].Value = line;
                else rows.push_back({std::string(), line});
            }
            ++row;
        }
    }
}

void SaveImportSettings(const std::string& path, const TImportSettings& settings) {
    WriteTextFileLines(path, ImportSettingsLines(settings));
}

void LoadImportSettings(const std::string& path, TImportSettings& settings) {
    ApplyImportSettingsLines(ReadTextFileLines(path), settings);
}

}  // namespace qvx::app
