// SplitAthleteName: an athlete's name as written in a result file, split into
// the surname (in capitals) and the first names (each word with a capital
// first letter, the rest as written), with the surname prefixes of the
// import settings ("Van", "De La", ...).
//
// A comma: the name is written as the program shows it, "SURNAME, First
// names" ("LE GALL, Françoise"). The text before the first comma is the
// surname and the text after it the first names, whatever order the tag
// names; blanks (tabs, spaces) next to the comma are passed over, so
// "LE GALL,Françoise" and "LE GALL , Françoise" read the same. Each part's
// words are read by the word rule below, so a second comma ends a word as
// it does in a name without a comma ("Smith, John,Paul": John Paul; "Smith,
// John, Jr": John, the empty word after ", " ending the first names). A name
// ending in a comma has no first names, and one beginning with a comma no
// surname: the confirmation then refuses it for the missing name, which the
// user types in, rather than taking a word of the other part for it.
// Neither prefixes nor capitals play a part; the surname is written in
// capitals and the first names in their form as below. A name without a
// comma is read by the rules that follow.
//
// Words: a tab, space, ";" or "," ends a word and starts the next, so two in
// a row leave an empty word; the name is every word before the first empty
// one (a name of more than ten words keeps all of them).
//
// The order comes from the tag: its text after the first ":" (the whole tag
// without one); when its leading run of letters and digits is "LAST" in
// capitals, the surname comes first, otherwise the first names do.
//
// Prefixes: the longest prefix (in words) whose words equal, ignoring case,
// the words where a prefix stands decides; the order of the prefixes plays
// no part ("De La Fuente" takes "De La", not "De"). A prefix's words are
// its text split at single spaces (one with a doubled space never matches).
//
// Surname first: with three words or more, the longest prefix that the
// leading words form, leaving at least one word after it, and the word
// after it are the surname ("Van Der Berg Jan": VAN DER BERG, Jan; "Dennis
// Smith Jo" begins with the text "De" but not with its word: DENNIS);
// otherwise the first word is.
//
// First names first: with three words or more, the longest prefix that the
// words just before the last word form, and the last word, are the surname
// ("Jan Van De Berg": VAN DE BERG, Jan); otherwise the last word is. The
// first names are the words before the surname.
//
// Capitals: many lists write the surname in capitals, the export among
// them ("Luis Alberto SÁNCHEZ RIVERA"). When a name mixes words wholly in
// capitals with words in lower case, the run of words in capitals at the
// surname's end of the name (surname first: from the start, after a prefix
// it begins with; first names first: up to the end) is the surname, in place
// of the single word the rules above take, with a prefix before it as
// above ("Jan van der BERG": VAN DER BERG). Letters are told apart by the
// collation service's case mapping, so accented capitals count; a word
// counts as in capitals when it holds a letter with a case and none in lower
// case ("O'NEIL", "SMITH-JONES"); an initial (one character, with or without
// a full stop) does not, as it may stand for a first name. A name in one
// case throughout, or whose capitals stand at the other end, is split by the
// prefixes alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

struct TSplitName {
    std::string Surname;
    std::string FirstNames;
};

class TAthleteNameSplitter {
  public:
    // The non-empty prefixes.
    explicit TAthleteNameSplitter(const std::vector<std::string>& prefixes);

    TSplitName SplitAthleteName(std::string_view value, std::string_view tag) const;

    // Whether the tag asks for the surname first.
    static bool SurnameFirst(std::string_view tag);

  private:
    struct TPrefix {
        std::string Upper;  // the prefix in upper case
        size_t Words;       // its spaces plus one
    };
    // The word count of the longest prefix equal to words [end - m, end)
    // (endsAtEnd) or [from, from + m), with m at most end - from; 0 when
    // none is.
    size_t LongestPrefix(const std::vector<std::string_view>& words, size_t from, size_t end,
                         bool endsAtEnd) const;

    std::vector<TPrefix> prefixes_;
};

}  // namespace qvx::app
