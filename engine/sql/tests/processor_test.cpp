// The processor and statement dispatch: commands at ";", the dispatch
// errors, what a parse may leave, results of several commands, prepared
// re-runs, parameter binding, and the faults mended in them.
#include <gtest/gtest.h>

#include "engine/access/tests/raised_error_test_support.h"
#include "engine/foundation/sql_params.h"
#include "engine/foundation/tests/crc_collision_support.h"
#include "engine/foundation/variant.h"
#include "engine/sql/sql_local_processor.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

// Runs SQL text through a query component and its local processor, then checks the codes,
// messages, rows and command list that come back. Table fills a small memory table whose IDs tell
// which rows a condition let through. ProcessorOf reaches behind the query for the test that must
// see whether commands were kept or parsed again. The hash tests build names and values from a
// pair of different texts with one hash, so a comparison by hash alone gives wrong rows. After a
// successful run a query is closed before its parameters change for the next Open.
class ProcessorTest : public SqlTest {
  protected:
    // T: ID 1..5, NAME n1..n5 (or the names given), in MEMORY.
    TQVXTable& Table(const std::vector<std::string>& names = {}) {
        TQVXTable& t = CreateTable("MEMORY", "T",
                                   {{"ID", ftInteger, 0, true}, {"NAME", ftString, 24}},
                                   {{"PK", "ID", TIndexOptions{ixPrimary}}});
        // A given list sets the row count as well as the names: Table({"x", a, b}) makes three
        // rows, with a under ID 2 and b under ID 3. An empty list means the five default rows.
        const size_t count = names.empty() ? 5 : names.size();
        for (size_t i = 0; i < count; ++i) {
            t.Append();
            t.FieldByName("ID").SetAsInteger(static_cast<int32_t>(i + 1));
            t.FieldByName("NAME").SetAsString(names.empty() ? "n" + std::to_string(i + 1)
                                                            : names[i]);
            t.Post();
        }
        return t;
    }
    TQVXLocalSQLProcessor& ProcessorOf(TQVXQuery& query) {
        // Call this only while the query is prepared with the local processor. For a null or other
        // processor the cast gives null, and the result is dereferenced here.
        return *dynamic_cast<TQVXLocalSQLProcessor*>(query.Processor());
    }
};

// Lines and columns count from one, and the column starts again after a line break. A wrong token
// is reported where it begins. When the text ends too soon, the place is that of the last token
// read: "  CREATE" gives column 3 because of its two leading blanks, and "RENAME TABLE" gives
// column 8, where TABLE starts.
TEST_F(ProcessorTest, DispatchAndParseErrorsNameTheTokenAndItsPlace) {
    Table();
    const struct {
        const char* sql;
        int32_t code;
        const char* message;
    } cases[] = {
        {"ALTER INDEX x", 30151, "Object type keyword expected, but 'INDEX' found at line 1, column 7"},
        {"ALTER", 30152, "Unexpected end of SQL command found at line 1, column 1"},
        {"CREATE VIEW v", 30147, "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
        {"  CREATE", 30148, "Unexpected end of SQL command found at line 1, column 3"},
        {"DROP x", 30149, "Object type keyword expected, but 'x' found at line 1, column 6"},
        {"DROP", 30150, "Unexpected end of SQL command found at line 1, column 1"},
        {"RENAME TABLE", 30353, "Unexpected end of SQL command found at line 1, column 8"},
        {"WHERE x = 1", 30153, "SQL token expected, but 'WHERE' found at line 1, column 1"},
        {"frobnicate t", 30154, "SQL token expected, but 'frobnicate' found at line 1, column 1"},
        // LIMIT is no word of this dialect: an alias of T, and 5 is left over.
        {"SELECT * FROM T LIMIT 5", 30246, "Unexpected token '5' found at line 1, column 23"},
        {"SELECT *\r\nFROM T\r\nWHERE ID = 1 extra", 30246,
         "Unexpected token 'extra' found at line 3, column 14"},
        {"SELECT ID FROM T ORDER BY ID DESC NOCASE x", 30246,
         "Unexpected token 'x' found at line 1, column 42"},
        {"START", 10845, "Unexpected end of SQL command found at line 1, column 1"},
        {"START WORK", 10846, "SQL token expected, but 'WORK' found at line 1, column 7"},
        {"START TRANSACTION NOW", 30246, "Unexpected token 'NOW' found at line 1, column 19"},
        {"COMMIT NOFLUSH LATER", 30246, "Unexpected token 'LATER' found at line 1, column 16"},
        {"ROLLBACK WORK", 30246, "Unexpected token 'WORK' found at line 1, column 10"},
        {"SELECT *, ID FROM T", 30184, "Token 'FROM' expected, but ',' found at line 1, column 9"},
        {"SELECT ID FROM T WHERE ID = 1 INTO X", 30246,
         "Unexpected token 'INTO' found at line 1, column 31"},
        {"SELECT ID FROM T INTO X", 11337, "INTO clause should be before FROM, line 1, column 18"},
        {"SELECT TOP x ID FROM T", 30158, "Integer expected, but 'x' found at line 1, column 12"},
        {"SELECT ID FROM T ORDER ID", 30188, "Token 'BY' expected, but 'ID' found at line 1, column 24"},
        {"SELECT ID AS 5 FROM T", 30162, "Field pseudonym expected, but '5' found at line 1, column 14"},
        {"ALTER TABLE T SELECT", 30252,
         "ADD, DROP or ALTER keyword expected, but 'SELECT' found at line 1, column 15"},
    };
    // Each case gets a query of its own, so nothing left by one failed parse can influence the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        TQVXQuery& query = NewQuery("MEMORY", c.sql);
        std::string message;
        EXPECT_EQ(EngineErrorOf([&] { query.Open(); }, &message), c.code);
        // The engine adds the native code to the end of its message, so the table above holds only
        // the text before that suffix.
        EXPECT_EQ(message, std::string(c.message) + " - Native error: " + std::to_string(c.code));
    }
}

