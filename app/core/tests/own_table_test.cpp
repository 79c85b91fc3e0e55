// Rows a rule writes through table components of its own reach the data
// module's shared components, also where those showed an empty table: at
// once outside a transaction, when InOneTransaction's transaction ends
// inside one (nothing of a rolled back one), and never by storing or
// dropping what a shared component holds being typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/core/own_table.h"
#include "app/core/tests/app_core_test_support.h"
#include "engine/access/table_component.h"
#include "platform/data/component.h"

namespace qvx::app::testing {
namespace {

class WrittenAsideTest : public AppCoreTest {
  protected:
    static void AddAthlete(TQVXTable& athletes, const char* last) {
        athletes.Append();
        athletes.FieldByName("LastName").SetAsString(last);
        athletes.FieldByName("LastFirst").SetAsString(std::string(last) + ", Ann");
        athletes.FieldByName("Category").SetAsInteger(1);
        athletes.Post();
    }
    // What the shared component shows without being moved: its current
    // athlete's LastFirst, "(empty)" when it shows none.
    static std::string Shown(TQVXTable& shared) {
        return shared.IsEmpty() ? "(empty)" : shared.FieldByName("LastFirst").AsString();
    }
};

TEST_F(WrittenAsideTest, RowsWrittenThroughAComponentOfARulesOwnReachTheSharedOneWhenTheWriteIsOver) {
    struct TCase {
        const char* Name;
        // Writes an athlete LAST; what the shared component shows meanwhile
        // goes into during.
        std::function<void(TDataMDL&, std::string& during)> Write;
        const char* Shown;  // afterwards
    };
    const TCase cases[] = {
        {"a component of its own",
         [](TDataMDL& module, std::string& during) {
             {
                 TOwnTable athletes("Athletes", "key_name");
                 AddAthlete(*athletes, "LAST");
                 during = Shown(module.Athletes());
             }
         },
         "LAST, Ann"},
        {"a component its run's owner frees",
         [](TDataMDL& module, std::string& during) {
             TComponent owner(nullptr);
             AddAthlete(OpenOwnTable(owner, "Athletes", "key_name"), "LAST");
             during = Shown(module.Athletes());
         },
         "LAST, Ann"},
        {"in one transaction",
         [](TDataMDL& module, std::string& during) {
             InOneTransaction(module, [&] {
                 {
                     TOwnTable athletes("Athletes", "key_name");
                     AddAthlete(*athletes, "LAST");
                 }
                 during = Shown(module.Athletes());
             });
         },
         "LAST, Ann"},
        {"a transaction rolled back",
         [](TDataMDL& module, std::string& during) {
             EXPECT_THROW(InOneTransaction(module,
                                           [&] {
                                               {
                                                   TOwnTable athletes("Athletes", "key_name");
                                                   AddAthlete(*athletes, "LAST");
                                               }
                                               during = Shown(module.Athletes());
                                               throw std::runtime_error("refused");
                                           }),
                          std::runtime_error);
         },
         "(empty)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new data folder each time.
        module_.reset();
        std::filesystem::remove_all(dir_.File("data"));
        TDataMDL& module = Start();
        ASSERT_EQ(Shown(module.Athletes()), "(empty)");
        std::string during;
        c.Write(module, during);
        EXPECT_EQ(during, "(empty)") << "a row of the write is not shown before it is over";
        EXPECT_EQ(Shown(module.Athletes()), c.Shown);
    }

    // A delete reaches it the same way.
    {
        TOwnTable athletes("Athletes", "key_name");
        AddAthlete(*athletes, "LAST");
    }
    ASSERT_EQ(Shown(module_->Athletes()), "LAST, Ann");
    {
        TOwnTable athletes("Athletes", "key_name");
        ASSERT_TRUE(athletes->Locate("LastName", Variant("LAST"), {}));
        athletes->Delete();
    }
    EXPECT_EQ(Shown(module_->Athletes()), "(empty)");
}

// The shared component is read again only where that stores and drops
// nothing: a record being typed stays as typed, and a master table whose
// detail row is being typed is not moved under it (which would post the row).
TEST_F(WrittenAsideTest, AReadAgainNeverStoresOrDropsWhatIsBeingTyped) {
    TDataMDL& module = Start();
    TQVXTable& athletes = module.Athletes();
    athletes.Append();
    athletes.FieldByName("LastName").SetAsString("TYPED");
    {
        TOwnTable own("Athletes", "key_name");
        AddAthlete(*own, "OTHER");
    }
    EXPECT_EQ(athletes.State(), dsInsert);
    EXPECT_EQ(athletes.FieldByName("LastName").AsString(), "TYPED");
    athletes.Cancel();

    TQVXTable& heats = module.ResultsMaster();
    heats.Append();
    for (const char* field : {"Games", "Championship", "Category", "Round", "HeatGroupNo"})
        heats.FieldByName(field).SetAsInteger(1);
    heats.FieldByName("Event").SetAsString("100M");
    heats.Post();
    TQVXTable& rows = module.ResultsDetails();
    rows.Append();
    rows.FieldByName("Cnt").SetAsInteger(1);
    rows.FieldByName("Country").SetAsInteger(1);
    {
        TOwnTable own("ResultsMaster", "key");
        own->Append();
        for (const char* field : {"Games", "Championship", "Category", "Round"}) own->FieldByName(field).SetAsInteger(1);
        own->FieldByName("Event").SetAsString("100M");
        own->FieldByName("HeatGroupNo").SetAsInteger(2);
        own->Post();
    }
    EXPECT_EQ(rows.State(), dsInsert) << "the row being typed is neither posted nor dropped";
    EXPECT_EQ(rows.FieldByName("Cnt").AsInteger(), 1);
    TOwnTable stored("ResultsDetails", "key");
    EXPECT_TRUE(stored->IsEmpty());
    rows.Cancel();
}

}  // namespace
}  // namespace qvx::app::testing
