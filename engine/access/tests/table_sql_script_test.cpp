// The table SQL script: the exact text for a table with every column kind,
// its keys, indexes and rows; names in brackets; rows without their BLOBs;
// the same text under a comma-decimal process locale; and the row source's
// protocol, also when a fetch fails.
#include "engine/access/table_sql_script.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/sql_lexer.h"
#include "engine/foundation/types.h"

namespace qvx::testing {
namespace {

// Rows of variants (BLOB fields as their bytes), and a record of the calls.
class FakeRows : public TQVXScriptRowSource {
  public:
    // The two vectors run in parallel, indexed by field number. A BLOB field keeps its bytes in
    // blobs and leaves its variant unset; an unset variant or an empty blob is written as NULL.
    struct Row {
        std::vector<std::unique_ptr<TQVXVariant>> values;
        std::vector<std::string> blobs;
    };

    // The count must match the field definitions passed with the rows, since each row gets that
    // many slots and a field number past them throws from at().
    explicit FakeRows(int32_t fieldCount) : fieldCount_(fieldCount) {}

    // The returned reference holds only until the next AddRow, because growing rows_ may move its
    // elements. Fill one row before adding another.
    Row& AddRow() {
        Row& row = rows_.emplace_back();
        for (int32_t i = 0; i < fieldCount_; ++i)
            row.values.push_back(std::make_unique<TQVXVariant>());
        row.blobs.resize(fieldCount_);
        return row;
    }

    void BeginRows() override {
        calls += "begin;";
        // Position -1 stands before the first row, so the first NextRow lands on row 0.
        position_ = -1;
    }
    bool NextRow() override {
        // The check looks at the row about to be fetched and throws before moving. With FailAt(1),
        // row 0 is delivered, then the next call throws while position_ is still 0.
        if (failAt_ == position_ + 1) throw std::runtime_error("fetch failed");
        return ++position_ < static_cast<int32_t>(rows_.size());
    }
    void GetFieldValue(int32_t fieldNo, TQVXVariant& value) override {
        value.Assign(*rows_.at(position_).values.at(fieldNo), true);
    }
    std::string ReadBlob(int32_t fieldNo) override { return rows_.at(position_).blobs.at(fieldNo); }
    // The row number goes into the log, so a test can see after which row the streams were
    // released.
    void ReleaseBlobStreams() override { calls += "release" + std::to_string(position_) + ";"; }
    void EndRows() noexcept override { calls += "end;"; }

    void FailAt(int32_t row) { failAt_ = row; }
    std::string calls;

