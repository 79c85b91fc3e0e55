// Reading and writing fields of every fixed-size type and 8-bit texts
// through the table component: each value (extremes and nulls) comes back as
// it was written, also when a projection shows the fields in another order
// than the table holds them.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/tests/table_component_test_support.h"
#include "platform/os/datetime.h"

namespace qvx::testing::table {
namespace {

class TableFieldReadsTest : public TableComponentTest {};

struct Row {
    std::optional<int32_t> small, integer, word;
    std::optional<int64_t> large;
    std::optional<double> real, money;
    std::optional<bool> flag;
    std::optional<TDateTime> day, time;
};

TEST_F(TableFieldReadsTest, EveryFixedSizeTypeComesBackAsWrittenInTableAndProjectionOrder) {
    TQVXTable* table = NewTable("Values", "VALUES");
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("SMALL", ftSmallint, 0, false);
    table->FieldDefs().Add("INT", ftInteger, 0, false);
    table->FieldDefs().Add("WORD", ftWord, 0, false);
    table->FieldDefs().Add("LARGE", ftLargeint, 0, false);
    table->FieldDefs().Add("REAL", ftFloat, 0, false);
    table->FieldDefs().Add("MONEY", ftCurrency, 0, false);
    table->FieldDefs().Add("FLAG", ftBoolean, 0, false);
    table->FieldDefs().Add("DAY", ftDate, 0, false);
    table->FieldDefs().Add("TIME", ftTime, 0, false);
    table->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
    table->Open();
    const std::vector<Row> rows = {
        {-32768, std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int64_t>::min(), -1e300,
         -922337203685477.5, false, EncodeDate(1, 1, 1), EncodeTime(0, 0, 0, 0)},
        {32767, std::numeric_limits<int32_t>::max(), 65535, std::numeric_limits<int64_t>::max(),
         0.1, 12.3456, true, EncodeDate(9999, 12, 31), EncodeTime(23, 59, 59, 999)},
        {},
        {-1, -1, 1, -1, 0.0, 0.0, true, EncodeDate(2024, 2, 29), EncodeTime(12, 0, 0, 1)},
        // Nulls among values: a null bit read for the wrong field shows.
        {7, {}, 9, {}, 2.5, {}, true, {}, EncodeTime(1, 2, 3, 4)},
        {{}, 8, {}, 10, {}, 3.25, {}, EncodeDate(2000, 1, 2), {}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        table->Append();
        table->FieldByName("ID").SetAsInteger(static_cast<int32_t>(i));
        if (r.small) table->FieldByName("SMALL").SetAsInteger(*r.small);
        if (r.integer) table->FieldByName("INT").SetAsInteger(*r.integer);
        if (r.word) table->FieldByName("WORD").SetAsInteger(*r.word);
        if (r.large) table->FieldByName("LARGE").SetAsLargeInt(*r.large);
        if (r.real) table->FieldByName("REAL").SetAsFloat(*r.real);
        if (r.money) table->FieldByName("MONEY").SetAsFloat(*r.money);
        if (r.flag) table->FieldByName("FLAG").SetAsBoolean(*r.flag);
        if (r.day) table->FieldByName("DAY").SetAsDateTime(*r.day);
        if (r.time) table->FieldByName("TIME").SetAsDateTime(*r.time);
        table->Post();
    }
    auto check = [&](const char* order) {
        SCOPED_TRACE(order);
        table->First();
        for (const Row& r : rows) {
            ASSERT_FALSE(table->Eof());
            auto expect = [&](const char* name, const auto& value, auto read) {
                TField& field = table->FieldByName(name);
                EXPECT_EQ(field.IsNull(), !value.has_value()) << name;
                if (value) {
                    EXPECT_EQ(read(field), *value) << name;
                }
            };
            expect("SMALL", r.small, [](TField& f) { return f.AsInteger(); });
            expect("INT", r.integer, [](TField& f) { return f.AsInteger(); });
            expect("WORD", r.word, [](TField& f) { return f.AsInteger(); });
            expect("LARGE", r.large, [](TField& f) { return f.AsLargeInt(); });
            expect("REAL", r.real, [](TField& f) { return f.AsFloat(); });
            expect("MONEY", r.money, [](TField& f) { return f.AsFloat(); });
            expect("FLAG", r.flag, [](TField& f) { return f.AsBoolean(); });
            expect("DAY", r.day, [](TField& f) { return f.AsDateTime(); });
            expect("TIME", r.time, [](TField& f) { return f.AsDateTime(); });
            table->Next();
        }
    };
    table->Close();
    table->Open();
    check("table order");
    table->SetProjection({"TIME", "DAY", "FLAG", "MONEY", "REAL", "LARGE", "WORD", "INT", "SMALL"},
                         {"", "", "", "", "", "", "", "", ""});
    ASSERT_EQ(table->FieldCount(), 9);
    check("projection order");
}

// Values written while a projection shows the fields in another order (and
// without one of them) go to their own stored places and null bits: read
// back in table order after a reopen. Texts keep what their place holds, an
// empty one is null; an edit changes only what it assigns.
TEST_F(TableFieldReadsTest, ValuesWrittenThroughAProjectionLandInTheirOwnFields) {
    TQVXTable* table = NewTable("Written", "WRITTEN");
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("NAME", ftString, 6, false);
    table->FieldDefs().Add("CODE", ftFixedChar, 3, false);
    table->FieldDefs().Add("INT", ftInteger, 0, false);
    table->FieldDefs().Add("REAL", ftFloat, 0, false);
    table->FieldDefs().Add("DAY", ftDate, 0, false);
    table->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
    table->Open();
    table->SetProjection({"DAY", "REAL", "CODE", "NAME", "ID"}, {"", "", "", "", ""});
    ASSERT_EQ(table->FieldCount(), 5);
    struct Written {
        std::optional<std::string> name, code;
        std::optional<double> real;
        std::optional<TDateTime> day;
    };
    const std::vector<Written> rows = {
        {"ABCDEF", "XYZ", 1.5, EncodeDate(2024, 2, 29)},
        {"A", "Q", {}, {}},
        {{}, {}, -0.25, EncodeDate(1, 1, 1)},
        {"", "", 0.0, EncodeDate(9999, 12, 31)},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Written& r = rows[i];
        table->Append();
        table->FieldByName("ID").SetAsInteger(static_cast<int32_t>(i));
        if (r.name) table->FieldByName("NAME").SetAsString(*r.name);
        if (r.code) table->FieldByName("CODE").SetAsString(*r.code);
        if (r.real) table->FieldByName("REAL").SetAsFloat(*r.real);
        if (r.day) table->FieldByName("DAY").SetAsDateTime(*r.day);
        table->Post();
    }
    // Read under the projection: whether a text is null is its own bit.
    table->First();
    for (const Written& r : rows) {
        ASSERT_FALSE(table->Eof());
        EXPECT_EQ(table->FieldByName("NAME").IsNull(), !r.name || r.name->empty());
        EXPECT_EQ(table->FieldByName("CODE").IsNull(), !r.code || r.code->empty());
        table->Next();
    }
    table->Close();
    table->Open();
    ASSERT_EQ(table->FieldCount(), 6);
    // An edit in table order: a text emptied, a number set, the rest kept.
    table->SetIndexName("PK");
    ASSERT_TRUE(table->FindKey({Variant(int32_t{0})}));
    table->Edit();
    table->FieldByName("NAME").SetAsString("");
    table->FieldByName("INT").SetAsInteger(-7);
    table->Post();
    table->First();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(table->Eof());
        const Written& r = rows[i];
        const std::optional<std::string> name = i == 0 ? std::nullopt : r.name;
        EXPECT_EQ(table->FieldByName("ID").AsInteger(), static_cast<int32_t>(i));
        auto expectText = [&](const char* field, const std::optional<std::string>& value) {
            const bool empty = !value || value->empty();
            EXPECT_EQ(table->FieldByName(field).IsNull(), empty) << field;
            if (!empty) {
                EXPECT_EQ(table->FieldByName(field).AsString(), *value) << field;
            }
        };
        expectText("NAME", name);
        expectText("CODE", r.code);
        EXPECT_EQ(table->FieldByName("INT").IsNull(), i != 0);
        if (i == 0) {
            EXPECT_EQ(table->FieldByName("INT").AsInteger(), -7);
        }
        EXPECT_EQ(table->FieldByName("REAL").IsNull(), !r.real);
        if (r.real) {
            EXPECT_EQ(table->FieldByName("REAL").AsFloat(), *r.real);
        }
        EXPECT_EQ(table->FieldByName("DAY").IsNull(), !r.day);
        if (r.day) {
            EXPECT_EQ(table->FieldByName("DAY").AsDateTime(), *r.day);
        }
        table->Next();
    }
    EXPECT_TRUE(table->Eof());
}

// A text's AsString, read where the record holds it, is the value of the
// buffer the dataset's state shows: the row read, an edit's unposted text,
// inside OnValidate the text being written (the record still holds the old
// one), after Cancel the row again; also under a projection that moves the
// text away from its table position, and at the field's full size.
TEST_F(TableFieldReadsTest, TextsReadAsStringAreTheValueTheStateShows) {
    TQVXTable* table = NewTable("Texts", "TEXTS");
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("NUM", ftInteger, 0, false);
    table->FieldDefs().Add("NAME", ftString, 8, false);
    table->FieldDefs().Add("CODE", ftFixedChar, 3, false);
    table->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
    table->Open();
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows = {
        {"ABCDEFGH", "XYZ"}, {"a", {}}, {{}, "Q"}, {"middle", "AB"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        table->Append();
        table->FieldByName("ID").SetAsInteger(static_cast<int32_t>(i));
        table->FieldByName("NUM").SetAsInteger(static_cast<int32_t>(100 + i));
        if (rows[i].first) table->FieldByName("NAME").SetAsString(*rows[i].first);
        if (rows[i].second) table->FieldByName("CODE").SetAsString(*rows[i].second);
        table->Post();
    }
    auto check = [&](const char* order) {
        SCOPED_TRACE(order);
        TField& name = table->FieldByName("NAME");
        TField& code = table->FieldByName("CODE");
        table->First();
        for (const auto& [n, c] : rows) {
            ASSERT_FALSE(table->Eof());
            EXPECT_EQ(name.AsString(), n.value_or(""));
            EXPECT_EQ(code.AsString(), c.value_or(""));
            table->Next();
        }
        // An edit's texts before Post; inside OnValidate the new text, while
        // the other field still shows the edit buffer.
        table->First();
        table->Edit();
        name.SetAsString("edited");
        EXPECT_EQ(name.AsString(), "edited");
        std::vector<std::string> seen;
        code.OnValidate = [&](TField& sender) {
            seen.push_back(sender.AsString());
            seen.push_back(name.AsString());
        };
        code.SetAsString("NEW");
        code.OnValidate = nullptr;
        EXPECT_EQ(seen, (std::vector<std::string>{"NEW", "edited"}));
        EXPECT_EQ(code.AsString(), "NEW");
        table->Cancel();
        EXPECT_EQ(name.AsString(), "ABCDEFGH");
        EXPECT_EQ(code.AsString(), "XYZ");
    };
    check("table order");
    table->SetProjection({"CODE", "NUM", "NAME"}, {"", "", ""});
    ASSERT_EQ(table->FieldCount(), 3);
    check("projection order");
}

}  // namespace
}  // namespace qvx::testing::table
