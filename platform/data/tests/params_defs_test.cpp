// Parameters parsed out of SQL text, their values, and the field and index
// definitions with the search for an index over a field list.
#include <gtest/gtest.h>

#include "platform/data/fields.h"
#include "platform/data/params.h"
#include "test_dataset.h"

namespace qvx::testing {
namespace {

TEST(Params, ParseSqlFindsNamedParametersOutsideLiterals) {
    struct Case {
        const char* sql;
        const char* rewritten;
        std::vector<std::string> names;
    };
    // A name ends at the first character that cannot belong to it, so ":p+1" becomes "?+1". A
    // doubled colon stands for one, and a colon with no name after it stays. Each use gives its
    // own "?", but names that differ only in case share one parameter: ":x", ":X" and ":y" give
    // three marks and two names, so a mark's position is not an index into the list.
    const Case cases[] = {
        {"select * from T where a = :a and b=:b_2", "select * from T where a = ? and b=?", {"a", "b_2"}},
        {"select * from T where a = :QVX_MS_Param0 and b = :QVX_MS_Param1",
         "select * from T where a = ? and b = ?", {"QVX_MS_Param0", "QVX_MS_Param1"}},
        {"where x=:p+1 and y=(:q)", "where x=?+1 and y=(?)", {"p", "q"}},
        {"where s = ':notparam' and t = \":nor\" and u = :yes", "where s = ':notparam' and t = \":nor\" and u = ?",
         {"yes"}},
        {"select '12:30', a::b from T where c = :\"odd name\"", "select '12:30', a:b from T where c = ?",
         {"odd name"}},
        {"where a = :x or b = :X or c = :y", "where a = ? or b = ? or c = ?", {"x", "y"}},
        // Back quotes, as the "?" rewrite writes a name; a quote written twice
        // inside a quoted name stands for one.
        {"where a = :`P` or b = :QVX_MS_Param1 or c = `:q`", "where a = ? or b = ? or c = `:q`",
         {"P", "QVX_MS_Param1"}},
        {"where a = :`a``b` or b = :\"c\"\"d\" or c = :'e''f'", "where a = ? or b = ? or c = ?",
         {"a`b", "c\"d", "e'f"}},
        {"a : b", "a : b", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TParams params;
        // The list starts with a parameter that the SQL does not name. Passing true to ParseSQL
        // rebuilds the list, so "old" must be missing from the names afterwards.
        params.CreateParam(ftString, "old", ptInput);
        EXPECT_EQ(params.ParseSQL(c.sql, true), c.rewritten);
        std::vector<std::string> names;
        for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name);
        EXPECT_EQ(names, c.names);
    }
    TParams keep;
    keep.CreateParam(ftString, "old", ptInput);
    // With false the text is still parsed but the list is left alone: "old" remains and "a" is not
    // added.
    keep.ParseSQL("where a = :a", false);
    EXPECT_EQ(keep.Count(), 1);
}

TEST(Params, ValuesTypesAndAssignment) {
    TParams params;
    params.ParseSQL("where a = :a and b = :b and c = :c", true);
    // Parameters are found without regard to case, and setting a value also sets the type, so "a"
    // becomes an ftInteger that counts as bound.
    params.ParamByName("A").SetAsInteger(5);
    params.ParamByName("b").SetAsMemo("");
    EXPECT_EQ(params[0].DataType, ftInteger);
    EXPECT_TRUE(params[0].Bound);
    EXPECT_EQ(params[1].DataType, ftMemo);
    // Parsing creates a parameter but gives it no value. Until one is set it is unbound and reads
    // as null.
    EXPECT_FALSE(params[2].Bound);
    EXPECT_TRUE(params[2].IsNull());
    try {
        params.ParamByName("d");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Parameter 'd' not found");
    }
    TParams fresh;
    fresh.ParseSQL("where c = :c and a = :a", true);
    // Values are matched by name and not by position: "a" is first in params and second in fresh.
    // "b" has no counterpart in fresh and is passed over.
    fresh.AssignValues(params);
    EXPECT_EQ(fresh.ParamByName("a").AsInteger(), 5);
    EXPECT_EQ(fresh.ParamByName("a").DataType, ftInteger);
    EXPECT_TRUE(fresh.ParamByName("c").IsNull());
    TParams copy;
    // Unlike AssignValues, Assign takes over the list itself, so an empty list ends up with all
    // three parameters.
    copy.Assign(params);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy[0].Value(), Variant(int32_t{5}));
}

TEST(Params, ParameterTakesAFieldsTypeAndValue) {
    TComponent owner(nullptr);
    auto table = std::make_shared<MemTable>(std::vector<ColumnDef>{{"Heat", ftInteger, 0, true}, {"Day", ftDate}});
    table->Put({4, EncodeDate(2001, 2, 3)});
    auto* ds = new TestDataSet(&owner, table);
    ds->Open();
    TParam p;
    // The parameter takes the field's name and type along with its value, so it need not be set up
    // beforehand.
    p.AssignField(ds->FieldByName("Day"));
    EXPECT_EQ(p.Name, "Day");
    EXPECT_EQ(p.DataType, ftDate);
    EXPECT_EQ(p.AsDateTime(), EncodeDate(2001, 2, 3));
    TParam q;
    q.Assign(ds->FieldByName("Heat"));
    EXPECT_EQ(q.AsInteger(), 4);
    // In the other direction the field is the target, so the dataset must be editing before it
    // accepts the parameter's value.
    ds->Edit();
    ds->FieldByName("Heat").Assign(q);
    EXPECT_EQ(ds->FieldByName("Heat").AsInteger(), 4);
    ds->Cancel();
}

TEST(IndexDefs, FindIndexForFieldsTakesAnExactListThenALeadingOne) {
    TIndexDefs defs;
    // This index is added first and also begins with "Games;Championship", which is what gives the
    // exact-match check below its meaning.
    defs.Add("key", "Games;Championship;Category;Event;Round;HeatGroupNo;Cnt", {ixPrimary, ixUnique});
    defs.Add("key_desc", "Athlete", {ixDescending});
    defs.Add("key_athlete", "Athlete;Games", {});
    defs.Add("ByLastFirst", "LastFirst", {ixCaseInsensitive});
    defs.Add("Exact", "Games;Championship", {});
    // Six of the seven fields of "key" are asked for, in their order and partly in another case.
    // An index whose leading fields are the wanted ones will do.
    EXPECT_EQ(defs.FindIndexForFields("games;championship;Category;Event;Round;HeatGroupNo").Name(), "key");
    // "key" leads with the same two fields and comes earlier, but an index over exactly the wanted
    // list is preferred.
    EXPECT_EQ(defs.FindIndexForFields("Games;Championship").Name(), "Exact");
    EXPECT_EQ(defs.FindIndexForFields("Athlete").Name(), "key_athlete");  // a descending index never serves
    EXPECT_EQ(defs.GetIndexForFields("Games;Champ", false), nullptr);        // no cut through a name
    // True asks for an index that ignores case. "key_athlete" would fit by its fields but lacks
    // that option, so the result is null, and GetIndexForFields returns it where
    // FindIndexForFields throws.
    EXPECT_EQ(defs.GetIndexForFields("Athlete", true), nullptr);
    EXPECT_EQ(defs.GetIndexForFields("lastfirst", true)->Name(), "ByLastFirst");
    try {
        defs.FindIndexForFields("Nothing");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "No index for fields 'Nothing'");
    }
    // Index names are unique without regard to case, so "KEY" collides with "key".
    EXPECT_THROW(defs.Add("KEY", "x", {}), EDatabaseError);
    defs[0].DescFields = "Cnt";
    defs[0].CaseInsFields = "Event";
    TIndexDefs copy;
    copy.Assign(defs);
    EXPECT_EQ(copy.Find("key").DescFields, "Cnt");
    EXPECT_EQ(copy.Find("KEY").CaseInsFields, "Event");
    EXPECT_TRUE(copy.Find("key").Options.Contains(ixPrimary));
    EXPECT_EQ(copy.Find("key").Options.Bits(), 3u);  // primary 1 + unique 2
    EXPECT_THROW(copy.Find("none"), EDatabaseError);
}

