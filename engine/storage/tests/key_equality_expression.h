// The expression the foreign-key code builds, standing in for the expression
// engine in storage tests: equalities of key columns with the other record's
// values, evaluated on the bound record.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_index_def.h"
#include "engine/foundation/table_access_services.h"
#include "engine/storage/cursor.h"

namespace qvx::testing {

// A conjunction of "field = constant" (the constant's bytes compared with the
// field's) or "field = null" (MATCH PARTIAL's null columns, compared with
// strict nulls as the expression engine does: true for no record). A null
// field equals no constant.
class KeyEqualityExpression : public IQVXExpression {
  public:
    // Builds the search for the referenced record from the referencing one. Key column i pairs
    // with primary column i by position, and null columns are left out: key values (5, null) give
    // the single term "first primary column = 5".
    void BuildReferencedKeyCondition(TQVXCursor& referenced, TQVXCursor& referencing,
                                     const TQVXIndexDef& primary,
                                     const TQVXConstraintDefForeignKey& key) override {
        terms_.clear();
        for (size_t i = 0; i < key.Columns.size(); ++i) {
            const int32_t from = FieldByID(referencing.TableFieldDefs, key.Columns[i].FieldID);
            if (IsFieldNull(referencing.CurrentRecordBuffer, from)) continue;
            const int32_t to = referenced.TableFieldDefs.IndexOfName(
                primary.GetColumn(static_cast<int32_t>(i)).FieldName);
            Add(referenced, to, Bytes(referencing, referencing.CurrentRecordBuffer, from));
        }
        // A key with nulls in every column refers to nothing, so the caller must not ask for its
        // condition.
        if (terms_.empty()) throw std::logic_error("referenced key built without a value");
    }
    // The opposite direction: values come from the referenced record and the terms are bound to
    // the referencing table. Action columns are found by name, where the method above finds key
    // columns by object ID.
    void BuildReferencingRowsCondition(TQVXCursor& referencing, TQVXCursor& referenced,
                                       const TQVXIndexDef& primary,
                                       const TQVXConstraintDefForeignKeyAction& action) override {
        terms_.clear();
        for (size_t i = 0; i < action.Columns.size(); ++i) {
            const int32_t from = referenced.TableFieldDefs.IndexOfName(
                primary.GetColumn(static_cast<int32_t>(i)).FieldName);
            const int32_t to = referencing.TableFieldDefs.IndexOfName(action.Columns[i].Name);
            // For the referenced values (5, null), mtPartial gives two terms, the second never
            // true, so no row matches. Other match types drop the null column and match on 5
            // alone; if all columns are null, no term is left and evaluating raises 30110.
            if (!IsFieldNull(referenced.CurrentRecordBuffer, from))
                Add(referencing, to, Bytes(referenced, referenced.CurrentRecordBuffer, from));
            else if (action.MatchType == mtPartial)
                Add(referencing, to, std::nullopt);
        }
    }
    bool EvaluateAsBoolean() override {
        if (terms_.empty()) throw EQVXException(30110, "Value is Null");
        for (const Term& t : terms_) {
            // The null flag is checked apart from the bytes, since a null field may still hold old
            // data equal to the constant.
            const bool null = IsFieldNull(record_, t.FieldNo);
            if (!t.Value) {
                return false;
            } else if (null || std::memcmp(record_ + t.Offset, t.Value->data(), t.Value->size())) {
                return false;
            }
        }
        return true;
    }
    // Keeps the pointer without copying, so the buffer must live until the evaluation. The terms
    // hold offsets, not addresses, and so fit any record of the bound table. Without terms the
    // call changes nothing.
    void SetRecordBuffer(uint8_t* recordBuffer) override {
        if (!terms_.empty()) record_ = recordBuffer;
    }
    bool IsEmpty() const override { return terms_.empty(); }
    bool HasOverlongStringEquality() const override { return false; }
    // Nothing is handed to an index: the search scans and evaluates.
    void ExtractIndexScanConditions(const TQVXIndexDefs&, TQVXScanSearchConditionArray&,
                                    TQVXExtractedConditions&) override {}
    void AddCondition(TQVXExprNode*) override {}

  private:
    using KeyBytes = std::vector<uint8_t>;
    // FieldNo serves the null check and Offset the byte comparison; Offset is taken from the field
    // definition when the term is added.
    struct Term {
        int32_t FieldNo;
        int32_t Offset;
        std::optional<KeyBytes> Value;  // none: compared with null, never true
    };
    // Translates an object ID into the field's position, which the null flags and GetFieldDef work
    // with. It throws instead of returning -1.
    static int32_t FieldByID(const TQVXFieldDefs& fields, int32_t objectID) {
        for (int32_t i = 0; i < fields.GetCount(); ++i)
            if (fields.GetFieldDef(i)->ObjectID == objectID) return i;
        throw std::logic_error("no field with that object ID");
    }
    // Copies the bytes, so a term stays valid when the source cursor moves to another record.
    static KeyBytes Bytes(const TQVXCursor& cursor, const uint8_t* record, int32_t fieldNo) {
        const TQVXFieldDef& field = *cursor.TableFieldDefs.GetFieldDef(fieldNo);
        const uint8_t* at = record + field.MemoryOffset;
        return KeyBytes(at, at + field.MemoryDataSize);
    }
    // A negative fieldNo is an IndexOfName lookup that found nothing.
    void Add(TQVXCursor& bound, int32_t fieldNo, std::optional<KeyBytes> value) {
        if (fieldNo < 0) throw std::logic_error("no such field");
        const TQVXFieldDef& field = *bound.TableFieldDefs.GetFieldDef(fieldNo);
        // Equal sizes keep the later memcmp inside the field: a 4-byte value against an 8-byte
        // column is refused here.
        if (value && static_cast<int32_t>(value->size()) != field.MemoryDataSize)
            throw std::logic_error("key columns of different sizes");
        terms_.push_back({fieldNo, field.MemoryOffset, std::move(value)});
        // Binds the cursor's current buffer at once, so the condition can be evaluated before
        // SetRecordBuffer is called.
        record_ = bound.CurrentRecordBuffer;
    }

    std::vector<Term> terms_;
    // Not owned: it points into the bound cursor's buffer or the one given to SetRecordBuffer.
    uint8_t* record_ = nullptr;
};

class KeyEqualityExpressions : public IQVXExpressionServices {
  public:
    // Each call gives a separate expression without terms; one of the two Build methods must fill
    // it before it is evaluated.
    std::unique_ptr<IQVXExpression> CreateExpression() override {
        return std::make_unique<KeyEqualityExpression>();
    }
};

}  // namespace qvx::testing
