// TDBLookupComboPlus: an edit with a drop-down list over a lookup dataset
// (ListSource), which offers the rows' ListField and stands for their
// KeyField. Bound to a field (DataSource, DataField) it shows and writes that
// field; unbound it only holds its value.
//
// Value is the chosen row's key as text, empty while nothing is chosen; inside
// OnNewLookupRec it is the typed text. Setting the value, showing a bound
// field's value and picking a row all make that row the lookup dataset's
// current row (the windows rely on it); a control-grid row that is not the
// active one shows its value without moving the lookup dataset, and neither
// does a combo whose lookup dataset is being edited. Showing a value never
// posts, cancels or moves a record being edited or inserted in the lookup
// dataset: such a list's row is read aside (the dataset's Locate and Lookup
// would post or cancel that record first).
//
// A list whose record is being edited or inserted (a window's record being
// typed while a picker over its table is open) is searched aside
// (TDataSet::LocateAside): typing finds and completes what it finds while
// the list is browsing, among the rows as stored. Taking a row (leaving the
// combo or Enter on text that names it) moves the list to it, and, as a
// move does, first stores the record being typed (Post) or, when that is
// refused, shows the refusal and keeps the focus and the typed text: the
// record stays as typed, and the list where it was. In the drop-down list a
// move to another row is such a move; while the list still stands on the
// record being typed (its move refused) Enter or a click picks nothing.
//
// A value the list does not hold (a name list entry renamed since, say) is
// still shown: a combo that stands for its text (KeyField is ListField)
// shows the value itself; another combo shows nothing. A value is found in
// the list as it is (the same letters in the same case) before any other
// case of it is taken.
//
// Typing searches as it goes: the first row whose ListField begins with the
// typed text (case-insensitive partial Locate) becomes current and its text
// is completed in the edit, the completion selected (under MatchCase the
// letters typed stay as typed, and only the rest of the row's text follows
// them). Leaving the combo or Enter takes the row whose text the edit holds
// (case ignored, unless MatchCase; an empty edit empties the value); text
// that matches no row raises OnNewLookupRec(text, accept) once
// for that leaving or Enter: accept takes the key the handler set (SetValue),
// or else the lookup dataset's row with that text, or else its current row
// (the one the handler posted); refusing keeps the focus in the combo and the
// typed text in it. Without OnNewLookupRec such text is refused with
// NotInListMessage (naming the combo by its caption), and likewise stays with
// the focus for correction: what the combo shows is what it stands for. A
// refusing Enter goes no further. Escape drops typed text. Alt+Down or F4
// opens the list, which follows the lookup dataset; typing goes on in the
// edit meanwhile, and Enter or a click picks the list's row. Keys the combo does not use (F1, Up
// and Down while the list is closed) go on to the owner.
//
// OnListSearch runs before every search of the lookup dataset for typed text
// (each keystroke, leaving, Enter), before the list opens, and before a value
// the list does not hold is shown as not in it (the value is then looked for
// once more), so that an owner whose list is a copy of other data can bring
// it up to date first. A value the list holds is shown without it.
#pragma once

#include <QtWidgets/QLineEdit>

#include <functional>
#include <optional>
#include <string>

#include "platform/data/db_types.h"
#include "platform/data/variant.h"
#include "platform/ui/data_control.h"

namespace qvx {

class TDataSet;
class TLookupPopup;

// The refusal of typed text that matches no row of a combo's list:
// "'DEN' is not in the Country list." ("... in the list." without a caption).
QString NotInListMessage(const QString& text, const QString& caption);

class TDBLookupComboPlus : public TDataControlWidget<QLineEdit> {
  public:
    explicit TDBLookupComboPlus(QWidget* parent = nullptr);
    ~TDBLookupComboPlus() override;

    TDataSource* ListSource() const { return listLink_.DataSource(); }
    void SetListSource(TDataSource* source);
    const std::string& KeyField() const { return keyField_; }
    void SetKeyField(const std::string& name);
    const std::string& ListField() const { return listField_; }
    // May change at run time (the windows switch between two name forms).
    void SetListField(const std::string& name);

