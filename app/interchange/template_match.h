// Matching one result line against its template.
//
// Alternatives first: while the template holds a "{" followed by a "}", the
// group from the first "{" to the first "}" after it is replaced by x when x
// occurs in the line, otherwise by y when y occurs, otherwise by nothing; x is
// the text between "{" and the first "|" inside the group, y the text between
// that "|" and "}" (without a "|", x is the whole group text and y is empty).
// An empty alternative never occurs. A "{" without a "}" after it stays as
// literal text. The template shrinks with every group, so this ends.
//
// Then the tags, in order. A tag is the text between a "[" and the first "]"
// after it (the rest of the template when there is none). For each tag:
// `before` is the literal text before its "[" and `after` the literal text
// after its "]" up to the next "[" (cut to as many characters as the line has
// left). The line loses everything up to and including the first occurrence
// of `before` (when it does not occur, as many characters as `before` has,
// less one). When `after` occurs in the rest of the line, the value is the
// text before it and the line keeps `after` and what follows; otherwise (or
// when `after` is empty) the value is the whole rest of the line and every
// later tag of the line is missing: it gets no value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

struct TTagValue {
    std::string Tag;
    std::string Value;   // not trimmed; empty when missing
    bool Found = false;  // false: a tag after the line ran out of matches
};

std::string ResolveAlternatives(std::string_view templ, std::string_view line);

// The tags of the template with their values, in template order; the
// template's alternatives must be resolved already.
std::vector<TTagValue> MatchTags(std::string_view templ, std::string_view line);

}  // namespace qvx::app