  private:
    int32_t fieldCount_;
    std::vector<Row> rows_;
    int32_t position_ = -1;
    // NextRow compares this with position_ + 1, which is never below 0, so -2 means no failure.
    int32_t failAt_ = -2;
};

// The size stays 0 for types without a length. The definition belongs to fields, and the reference
// lets the caller set defaults, AUTOINC values or BLOB settings.
TQVXFieldDef& AddField(TQVXFieldDefs& fields, const char* name, uint8_t type, int32_t size = 0) {
    TQVXFieldDef& f = *fields.AddFieldDef();
    f.Name = name;
    f.SetDataType(type, size);
    return f;
}

// A column is given as name, descending, case-insensitive: {"Name", true, true} is written as Name
// DESC NOCASE.
TQVXIndexDef& AddIndex(TQVXIndexDefs& indexes, const char* name, bool primary, bool unique,
                       std::vector<TQVXIndexColumn> columns) {
    TQVXIndexDef& index = *indexes.AddIndexDef();
    index.Name = name;
    index.Primary = primary;
    index.Unique = unique;
    // The columns must exist before the loop can assign to them.
    index.SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i)
        index.GetColumn(static_cast<int32_t>(i)) = columns[i];
    return index;
}

// The codes show up in the expected text: match 1 is FULL and 2 is PARTIAL; actions 1 to 4 are
// CASCADE, SET NULL, SET DEFAULT and NO ACTION. A 0 writes no clause.
void AddForeignKey(TQVXConstraintDefs& constraints, const char* name, const char* table,
                   std::vector<std::string> columns, uint8_t match, uint8_t onDelete,
                   uint8_t onUpdate) {
    TQVXConstraintDefForeignKey& key = *constraints.AddForeignKey();
    key.Name = name;
    key.TableName = table;
    key.MatchType = match;
    key.DeleteAction = onDelete;
    key.UpdateAction = onUpdate;
    for (auto& c : columns) key.Columns.push_back({c, -1});
}

// 5 March 2004, 07:08:09.010.
constexpr int32_t kDay = 731645;
// Milliseconds since midnight: 7:08:09 is 25689 seconds, so the value is 25689010.
constexpr int32_t kTime = ((7 * 60 + 8) * 60 + 9) * 1000 + 10;

class TableSQLScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static_assert(kDay > 0);
        // Ties the constant to the engine's own day count. If this fails, SetUp stops and the test
        // body does not run.
        ASSERT_EQ(kDay, DayNumberOf(2004, 3, 5));
        // ID keeps the AUTOINC defaults while Code sets each value, so the script shows both
        // NOMINVALUE NOMAXVALUE NOCYCLED and MINVALUE 5 MAXVALUE 1000 CYCLED.
        AddField(fields_, "ID", 12);
        TQVXFieldDef& code = AddField(fields_, "Code", 16);
        code.AutoIncInitialValue = 100;
        code.AutoIncIncrement = 2;
        code.AutoIncMinValue = 5;
        code.AutoIncMaxValue = 1000;
        code.AutoIncCycled = true;
        // The apostrophe must be doubled inside the literal, giving 'it''s'.
        AddField(fields_, "Name", 2, 20).DefaultValue.SetAsString("it's");
        AddField(fields_, "Abbrev", 1, 3);
        AddField(fields_, "Wide", 4, 10);
        AddField(fields_, "Small", 6);
        AddField(fields_, "Ratio", 21).DefaultValue.SetAsDouble(1234.5);
        AddField(fields_, "Price", 24).DefaultValue.SetAsCurrency(-2.5);
        AddField(fields_, "Flag", 23);
        AddField(fields_, "Born", 25).DefaultValue.SetAsRawDate(kDay);
        AddField(fields_, "At", 26);
        AddField(fields_, "Stamp", 28);
        AddField(fields_, "Raw", 29, 4);
        // Photo sets its own BLOB block size and compression, while Notes below keeps the
        // defaults, written as 102400, NONE and 0.
        TQVXFieldDef& photo = AddField(fields_, "Photo", 31);
        photo.BlobBlockSize = 4096;
        photo.BlobCompressionAlgorithm = caZLIB;
        photo.BlobCompressionMode = 6;
        AddField(fields_, "Notes", 33);

        // The primary index becomes a PRIMARY KEY line inside CREATE TABLE. The two others become
        // CREATE INDEX commands of their own after it.
        AddIndex(indexes_, "PK_ID", true, true, {{"ID", false, false}, {"Code", true, false}});
        AddIndex(indexes_, "IX_Name", false, true, {{"Name", true, true}});
        AddIndex(indexes_, "IX_Born", false, false,
                 {{"Born", false, false}, {"Small", false, false}});

        constraints_.AddNotNull()->TargetName = "Name";
        TQVXConstraintDefCheck& check = *constraints_.AddCheck();
        check.TargetName = "Small";
        check.MinValue.SetAsInteger(1);
        check.MaxValue.SetAsInteger(9);
        // The name differs from the field Small in case only and must still match, so Small gets
        // NOT NULL after its MINVALUE and MAXVALUE.
        constraints_.AddNotNull()->TargetName = "SMALL";
        AddForeignKey(constraints_, "FK_Code", "Codes", {"Code"}, 1, 1, 2);
        AddForeignKey(constraints_, "FK_Pair", "Pairs", {"Name", "Abbrev"}, 2, 3, 4);
        AddForeignKey(constraints_, "FK_Bare", "Smalls", {"Small"}, 0, 0, 0);
        // Match 7 and update action 9 have no text and are left out, while delete action 4 is
        // still written. The skipped match clause leaves two spaces after Wides.
        AddForeignKey(constraints_, "FK_Odd", "Wides", {"Wide"}, 7, 4, 9);
        // This constraint adds nothing to the script: its name occurs nowhere in the expected
        // text.
        constraints_.AddForeignKeyAction()->Name = "FK_FromChild";

