/*
 * Turns a name typed into a combo into an athlete or country row and reports what the combo should
 * take. A typed athlete is first looked for among the stored ones; only when none matches is a row
 * inserted into the shared component, worked on by the dialog, completed and posted.
 * InsertThroughDialog ends the insert for athletes and countries alike, by a post or a cancel. The
 * mirror and the name lists are told of a new athlete only after its post has succeeded.
 */
#include "app/core/quick_creation.h"

#include <functional>
#include <utility>

#include "app/core/athlete_names.h"
#include "app/core/athletes_mirror.h"
#include "app/core/data_module.h"
#include "app/core/first_name_form.h"
#include "app/core/live_settings.h"
#include "app/core/name_lists.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"
#include "platform/text/collation.h"

namespace qvx::app {

namespace {

// Runs the dialog over the row being inserted; posts it on OK (then returns
// true), cancels it on Cancel or when the dialog or the post raises.
template <typename BeforePost>
bool InsertThroughDialog(TQVXTable& table, const std::function<bool()>& run,
                         BeforePost&& beforePost) {
    // One handler covers the dialog, the last changes and the post, so an error in any of the
    // three ends the insert before it is passed on.
    try {
        if (!run()) {
            table.Cancel();
            return false;
        }
        // Runs after OK and before Post, while the new row can still be read and changed. After
        // Cancel it does not run, so whatever it fills in keeps its initial values.
        beforePost();
        table.Post();
        return true;
    } catch (...) {
        if (table.State() == dsInsert || table.State() == dsEdit) table.Cancel();
        throw;
    }
}

}  // namespace

TQuickAthleteOutcome CreateAthleteFromText(TDataMDL& module, const TLiveSettings& settings,
                                           std::string_view text, TNameOrder order,
                                           TAddAthleteDialog& dialog) {
    TQuickAthleteOutcome outcome;
    const std::optional<TTypedAthleteName> names = ParseTypedAthleteName(text, order);
    if (!names) {
        outcome.Message = std::string(CommaMessage(order));
        return outcome;
    }
    // Checked before Insert, like the text above, so that a refusal has no started row to undo.
    const std::optional<int32_t> category = settings.CurrentCategoryCode();
    if (!category) {
        outcome.Message = std::string(kNoCategoryMessage);
        return outcome;
    }

    TQVXTable& athletes = module.Athletes();
    athletes.Insert();
    TField& code = athletes.FieldByName("Code");
    TField& lastName = athletes.FieldByName("LastName");
    TField& firstName = athletes.FieldByName("FirstName");
    TField& country = athletes.FieldByName("Country");
    // InsertThroughDialog's handler is not in force yet, so an error while the fields are filled
    // has to cancel the insert here.
    try {
        lastName.SetAsString(names->LastName);
        // An empty first name is left unset, not written as an empty string; StoredAthlete looks
        // for it accordingly, with an empty Variant.
        if (!names->FirstName.empty()) firstName.SetAsString(names->FirstName);
        athletes.FieldByName("Category").SetAsInteger(*category);
    } catch (...) {
        athletes.Cancel();
        throw;
    }
    std::string last, first;
    const bool posted = InsertThroughDialog(athletes, [&] { return dialog.Run(); }, [&] {
        last = lastName.AsString();
        // The dialog lets the user change the first name: it is stored in
        // the one form of first names, like the name typed into the combo.
        first = FirstNameForm(firstName.AsString());
        if (first != firstName.AsString()) firstName.SetAsString(first);
        TAthleteDisplayNames names = DisplayNamesOf(last, first);
        outcome.LastFirst = std::move(names.LastFirst);
        outcome.FirstLast = std::move(names.FirstLast);
        athletes.FieldByName("LastFirst").SetAsString(outcome.LastFirst);
        athletes.FieldByName("FirstLast").SetAsString(outcome.FirstLast);
        // Code and country are copied while the new row is current; the steps after the post use
        // these copies and do not read the shared component again.
        outcome.Code = code.AsInteger();
        if (!country.IsNull()) outcome.Country = country.AsInteger();
    });
    if (!posted) {
        outcome = TQuickAthleteOutcome();
        return outcome;
    }
    outcome.Accepted = true;
    TAthletesMirror(module.MySQLMemTable()).Add(outcome.Code, outcome.LastFirst, outcome.FirstLast);
    AddFirstName(module, first);
    AddLastName(module, last);
    return outcome;
}

namespace {

// The stored athlete named by the names, read through a component of its
// own; its mirror row is added or put right.
std::optional<TQuickAthleteOutcome> StoredAthlete(TDataMDL& module, const TTypedAthleteName& names) {
    TOwnTable athletes("Athletes", "key_last");
    const Variant first = names.FirstName.empty() ? Variant() : Variant(names.FirstName);
    // There is no partial-key option, so whole names must match: "ann" finds "Ann" but not "Anna".
    if (!athletes->Locate("LastName;FirstName", VarArrayOf({Variant(names.LastName), first}),
                          TLocateOptions{loCaseInsensitive}))
        return std::nullopt;
    TQuickAthleteOutcome outcome;
    outcome.Accepted = true;
    outcome.Stored = true;
    outcome.Code = athletes->FieldByName("Code").AsInteger();
    const TField& country = athletes->FieldByName("Country");
    if (!country.IsNull()) outcome.Country = country.AsInteger();
    outcome.LastFirst = athletes->FieldByName("LastFirst").AsString();
    outcome.FirstLast = athletes->FieldByName("FirstLast").AsString();
    // The mirror lacked the name typed: it lacks the athlete, or holds a name
    // another instance has changed since.
    TAthletesMirror(module.MySQLMemTable()).Update(*athletes);
    return outcome;
}

}  // namespace

TQuickAthleteOutcome AthleteForTypedText(TDataMDL& module, const TLiveSettings& settings,
                                         std::string_view text, TNameOrder order,
                                         TAddAthleteDialog& dialog) {
    // A text that does not parse skips the look-up and reaches CreateAthleteFromText, which parses
    // it again and supplies the message. The look-up needs no category, so a stored athlete is
    // accepted even while none is chosen.
    if (const std::optional<TTypedAthleteName> names = ParseTypedAthleteName(text, order)) {
        if (std::optional<TQuickAthleteOutcome> stored = StoredAthlete(module, *names)) return *stored;
    }
    return CreateAthleteFromText(module, settings, text, order, dialog);
}

TQuickCountryOutcome CreateCountryFromText(TDataMDL& module, std::string_view text,
                                           TAddCountryDialog& dialog) {
    TQuickCountryOutcome outcome;
    TQVXTable& countries = module.Countries();
    countries.Insert();
    try {
        countries.FieldByName("Country").SetAsString(AnsiUpperCase(text));
    } catch (...) {
        countries.Cancel();
        throw;
    }
    // Accepted becomes true only once the row is posted; a refused post leaves by the exception
    // and returns no outcome.
    outcome.Accepted = InsertThroughDialog(countries, [&] { return dialog.Run(); }, [&] {
        outcome.Code = countries.FieldByName("Code").AsInteger();
    });
    if (!outcome.Accepted) outcome.Code = 0;
    return outcome;
}

}  // namespace qvx::app