TEST_F(ProcessorTest, EveryCommandRunsAndTheLastResultIsReturned) {
    Table();
    // The empty command between the two semicolons is passed over, and the rows are those of the
    // last SELECT: ID 2, not 1.
    EXPECT_EQ(Ints(Select("MEMORY", "SELECT ID FROM T WHERE ID = 1;;SELECT ID FROM T WHERE ID = 2")),
              (std::vector<int>{2}));
    // The first command ran: its failure stops the text.
    TQVXQuery& query = NewQuery("MEMORY", "SELECT ID FROM MISSING;;SELECT ID FROM T");
    // The second SELECT would succeed alone, so this code can come only from the first command.
    EXPECT_EQ(EngineErrorOf([&] { query.Open(); }), 11505);
}

TEST_F(ProcessorTest, ResultOfAnEarlierCommandStaysAliveAfterTheLaterCommandsRan) {
    // The SELECT's command owns its result table; the commands after it must
    // not free it (without parameters the text's commands are parsed one by
    // one). Under the address sanitizer a freed result is a fault here.
    TQVXDatabase& disk = AddDiskDatabase("RESULTS");
    TQVXTable& t = CreateTable("RESULTS", "T", {{"ID", ftInteger, 0, true}},
                               {{"PK", "ID", TIndexOptions{ixPrimary}}});
    for (int i = 1; i <= 3; ++i) t.AppendRecord({Variant(i)});
    TQVXQuery& query =
        NewQuery("RESULTS", "SELECT ID FROM T WHERE ID > 1; START TRANSACTION; ROLLBACK");
    query.Open();
    // Open has already run all three commands when the rows are read, so the result must have
    // outlived both the START TRANSACTION and the ROLLBACK.
    EXPECT_EQ(Ints(Rows(query)), (std::vector<int>{2, 3}));
    EXPECT_FALSE(disk.InTransaction());
}