        // Values go in by field number, in the order of the AddField calls. Number 12, Raw, stays
        // unset and is written as NULL.
        FakeRows::Row& full = rows_.AddRow();
        full.values[0]->SetAsInteger(1);
        full.values[1]->SetAsLargeInt(100);
        full.values[2]->SetAsString("O'Brien");
        full.values[3]->SetAsString("IRL");
        full.values[4]->SetAsWideString(u"Wi'de");
        full.values[5]->SetAsSmallInt(-3);
        full.values[6]->SetAsDouble(0.1);
        full.values[7]->SetAsCurrency(12.34);
        full.values[8]->SetAsBoolean(true);
        full.values[9]->SetAsRawDate(kDay);
        full.values[10]->SetAsRawTime(kTime);
        full.values[11]->SetAsTimeStamp({kDay, kTime});
        // The explicit length keeps the zero byte, which would otherwise end the string after AB.
        // The four bytes encode to QUIA/w==.
        full.blobs[13] = std::string("AB\0\xFF", 4);
        full.blobs[14] = "It's a memo";
        // The second row has only its ID, so its other fourteen fields must each give NULL. From
        // here on the reference full may no longer be valid.
        rows_.AddRow().values[0]->SetAsInteger(2);
    }

    std::string Script(const TQVXSQLScriptOptions& options) {
        // The old content must be replaced: a script appended to it would fail the exact
        // comparison.
        std::string script = "stale";
        GetSQLScript({"Athletes", false, fields_, indexes_, constraints_}, &rows_, options, script);
        return script;
    }

    TQVXFieldDefs fields_;
    TQVXIndexDefs indexes_;
    TQVXConstraintDefs constraints_;
    // Fifteen is the number of fields added in SetUp and has to change along with them.
    FakeRows rows_{15};
};

// Expected text with both DROP options on: the table, then each secondary index, then the rows.
// The spacing is exact, including the space before the comma after Smalls. A time without a date
// is written on 12/30/1899. Other tests cut pieces out by searching for CREATE TABLE and INSERT
// INTO, so the first occurrence of each must stay where its part begins.
const char* const kFullScript =
    "DROP TABLE Athletes CASCADE;\r\n"
    "CREATE TABLE Athletes (\r\n"
    "\tID  AUTOINC (AUTOINC INITIALVALUE 0 INCREMENT 1 NOMINVALUE NOMAXVALUE NOCYCLED),\r\n"
    "\tCode  AUTOINC (AUTOINCLARGEINT INITIALVALUE 100 INCREMENT 2 MINVALUE 5 MAXVALUE 1000 "
    "CYCLED),\r\n"
    "\tName STRING (20) DEFAULT 'it''s' NOT NULL,\r\n"
    "\tAbbrev CHAR (3),\r\n"
    "\tWide WIDESTRING (10),\r\n"
    "\tSmall SIGNEDINT16 MINVALUE 1 MAXVALUE 9 NOT NULL,\r\n"
    "\tRatio FLOAT DEFAULT 1234.5,\r\n"
    "\tPrice CURRENCY DEFAULT -2.5,\r\n"
    "\tFlag LOGICAL,\r\n"
    "\tBorn DATE DEFAULT TODATE('3/5/2004 0:0:0:0','M/D/YYYY H24:N:S:Z'),\r\n"
    "\tAt TIME,\r\n"
    "\tStamp TIMESTAMP,\r\n"
    "\tRaw BYTES (4),\r\n"
    "\tPhoto BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,\r\n"
    "\tNotes MEMO BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,\r\n"
    "PRIMARY KEY PK_ID (ID, Code DESC),\r\n"
    "FOREIGN KEY FK_Code (Code) REFERENCES Codes MATCH FULL ON DELETE CASCADE ON UPDATE SET "
    "NULL,\r\n"
    "FOREIGN KEY FK_Pair (Name, Abbrev) REFERENCES Pairs MATCH PARTIAL ON DELETE SET DEFAULT ON "
    "UPDATE NO ACTION,\r\n"
    "FOREIGN KEY FK_Bare (Small) REFERENCES Smalls ,\r\n"
    "FOREIGN KEY FK_Odd (Wide) REFERENCES Wides  ON DELETE NO ACTION\r\n"
    ");\r\n"
    "DROP INDEX IF EXISTS Athletes.IX_Name;\r\n"
    "CREATE UNIQUE INDEX IX_Name ON Athletes (\r\n"
    "\tName DESC NOCASE\r\n"
    ");\r\n"
    "DROP INDEX IF EXISTS Athletes.IX_Born;\r\n"
    "CREATE INDEX IX_Born ON Athletes (\r\n"
    "\tBorn,\r\n"
    "\tSmall\r\n"
    ");\r\n"
    "INSERT INTO Athletes VALUES (\r\n"
    "\t1,\r\n"
    "\t100,\r\n"
    "\t'O''Brien',\r\n"
    "\t'IRL',\r\n"
    "\t'Wi''de',\r\n"
    "\t-3,\r\n"
    "\t0.1,\r\n"
    "\t12.34,\r\n"
    "\tTrue,\r\n"
    "\tTODATE('3/5/2004 0:0:0:0','M/D/YYYY H24:N:S:Z'),\r\n"
    "\tTODATE('12/30/1899 7:8:9:10','M/D/YYYY H24:N:S:Z'),\r\n"
    "\tTODATE('3/5/2004 7:8:9:10','M/D/YYYY H24:N:S:Z'),\r\n"
    "\tNULL,\r\n"
    "\tTOBLOB ('QUIA/w==',MIME64),\r\n"
    "\tTOBLOB ('SXQncyBhIG1lbW8=',MIME64)\r\n"
    ");\r\n"
    "INSERT INTO Athletes VALUES (\r\n"
    "\t2,\r\n"
    "\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n"
    "\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL\r\n"
    ");\r\n";

