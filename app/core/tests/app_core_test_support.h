// The application core's tests: a started engine, a temporary folder with a
// program folder and a data folder inside, and a data module started on it as
// the main window starts it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/core/app_paths.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/startup.h"
#include "engine/access/engine_start.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::app::testing {

class AppCoreTest : public ::testing::Test {
  protected:
    void SetUp() override { StartEngine(); }
    void TearDown() override {
        module_.reset();
        StopEngine();
    }

    // The program folder is <dir>/program, the data folder <dir>/data (not
    // made until a start makes it).
    TAppPaths Paths() const { return TAppPaths(dir_.File("program"), dir_.File("data")); }

    // A new data module started as the main window starts it; the outcome's
    // error fails the test unless allowed.
    TDataMDL& Start(const SecretBuffer& password = SecretBuffer(kDefaultDatabasePassword),
                    bool allowError = false) {
        module_.reset();
        module_ = std::make_unique<TDataMDL>();
        outcome_ = RunStartup(*module_, Paths(), password);
        if (!allowError) {
            EXPECT_TRUE(outcome_.Succeeded()) << outcome_.Error;
        }
        return *module_;
    }

    static std::string FileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    qvx::testing::TTempDir dir_;
    std::unique_ptr<TDataMDL> module_;
    TStartupOutcome outcome_;
};

}  // namespace qvx::app::testing
