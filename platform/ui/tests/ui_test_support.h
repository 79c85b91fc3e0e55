// What the tests of the Qt layer share: a fixture that puts the scripted
// dialog double in place, shows a window and makes it active (so that focus
// moves as a user's would), and small tables over the framework's test
// dataset.
#pragma once

#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/fields.h"
#include "platform/ui/dialogs_script.h"
#include "platform/ui/testing/blob_test_dataset.h"

namespace qvx::testing {

class UiTest : public ::testing::Test {
  protected:
    UiTest() : dialogsScope_(dialogs) {}
    // Before the fixture's tables go.
    void TearDown() override { window.reset(); }

    // A window with a vertical layout, shown and active.
    QWidget& Window() {
        if (!window) {
            window = std::make_unique<QWidget>();
            new QVBoxLayout(window.get());
        }
        return *window;
    }
    template <class W>
    W* Add(W* widget) {
        Window().layout()->addWidget(widget);
        return widget;
    }
    void Show() {
        Window().show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Lets queued calls (grid updates) run.
    static void Settle() { QApplication::processEvents(); }

    TScriptedDialogs dialogs;
    std::unique_ptr<QWidget> window;

  private:
    TDialogServiceScope dialogsScope_;
};

// Types text character by character, also characters QTest's key names lack.
inline void TypeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// A table with its dataset and data source, owned together.
struct TestTable {
    TComponent owner{nullptr};
    std::shared_ptr<MemTable> rows;
    BlobTestDataSet* ds;
    TDataSource* source;

    explicit TestTable(std::vector<ColumnDef> columns) : rows(std::make_shared<MemTable>(std::move(columns))) {
        ds = new BlobTestDataSet(&owner, rows);
        source = new TDataSource(&owner);
        source->SetDataSet(ds);
    }
    TField& Field(const std::string& name) { return ds->FieldByName(name); }
    int32_t Key() { return ds->Fields()[0]->AsInteger(); }
};

}  // namespace qvx::testing
