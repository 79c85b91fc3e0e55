// A started engine for the component tests, with disk files served by the
// session tests' fake disk database, and a dataset stand-in that links to a
// database component the way the dataset component does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/database_component.h"
#include "engine/access/dataset_link.h"
#include "engine/access/engine_start.h"
#include "engine/access/local_session.h"
#include "engine/access/session_component.h"
#include "engine/access/session_list.h"
#include "engine/access/tests/local_session_core_support.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/table_access_services.h"
#include "engine/storage/database_data_registry.h"
#include "platform/data/db_error.h"

namespace qvx::testing {

using core::FakeDiskDatabase;
using core::RegisterFakeDiskDatabases;

class StartedEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        StartEngine();
        RegisterFakeDiskDatabases();
        FakeDiskDatabase::Files().clear();
    }
    void TearDown() override {
        StopEngine();
        RegisterDiskDatabaseFactory({});
        FakeDiskDatabase::Files().clear();
        EXPECT_EQ(FakeDiskDatabase::Live, 0) << "a disk database outlived the engine";
    }

    TQVXSession& Default() { return *Sessions().DefaultSession(); }
};

// Links to a database component and leaves it again when disconnected.
class LinkedDataSet : public TComponent, public TQVXDataSetLink {
  public:
    explicit LinkedDataSet(TComponent* owner, std::vector<std::string>* log = nullptr)
        : TComponent(owner), log_(log) {}
    ~LinkedDataSet() override { Unlink(); }

    void Link(TQVXDatabase& database) {
        database_ = &database;
        database.AddDataSet(this);
    }
    void Unlink() {
        if (!database_) return;
        database_->RemoveDataSet(this);
        database_ = nullptr;
    }

    void Disconnect() override {
        if (log_) log_->push_back("disconnect " + Name());
        if (LeavesOnDisconnect) Unlink();
    }
    const std::string& SessionName() const override { return sessionName_; }
    void SetSessionName(const std::string& name) override { sessionName_ = name; }
    void AssignSessionNameDirectly(const std::string& name) override { sessionName_ = name; }

    bool LeavesOnDisconnect = true;

  private:
    std::vector<std::string>* log_;
    TQVXDatabase* database_ = nullptr;
    std::string sessionName_;
};

// Runs body and expects the platform's dataset error with exactly message.
template <class Body>
void ExpectDatabaseError(Body body, const std::string& message) {
    try {
        body();
        ADD_FAILURE() << "no error; expected \"" << message << "\"";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

// Runs body and expects the engine's error with that code.
template <class Body>
EQVXException ExpectEngineError(Body body, int32_t code) {
    try {
        body();
    } catch (const EQVXException& error) {
        EXPECT_EQ(error.NativeError, code) << error.what();
        return error;
    }
    ADD_FAILURE() << "no engine error; expected " << code;
    return EQVXException(0, "");
}

}  // namespace qvx::testing