TEST(FieldDefs, NamesAreUniqueAndNumbersFollowPositions) {
    TFieldDefs defs;
    defs.Add("Code", ftInteger, 0, true);
    defs.Add("Game", ftFixedChar, 50, true);
    // The definition's number is its position counted from 1, the same numbering the fields use.
    EXPECT_EQ(defs.Find("GAME").FieldNo(), 2);
    EXPECT_THROW(defs.Add("code", ftInteger), EDatabaseError);
    EXPECT_THROW(defs.Add("", ftInteger), EDatabaseError);
    EXPECT_EQ(defs.IndexOf("nothing"), -1);
    TComponent owner(nullptr);
    // No dataset is given, so the field stands alone and the test holds it. Declared after owner,
    // the pointer frees the field while its owner still exists.
    std::unique_ptr<TField> game(defs.Find("Game").CreateField(&owner, nullptr));
    EXPECT_EQ(game->ClassName(), "TStringField");
    // Fixed-length text has no field class of its own: it is a TStringField that carries a flag.
    EXPECT_TRUE(static_cast<TStringField&>(*game).FixedChar());
    EXPECT_EQ(game->Size(), 50);
    EXPECT_TRUE(game->Required);
    // A cursor column may be defined. It is only when a field is to be created for it that the
    // type is refused.
    defs.Add("What", ftCursor);
    EXPECT_THROW(defs.Find("What").CreateField(&owner, nullptr), EDatabaseError);
}

}  // namespace
}  // namespace qvx::testing
