// A format file: the template lines that describe where the values stand in
// the lines of a result file. A line whose first three characters are "[A]"
// or "[B]", or whose first four are "[A2]" or "[B2]", is a section line and
// carries the template that follows the head; when several lines have the
// same head the last one counts. Every other line carries no template but
// keeps its number: the parser's states are line numbers of this file, so a
// section's line number is what the parser compares its state with.
//
// A template is literal text with tags in square brackets ("[RANK]",
// "[DATE:DD/MM/YY]", "[ATHLETE:LAST]") and alternatives "{x|y}".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

inline constexpr std::string_view kNoSectionAMessage = "NO SECTION A found at the format settings file";
inline constexpr std::string_view kNoSectionBMessage = "NO SECTION B found at the format settings file";

class TFormatFile {
  public:
    // No line of a section: the section is missing.
    static constexpr int kNoLine = -1;

    explicit TFormatFile(std::vector<std::string> lines);

    // Line numbers (from 0) of the four sections, kNoLine when missing.
    int SectionA() const { return a_; }
    int SectionA2() const { return a2_; }
    int SectionB() const { return b_; }
    int SectionB2() const { return b2_; }

    // What the format file lacks for an import, as the message the import
    // shows (section A first), or empty when it has both required sections.
    std::string_view MissingSectionMessage() const;

    // The first fault of the templates the parser uses (the section lines
    // that count, in file order), as the message the import shows, or empty.
    // A "[" opens a tag that the next "]" closes, before any other "["; a "]"
    // outside a tag closes none; a tag is one the parser reads as written:
    // one of the tag menu's names (kFormatTagMenu), an athlete tag with the
    // order ":LAST", or a DATE tag with a sub-format of the parts the date
    // reader takes (import_date_reader.h). The messages name the line (from
    // 1, as the format editor counts) and the text, and on a line of its own
    // what an athlete or date tag is read by:
    //   Unknown tag "[ATHELTE]" in line 3 of the format file
    //   Unknown tag "[ATHLETE:LSAT]" in line 3 of the format file CR LF
    //   [ATHLETE] reads a name first names first, [ATHLETE:LAST] surname first
    //   The tag "[MARK" in line 3 of the format file has no closing "]"
    //   A "]" in line 3 of the format file closes no tag: ". ATHLETE:LAST]"
    std::string TemplateFault() const;

    // The template the parser uses in `state`: the text after the head of
    // the section line whose number equals state; empty for any other state.
    // A missing section never matches a state. The view lives as long as
    // this object.
    std::string_view TemplateOf(int state) const;

    // The literal text of the "[A]" template before its first "[" (the whole
    // template when it has no tag): a result line that begins with it starts
    // a new block after blank lines.
    std::string_view BlockStart() const;

  private:
    std::vector<std::string> lines_;
    int a_ = kNoLine, a2_ = kNoLine, b_ = kNoLine, b2_ = kNoLine;
};

// The format editor's two tag menus: the item's caption and the text it inserts.
struct TFormatMenuItem {
    std::string_view Caption;  // empty for a separator
    std::string_view Inserts;
};
inline constexpr std::array<TFormatMenuItem, 17> kFormatTagMenu = {{
    {"CATEGORY", "[CATEGORY]"},
    {"EVENT", "[EVENT]"},
    {"ROUND", "[ROUND]"},
    {"HGNO", "[HGNO]"},
    {"DATE", "[DATE]"},
    {"WIND", "[WIND]"},
    {"", ""},
    {"RANK", "[RANK]"},
    {"COUNTRY", "[COUNTRY]"},
    {"MARK", "[MARK]"},
    {"COMMENTS", "[COMMENTS]"},
    {"", ""},
    {"ATHLETE", "[ATHLETE]"},
    {"ATHLETE1", "[ATHLETE1]"},
    {"ATHLETE2", "[ATHLETE2]"},
    {"ATHLETE3", "[ATHLETE3]"},
    {"ATHLETE4", "[ATHLETE4]"},
}};
inline constexpr std::array<TFormatMenuItem, 5> kFormatSectionMenu = {{
    {"[A] HEADER (1st LINE)", "[A]"},
    {"[A2] HEADER 2nd LINE", "[A2]"},
    {"", ""},
    {"[B] RESULTS LINE", "[B]"},
    {"[B2] RELAY TEAMS ATHLETES LINE", "[B2]"},
}};

}  // namespace qvx::app