    std::string Value() const { return inNewRecEvent_ ? eventText_ : value_; }
    void SetValue(const std::string& value);
    // Shows the value and the list again after the lookup dataset changed.
    void Refresh();
    // Drops typed text that was not resolved (what Escape does): the combo
    // shows its value again and leaving it raises nothing.
    void DropTyping();

    // The combo's name in messages: the text of the label whose buddy it is
    // (without its mnemonic, trailing colon and blanks), else its field's
    // display name.
    QString Caption() const;

    void DropDown();
    void CloseUp();
    bool DroppedDown() const;
    int DropDownRows = 8;
    // For a list whose text is what is stored, in the case the user wrote
    // it: the letters typed are never changed while typing; text the user
    // typed whole takes only a row whose text has the same case, other text
    // is new to the list (OnNewLookupRec); a completion the combo offered
    // and the user left in place takes its row.
    bool MatchCase = false;

    std::function<void(TDBLookupComboPlus& sender, const std::string& text, bool& accept)> OnNewLookupRec;
    std::function<void(TDBLookupComboPlus& sender)> OnListSearch;

    void RefreshFromData() override;
    bool LeaveControl() override;
    void DropChange() override { DropTyping(); }

  protected:
    bool HandleKey(QKeyEvent& key) override;

  private:
    friend class TLookupPopup;
    class TListLink : public TDataLink {
      public:
        explicit TListLink(TDBLookupComboPlus& owner) : owner_(owner) {}

      protected:
        void ActiveChanged() override { owner_.RefreshFromData(); }

      private:
        TDBLookupComboPlus& owner_;
    };

    // A row of the list as a search found it.
    struct TListRow {
        std::string Key;
        QString Text;
        bool Aside = false;  // found aside: the list did not move to it
    };

    TDataSet* ListDataSet() const;
    // The value is the list's text itself (KeyField is ListField).
    bool StandsForItsText() const;
    // Whether the lookup dataset may be moved now.
    bool CanPosition() const;
    // Whether a record of the lookup dataset (not the combo's own) is being
    // edited or inserted: the list is then searched aside.
    bool ListBeingTyped() const;
    // The first row whose ListField matches text (Locate's options): the
    // list is moved to it when it may be, else it is found aside; nullopt
    // when none matches (a failed search is shown).
    std::optional<TListRow> FindRow(const std::string& text, TLocateOptions options);
    // Before the list moves to a row taken: stores the record being typed in
    // it as a move does; false when that was refused (the refusal shown).
    bool StoreListChange();
    // Runs OnListSearch (its failure is shown, and the search goes on).
    void PrepareListSearch();
    // The key field's value for Locate; empty when text is no key of its type.
    std::optional<Variant> KeyValue(const std::string& text) const;
    // The row's ListField text for a key; positions the lookup dataset when
    // asked. A key the list lacks is looked for once more after OnListSearch.
    QString DisplayOf(const std::string& value, bool position);
    // DisplayOf's one look at the list for key (as KeyValue gives it);
    // nullopt when the list lacks it. Raises what the lookup dataset raises.
    std::optional<QString> ListedText(const Variant& key, bool position);
    // The ListField text of the row whose key field holds key (as KeyValue
    // gives it), read aside (TDataSet::ScanAside); nullopt when no row does.
    std::optional<QString> TextAside(const Variant& key) const;
    std::string CurrentKey() const;
    QString CurrentText() const;
    void ShowText(const QString& text);
    void UserEdited(const QString& text);
    // Takes key as the value: writes a bound field, shows the row's text.
    void Commit(const std::string& key);
    // Resolves typed text; false when the focus stays.
    bool Resolve(bool* eventRaised = nullptr);
    void PickFromList();

    TListLink listLink_{*this};
    std::string keyField_;
    std::string listField_;
    std::string value_;
    bool typing_ = false;
    // The row the text typed so far found.
    std::optional<TListRow> pending_;
    bool pendingCompleted_ = false;  // the pending row's text was completed after the letters typed
    QString lastText_;
    bool deleting_ = false;  // the key being handled deletes text
    bool inNewRecEvent_ = false;
    bool valueSetInEvent_ = false;
    std::string eventText_;
    TLookupPopup* popup_ = nullptr;
    bool destroying_ = false;
};

}  // namespace qvx
