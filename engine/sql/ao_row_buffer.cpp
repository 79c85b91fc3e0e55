// TQVXRowBuffer: reading a child's rows into memory; lookup keys.
#include "engine/sql/ao_row_buffer.h"

#include <cstring>

#include "engine/sql/ao_base.h"
#include "engine/sql/ao_table.h"

namespace qvx {

bool AppendLookupKey(std::string& key, const TQVXVariant& value, bool nullsMatch) {
    if (value.IsNull()) {
        if (nullsMatch) key.push_back('z');
        return false;
    }
    if (value.IsNumeric()) {
        double d = value.GetAsDouble();
        if (d == 0) d = 0;
        char bytes[sizeof d];
        std::memcpy(bytes, &d, sizeof d);
        key.push_back('n');
        key.append(bytes, sizeof bytes);
        return true;
    }
    const std::string text = value.GetAsString();
    key.push_back('t');
    key.push_back(static_cast<char>(value.BaseType));
    key.append(std::to_string(text.size()));
    key.push_back(':');
    key.append(text);
    return true;
}

void TQVXRowBuffer::Load(TQVXAO& child) {
    rows_.clear();
    const bool leaf = dynamic_cast<TQVXAOTable*>(&child) != nullptr;
    const int32_t count = child.ColumnCount();
    TQVXVariant value;
    for (child.ResultFirst(); !child.ResultEof(); child.ResultNext()) {
        TRow row;
        row.reserve(static_cast<size_t>(count));
        for (int32_t c = 0; c < count; ++c) {
            auto copy = std::make_unique<TQVXVariant>();
            // A materialised join or grouping keeps only its visible columns.
            if (leaf || !child.Column(c).Hidden) {
                child.GetFieldValue(value, c, true);
                copy->Assign(value, true);
            }
            row.push_back(std::move(copy));
        }
        rows_.push_back(std::move(row));
    }
}

}  // namespace qvx
