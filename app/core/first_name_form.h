// The one form in which a first name is stored, wherever it is typed or read
// (the Athletes window's first-name box and the first-name list, a name
// typed into a results window's athlete combo or the athlete look-up, the
// Add Athlete dialog, the import): each word, and each part of a word after
// a hyphen, begins with a capital letter and the rest stays as written
// ("mcKenzie" -> "McKenzie", "jean-pierre" -> "Jean-Pierre", "Anne-Marie
// Claire" as it is). A name with no lower-case letter but the first of a
// part (typed with caps lock, either way) is taken as written in no
// particular case: each part then begins with a capital and the rest is in
// lower case ("MARI" -> "Mari", "aNNA" -> "Anna", "JEAN-PIERRE" ->
// "Jean-Pierre").
//
// The form is applied when a name is typed or read, never to names already
// stored: an athlete keeps the first name it was stored with. Applying it
// twice gives what applying it once gave. Case changes use the collation
// service's simple case mapping, so the text keeps its length.
#pragma once

#include <string>
#include <string_view>

namespace qvx::app {

// The form of a name in UTF-16.
std::u16string FirstNameFormWide(std::u16string_view name);

// The form of a name in engine text (Windows-1252). A letter whose other
// case the code page lacks stays as it is.
std::string FirstNameForm(std::string_view name);

// The form of a name in UTF-8 (the import's text). Text that is not
// well-formed UTF-8 is returned as it is: it names nothing the tables can
// hold (EngineTextOf refuses it).
std::string FirstNameFormUtf8(std::string_view name);

}  // namespace qvx::app
