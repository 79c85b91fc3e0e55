// The query component: its SQL text, parameters, preparation, the rows
// affected it reports, the database events around a run, master-detail
// reopening and the provider path, through the real processor and, where
// the statements built so far cannot show a behaviour (a count of changed
// rows), through a scripted processor put in the factory's place.
#include <gtest/gtest.h>

#include <tuple>

#include "engine/access/sql_processor_factory.h"
#include "engine/sql/sql_install.h"
#include "engine/sql/sql_local_processor.h"
#include "engine/sql/tests/sql_test_support.h"
#include "engine/storage/sql_processor.h"
#include "platform/data/data_source.h"

namespace qvx::testing::sql {
namespace {

// Takes a query component from its text to its rows or its count and checks the state it leaves on
// the way. Some tests use the real processor on PEOPLE, a memory table of four rows. Others
// declare a ScriptedProcessor, which makes the factory hand out CountingProcessor objects that
// only record a run. The query creates and drops its processor itself, so tests talk to
// CountingProcessor through static members. The factory and those members are shared by the whole
// process, so the guard must be declared before the query is prepared, and its destructor puts the
// real factory back.
class QueryComponentTest : public SqlTest {
  protected:
    // Rows are 1 to 4, named p1 to p4. The table comes back positioned where the last Post left
    // it, so a test that depends on the current record must move to it first.
    TQVXTable& People() {
        TQVXTable& t = CreateTable("MEMORY", "PEOPLE",
                                   {{"ID", ftInteger, 0, true}, {"NAME", ftString, 20}},
                                   {{"PK", "ID", TIndexOptions{ixPrimary}}});
        for (int i = 1; i <= 4; ++i) {
            t.Append();
            t.FieldByName("ID").SetAsInteger(i);
            t.FieldByName("NAME").SetAsString("p" + std::to_string(i));
            t.Post();
        }
        return t;
    }
};

// A processor that runs nothing and reports a set count of rows.
class CountingProcessor : public TQVXSQLProcessor {
  public:
    using TQVXSQLProcessor::TQVXSQLProcessor;
    // The base method runs first and the count is set after it, so the scripted number replaces
    // whatever the base leaves there. No cursor is returned because there is no result.
    TQVXCursor* ExecSQL() override {
        TQVXSQLProcessor::ExecSQL();
        RowsAffected = rowsToReport;
        ++runs;
        // Only the latest run is kept. A null parameter is stored as a bare "null" without its
        // name, so its position in the list tells which one it was.
        lastParams.clear();
        for (int32_t i = 0; i < Params->GetCount(); ++i)
            lastParams.push_back(Params->GetParam(i).IsNull()
                                     ? "null"
                                     : Params->GetParam(i).Name() + "=" +
                                           Params->GetParam(i).GetAsString());
        return nullptr;
    }
    // Held in 64 bits so that a test can report more rows than the query's 32-bit count can
    // return.
    static inline int64_t rowsToReport = 0;
    static inline int runs = 0;
    static inline std::vector<std::string> lastParams;
};

std::unique_ptr<TQVXSQLProcessor> NewCountingProcessor(TQVXQuery* query) {
    return std::make_unique<CountingProcessor>(query);
}

// Puts the scripted processor in the factory's place for one test.
class ScriptedProcessor {
  public:
    // The static members keep their values from test to test, so they are cleared here. A test
    // sets rowsToReport after declaring the guard, or its number would be lost.
    ScriptedProcessor() {
        SetSQLProcessorFactory(&NewCountingProcessor);
        CountingProcessor::rowsToReport = 0;
        CountingProcessor::runs = 0;
        CountingProcessor::lastParams.clear();
    }
    // Runs even when a failed ASSERT leaves the test early, so later tests get the real processor.
    ~ScriptedProcessor() { SetSQLProcessorFactory(&NewLocalSQLProcessor); }
};

TEST_F(QueryComponentTest, RowsAffectedIsMinusOneBeforeAnyRunAndKeptAfterTheProcessorGoes) {
    ScriptedProcessor scripted;
    CountingProcessor::rowsToReport = 7;
    TQVXQuery& query = NewQuery("MEMORY", "UPDATE T SET A = 1");
    EXPECT_EQ(query.RowsAffected(), -1);
    // ExecSQL on an unprepared query prepares it, runs it and unprepares it again. The count has
    // to be saved before the processor goes, which is why 7 can still be read below.
    query.ExecSQL();
    EXPECT_FALSE(query.Prepared());  // unprepared when the execution ended
    EXPECT_EQ(query.Processor(), nullptr);
    EXPECT_EQ(query.RowsAffected(), 7);
    // Prepared explicitly, the processor's own count is read.
    query.Prepare();
    // While a processor exists its own count wins over the saved one, and a new processor starts
    // at 0, so the earlier 7 no longer shows.
    EXPECT_EQ(query.RowsAffected(), 0);
    CountingProcessor::rowsToReport = 3;
    query.ExecSQL();
    EXPECT_TRUE(query.Prepared());
    EXPECT_EQ(query.RowsAffected(), 3);
    query.UnPrepare();
    // UnPrepare saves the processor's count before dropping it.
    EXPECT_EQ(query.RowsAffected(), 3);
    // A count that does not fit 32 bits is a range error, not a wrapped number.
    CountingProcessor::rowsToReport = int64_t{1} << 33;
    query.Prepare();
    query.ExecSQL();
    // 1 << 33 is 8589934592, above the 32-bit limit of 2147483647. Its low 32 bits are all zero,
    // so a plain cast would report 0 rows and look believable.
    EXPECT_THROW(query.RowsAffected(), ERangeError);
    query.UnPrepare();
    // The saved count keeps its full width too, so the range check still works without a
    // processor.
    EXPECT_THROW(query.RowsAffected(), ERangeError);
}

TEST_F(QueryComponentTest, ChangingTheTextClosesAndUnpreparesButTheSameTextDoesNot) {
    People();
    TQVXQuery& query = NewQuery("MEMORY", "SELECT * FROM PEOPLE");
    query.Open();
    ASSERT_TRUE(query.Active());
    query.SetSQLText("SELECT * FROM PEOPLE");
    EXPECT_TRUE(query.Active());
    EXPECT_TRUE(query.Prepared());
    // The statement means the same, but SetSQL joins its lines with a line break, so the text
    // differs and the query closes and unprepares.
    query.SetSQL({"SELECT *", "FROM PEOPLE"});
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.SQLText(), "SELECT *\r\nFROM PEOPLE");
    query.Open();
    EXPECT_EQ(Rows(query).size(), 4u);
    // Adding a line counts as a change of text. The condition leaves IDs 3 and 4 of the four rows.
    query.AddSQLLine("WHERE ID > 2");
    EXPECT_FALSE(query.Active());
    query.Open();
    EXPECT_EQ(Rows(query).size(), 2u);
}

TEST_F(QueryComponentTest, TheQuerysOwnPreconditionsRaiseTheirCodes) {
    People();
    TQVXQuery& empty = NewQuery("MEMORY", "");
    EXPECT_EQ(EngineErrorOf([&] { empty.ExecSQL(); }), 20034);
    EXPECT_EQ(EngineErrorOf([&] { empty.Open(); }), 20034);
    TQVXQuery& tiny = NewQuery("MEMORY", "x");
    // One letter is not empty, so the code is not 20034. Nor is it the 30154 that the statement
    // dispatch gives for an unknown word.
    EXPECT_EQ(EngineErrorOf([&] { tiny.Prepare(); }), 30142);
    EXPECT_FALSE(tiny.Prepared());
    TQVXQuery& open = NewQuery("MEMORY", "SELECT * FROM PEOPLE");
    open.Open();
    // An open query must be closed before it can be prepared.
    EXPECT_EQ(EngineErrorOf([&] { open.Prepare(); }), 30141);
}

TEST_F(QueryComponentTest, WithoutARegisteredProcessorTheQueryCannotPrepare) {
    SetSQLProcessorFactory(nullptr);
    TQVXQuery& query = NewQuery("MEMORY", "SELECT * FROM PEOPLE");
    EXPECT_EQ(DatabaseErrorOf([&] { query.Open(); }),
              "Error - SQL processor is switched off by compiler directives");
    EXPECT_FALSE(query.Prepared());
    // The factory is shared by the process, so it must be registered again before the next test.
    // The checks above are EXPECTs, which carry on after a failure; an ASSERT there could skip
    // this line.
    InstallSQLProcessor();
}

TEST_F(QueryComponentTest, BeforeExecuteSQLCanBlockOpenAndExecSQL) {
    People();
    // Relies on the memory database being the first component of the owner. If the fixture created
    // another component before it, this cast would pick the wrong one or give null.
    TQVXDatabase& memory = *dynamic_cast<TQVXDatabase*>(owner_->Components(0));
    int before = 0, after = 0;
    bool block = true;
    memory.BeforeExecuteSQL = [&](TQVXQuery*, bool& abort) {
        ++before;
        abort = block;
    };
    memory.AfterExecuteSQL = [&](TQVXQuery*) { ++after; };
    TQVXQuery& query = NewQuery("MEMORY", "SELECT * FROM PEOPLE");
    // Each lambda has its own type, so both are wrapped in std::function to fit in one list.
    for (auto run : {std::function<void()>([&] { query.Open(); }),
                     std::function<void()>([&] { query.ExecSQL(); })})
        EXPECT_EQ(DatabaseErrorOf(run), "Execute SQL script is blocked by database event");
    // Open and ExecSQL each raised the Before event once. A blocked run never reaches the After
    // event.
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(query.Active());
    // The handler holds block by reference, so this alone lets the next run through.
    block = false;
    query.Open();
    EXPECT_EQ(after, 1);
    EXPECT_EQ(Rows(query).size(), 4u);
}

TEST_F(QueryComponentTest, QuestionMarksBecomeParametersCountedFromOne) {
    People();
    TQVXQuery& query = NewQuery("MEMORY", "SELECT * FROM PEOPLE WHERE ID > ? AND ID < ?");
    // The parameters exist as soon as the text is set, before any Prepare, because each "?" is
    // rewritten in the text itself.
    ASSERT_EQ(query.Params().Count(), 2);
    EXPECT_EQ(query.Params()[0].Name, "QVX_MS_Param1");
    EXPECT_EQ(query.Params()[1].Name, "QVX_MS_Param2");
    EXPECT_NE(query.SQLText().find(":QVX_MS_Param1"), std::string::npos);
    query.Params()[0].SetAsInteger(1);
    query.Params()[1].SetAsInteger(4);
    query.Open();
    EXPECT_EQ(Ints(Rows(query)), (std::vector<int>{2, 3}));
}

// The "?" rewrite writes a named parameter in back quotes: both kinds are
// parameters of the query and both bind, run after run, in a FROM sub-query
// too.
TEST_F(QueryComponentTest, QuestionMarksAndNamedParametersBindInOneStatement) {
    People();
    TQVXQuery& query = NewQuery("MEMORY", "SELECT ID, NAME FROM PEOPLE WHERE ID = :P OR NAME = ? ORDER BY ID");
    ASSERT_EQ(query.Params().Count(), 2);
    // Parameters are listed by their place in the text, but the number in a generated name counts
    // question marks only: the second parameter here is still number 1.
    EXPECT_EQ(query.Params()[0].Name, "P");
    EXPECT_EQ(query.Params()[1].Name, "QVX_MS_Param1");
    // The OR lets each parameter bring in its own row: P = 1 finds ID 1 and "p3" finds ID 3. A
    // stale value from the run before would change the list. The last case matches nothing and
    // must give an empty result.
    for (const auto& [p, name, ids] : std::vector<std::tuple<int, const char*, std::vector<int>>>{
             {1, "p3", {1, 3}}, {4, "p2", {2, 4}}, {9, "none", {}}}) {
        query.ParamByName("P").SetAsInteger(p);
        query.ParamByName("QVX_MS_Param1").SetAsString(name);
        query.Open();
        EXPECT_EQ(Ints(Rows(query)), ids) << p << " " << name;
        query.Close();
    }
    TQVXQuery& nested = NewQuery(
        "MEMORY", "SELECT S.ID FROM (SELECT ID FROM PEOPLE WHERE ID > :LOW AND ID < ?) S ORDER BY 1");
    nested.ParamByName("LOW").SetAsInteger(1);
    nested.ParamByName("QVX_MS_Param1").SetAsInteger(4);
    nested.Open();
    EXPECT_EQ(Ints(Rows(nested)), (std::vector<int>{2, 3}));
}

TEST_F(QueryComponentTest, ParametersReachTheProcessorWithTheirNamesAndAnEmptyMemoIsNull) {
    ScriptedProcessor scripted;
    TQVXQuery& query = NewQuery("MEMORY", "SELECT * FROM T WHERE A = :A AND B = :B AND C = :C");
    query.ParamByName("A").SetAsInteger(5);
    query.ParamByName("B").SetAsMemo("");
    query.ParamByName("C").SetAsMemo("text");
    // ExecSQL will do for this SELECT, since the scripted processor only notes the parameters and
    // never needs the table T.
    query.ExecSQL();
    EXPECT_EQ(CountingProcessor::lastParams, (std::vector<std::string>{"A=5", "null", "C=text"}));
}

TEST_F(QueryComponentTest, ADetailQueryReopensOnMasterMovesNotOnFieldEdits) {
    TQVXTable& people = People();
    TQVXTable& pets = CreateTable("MEMORY", "PETS", {{"OWNER", ftInteger}, {"PET", ftString, 10}});
    for (auto [owner, pet] : std::vector<std::pair<int, const char*>>{
             {1, "cat"}, {1, "dog"}, {2, "eel"}, {3, "fox"}}) {
        pets.Append();
        pets.FieldByName("OWNER").SetAsInteger(owner);
        pets.FieldByName("PET").SetAsString(pet);
        pets.Post();
    }
    // The data source is owned by the component passed to its constructor, so the test does not
    // delete it.
    auto* source = new TDataSource(owner_.get());
    source->SetDataSet(&people);
    // ID is never set by hand: it takes its value from the master's field of the same name.
    TQVXQuery& detail = NewQuery("MEMORY", "SELECT PET FROM PETS WHERE OWNER = :ID");
    detail.SetDataSource(source);
    int opens = 0;
    detail.AfterOpen = [&](TDataSet&) { ++opens; };
    people.First();
    detail.Open();
    EXPECT_EQ(Rows(detail), (std::vector<Row>{{"cat"}, {"dog"}}));
    const int afterFirst = opens;
    people.Next();
    EXPECT_EQ(opens, afterFirst + 1);
    EXPECT_EQ(Rows(detail), (std::vector<Row>{{"eel"}}));
    // Entering and leaving the edit state refreshes the record; editing a
    // field of it does not reopen the detail.
    people.Edit();
    // Counted after Edit, since entering the edit state may itself reopen the detail.
    const int editing = opens;
    people.FieldByName("NAME").SetAsString("renamed");
    // No pet has owner 20, so a reopen at this point would also empty the detail.
    people.FieldByName("ID").SetAsInteger(20);
    EXPECT_EQ(opens, editing);
    // Cancel drops the edited ID, so the master is on 2 again and Next moves to 3, the owner of
    // "fox".
    people.Cancel();
    people.Next();
    EXPECT_EQ(Rows(detail), (std::vector<Row>{{"fox"}}));
    EXPECT_EQ(DatabaseErrorOf([&] {
                  auto* back = new TDataSource(owner_.get());
                  // This source would follow the detail itself, making the query its own master,
                  // so the link is refused.
                  back->SetDataSet(&detail);
                  detail.SetDataSource(back);
              }),
              "Circular datalinks are not allowed");
}

TEST_F(QueryComponentTest, PSExecuteStatementRunsThroughAQuery) {
    ScriptedProcessor scripted;
    CountingProcessor::rowsToReport = 2;
    TQVXTable& people = People();
    TParams params;
    params.CreateParam(ftInteger, "X", ptInput).SetAsInteger(3);
    // Only one row of PEOPLE has ID 3, so the 2 returned can come only from the scripted count.
    // The parameter is called X here and differently in the query, so its value cannot have been
    // matched by name.
    EXPECT_EQ(people.PSExecuteStatement("DELETE FROM PEOPLE WHERE ID = ?", &params), 2);
    EXPECT_EQ(CountingProcessor::runs, 1);
    // The query's own name (from the "?") keeps; the provider's value goes in.
    EXPECT_EQ(CountingProcessor::lastParams, (std::vector<std::string>{"QVX_MS_Param1=3"}));
}

TEST_F(QueryComponentTest, PSExecuteStatementHandsAnOpenQueryOverForAResultSet) {
    TQVXTable& people = People();
    std::unique_ptr<TDataSet> result;
    // With a result pointer given, the caller receives an open data set that it then owns, and the
    // returned count is 0.
    EXPECT_EQ(people.PSExecuteStatement("SELECT NAME FROM PEOPLE WHERE ID = 2", nullptr, &result),
              0);
    ASSERT_TRUE(result);
    EXPECT_EQ(Rows(*result), (std::vector<Row>{{"p2"}}));
}

}  // namespace
}  // namespace qvx::testing::sql