// Only the two DROP options need turning on. Definition, indexes, data and BLOB data are on by
// default, and brackets are off.
TQVXSQLScriptOptions Everything() {
    TQVXSQLScriptOptions all;
    all.IncludeDropTable = true;
    all.IncludeDropIndexes = true;
    return all;
}

TEST_F(TableSQLScriptTest, EveryColumnKindKeyIndexAndRowHasItsExactText) {
    EXPECT_EQ(Script(Everything()), kFullScript);
    // Streams are released once after each row, even after the second, whose BLOBs are empty. The
    // rows are ended once.
    EXPECT_EQ(rows_.calls, "begin;release0;release1;end;");
}

// The process locale decides nothing: a comma-decimal locale gives the same text.
TEST_F(TableSQLScriptTest, NumbersKeepTheirPointUnderACommaDecimalLocale) {
    // The name is copied because a later setlocale call may overwrite the string it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // The C++ global locale is changed as well, so that streams created afterwards would also use
    // the comma.
    const std::locale previousGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
    char c[16];
    // Shows that the locale really took effect: 1.5 has to print as 1,5, or the comparison below
    // would prove nothing.
    std::snprintf(c, sizeof c, "%.1f", 1.5);
    const std::string script = Script(Everything());
    // Both locales are put back before the assertions, since a failed ASSERT returns at once and
    // would leave the comma locale to later tests. The C locale comes last because
    // std::locale::global may set it too.
    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_STREQ(c, "1,5") << "the locale does not write a decimal comma";
    EXPECT_EQ(script, kFullScript);
}

