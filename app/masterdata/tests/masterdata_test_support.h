// The master-data windows' tests: the results-entry fixture (games,
// championships, countries, athletes, two heats with result rows and relay
// teams; see app/core/tests/entry_fixture.h) with the fixture athletes' names
// in the name lists, in a data folder, the program's
// core started on it as the program starts, the scripted dialog double in
// place, and helpers to show a window and drive it; and a dialog double
// whose message boxes take the activation and hand it back, as on the screen.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <memory>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/tests/entry_fixture.h"
#include "platform/ui/dialogs_script.h"

namespace qvx::app::testing {

// The scripted dialogs, with a message box taking the activation while it
// is shown and handing it back to the window under it once it is answered,
// as on the screen. So that a fault answering each activation with another
// message cannot hang the test, the activation is handed back after the
// first few messages only.
class TBoxActivationDialogs : public TScriptedDialogs {
  public:
    TMsgAnswer Message(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        QWidget* under = QApplication::activeWindow();
        if (under != nullptr) QApplication::setActiveWindow(nullptr);
        const TMsgAnswer answer = TScriptedDialogs::Message(text, kind, buttons);
        if (under != nullptr && Shown.size() <= kHandedBack)
            QTimer::singleShot(0, under, [under] {
                under->activateWindow();
                QApplication::setActiveWindow(under);
            });
        return answer;
    }

  private:
    static constexpr size_t kHandedBack = 5;
};

class MasterDataWindowTest : public EntryTest {
  protected:
    MasterDataWindowTest() : scope_(dialogs) {}

    void SetUp() override {
        EntryTest::SetUp();
        StartOnFixture();
        for (const char* name : {"TAMSEL", "ZELLER", "QUENNART"}) AddRow("LastNamesHlp", {{"LastName", Variant(name)}});
        for (const char* name : {"Orvin", "Ann", "Irsela"}) AddRow("FirstNamesHlp", {{"FirstName", Variant(name)}});
        module_.reset();
        core = std::make_unique<TApplicationCore>(Paths(), SecretBuffer(kDefaultDatabasePassword));
        core->CreateDataModule();
        const TStartupOutcome outcome = core->CreateMainWindow();
        ASSERT_TRUE(outcome.Succeeded()) << outcome.Error;
    }
    void TearDown() override {
        windows.clear();
        core.reset();
        EntryTest::TearDown();
    }

    TDataMDL& Module() { return core->DataMDL(); }

    // Makes the window (kept until the test ends), shows it and makes it
    // active, so focus moves as a user's would.
    template <class W>
    W& Open() {
        auto window = std::make_unique<W>(*core, nullptr);
        W& shown = *window;
        windows.push_back(std::move(window));
        shown.show();
        QApplication::setActiveWindow(&shown);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shown));
        return shown;
    }
    static void Settle() { QApplication::processEvents(); }

    // Whether the table holds a row with field = value (a component of the
    // test's own: every stored row, whatever the shared component shows).
    static bool Holds(const char* table, const char* field, const Variant& value) {
        TOwnTable own(table, "");
        return own->Locate(field, value, {});
    }

    TScriptedDialogs dialogs;

  private:
    TDialogServiceScope scope_;

  protected:
    std::unique_ptr<TApplicationCore> core;
    std::vector<std::unique_ptr<QDialog>> windows;
};

}  // namespace qvx::app::testing
