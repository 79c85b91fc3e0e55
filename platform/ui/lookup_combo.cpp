#include "platform/ui/lookup_combo.h"

#include <QtGui/QAction>
#include <QtWidgets/QApplication>

#include <charconv>
#include <optional>
#include <string>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/text/collation.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/field_caption.h"
#include "platform/ui/lookup_popup.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_icons.h"
#include "platform/ui/ui_text.h"

namespace qvx {

namespace {

bool IsIntegral(TFieldType type) {
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString NotInListMessage(const QString& text, const QString& caption) {
    if (caption.isEmpty()) return QStringLiteral("'%1' is not in the list.").arg(text);
    return QStringLiteral("'%1' is not in the %2 list.").arg(text, caption);
}

TDBLookupComboPlus::TDBLookupComboPlus(QWidget* parent) : TDataControlWidget<QLineEdit>(parent) {
    setValidator(new TCodePageValidator(this));
    QAction* drop = addAction(GlyphIcon(TGlyph::DropDown), QLineEdit::TrailingPosition);
    connect(drop, &QAction::triggered, this, [this] {
        if (DroppedDown())
            CloseUp();
        else
            DropDown();
    });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { UserEdited(text); });
}

TDBLookupComboPlus::~TDBLookupComboPlus() {
    // Leaving the list source refreshes no more: inside a control grid the
    // row panel the combo would read is being destroyed around it.
    destroying_ = true;
    listLink_.SetDataSource(nullptr);
}

void TDBLookupComboPlus::SetListSource(TDataSource* source) {
    listLink_.SetDataSource(source);
    RefreshFromData();
}

void TDBLookupComboPlus::SetKeyField(const std::string& name) {
    keyField_ = name;
    RefreshFromData();
}

void TDBLookupComboPlus::SetListField(const std::string& name) {
    listField_ = name;
    if (popup_ != nullptr) popup_->Grid().SetColumns({TDBGridColumn{name}});
    RefreshFromData();
}

TDataSet* TDBLookupComboPlus::ListDataSet() const {
    return listLink_.Active() ? listLink_.DataSet() : nullptr;
}

bool TDBLookupComboPlus::CanPosition() const {
    TDataSet* list = ListDataSet();
    return list != nullptr && list->State() == dsBrowse && list != link_.DataSet() && OnActiveRecord();
}

bool TDBLookupComboPlus::ListBeingTyped() const {
    TDataSet* list = ListDataSet();
    return list != nullptr && (list->State() == dsEdit || list->State() == dsInsert) &&
           list != link_.DataSet() && OnActiveRecord();
}

std::optional<TDBLookupComboPlus::TListRow> TDBLookupComboPlus::FindRow(const std::string& text,
                                                                     TLocateOptions options) {
    TDataSet* list = ListDataSet();
    std::optional<TListRow> row;
    if (CanPosition()) {
        RunGuarded(list, [&] {
            if (list->Locate(listField_, Variant(text), options)) row = TListRow{CurrentKey(), CurrentText(), false};
        });
    } else if (ListBeingTyped()) {
        RunGuarded(list, [&] {
            const TBookmark found = list->LocateAside(listField_, Variant(text), options);
            if (found.empty()) return;
            list->ReadAside(found, [&] {
                TField* key = list->FindField(keyField_);
                TField* shown = list->FindField(listField_);
                if (key != nullptr && shown != nullptr)
                    row = TListRow{key->AsString(), AnsiToQString(shown->DisplayText()), true};
            });
        });
    }
    return row;
}

bool TDBLookupComboPlus::StoreListChange() {
    TDataSet* list = ListDataSet();
    if (!ListBeingTyped()) return true;
    return RunGuarded(list, [&] { list->CheckBrowseMode(); }) && list->State() == dsBrowse;
}

void TDBLookupComboPlus::PrepareListSearch() {
    if (OnListSearch) RunGuarded(ListDataSet(), [&] { OnListSearch(*this); });
}

std::optional<Variant> TDBLookupComboPlus::KeyValue(const std::string& text) const {
    TDataSet* list = ListDataSet();
    TField* key = list != nullptr ? list->FindField(keyField_) : nullptr;
    if (key == nullptr) return std::nullopt;
    if (!IsIntegral(key->DataType())) return Variant(text);
    long long n = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc() || p != end || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return Variant(static_cast<int32_t>(n));
}

std::string TDBLookupComboPlus::CurrentKey() const {
    TDataSet* list = ListDataSet();
    TField* key = list != nullptr && !list->IsEmpty() ? list->FindField(keyField_) : nullptr;
    return key != nullptr ? key->AsString() : std::string();
}

QString TDBLookupComboPlus::CurrentText() const {
    TDataSet* list = ListDataSet();
    TField* shown = list != nullptr && !list->IsEmpty() ? list->FindField(listField_) : nullptr;
    return shown != nullptr ? AnsiToQString(shown->DisplayText()) : QString();
}

bool TDBLookupComboPlus::StandsForItsText() const {
    return AnsiSameText(keyField_, listField_);
}

QString TDBLookupComboPlus::DisplayOf(const std::string& value, bool position) {
    if (value.empty()) return {};
    TDataSet* list = ListDataSet();
    std::optional<Variant> key = KeyValue(value);
    // A value the list does not hold (any more) is still the value: a combo
    // that stands for its text shows it as it is.
    const QString unlisted = StandsForItsText() ? AnsiToQString(value) : QString();
    if (list == nullptr || !key || list->FindField(listField_) == nullptr) return unlisted;
    QString text = unlisted;
    RunGuarded(list, [&] {
        std::optional<QString> listed = ListedText(*key, position);
        // A list that is a copy of other data may lack the row only because
        // it is behind: it is brought up to date and looked at once more.
        if (!listed && OnListSearch) {
            PrepareListSearch();
            listed = ListedText(*key, position);
        }
        if (listed) text = *listed;
    });
    return text;
}

std::optional<QString> TDBLookupComboPlus::ListedText(const Variant& key, bool position) {
    TDataSet* list = ListDataSet();
    if (list == nullptr) return std::nullopt;
    if (position && CanPosition()) {
        // The key as it is first: a list may hold it in more than one case.
        if (list->Locate(keyField_, key, {}) ||
            (!StandsForItsText() && list->Locate(keyField_, key, TLocateOptions{loCaseInsensitive})))
            return CurrentText();
        return std::nullopt;
    }
    // Lookup, as Locate, first posts or cancels a record being edited in
    // the list: such a list is read aside.
    if (list->State() != dsBrowse) return TextAside(key);
    const Variant found = list->Lookup(keyField_, key, listField_);
    if (found.IsNull()) return std::nullopt;
    return AnsiToQString(VarToStr(found));
}

std::optional<QString> TDBLookupComboPlus::TextAside(const Variant& key) const {
    TDataSet& list = *ListDataSet();
    TField& keyField = list.FieldByName(keyField_);
    TField& shown = list.FieldByName(listField_);
    // Both forms of the key compared as the key field's text.
    const std::string wanted = key.VType == varString ? key.Ansi : std::to_string(key.Integer);
    std::optional<QString> text;
    list.ScanAside({}, [&](const TBookmark&) {
        if (keyField.IsNull() || keyField.AsString() != wanted) return true;
        text = AnsiToQString(shown.AsString());
        return false;
    });
    return text;
}

void TDBLookupComboPlus::ShowText(const QString& text) {
    updating_ = true;
    if (text != this->text()) setText(text);
    lastText_ = text;
    updating_ = false;
}

void TDBLookupComboPlus::RefreshFromData() {
    if (inNewRecEvent_ || destroying_) return;
    bool bound = Field() != nullptr;
    if (bound) {
        std::string value;
        ReadField([&](TField& field) { value = field.AsString(); });
        if (value != value_) typing_ = false;
        value_ = value;
    }
    setReadOnly(bound ? !CanEditHere() : DataSource() != nullptr && !link_.Active());
    // Text being typed stays until it is resolved.
    if (typing_ && hasFocus()) return;
    typing_ = false;
    pending_.reset();
    ShowText(DisplayOf(value_, true));
}

void TDBLookupComboPlus::Refresh() {
    if (popup_ != nullptr && popup_->isVisible()) popup_->Grid().Model().Synchronize();
    if (!typing_) ShowText(DisplayOf(value_, true));
}

void TDBLookupComboPlus::SetValue(const std::string& value) {
    if (inNewRecEvent_) valueSetInEvent_ = true;
    Commit(value);
}

void TDBLookupComboPlus::Commit(const std::string& key) {
    typing_ = false;
    pending_.reset();
    TField* field = Field();
    if (field != nullptr && link_.Active() && OnActiveRecord()) {
        if (field->AsString() != key || field->IsNull() != key.empty()) {
            bool editing = false;
            try {
                editing = link_.Edit();
            } catch (const EAbort&) {
                // Refused (the reason shown): the combo shows the record's
                // value again, as the record now stands (the refusal may
                // have read it again: another record may stand there now).
                ReadField([&](TField& shown) { value_ = shown.AsString(); });
                ShowText(DisplayOf(value_, true));
                throw;
            }
            if (!editing) DatabaseError("Cannot modify a read-only dataset", link_.DataSet());
            if (key.empty())
                field->Clear();
            else
                field->SetAsString(key);
        }
        value_ = field->AsString();
    } else {
        value_ = key;
    }
    ShowText(DisplayOf(value_, true));
}

void TDBLookupComboPlus::UserEdited(const QString& edited) {
    if (updating_) return;
    bool deleting = deleting_;
    deleting_ = false;
    lastText_ = edited;
    typing_ = true;
    pending_.reset();
    TDataSet* list = ListDataSet();
    if (edited.isEmpty() || deleting || list == nullptr || !(CanPosition() || ListBeingTyped())) return;
    QString typed = edited.left(cursorPosition());
    std::optional<std::string> prefix = QStringToAnsi(typed);
    if (!prefix || prefix->empty()) return;
    PrepareListSearch();
    const std::optional<TListRow> row = FindRow(*prefix, TLocateOptions{loCaseInsensitive, loPartialKey});
    if (!row) return;
    pending_ = *row;
    // The row's text follows the caret, selected, so that typing on
    // replaces it. Under MatchCase the letters typed stay as typed (in
    // their case) and only the rest of the row's text is added (a row the
    // collation matched with other letters, "ss" for a typed sharp s,
    // shows as it is).
    const QString& found = row->Text;
    const QString shown =
        MatchCase && found.startsWith(typed, Qt::CaseInsensitive) ? typed + found.mid(typed.size()) : found;
    pendingCompleted_ = shown.size() > typed.size();
    updating_ = true;
    setText(shown);
    setSelection(static_cast<int>(shown.size()), static_cast<int>(typed.size() - shown.size()));
    updating_ = false;
    lastText_ = shown;
}

bool TDBLookupComboPlus::Resolve(bool* eventRaised) {
    if (eventRaised != nullptr) *eventRaised = false;
    if (!typing_) return true;
    QString text = this->text();
    if (text.trimmed().isEmpty()) return RunGuarded(DataSource(), [&] { Commit(std::string()); });
    TDataSet* list = ListDataSet();
    // A row whose text the combo completed is taken as offered; text the
    // user typed whole takes a row of its case only, under MatchCase. A row
    // found while the list was positioned must still be its current row.
    const Qt::CaseSensitivity textCase = MatchCase && !pendingCompleted_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
    std::optional<std::string> picked;
    if (pending_ && list != nullptr && (pending_->Aside || CurrentKey() == pending_->Key) &&
        pending_->Text.compare(text, textCase) == 0)
        picked = pending_->Key;
    std::optional<std::string> ansi = QStringToAnsi(text);
    if (!picked && list != nullptr && ansi) {
        PrepareListSearch();
        if (std::optional<TListRow> row = FindRow(*ansi, MatchCase ? TLocateOptions{} : TLocateOptions{loCaseInsensitive}))
            picked = row->Key;
    }
    if (picked) {
        // Picking a row moves the list to it: a change being typed in the
        // list is stored first, or refused in words, as a move does.
        if (!StoreListChange()) return false;
        std::string key = *picked;
        return RunGuarded(DataSource(), [&] { Commit(key); });
    }
    const TLocateOptions options = MatchCase ? TLocateOptions{} : TLocateOptions{loCaseInsensitive};
    if (!OnNewLookupRec) {
        // Nothing can add the row: the text stays for correction, never
        // silently replaced by the value it was typed over.
        MessageDlg(NotInListMessage(text, Caption()), TMsgKind::Warning, TMsgButtons::Ok);
        selectAll();
        return false;
    }
    if (eventRaised != nullptr) *eventRaised = true;
    bool accept = false;
    inNewRecEvent_ = true;
    valueSetInEvent_ = false;
    eventText_ = ansi.value_or(std::string());
    bool ok = RunGuarded(DataSource(), [&] { OnNewLookupRec(*this, eventText_, accept); });
    inNewRecEvent_ = false;
    if (!ok || !accept) return false;
    if (valueSetInEvent_) return true;
    // The handler added the row: the row with that text, or else the lookup
    // dataset's current row (the one just posted).
    std::string key;
    RunGuarded(list, [&] {
        if (list != nullptr && CanPosition()) list->Locate(listField_, Variant(eventText_), options);
        key = CurrentKey();
    });
    return RunGuarded(DataSource(), [&] { Commit(key); });
}

QString TDBLookupComboPlus::Caption() const {
    return ControlCaption(*this, Field());
}

bool TDBLookupComboPlus::LeaveControl() {
    if (DroppedDown()) CloseUp();
    return Resolve();
}

void TDBLookupComboPlus::DropTyping() {
    typing_ = false;
    pending_.reset();
    ShowText(DisplayOf(value_, true));
}

void TDBLookupComboPlus::PickFromList() {
    // The list's current row is then the record being typed (its move to
    // another row was refused, and said so): nothing is picked.
    if (ListBeingTyped()) return;
    std::string key = CurrentKey();
    if (popup_ != nullptr) popup_->hide();
    RunGuarded(DataSource(), [&] { Commit(key); });
    setFocus(Qt::PopupFocusReason);
    selectAll();
}

void TDBLookupComboPlus::DropDown() {
    if (isReadOnly() || ListDataSet() == nullptr) return;
    PrepareListSearch();
    if (popup_ == nullptr) popup_ = new TLookupPopup(*this);
    popup_->Open();
}

void TDBLookupComboPlus::CloseUp() {
    if (popup_ != nullptr) popup_->hide();
}

bool TDBLookupComboPlus::DroppedDown() const {
    return popup_ != nullptr && popup_->isVisible();
}

bool TDBLookupComboPlus::HandleKey(QKeyEvent& key) {
    bool alt = key.modifiers() & Qt::AltModifier;
    deleting_ = key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete || key.matches(QKeySequence::Cut);
    if (DroppedDown()) {
        switch (key.key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
            case Qt::Key_F4:
                // The list's keys, also when they reach the edit rather than the pop-up.
                QApplication::sendEvent(popup_, &key);
                return true;
            default:
                break;
        }
    }
    switch (key.key()) {
        case Qt::Key_F4:
            DropDown();
            return true;
        case Qt::Key_Down:
            if (!alt) return false;
            DropDown();
            return true;
        case Qt::Key_Escape:
            if (!typing_) return false;
            DropTyping();
            selectAll();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            bool raised = false;
            const bool resolved = Resolve(&raised);
            selectAll();
            // Enter that resolved typed text through the new-row event, or
            // that was refused, stays here.
            return raised || !resolved;
        }
        case Qt::Key_Up:
        case Qt::Key_F1:
            return false;
        default:
            return false;
    }
}

}  // namespace qvx
