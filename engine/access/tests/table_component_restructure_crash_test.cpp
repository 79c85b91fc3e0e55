// A restructure or repair of a disk table (or its deletion, or its creation
// anew over the old one) whose process dies by SIGKILL at a chosen file
// write, truncation or flush (a real second process, qvx_component_helper),
// plain and AES-256 encrypted. The next process to open the file finds the
// table under its name, wholly as it was or wholly rebuilt (or gone, for a
// deletion): every row, and every index holding exactly the rows a scan in
// storage order finds. What the dead process left (its copy, or the pages of
// the table its copy replaced) is gone once that process has opened the
// file: the only table listed is the table, and no written page belongs to
// the table it replaced (nor more of the copy's than one commit of it can
// leave allocated when it is cut short, the file's rule for a dead writer).
//   - A copy a live process is still making is left alone by a second process
//     that restructures the same table (which fails on the table's lock and
//     leaves it whole); the first ends well. A copy goes only once its maker
//     is gone, whoever opens the file or restructures meanwhile.
//   - A copy left by a process killed while making it is removed by the next
//     restructure of a process that had the file open all along.
// The sweep kills at a CI-sized sample of the operation's file calls, most of
// them among its last ones (every one of them with QVX_LONG_TESTS=1).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/local_session.h"
#include "engine/access/tests/table_component_test_support.h"
#include "engine/disk/disk_database_data.h"
#include "engine/disk/tests/disk_churn.h"
#include "engine/disk/tests/disk_test_support.h"
#include "engine/storage/page_header.h"
#include "platform/os/testing/child_process.h"

