// A MEMORY table of typed rows and the cursor expressions bind to, with
// helpers that parse a filter or a value over the current row and render the
// result; the expression service is registered for the storage core.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/expr_expression.h"
#include "engine/access/expr_services.h"
#include "engine/foundation/exception.h"
#include "engine/storage/tests/memory_table_cursor.h"

namespace qvx::testing {

// One row of table T: ID, I (Integer), F (Double), S (Varchar 20), D (Date),
// L (Boolean), W (Word), U (WideVarchar 10). nullopt is null.
struct ExprRow {
    ExprRow(int32_t id = 0, std::optional<int32_t> i = {}, std::optional<double> f = {},
            const char* s = nullptr, std::optional<int32_t> d = {},
            std::optional<bool> l = {}, std::optional<uint16_t> w = {})
        : ID(id), I(i), F(f), D(d), L(l), W(w) {
        if (s) S = s;
    }

    int32_t ID = 0;
    std::optional<int32_t> I;
    std::optional<double> F;
    std::optional<std::string> S;
    std::optional<int32_t> D;  // stored day number
    std::optional<bool> L;
    std::optional<uint16_t> W;
    std::optional<std::u16string> U;  // WideVarchar 10
};

inline void AddExprField(TQVXFieldDefs& fields, const char* name, uint8_t advancedType,
                         int32_t size) {
    TQVXFieldDef* f = fields.AddFieldDef();
    f->Name = name;
    f->SetDataType(advancedType, size);
}

class ExprTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterTableAccessServices({&engine_.Services, &engine_.Services,
                                     &ExpressionServicesInstance(), nullptr, &engine_.Services});
        TQVXFieldDefs fields;
        for (const auto& [name, type, size] :
             {std::tuple{"ID", 7, 0}, {"I", 7, 0}, {"F", 21, 0}, {"S", 2, 20}, {"D", 25, 0},
              {"L", 23, 0}, {"W", 10, 0}, {"U", 4, 10}})
            AddExprField(fields, name, static_cast<uint8_t>(type), size);
        cursor_ = std::make_unique<MemoryTableCursor>(session_, "T");
        cursor_->CreateTable(&fields, nullptr, nullptr);
        cursor_->Open(nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        cursor_.reset();
        RegisterTableAccessServices({});
    }

    // Writes the row into the cursor's current record (not posted).
    void Fill(const ExprRow& row) {
        MemoryTableCursor& c = *cursor_;
        c.InitRecord(c.CurrentRecordBuffer, false);
        TQVXVariant v;
        auto put = [&](int32_t no) {
            c.SetFieldValue(v, no, nullptr, true);
            v.Clear(0);
        };
        v.SetAsInteger(row.ID), put(0);
        if (row.I) v.SetAsInteger(*row.I), put(1);
        if (row.F) v.SetAsDouble(*row.F), put(2);
        if (row.S) v.SetAsString(*row.S), put(3);
        if (row.D) v.SetAsRawDate(*row.D), put(4);
        if (row.L) v.SetAsBoolean(*row.L), put(5);
        if (row.W) v.SetAsWord(*row.W), put(6);
        if (row.U) v.SetAsWideString(*row.U), put(7);
    }
    void Insert(const ExprRow& row) {
        cursor_->BeginInsert();
        Fill(row);
        cursor_->PostRecord(true);
        ASSERT_EQ(cursor_->ErrorCode, kCursorNoError) << cursor_->ErrorMessage;
    }

    static std::string Render(const TQVXVariant* v) {
        if (!v || v->IsNull()) return "null";
        if (v->BaseType == bftLogical) return v->GetAsBoolean() ? "true" : "false";
        return v->GetAsString();
    }
    // A condition over the current record, three-valued ("null" undecided).
    std::string Condition(const std::string& text, bool caseInsensitive = false,
                          bool partial = false) {
        TQVXExpression e;
        e.ParseFilter(cursor_.get(), text, caseInsensitive, partial);
        return Render(e.Evaluate(true));
    }
    // A value expression bound to the cursor (empty when none parses).
    std::unique_ptr<TQVXExpression> ParseValue(const std::string& text) {
        auto e = std::make_unique<TQVXExpression>();
        e->Cursor = cursor_.get();
        TQVXLexer lexer(text);
        lexer.GetNextCommand();
        e->ParseValueExpression(lexer);
        e->Prepare();
        return e;
    }
    // A value over the current record.
    std::string Value(const std::string& text) {
        std::unique_ptr<TQVXExpression> e = ParseValue(text);
        if (e->IsEmpty()) return "<none>";
        return Render(e->Evaluate(true));
    }
    // The native code of the error a filter raises (0 when none) and its message.
    int32_t FilterError(const std::string& text, std::string* message = nullptr) {
        try {
            TQVXExpression e;
            e.ParseFilter(cursor_.get(), text, false, false);
        } catch (const EQVXException& error) {
            if (message) *message = error.Message();
            return error.NativeError;
        }
        return 0;
    }
    int32_t ValueError(const std::string& text, std::string* message = nullptr) {
        try {
            Value(text);
        } catch (const EQVXException& error) {
            if (message) *message = error.Message();
            return error.NativeError;
        }
        return 0;
    }

    MemoryEngine engine_;
    MemoryTableSession session_;
    std::unique_ptr<MemoryTableCursor> cursor_;
};

}  // namespace qvx::testing
