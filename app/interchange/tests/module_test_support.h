// The import's and export's tests over a real results database: a started
// data module on a small sample, a championship of the test's own, rows added
// by hand, and every table read back as text to compare before and after.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/testing/own_table_rows.h"
#include "app/core/testing/sample_database.h"
#include "app/core/tests/app_core_test_support.h"
#include "app/interchange/import_write.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app::testing {

using TextRow = std::vector<std::string>;
// Every row of every table (and of the athletes mirror), fields as text.
using TDatabaseText = std::map<std::string, std::multiset<TextRow>>;

inline constexpr const char* kAllTables[] = {
    "Games",    "Championship", "Events",        "Categories",     "Rounds",
    "FirstNamesHlp", "LastNamesHlp", "Countries", "Athletes",     "ResultsMaster",
    "ResultsDetails", "AthletesRel", "RelayDetails"};

class ModuleTest : public AppCoreTest {
  protected:
    static TSampleOptions SmallSample() {
        TSampleOptions options;
        options.Athletes = 80;
        options.RelatedPairs = 2;
        options.Championships = 3;
        options.ResultRows = 300;
        options.PhotoEvery = 0;
        options.Logos = false;
        return options;
    }

    TDataMDL& StartOnSample(const TSampleOptions& options = SmallSample()) {
        Paths().MakeDataDir();
        std::filesystem::create_directories(Paths().ProgramDir());
        {
            TDataMDL maker;
            MakeSampleDatabase(maker, Paths().DatabaseFile(), SecretBuffer(kDefaultDatabasePassword),
                               options);
        }
        WriteFile(FlagPath(), std::string("BM\x01\x02 empty flag", 16));
        return Start();
    }

    std::string FlagPath() const { return Paths().ProgramDir() + "/" + std::string(kEmptyFlagFileName); }
    TImportWriteOptions WriteOptions(bool byName = false) const { return {byName, FlagPath()}; }

    // A new championship of games 14; its Code.
    static int32_t AddChampionship(int32_t no) {
        return Add("Championship",
                   {{"Games", 14}, {"No", no}, {"Title", "Import test"}, {"SerNo", 1}}, "Code");
    }

    static std::multiset<TextRow> Rows(TDataSet& table) {
        std::multiset<TextRow> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            TextRow row;
            for (int i = 0; i < table.FieldCount(); ++i) {
                const TField& field = *table.Fields()[i];
                row.push_back(field.IsNull() ? "<null>" : field.AsString());
            }
            rows.insert(row);
        }
        return rows;
    }

    TDatabaseText Everything() {
        TDatabaseText text;
        TComponent owner(nullptr);
        for (const char* name : kAllTables) text[name] = Rows(Own(owner, name));
        text["AthletesSorted"] = Rows(module_->MySQLMemTable());
        return text;
    }
};

}  // namespace qvx::app::testing
