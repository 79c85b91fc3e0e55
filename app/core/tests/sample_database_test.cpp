// The sample generator: the same options give the same rows, and the rows are
// what the tests, benchmarks and screenshots of later windows rely on.
#include <gmock/gmock.h>

#include <map>
#include <set>

#include "app/core/testing/sample_database.h"
#include "app/core/tests/app_core_test_support.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"

namespace qvx::app::testing {
namespace {

// Checks the sample generator end to end: a short-lived data module writes a database file with
// chosen options, and the rows are then read back and compared with another run, with the options
// or with the summary the generator returned. One test dumps whole files to text through its own
// module, another starts the application's module on the generated file and follows result rows
// into the relay table. The picture test at the end needs no database and looks only at bytes. In
// each database test the writing module must be gone before the file is opened again.
class SampleDatabaseTest : public AppCoreTest {
  protected:
    // Every row of every table, each field as text, in key order.
    std::map<std::string, std::vector<std::string>> Contents(const std::string& file) {
        TDataMDL module;
        module.Connect(file, SecretBuffer(kDefaultDatabasePassword));
        std::map<std::string, std::vector<std::string>> contents;
        for (const TSchemaTable& schema : ResultsTables()) {
            TQVXTable table(nullptr);
            // Tables find the connection by database name, so the module above has to stay
            // connected until the last table is read.
            table.SetDatabaseName(std::string(kResultsDatabaseName));
            table.SetTableName(schema.Name);
            // The schema's first index fixes the row order, which makes two dumps comparable
            // element by element.
            table.SetIndexName(schema.Indexes[0].Name);
            table.Open();
            for (table.First(); !table.Eof(); table.Next()) {
                std::string row;
                for (int i = 0; i < table.FieldCount(); ++i) row += table.Fields()[i]->AsString() + "|";
                contents[schema.Name].push_back(row);
            }
        }
        return contents;
    }
};

TEST_F(SampleDatabaseTest, TheSameOptionsGiveTheSameRowsAndASeedOthers) {
    TSampleOptions options;
    options.Athletes = 40;
    options.RelatedPairs = 3;
    options.Championships = 2;
    options.ResultRows = 200;
    options.PhotoEvery = 5;
    std::vector<std::map<std::string, std::vector<std::string>>> runs;
    // Seed 1 runs twice to show repeatability, and seed 2 shows that the seed has an effect.
    for (uint64_t seed : {1, 1, 2}) {
        options.Seed = seed;
        // The run count names the file, giving sample0, sample1 and sample2, so no run meets the
        // rows of an earlier one.
        const std::string file = dir_.File("sample" + std::to_string(runs.size()) + ".kvb");
        {
            TDataMDL maker;
            MakeSampleDatabase(maker, file, SecretBuffer(kDefaultDatabasePassword), options);
        }
        runs.push_back(Contents(file));
    }
    EXPECT_EQ(runs[0], runs[1]);
    // Only Athletes has to differ; nothing here demands that a new seed changes the other tables.
    EXPECT_NE(runs[0]["Athletes"], runs[2]["Athletes"]);
    EXPECT_EQ(runs[0]["Games"].size(), 13u + 2);
}

TEST_F(SampleDatabaseTest, HoldsAthletesWithPhotosHeatsResultsRelaysAndRelatedNames) {
    TSampleOptions options;
    options.Athletes = 80;
    options.RelatedPairs = 5;
    options.Championships = 3;
    options.ResultRows = 600;
    options.PhotoEvery = 4;
    Paths().MakeDataDir();
    TSampleSummary summary;
    {
        TDataMDL maker;
        summary = MakeSampleDatabase(maker, Paths().DatabaseFile(),
                                     SecretBuffer(kDefaultDatabasePassword), options);
    }
    // Each related pair adds one athlete to those asked for: 80 + 5 = 85.
    EXPECT_EQ(summary.Athletes, 85);
    // One photo for every four of the 80 athletes asked for gives 20; the five related ones add
    // none.
    EXPECT_EQ(summary.Photos, 20);
    EXPECT_EQ(summary.AthletesRel, 5);
    EXPECT_EQ(summary.Championships, 3);
    // The requested row count is a lower bound, so the generator may go past 600.
    EXPECT_GE(summary.ResultRows, 600);
    EXPECT_GT(summary.RelayRows, 0);

    TDataMDL& module = Start();
    EXPECT_EQ(module.Athletes().RecordCount(), summary.Athletes);
    EXPECT_EQ(module.MySQLMemTable().RecordCount(), summary.Athletes);
    EXPECT_EQ(module.AthletesRel().RecordCount(), summary.AthletesRel);
    EXPECT_EQ(module.ResultsMaster().RecordCount(), summary.Heats);

    // Photos are pictures a window can show (BMP), on every fourth athlete.
    TQVXTable& athletes = module.Athletes();
    int photos = 0;
    for (athletes.First(); !athletes.Eof(); athletes.Next()) {
        const std::vector<uint8_t> pic = static_cast<TBlobField&>(athletes.FieldByName("Pic")).AsBytes();
        if (pic.empty()) continue;
        ++photos;
        // Stops the test before the bytes are indexed. A BMP has a 14-byte file header and a
        // 40-byte info header, 54 in all.
        ASSERT_GE(pic.size(), 54u);
        EXPECT_EQ(pic[0], 'B');
        EXPECT_EQ(pic[1], 'M');
        // Reached only for athletes with a picture, since the others were skipped above.
        EXPECT_EQ(athletes.FieldByName("LastFirst").AsString(),
                  athletes.FieldByName("LastName").AsString() + ", " +
                      athletes.FieldByName("FirstName").AsString());
    }
    EXPECT_EQ(photos, summary.Photos);

    // Every result row of a relay event has its team of four, numbered 1.
    TQVXTable rows(nullptr), relays(nullptr);
    for (TQVXTable* table : {&rows, &relays}) {
        table->SetDatabaseName(std::string(kResultsDatabaseName));
        table->SetIndexName("key");
    }
    rows.SetTableName("ResultsDetails");
    relays.SetTableName("RelayDetails");
    rows.Open();
    relays.Open();
    int relayRows = 0;
    std::set<int> positions;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        positions.insert(rows.FieldByName("Position").AsInteger());
        const std::string event = rows.FieldByName("Event").AsString();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: "4X100" gives 0, "100" gives npos.
        if (event.rfind("4X", 0) != 0) {
            EXPECT_FALSE(rows.FieldByName("Athlete").IsNull());
            continue;
        }
        ++relayRows;
        EXPECT_TRUE(rows.FieldByName("Athlete").IsNull()) << "a team's row names no athlete";
        // The values follow the field order of the relay table's key, Category before Event, and
        // end with the row's Cnt and team number 1.
        ASSERT_TRUE(relays.FindKey({rows.FieldByName("Games").Value(), rows.FieldByName("Championship").Value(),
                                    rows.FieldByName("Category").Value(), Variant(event),
                                    rows.FieldByName("Round").Value(),
                                    rows.FieldByName("HeatGroupNo").Value(), rows.FieldByName("Cnt").Value(),
                                    Variant(1)}));
        for (int member = 1; member <= 4; ++member)
            EXPECT_FALSE(relays.FieldByName("Athlete" + std::to_string(member)).IsNull());
    }
    EXPECT_EQ(relayRows, summary.RelayRows);
    // Result keys are unique and each relay result found its own team row above, so equal counts
    // also rule out team rows without a result.
    EXPECT_EQ(relays.RecordCount(), summary.RelayRows);
    EXPECT_TRUE(positions.count(99)) << "some athletes did not finish";
}

TEST(SamplePictureTest, IsA24BitBitmapOfTheAskedSize) {
    for (const auto kind : {TSamplePictureKind::Portrait, TSamplePictureKind::Flag, TSamplePictureKind::Logo}) {
        const std::vector<uint8_t> bmp = SamplePicture(kind, 7, 5, 3);
        // 5 pixels of 3 bytes padded to 16 bytes a row, 3 rows, after 54 bytes of headers.
        ASSERT_EQ(bmp.size(), 54u + 16 * 3);
        // BMP header numbers are little-endian; the size 102 is stored as the bytes 102, 0, 0, 0.
        const auto u32 = [&](size_t at) {
            return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 | uint32_t(bmp[at + 2]) << 16 |
                   uint32_t(bmp[at + 3]) << 24;
        };
        // Offset 2 holds the file size, 10 the start of the pixels, 18 the width, 22 the height
        // and 28 the bits per pixel.
        EXPECT_EQ(u32(2), bmp.size());
        EXPECT_EQ(u32(10), 54u);
        EXPECT_EQ(u32(18), 5u);
        EXPECT_EQ(u32(22), 3u);
        EXPECT_EQ(bmp[28], 24);
        EXPECT_EQ(SamplePicture(kind, 7, 5, 3), bmp);
        EXPECT_NE(SamplePicture(kind, 8, 5, 3), bmp);
    }
    EXPECT_THROW(SamplePicture(TSamplePictureKind::Logo, 1, 0, 3), std::invalid_argument);
}

}  // namespace
}  // namespace qvx::app::testing
