// The master-data windows reach the main window through the program's
// registry, each with its caption, its captions in order (bold for the key
// fields) and a navigator that shows its hints.
#include <gmock/gmock.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include "app/masterdata/tests/masterdata_test_support.h"
#include "app/window_registry.h"
#include "platform/ui/db_navigator.h"

namespace qvx::app::testing {
namespace {

// Checks seven master-data windows from one table of expectations. A single window set, built on
// the program's registry and the fixture's core, opens each by its id and hands back the dialog.
// The labels and navigator are then found by searching the dialog's child widgets, so the checks
// need no window class.
class MasterDataRegistryTest : public MasterDataWindowTest {};

// The window's captions in layout order, a key field's as "*caption".
QStringList Captions(QDialog& window) {
    QStringList captions;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // All three conditions must hold for a label to be skipped. " Pref.Name" also starts with
        // a space but has no line break, so it is kept and compared.
        if (label->buddy() == nullptr && label->text().startsWith(QLatin1Char(' ')) &&
            label->text().contains(QLatin1Char('\n')))
            continue;  // the related-names window's explanation
        captions << (label->font().bold() ? QStringLiteral("*") : QString()) + label->text();
    }
    return captions;
}

TEST_F(MasterDataRegistryTest, EveryWindowOpensFromTheProgramsRegistryWithItsCaptions) {
    struct Case {
        TWindowId Id;
        const char* Title;
        QStringList Captions;
        bool HasNavigator;
    };
    // Captions must match in number and order, repeats included: "*Athlete:" stands twice for the
    // related names. The empty list for Events means that no label may be found there.
    const Case cases[] = {
        {TWindowId::Games, "Games", {"*Code", "*Game", "Comments"}, true},
        {TWindowId::Championships,
         "Championships",
         {"*Games", "*No", "*Series #", "Title", "Year", "City", "Starting Date", "Ending Date", "Comments"},
         true},
        {TWindowId::Events, "Events", {}, true},
        {TWindowId::Countries, "Countries", {"*Country", "Abbrv", "Comments"}, true},
        {TWindowId::Athletes,
         "Athletes",
         {"First", "*Last", "Last, First", "First, Last", "Country", "*Category", "Comments"},
         true},
        {TWindowId::AthletesRelate,
         "Athletes related names",
         {"*Athlete:", "Is related with", "*Athlete:", " Pref.Name", "Comments"},
         true},
        {TWindowId::FirstNamesAssistant, "First Names Assistant", {"Enter name to search"}, false},
    };
    TWindowSet set(WindowRegistry(), TWindowContext{*core, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        // A failed ASSERT ends the whole test, so the cases after it are not run; the trace names
        // the window concerned.
        ASSERT_TRUE(set.CanOpen(c.Id));
        set.Open(c.Id);
        QDialog* window = set.Window(c.Id);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), c.Title);
        EXPECT_EQ(Captions(*window), c.Captions);
        TDBNavigator* navigator = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<TDBNavigator*>(child)) navigator = found;
        // Checks both ways: a navigator missing where expected fails, and so does one found in the
        // First Names Assistant.
        ASSERT_EQ(navigator != nullptr, c.HasNavigator);
        if (navigator != nullptr) {
            EXPECT_EQ(navigator->VisibleButtons(),
                      (TNavButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel}));
            EXPECT_EQ(navigator->Button(nbDelete)->toolTip(), TDBNavigator::Hint(nbDelete));
            // Two empty strings would pass the comparison above, so the hint must also have text.
            EXPECT_FALSE(navigator->Button(nbDelete)->toolTip().isEmpty());
        }
    }
}

}  // namespace
}  // namespace qvx::app::testing
