// The names under which a window shows its fields to the user, and the
// refusal of a record whose required field holds no value in those words.
//
// A control's caption is the text of the label whose buddy it is (without
// its mnemonic, a trailing colon and blanks), else its accessible name (a
// control of a control grid's row, captioned once over its column); a grid
// column's is its title.
// Messages name a field by the caption of the control or column showing it,
// never by the field's name in the table ("Last", not "LastName"); a field
// the window shows nowhere keeps its display name.
#pragma once

#include <QtCore/QString>

class QWidget;

namespace qvx {

class TDataSet;
class TField;

// The caption of control, else field's display name (empty without a field).
QString ControlCaption(const QWidget& control, const TField* field);

// The caption under which window shows field: its data-aware control's, else
// its grid column's title; empty when window shows it nowhere.
QString FieldCaptionIn(const QWidget& window, const TField& field);

// The refusal of a record whose required field holds no value: "Field
// '<caption>' must have a value", the field named as window shows it.
QString RequiredFieldMessage(const QWidget& window, const TField& field);

// From now on a post of dataSet that a required field without a value
// refuses says so in RequiredFieldMessage's words, the field named as the
// active window shows it. It takes the place of dataSet's OnPostError
// handler, which still answers every other refusal.
void NameRequiredFieldsByCaption(TDataSet& dataSet);

}  // namespace qvx
