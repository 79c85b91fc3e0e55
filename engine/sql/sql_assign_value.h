// AssignValueToField: writes an evaluated SQL value into a field of the
// record a dataset component is editing or inserting. The engine's cursor
// casts the value to the column's type (dates, times, large integers, fixed
// and variable bytes); BLOB and memo columns take the value's bytes through
// a BLOB stream (a text's characters, anything else its stored bytes); Bytes
// and VarBytes columns take the bytes of a BLOB value (TOBLOB) or of another
// bytes value. A null value clears the field.
#pragma once

#include <cstdint>

namespace qvx {

class TQVXDataSet;
class TQVXVariant;

// fieldIndex counts the dataset's fields. 30359 "Value is Null" without a value.
void AssignValueToField(const TQVXVariant* value, TQVXDataSet& dataSet, int32_t fieldIndex);

}  // namespace qvx