// The engine's own lexer reads the script back: eight commands, texts with
// their quotes undone, numbers as single number tokens, BLOBs whose Base64
// decodes to their bytes.
TEST_F(TableSQLScriptTest, TheEnginesLexerReadsTheScriptBack) {
    TQVXLexer lexer(Script(Everything()));
    std::vector<std::vector<TToken>> commands;
    while (lexer.GetNextCommand()) commands.push_back(lexer.Command().Tokens);
    // Fatal, because the checks below index into commands 1 and 6, which are CREATE TABLE and the
    // first INSERT.
    ASSERT_EQ(commands.size(), 8u);
    const int heads[] = {71, 45, 71, 45, 71, 45, 110, 110};  // DROP, CREATE, INSERT
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_TRUE(TQVXLexer::TokenIsReservedWord(commands[i].at(0), heads[i])) << i;

    // Collects the texts of one token kind in the order they occur in the command.
    auto tokensOf = [](const std::vector<TToken>& command, uint8_t kind) {
        std::vector<std::string> texts;
        for (const TToken& t : command)
            if (t.TokenType == kind) texts.push_back(t.Text);
        return texts;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(tokensOf(commands[1], tktQuotedString),
              (V{"it's", "3/5/2004 0:0:0:0", "M/D/YYYY H24:N:S:Z"}));
    // The default of Price is -2.5, but the minus sign is not part of the number token, so only
    // 2.5 is found.
    EXPECT_EQ(tokensOf(commands[1], tktFloat), (V{"1234.5", "2.5"}));
    const V texts = tokensOf(commands[6], tktQuotedString);
    // Three names, two strings for each of the three TODATE calls and two BLOB literals make 3 + 6
    // + 2 = 11. The BLOBs are therefore at positions 9 and 10.
    ASSERT_EQ(texts.size(), 11u);
    EXPECT_EQ(V(texts.begin(), texts.begin() + 3), (V{"O'Brien", "IRL", "Wi'de"}));
    EXPECT_EQ(tokensOf(commands[6], tktFloat), (V{"0.1", "12.34"}));
    for (auto [text, bytes] : {std::pair{texts[9], std::string("AB\0\xFF", 4)},
                               std::pair{texts[10], std::string("It's a memo")}}) {
        int32_t size = 0;
        void* block = DecodeMIME64ToBuffer(text, size);
        // The string is built from the decoded size, not up to a terminator, because the first
        // BLOB contains a zero byte.
        EXPECT_EQ(std::string(static_cast<char*>(block), static_cast<size_t>(size)), bytes);
        // The decoder hands over a block the caller must free. The check above is not fatal, so
        // this line is reached even on a mismatch.
        MemoryManager().FreeAndNillMem(block);
    }
}

TEST_F(TableSQLScriptTest, PartsFollowTheirOptions) {
    TQVXSQLScriptOptions dataOnly;
    dataOnly.IncludeTableDefinition = false;
    dataOnly.IncludeIndexes = false;
    const std::string full = kFullScript;
    // The rows are the last part of the full script, so everything from the first INSERT INTO on
    // is the expected text.
    EXPECT_EQ(Script(dataOnly), full.substr(full.find("INSERT INTO")));

    TQVXSQLScriptOptions noData;
    noData.IncludeData = false;
    // The data-only run above has already logged calls. They are cleared so that the last check
    // sees only the run without data.
    rows_.calls.clear();
    // Starting at CREATE TABLE leaves out the DROP TABLE line, which is off by default. The DROP
    // INDEX lines lie between the parts that stay, so the loop removes them one by one.
    std::string expected = full.substr(full.find("CREATE TABLE"),
                                       full.find("INSERT INTO") - full.find("CREATE TABLE"));
    for (const char* drop : {"DROP INDEX IF EXISTS Athletes.IX_Name;\r\n",
                             "DROP INDEX IF EXISTS Athletes.IX_Born;\r\n"})
        expected.erase(expected.find(drop), std::string(drop).size());
    EXPECT_EQ(Script(noData), expected);
    // Without data the row source is not touched at all, not even to begin and end.
    EXPECT_EQ(rows_.calls, "");
}

TEST(TableSQLScriptShapeTest, TwoColumnsWithoutIndexesOrData) {
    TQVXFieldDefs fields;
    AddField(fields, "A", 7);
    AddField(fields, "B", 2, 5);
    TQVXIndexDefs indexes;
    TQVXConstraintDefs constraints;
    TQVXSQLScriptOptions options;
    options.IncludeData = false;
    std::string script;
    // A null row source is accepted here because data is off. Indexes are on but none exist, so
    // the last column is followed directly by the closing bracket, without a comma.
    GetSQLScript({"T", false, fields, indexes, constraints}, nullptr, options, script);
    EXPECT_EQ(script, "CREATE TABLE T (\r\n\tA INTEGER,\r\n\tB STRING (5)\r\n);\r\n");
}

TEST(TableSQLScriptShapeTest, BracketsMemoryTablesAndRowsWithoutTheirBlobs) {
    TQVXFieldDefs fields;
    AddField(fields, "Pic", 32);
    AddField(fields, "Name", 2, 8);
    AddField(fields, "Memo", 35);
    AddField(fields, "Mark", 22);
    TQVXIndexDefs indexes;
    AddIndex(indexes, "PK", true, true, {{"Name", false, true}});
    AddIndex(indexes, "IX", false, false, {{"Name", true, false}});
    TQVXConstraintDefs constraints;
    AddForeignKey(constraints, "FK", "Names", {"Name"}, 0, 2, 0);
    FakeRows rows(4);
    FakeRows::Row& row = rows.AddRow();
    // The bytes are there but must not reach the script: with BLOB data off, Pic and Memo are
    // missing from both the column list and the values.
    row.blobs[0] = "picture";
    row.values[1]->SetAsString("Ann");
    row.values[3]->SetAsExtended(-0.25L);
    TQVXSQLScriptOptions options;
    options.UseBrackets = true;
    options.IncludeDropIndexes = true;
    options.IncludeBlobData = false;
    std::string script;
    // The true marks a memory table, which puts MEMORY before the table's name in each command.
    // The referenced table Names does not get it.
    GetSQLScript({"Marks", true, fields, indexes, constraints}, &rows, options, script);
    EXPECT_EQ(script,
              "CREATE TABLE MEMORY [Marks] (\r\n"
              "\t[Pic] GRAPHIC BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE "
              "BLOBCOMPRESSIONMODE 0,\r\n"
              "\t[Name] STRING (8),\r\n"
              "\t[Memo] WIDEMEMO BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE "
              "BLOBCOMPRESSIONMODE 0,\r\n"
              "\t[Mark] EXTENDED,\r\n"
              "PRIMARY KEY [PK] ([Name] NOCASE),\r\n"
              "FOREIGN KEY [FK] ([Name]) REFERENCES [Names]  ON DELETE SET NULL\r\n"
              ");\r\n"
              "DROP INDEX IF EXISTS MEMORY [Marks].[IX];\r\n"
              "CREATE INDEX [IX] ON MEMORY [Marks] (\r\n"
              "\t[Name] DESC\r\n"
              ");\r\n"
              "INSERT INTO MEMORY [Marks] ([Name], [Mark]) VALUES (\r\n"
              "\t'Ann',\r\n"
              "\t-0.25\r\n"
              ");\r\n");
    // No BLOB was read, so no stream list was emptied.
    EXPECT_EQ(rows.calls, "begin;end;");
}

TEST(TableSQLScriptShapeTest, CheckBeforeNotNullWritesBothInConstraintOrder) {
    TQVXFieldDefs fields;
    AddField(fields, "N", 7);
    TQVXIndexDefs indexes;
    TQVXConstraintDefs constraints;
    TQVXConstraintDefCheck& check = *constraints.AddCheck();
    // The lower-case name must find the field N. Only a maximum is set, so no MINVALUE is written.
    check.TargetName = "n";
    // The literal follows the type of the value, not of the column: text on an INTEGER column is
    // still quoted, and its apostrophe doubled.
    check.MaxValue.SetAsString("Z'");
    constraints.AddNotNull()->TargetName = "N";
    // A constraint on a field the table does not have leaves no trace in the script.
    constraints.AddNotNull()->TargetName = "Other";
    TQVXSQLScriptOptions options;
    options.IncludeData = false;
    std::string script;
    GetSQLScript({"T", false, fields, indexes, constraints}, nullptr, options, script);
    EXPECT_EQ(script, "CREATE TABLE T (\r\n\tN INTEGER MAXVALUE 'Z''' NOT NULL\r\n);\r\n");
}

TEST_F(TableSQLScriptTest, AFailedFetchStillPutsThePositionBack) {
    rows_.FailAt(1);
    std::string script;
    TQVXSQLScriptOptions dataOnly;
    dataOnly.IncludeTableDefinition = false;
    dataOnly.IncludeIndexes = false;
    EXPECT_THROW(GetSQLScript({"Athletes", false, fields_, indexes_, constraints_}, &rows_,
                              dataOnly, script),
                 std::runtime_error);
    // Row 0 is read and its streams released, then the fetch of row 1 throws. The rows are still
    // ended, and the source's own exception reaches the caller.
    EXPECT_EQ(rows_.calls, "begin;release0;end;");
}

// A bytes value is written as the BLOB literal of its content, as INSERT
// reads it back: every byte of a Bytes value (quotes and zeros included).
TEST_F(TableSQLScriptTest, AByteValueIsWrittenAsABlobLiteral) {
    // The quote must not be doubled and the zero must not cut the value short, because the bytes
    // are written as Base64 and not as text.
    const char raw[4] = {'a', '\'', 0, 'b'};
    FakeRows::Row& row = rows_.AddRow();
    row.values[0]->SetAsInteger(3);
    row.values[12]->SetData(const_cast<char*>(raw), 4, bftBytes, true, false);
    std::string script;
    GetSQLScript({"Athletes", false, fields_, indexes_, constraints_}, &rows_, Everything(), script);
    // The search includes the tab and the comma, so the literal must stand as a whole value. Raw
    // is field 12 of 15, which is why a comma follows.
    EXPECT_NE(script.find("\tTOBLOB ('" + EncodeMIME64(raw, 4) + "',MIME64),\r\n"),
              std::string::npos)
        << script;

    // A VarBytes value gives the bytes its length prefix counts.
    const char varying[6] = {3, 0, 'x', 0, 'y', 'z'};
    TQVXVariant value;
    value.SetData(const_cast<char*>(varying), 6, bftVarBytes, true, false);
    // The first two bytes, 3 and 0, give a length of 3, low byte first. The content is therefore
    // x, 0 and y, and the z behind it is left out.
    EXPECT_EQ(SQLScriptLiteral(value), "TOBLOB ('" + EncodeMIME64("x\0y", 3) + "',MIME64)");
}

}  // namespace
}  // namespace qvx::testing
