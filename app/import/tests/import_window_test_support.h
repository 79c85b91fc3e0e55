// The import windows' tests: a program core started as the program starts on
// a data folder of a temporary folder, with the scripted dialog double in
// place (ProgramCoreTest), and for most of them a small meeting of the tests'
// own (ImportWindowTest): the games "Nordic Games" (code 14) with the
// championship "Oslo 2004", the games "Baltic Games" (15) with "Riga 2005",
// the countries Norway (NOR) and Sweden (SWE), and the athlete HANSEN, Ola of
// Norway.
#pragma once

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/testing/own_table_rows.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"
#include "platform/os/testing/temp_dir.h"
#include "platform/ui/dialogs_script.h"

namespace qvx::app::testing {

// A program core started on a data folder as the program starts, with the
// scripted dialog double in place.
class ProgramCoreTest : public ::testing::Test {
  protected:
    ProgramCoreTest() : scope_(dialogs) {}

    void TearDown() override { core.reset(); }

    // Stops the core started before, if any, then starts one on the data
    // folder (made when missing) with the program's folder <dir>/program.
    void StartOn(const std::string& dataFolder) {
        core.reset();
        std::filesystem::create_directories(dir.File("program"));
        core = std::make_unique<TApplicationCore>(TAppPaths(dir.File("program"), dataFolder),
                                                  SecretBuffer(kDefaultDatabasePassword));
        core->Paths().MakeDataDir();
        core->CreateDataModule();
        const TStartupOutcome outcome = core->CreateMainWindow();
        ASSERT_TRUE(outcome.Succeeded()) << outcome.Error;
    }

    TDataMDL& Module() const { return core->DataMDL(); }

    static std::string FileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Shows the window and makes it active, so that focus moves as a user's would.
    static void ShowActive(QWidget& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    TScriptedDialogs dialogs;
    qvx::testing::TTempDir dir;

  private:
    TDialogServiceScope scope_;

  protected:
    std::unique_ptr<TApplicationCore> core;
};

class ImportWindowTest : public ProgramCoreTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartOn(dir.File("data")));
        Add("Games", {{"Code", 14}, {"Game", "Nordic Games"}});
        Add("Games", {{"Code", 15}, {"Game", "Baltic Games"}});
        oslo = Add("Championship", {{"Games", 14}, {"No", 1}, {"Title", "Oslo 2004"}, {"SerNo", 1}}, "Code");
        riga = Add("Championship", {{"Games", 15}, {"No", 1}, {"Title", "Riga 2005"}, {"SerNo", 1}}, "Code");
        nor = Add("Countries", {{"Country", "Norway"}, {"Abbrv", "NOR"}}, "Code");
        swe = Add("Countries", {{"Country", "Sweden"}, {"Abbrv", "SWE"}}, "Code");
        hansen = Add("Athletes", {{"LastName", "HANSEN"}, {"FirstName", "Ola"}, {"LastFirst", "HANSEN, Ola"},
                                  {"FirstLast", "Ola, HANSEN"}, {"Country", nor}, {"Category", 1}},
                     "Code");
        WriteFile(core->Paths().ProgramFile("emptyFlag.bmp"), std::string("BM empty flag"));
    }

    int32_t oslo = 0, riga = 0, nor = 0, swe = 0, hansen = 0;
};

}  // namespace qvx::app::testing
