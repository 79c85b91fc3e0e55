// The tests of the master-data windows with their pickers: each window with
// its table, navigator and search button, the dialog double whose message
// boxes take the activation and hand it back as on the screen, and the keys
// and looks of a user driving a window and its picker.
#pragma once

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <functional>
#include <stdexcept>
#include <string>

#include "app/masterdata/athletes_window.h"
#include "app/masterdata/championships_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"

namespace qvx::app::testing {

// A master-data window over a table, with a picker.
struct TPickerWindow {
    const char* Table;
    std::function<QDialog&()> Open;
    std::function<TDBNavigator&(QDialog&)> Navigator;
    std::function<QPushButton&(QDialog&)> Search;
};

class MasterDataPickerTest : public MasterDataWindowTest {
  protected:
    MasterDataPickerTest() : boxScope_(boxes) {}

    template <class W>
    TPickerWindow WindowOf(const char* table) {
        return {table, [this]() -> QDialog& { return Open<W>(); },
                [](QDialog& w) -> TDBNavigator& { return dynamic_cast<W&>(w).Navigator(); },
                [](QDialog& w) -> QPushButton& { return dynamic_cast<W&>(w).SearchButton(); }};
    }
    TPickerWindow Games() { return WindowOf<TGamesWindow>("Games"); }
    TPickerWindow Countries() { return WindowOf<TCountriesWindow>("Countries"); }
    TPickerWindow Championships() { return WindowOf<TChampionshipsWindow>("Championship"); }
    TPickerWindow Athletes() { return WindowOf<TAthletesWindow>("Athletes"); }

    static void Type(const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    static void ClickButton(QDialog& window, const char* text) {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == text) QTest::mouseClick(button, Qt::LeftButton);
    }
    static void ClickOk(QDialog& picker) { ClickButton(picker, "OK"); }
    static void Click(TDBNavigator& navigator, TNavigateBtn button) {
        QTest::mouseClick(navigator.Button(button), Qt::LeftButton);
        Settle();
    }
    // The window's own box of the kind for which which holds.
    template <class C>
    static C& BoxOf(QWidget& window, const std::function<bool(C&)>& which = [](C&) { return true; }) {
        for (QWidget* child : window.findChildren<QWidget*>())
            if (auto* box = dynamic_cast<C*>(child); box != nullptr && box->window() == &window && which(*box))
                return *box;
        throw std::logic_error("no such box");
    }
    static TDBEdit& EditOf(QWidget& window, const char* field) {
        return BoxOf<TDBEdit>(window, [field](TDBEdit& edit) { return edit.DataField() == field; });
    }
    // Types over what the box holds, as selecting it and typing would.
    static void TypeOver(QWidget& box, const char* text) {
        box.setFocus(Qt::MouseFocusReason);
        if (auto* line = dynamic_cast<QLineEdit*>(&box)) line->selectAll();
        Type(text);
    }
    // Types text after what the box holds.
    static void TypeAtEnd(QWidget& box, const char* text) {
        box.setFocus(Qt::MouseFocusReason);
        if (auto* line = dynamic_cast<QLineEdit*>(&box))
            line->end(false);
        else
            QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
        Type(text);
    }
    // The window becomes the active one again (another window closed, the
    // user came back to it).
    static void ComeBackTo(QWidget& window) {
        QApplication::setActiveWindow(nullptr);
        Activate(window);
    }
    static void Activate(QWidget& window) {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        Settle();
    }
    // What the window's own boxes show, in their order, joined by " | ".
    static std::string Shown(QWidget& window) {
        QStringList texts;
        for (QWidget* child : window.findChildren<QWidget*>()) {
            if (child->window() != &window) continue;
            if (auto* line = dynamic_cast<QLineEdit*>(child)) texts << line->text();
            if (auto* memo = dynamic_cast<TDBMemo*>(child)) texts << memo->toPlainText();
        }
        return texts.join(" | ").toStdString();
    }
    // Every stored row of the table but its pictures, through a component of
    // the test's own.
    static std::string Stored(const char* table) {
        TOwnTable own(table, "");
        std::string rows;
        for (own->First(); !own->Eof(); own->Next()) {
            for (int i = 0; i < own->FieldCount(); ++i)
                if (own->Fields()[i]->DataType() != ftGraphic) rows += own->Fields()[i]->AsString() + "|";
            rows += "\n";
        }
        return rows;
    }
    int32_t Current(const char* table) { return Module().Table(table).FieldByName("Code").AsInteger(); }
    // The messages shown so far, joined by " | ".
    std::string Said() const { return boxes.Messages().join(" | ").toStdString(); }

    TBoxActivationDialogs boxes;

  private:
    TDialogServiceScope boxScope_;
};

}  // namespace qvx::app::testing