TEST_F(ProcessorTest, APreparedStatementRerunsWithoutParsingAndParsesAgainAfterAFailure) {
    Table();
    // N chooses how many rows return, while D decides whether the condition can be computed at
    // all: 4 / 1 and 4 / 2 both pass the test for every row, and 4 / 0 raises.
    TQVXQuery& query = NewQuery("MEMORY", "SELECT ID FROM T WHERE 4 / :D >= 1 AND ID <= :N");
    query.ParamByName("D").SetAsInteger(1);
    query.ParamByName("N").SetAsInteger(2);
    query.Prepare();
    query.Open();
    EXPECT_EQ(Ints(Rows(query)), (std::vector<int>{1, 2}));
    TQVXLocalSQLProcessor& processor = ProcessorOf(query);
    ASSERT_EQ(processor.CommandCount(), 1);
    // Kept only to compare addresses after the re-run. Once the failure below has emptied the
    // command list, this pointer must not be used again.
    TQVXSQLCommand* command = processor.Command(0);
    query.Close();
    query.ParamByName("N").SetAsInteger(4);
    query.Open();
    EXPECT_EQ(Ints(Rows(query)), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(processor.Command(0), command);  // not parsed again
    EXPECT_FALSE(processor.ParseNeeded);
    query.Close();
    // Division by zero raises while the rows are read: every command goes.
    query.ParamByName("D").SetAsInteger(0);
    // The test asks only for some engine error here and does not fix its code.
    EXPECT_NE(EngineErrorOf([&] { query.Open(); }), 0);
    EXPECT_TRUE(processor.ParseNeeded);
    EXPECT_EQ(processor.CommandCount(), 0);
    query.ParamByName("D").SetAsInteger(2);
    query.ParamByName("N").SetAsInteger(3);
    // No second Prepare is needed: Open sees that a parse is due and builds the command again.
    // With D = 2 the quotient is 2, so N = 3 alone limits the rows to 1, 2 and 3.
    query.Open();
    EXPECT_EQ(Ints(Rows(query)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(processor.CommandCount(), 1);
    EXPECT_FALSE(processor.ParseNeeded);
}

// Checks the premise of the two tests that follow. If the helper's texts no longer shared a hash,
// those tests would still pass but would prove nothing.
TEST_F(ProcessorTest, CollidingTextsHashAlike) {
    const auto [a, b] = CrcCollidingTexts();
    ASSERT_NE(a, b);
    TQVXVariant va, vb;
    va.SetAsString(a);
    vb.SetAsString(b);
    EXPECT_EQ(va.GetHash(), vb.GetHash());
    EXPECT_EQ(GetNameHash(a), GetNameHash(b));
    // An equal hash is not enough for equality: the values themselves have to be compared as well.
    EXPECT_FALSE(va.SameHashedValue(vb));
}

TEST_F(ProcessorTest, ParametersWhoseNamesHashAlikeKeepTheirOwnValuesOnReruns) {
    // Bound by name hash, the second node took the first parameter's value.
    Table();
    const auto [first, second] = CrcCollidingTexts();
    TQVXQuery& query = NewQuery(
        "MEMORY", "SELECT ID FROM T WHERE ID >= :" + first + " AND ID <= :" + second);
    // The two values differ so that a mix-up shows in the rows. If both nodes took 2, the
    // condition would leave only ID 2 instead of 2 and 3.
    query.ParamByName(first).SetAsInteger(2);
    query.ParamByName(second).SetAsInteger(3);
    query.Prepare();
    query.Open();
    EXPECT_EQ(Ints(Rows(query)), (std::vector<int>{2, 3}));
    query.Close();
    query.ParamByName(first).SetAsInteger(1);
    query.ParamByName(second).SetAsInteger(4);
    query.Open();
    EXPECT_EQ(Ints(Rows(query)), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ProcessorTest, ANewValueThatHashesLikeTheOldOneIsStillBound) {
    // The re-run compared the hash of the values only and kept the old ones.
    const auto [a, b] = CrcCollidingTexts();
    // The row "x" moves the two colliding names to IDs 2 and 3, so the ID returned tells which
    // value was bound.
    Table({"x", a, b});
    TQVXQuery& query = NewQuery("MEMORY", "SELECT ID FROM T WHERE NAME = :P");
    query.ParamByName("P").SetAsString(a);
    query.Prepare();
    query.Open();
    EXPECT_EQ(Ints(Rows(query)), (std::vector<int>{2}));
    query.Close();
    // The statement stays prepared from the first run. If the new value were taken for the old
    // one, this run would return ID 2 again.
    query.ParamByName("P").SetAsString(b);
    query.Open();
    EXPECT_EQ(Ints(Rows(query)), (std::vector<int>{3}));
}

}  // namespace
}  // namespace qvx::testing::sql
