// The master-data windows' post guards: a post that would leave a reference
// broken is refused before anything is stored, with a message in words
// naming what refers to the row, and the row stays in edit with what the
// user typed, to be put right or cancelled.
//
// Stored rows refer to a games series by its Code, to an event by its Code
// (both typed by the user) and to a championship by its Code together with
// its games series (a heat's Games and Championship). Changing such a code
// while something refers to it would strand what refers to it, and another
// row later given the old code would adopt it; so the change is refused,
// not carried through:
//   Games          a changed Code while heats or championships have the
//                  stored code (heats named first).
//   Events         a changed Code while heats have the stored code; a
//                  changed "Relay?" while result rows stand under the
//                  event (a stored heat's, or rows typed and not yet
//                  saved): a relay event's rows are relay teams, another
//                  event's rows athletes', and the flag would turn each
//                  into the other. "Race?" only changes a caption, and
//                  an event without rows changes freely.
//   Championship   a changed Games while the championship has heats.
// A pair of related athletes (AthletesRel) names two different athletes.
// A country keeps the countries' rule (country_rule.h); its refusal also
// gives the focus to the box to put right.
//
// The codes the table numbers itself (championships, countries, athletes)
// are never typed, and categories and rounds have no window that edits them.
#pragma once

#include <optional>
#include <string>

namespace qvx {
class TDataSet;
}

namespace qvx::app {

// For the row of dataSet (a table component of the results database, the
// database connected) about to be posted: the refusal's message, or nullopt
// when it may be posted. The stored row is read through a component of its
// own, so dataSet is not moved.
std::optional<std::string> PostRefusal(TDataSet& dataSet);

// Sets dataSet's BeforePost, for the tables above, so that a post
// PostRefusal refuses raises the dataset error with its message, however the
// post comes (the navigator's Post, a move, closing the window); the
// dataset stays in its edit state. Other tables are left as they are.
void GuardPosts(TDataSet& dataSet);

}  // namespace qvx::app