namespace qvx::testing::table {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr int32_t kCrashRows = 400;
constexpr long kNeverReached = 1000000000L;
// A CI run's kill points of an operation of `calls` file calls: a few spread
// over the copy, and more over its last calls, where the table changes hands
// and the replaced table's pages are freed; every call with QVX_LONG_TESTS=1.
constexpr long kTailCalls = 40;
constexpr long kTailStride = 5;
constexpr long kCopyPoints = 6;

std::vector<long> KillPoints(long calls) {
    std::vector<long> points;
    const char* longTests = std::getenv("QVX_LONG_TESTS");
    if (longTests && *longTests == '1') {
        for (long call = 1; call <= calls; ++call) points.push_back(call);
        return points;
    }
    const long tail = std::max(1L, calls - kTailCalls + 1);
    for (long i = 0; i < kCopyPoints; ++i) points.push_back(1 + (tail - 1) * i / kCopyPoints);
    for (long call = tail; call <= calls; call += kTailStride) points.push_back(call);
    points.push_back(calls);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// The row i as the table holds it, field by field ("NAME=n17"), for the
// fields named.
std::string RowImage(int32_t i, const std::vector<std::string>& fields) {
    std::string image;
    for (const std::string& field : fields) {
        image += field + "=";
        if (field == "ID") image += std::to_string(i);
        if (field == "NAME") image += "n" + std::to_string(i * 7919 % 1000);
        if (field == "CITY") image += "c" + std::to_string(i % 13);
        if (field == "N") image += std::to_string(i % 101);
        if (field == "NOTE") image += "x" + std::to_string(i % 10);
        if (field == "EXTRA") image += "null";
        image += ";";
    }
    return image;
}

struct CrashCase {
    const char* How;       // the helper's restructure
    const char* Password;  // empty: a plain file
};

class RestructureCrashTest : public TableComponentTest {
  protected:
    bool Disk() const override { return true; }

    std::string Path(const std::string& name) const { return dir_.File(name + ".qvx"); }

    // The file called name with table T of kCrashRows rows: ID (primary
    // index PK), NAME (BY_NAME, with repeats), CITY and N (BY_CITY_N), NOTE.
    void MakeFile(const std::string& name, const std::string& password,
                  const std::string& table = "T") {
        TQVXDatabase& database = AddDiskDatabase(name, password);
        TQVXTable* t = NewTable(name + table, table);
        t->SetDatabaseName(name);
        DefineStandard(*t);
        t->FieldDefs().Add("NOTE", ftString, 10, false);
        t->CreateTable();
        t->Open();
        database.StartTransaction();
        for (int32_t i = 1; i <= kCrashRows; ++i) {
            t->Append();
            t->FieldByName("ID").SetAsInteger(i);
            t->FieldByName("NAME").SetAsString("n" + std::to_string(i * 7919 % 1000));
            t->FieldByName("CITY").SetAsString("c" + std::to_string(i % 13));
            t->FieldByName("N").SetAsInteger(i % 101);
            t->FieldByName("NOTE").SetAsString("x" + std::to_string(i % 10));
            t->Post();
        }
        database.Commit();
        t->Close();
        database.SetConnected(false);
    }

    // A second process on the file, connected; its "tableop" dies at the
    // file call the command names.
    std::unique_ptr<TChildProcess> StartHelper(const std::string& path,
                                               const std::string& password) {
        auto helper = std::make_unique<TChildProcess>(
            QVX_COMPONENT_HELPER, std::vector<std::string>{path, "2000", "5", password});
        EXPECT_EQ(helper->ReadLine(kAnswerTimeoutMs).value_or("none"), "R");
        return helper;
    }

    // Connects the database component called name (made the first time) to
    // its file, which opens it afresh in this process when nothing else here
    // has it open.
    TQVXDatabase& Connect(const std::string& name, const std::string& password) {
        TQVXDatabase* database = nullptr;
        for (int i = 0; i < owner_->ComponentCount() && !database; ++i)
            if (auto* d = dynamic_cast<TQVXDatabase*>(owner_->Components(i));
                d && d->DatabaseName() == name)
                database = d;
        if (!database) {
            database = new TQVXDatabase(owner_.get());
            database->SetDatabaseName(name);
            ConfigureDiskFile(*database, name, password);
        }
        database->SetConnected(true);
        return *database;
    }

    static std::vector<std::string> SortedTableNames(TQVXDatabase& database) {
        std::vector<std::string> names;
        database.GetTableNames(names);
        std::sort(names.begin(), names.end());
        return names;
    }

    static int32_t TableIDOf(TQVXDatabase& database, const std::string& table) {
        auto* disk = dynamic_cast<TQVXDiskDatabaseData*>(database.LocalSession()->DatabaseData);
        TQVXTableListRecord entry;
        if (!disk || !disk->FindTableEntry(table, entry)) return 0;
        return entry.TableID;
    }

    // Every row of the open table read in the order of the index (storage
    // order for ""), as row images, sorted.
    static std::vector<std::string> Rows(TQVXTable& table, const std::string& indexName) {
        table.SetIndexName(indexName);
        std::vector<std::string> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            std::string image;
            for (int f = 0; f < table.FieldCount(); ++f) {
                const TField& field = *table.Fields()[f];
                image +=
                    field.FieldName() + "=" + (field.IsNull() ? "null" : field.AsString()) + ";";
            }
            rows.push_back(image);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // What is wrong with table T of the open database (empty when nothing):
    // its fields must be those it had or those how gives it, its rows the
    // kCrashRows rows (none when created again), and every index must hold
    // exactly the rows of a scan. changed tells which of the two it is.
    std::string CheckTable(const std::string& databaseName, const std::string& how, bool& changed) {
        std::unique_ptr<TQVXTable> t(NewTable(databaseName + "Check", "T"));
        t->SetDatabaseName(databaseName);
        try {
            t->Open();
        } catch (const std::exception& e) {
            return e.what();
        }
        std::vector<std::string> fields;
        for (int f = 0; f < t->FieldCount(); ++f) fields.push_back(t->Fields()[f]->FieldName());
        const std::vector<std::string> old{"ID", "NAME", "CITY", "N", "NOTE"};
        std::vector<std::string> rebuilt = old;
        if (how == "add" || how == "recreate") rebuilt.push_back("EXTRA");
        if (how == "drop") rebuilt.pop_back();
        const int32_t nameSize = t->FieldByName("NAME").Size();
        const bool isOld = fields == old && nameSize == 20;
        const bool isNew = fields == rebuilt && nameSize == (how == "modify" ? 30 : 20);
        changed = !isOld;
        std::string fault;
        if (!isOld && !isNew) {
            fault = "neither the old nor the new fields";
        } else {
            // A table created again has no rows.
            const int32_t rows = how == "recreate" && isNew ? 0 : kCrashRows;
            std::vector<std::string> expected;
            for (int32_t i = 1; i <= rows; ++i) expected.push_back(RowImage(i, fields));
            std::sort(expected.begin(), expected.end());
            const std::vector<std::string> scanned = Rows(*t, "");
            if (scanned != expected)
                fault = "the scan finds " + std::to_string(scanned.size()) + " rows, not the rows";
            for (const char* index : {"PK", "BY_NAME", "BY_CITY_N"})
                if (fault.empty() && Rows(*t, index) != scanned)
                    fault = std::string("index ") + index + " disagrees with the scan";
            if (fault.empty() && t->RecordCount() != rows) fault = "the record count";
        }
        t->Close();
        return fault;
    }

    // The written pages (those carrying a page signature) of a closed file
    // by owner tag, the free-space maps left out.
    static std::map<int32_t, int> PagesByOwner(const std::string& path,
                                               const std::string& password) {
        auto pm = testing::OpenDatabase(path, false, password);
        const testing::TMapGeometry geometry(*pm);
        std::map<int32_t, int> owners;
        uint8_t header[kPageHeaderSize];
        for (const int32_t page : testing::UsedPagesOnFile(*pm)) {
            if (geometry.IsMapPage(page)) continue;
            pm->ReadPageBuffer(header, page, kPageHeaderSize, -kPageHeaderSize);
            if (!std::equal(kPageSignature, kPageSignature + 4, header + kPageSignatureOffset))
                continue;
            owners[GetPageOwner(header)] += 1;
        }
        pm->Close();
        return owners;
    }
};

class RestructureCrashSweep : public RestructureCrashTest,
                              public ::testing::WithParamInterface<CrashCase> {};

TEST_P(RestructureCrashSweep, AKilledOperationLeavesTheTableWholeUnderItsNameAndNothingBehind) {
    const std::string how = GetParam().How;
    const std::string password = GetParam().Password;
    const bool deletes = how == "deletetable";
    MakeFile("MASTER", password);
    const std::vector<uint8_t> master = testing::ReadWholeFile(Path("MASTER"));
    // The table's TableID, and that of the table an operation makes.
    const int32_t oldID = 1;
    const int32_t newID = 2;

    // A run to its end: the number of file calls to sweep, and how many
    // pages the new table has (the most one commit of it can leave allocated).
    testing::WriteWholeFile(Path("VICTIM"), master);
    long calls = 0;
    {
        // A kill point past the end counts the calls without a kill.
        auto helper = StartHelper(Path("VICTIM"), password);
        const std::string done =
            helper->Ask("tableop T " + how + " " + std::to_string(kNeverReached));
        ASSERT_THAT(done, StartsWith("D ")) << done;
        calls = std::stol(done.substr(2));
    }
    ASSERT_GT(calls, 20);
    int newPages = 0;
    {
        TQVXDatabase& database = Connect("VICTIM", password);
        ASSERT_EQ(TableIDOf(database, "T"), deletes ? 0 : newID);
        database.SetConnected(false);
        std::map<int32_t, int> owners = PagesByOwner(Path("VICTIM"), password);
        ASSERT_EQ(owners.count(oldID), 0u);
        newPages = owners[newID];
    }

    int killed = 0, changedCount = 0;
    for (const long killAt : KillPoints(calls)) {
        SCOPED_TRACE("killed at file call " + std::to_string(killAt) + " of " +
                     std::to_string(calls));
        testing::WriteWholeFile(Path("VICTIM"), master);
        {
            auto helper = StartHelper(Path("VICTIM"), password);
            helper->Send("tableop T " + how + " " + std::to_string(killAt));
            const std::optional<std::string> answer = helper->ReadLine(kAnswerTimeoutMs);
            ASSERT_TRUE(helper->Wait(kAnswerTimeoutMs).has_value());
            ASSERT_TRUE(helper->WasKilled()) << answer.value_or("no answer");
            ++killed;
        }
        TQVXDatabase& database = Connect("VICTIM", password);
        const std::vector<std::string> names = SortedTableNames(database);
        bool changed = deletes && names.empty();
        if (!changed) {
            EXPECT_THAT(names, ElementsAre("T"));
            EXPECT_EQ(CheckTable("VICTIM", how, changed), "");
        }
        const int32_t tableID = TableIDOf(database, "T");
        database.SetConnected(false);
        // A repair keeps the fields: which table it is tells.
        if (how == "repair" || how == "cursorrepair")
            changed = tableID == newID;
        else
            EXPECT_EQ(tableID, changed ? (deletes ? 0 : newID) : oldID);
        changedCount += changed;
        for (const auto& [owner, pages] : PagesByOwner(Path("VICTIM"), password)) {
            if (owner < 0 || owner == tableID) continue;
            if (owner == newID && tableID == oldID)
                EXPECT_LE(pages, newPages) << "pages of the dead copy";
            else
                EXPECT_EQ(pages, 0) << "pages of table " << owner << " left behind";
        }
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("%s: %ld file calls, %d kills, %d left the table changed\n", how.c_str(), calls,
                killed, changedCount);
    EXPECT_GT(changedCount, 0);
    EXPECT_LT(changedCount, killed);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RestructureCrashSweep,
    ::testing::Values(CrashCase{"add", ""}, CrashCase{"drop", "crash key"}, CrashCase{"modify", ""},
                      CrashCase{"cursorrepair", "crash key"}, CrashCase{"deletetable", ""},
                      CrashCase{"recreate", "crash key"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
        return std::string(info.param.How) + (*info.param.Password ? "Encrypted" : "Plain");
    });

// Two processes restructure one table at once: the one that comes second,
// while the first makes its copy, leaves that copy alone when it makes its
// own, and fails on the table's lock with the table untouched and its own
// copy gone; the first ends with the table rebuilt and nothing else listed.
TEST_F(RestructureCrashTest, TwoRestructuresOfOneTableLeaveItWhole) {
    MakeFile("SHARED", "");
    // The second process, its lock waits short, has its restructure
    // definitions ready before the first locks the table.
    TQVXDatabase& database = *new TQVXDatabase(owner_.get());
    database.SetDatabaseName("SECOND");
    ConfigureDiskFile(database, "SHARED", "");
    database.LockParams().SetRetryCount(20);
    database.LockParams().SetDelay(5);
    database.SetConnected(true);
    TQVXTable* t = NewTable("SecondT", "T");
    t->SetDatabaseName("SECOND");
    t->Open();
    t->Close();
    t->RestructureFieldDefs().Find("NAME")->Size = 30;

    auto helper = StartHelper(Path("SHARED"), "");
    helper->Send("pausedadd T");
    ASSERT_EQ(helper->ReadLine(kAnswerTimeoutMs).value_or("none"), "P");
    const std::vector<std::string> names = SortedTableNames(database);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_THAT(names[1], StartsWith("TEMP_TABLE_T_"));
    std::string log;
    EXPECT_FALSE(t->RestructureTable(log));
    EXPECT_EQ(SortedTableNames(database), names);

    helper->Send("go");
    EXPECT_EQ(helper->ReadLine(kAnswerTimeoutMs).value_or("none"), "D");
    EXPECT_THAT(SortedTableNames(database), ElementsAre("T"));
    bool changed = false;
    EXPECT_EQ(CheckTable("SECOND", "add", changed), "");
    EXPECT_TRUE(changed);
}

// A copy whose maker is alive stays, even with no lock of its maker on it,
// when another process opens the file or restructures another table; once
// its maker is gone, the next restructure removes it.
TEST_F(RestructureCrashTest, ACopyGoesOnlyOnceItsMakerIsGone) {
    MakeFile("SHARED", "");
    TQVXDatabase& database = Connect("SHARED", "");
    TQVXTable* u = NewTable("U", "U");
    u->SetDatabaseName("SHARED");
    DefineStandard(*u);
    u->CreateTable();
    database.SetConnected(false);
    auto restructureU = [&](int32_t nameSize) {
        u->Open();
        u->Close();
        u->RestructureFieldDefs().Find("NAME")->Size = nameSize;
        std::string log;
        ASSERT_TRUE(u->RestructureTable(log)) << log;
    };

    auto helper = StartHelper(Path("SHARED"), "");
    ASSERT_EQ(helper->Ask("makecopy T TEMP_TABLE_T_1-1"), "1");
    Connect("SHARED", "");
    restructureU(30);
    EXPECT_THAT(SortedTableNames(database), ElementsAre("T", "TEMP_TABLE_T_1-1", "U"));
    helper->Kill();
    ASSERT_TRUE(helper->WasKilled());
    restructureU(40);
    EXPECT_THAT(SortedTableNames(database), ElementsAre("T", "U"));
}

// A process killed while it makes its copy leaves it behind; a process that
// had the file open all along (its own opening found nothing to remove)
// removes it at its next restructure, which ends with the table rebuilt.
TEST_F(RestructureCrashTest, ACopyLeftByAKilledProcessGoesAtTheNextRestructure) {
    MakeFile("SHARED", "crash key");
    TQVXDatabase& database = Connect("SHARED", "crash key");
    {
        auto helper = StartHelper(Path("SHARED"), "crash key");
        helper->Send("pausedadd T");
        ASSERT_EQ(helper->ReadLine(kAnswerTimeoutMs).value_or("none"), "P");
        helper->Kill();
        ASSERT_TRUE(helper->WasKilled());
    }
    const std::vector<std::string> names = SortedTableNames(database);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_THAT(names[1], StartsWith("TEMP_TABLE_T_"));

    TQVXTable* t = NewTable("ChangedT", "T");
    t->SetDatabaseName("SHARED");
    t->Open();
    t->Close();
    TQVXAdvFieldDef& extra = *t->RestructureFieldDefs().Add();
    extra.Name = "EXTRA";
    extra.DataType = t->RestructureFieldDefs().Find("N")->DataType;
    std::string log;
    ASSERT_TRUE(t->RestructureTable(log)) << log;
    EXPECT_THAT(SortedTableNames(database), ElementsAre("T"));
    bool changed = false;
    EXPECT_EQ(CheckTable("SHARED", "add", changed), "");
    EXPECT_TRUE(changed);
    const int32_t tableID = TableIDOf(database, "T");
    database.SetConnected(false);
    // Written pages belong to the table or to the file's own structures only
    // (the new copy took the dead one's TableID, freed with it).
    for (const auto& [owner, pages] : PagesByOwner(Path("SHARED"), "crash key"))
        EXPECT_TRUE(owner < 0 || owner == tableID) << pages << " pages of table " << owner;
}

}  // namespace
}  // namespace qvx::testing::table
