/*
 * Builds a dialog of four lines, each pairing an athlete combo with a country combo, all bound to
 * the RelayDetails source. The combos edit that row directly, so closing must either store it
 * through RelayTeamOk or drop it through RelayTeamCancel. The OK handler decides which: it ends
 * with Accepted only after a store without refusal. Other results pass through done(), which first
 * drops the typing and then the row's change. Names typed but not found go to the window's own
 * quick creation.
 */
#include "app/entry/relay_team_window.h"

#include <QtGui/QShowEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/relay_team.h"
#include "app/entry/quick_creation_windows.h"
#include "engine/access/table_component.h"
#include "platform/ui/data_control.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/ui_guard.h"

namespace qvx::app {

TRelayTeamWindow::TRelayTeamWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setWindowTitle(QStringLiteral("Relay Team Details"));
    TDataMDL& module = core.DataMDL();
    // Made before the combos because their new-row handlers call it; its dialogs become children
    // of this window.
    quick_ = std::make_unique<TQuickCreation>(module, core.LiveSettings(), this);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    TDataSource& team = module.Source("RelayDetails");
    const char* const captions[] = {"First Athlete", "Second Athlete", "Third Athlete", "Last Athlete"};
    const int chars = fontMetrics().averageCharWidth();
    for (int member = 0; member < 4; ++member) {
        const std::string number = std::to_string(member + 1);
        auto* athlete = new TDBLookupComboPlus(this);
        athlete->SetDataSource(&team);
        athlete->SetDataField("Athlete" + number);
        athlete->SetListSource(&module.Source("Athletes"));
        athlete->SetKeyField("Code");
        athlete->SetListField("LastFirst");
        athlete->setMinimumWidth(chars * 34);
        auto* country = new TDBLookupComboPlus(this);
        country->SetDataSource(&team);
        country->SetDataField("Country" + number);
        country->SetListSource(&module.Source("Countries"));
        country->SetKeyField("Code");
        country->SetListField("Abbrv");
        country->setMinimumWidth(chars * 16);
        auto* label = new QLabel(QString::fromLatin1(captions[member]), this);
        label->setBuddy(athlete);
        grid->addWidget(label, member, 0);
        grid->addWidget(athlete, member, 1);
        grid->addWidget(country, member, 2);
        athlete->OnExit = [this, member] { MemberLeft(member); };
        // The country combo is looked up by index when the event comes, as countries_ is filled
        // only at the end of this pass. For member 2 it is the combo bound to Country3.
        athlete->OnNewLookupRec = [this, member](TDBLookupComboPlus& sender, const std::string& text, bool& accept) {
            quick_->AthleteTyped(sender, text, accept, TNameOrder::LastFirst, countries_[static_cast<size_t>(member)]);
        };
        country->OnNewLookupRec = [this](TDBLookupComboPlus& sender, const std::string& text, bool& accept) {
            quick_->CountryTyped(sender, text, accept);
        };
        members_[static_cast<size_t>(member)] = athlete;
        countries_[static_cast<size_t>(member)] = country;
    }
    layout->addLayout(grid);
    AddOkCancelLine(*this, *layout, ok_, cancel_, false);
    // The focused control is written first, so the team is stored with what was typed last. If
    // that write or the store fails, the window stays open with the team still being edited.
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (!WriteFocusedControl(*this)) return;
        std::optional<std::string> refusal;
        if (!RunGuarded(nullptr, [&] { refusal = RelayTeamOk(core_.DataMDL()); })) return;
        if (!refusal) {
            QDialog::done(Accepted);
            return;
        }
        // The team's row is gone from here: the window closes, and the
        // refusal is shown over the rows as they now stand.
        done(Rejected);
        ShowMessage(QString::fromStdString(*refusal));
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

TRelayTeamWindow::~TRelayTeamWindow() = default;

void TRelayTeamWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimizing. It must
    // not send the focus back to the first member in the middle of an entry.
    if (event->spontaneous()) return;
    const TLiveSettings& settings = core_.LiveSettings();
    // The constructor's LastFirst and Abbrv are only starting values; the live settings are read
    // again at each opening.
    for (size_t member = 0; member < members_.size(); ++member) {
        members_[member]->SetListField(settings.AthleteNameField());
        countries_[member]->SetListField(settings.CountryNameField());
    }
    members_[0]->setFocus(Qt::OtherFocusReason);
}

void TRelayTeamWindow::MemberLeft(int member) {
    TDBLookupComboPlus& country = *countries_[static_cast<size_t>(member)];
    RunGuarded(nullptr, [&] {
        // Leaving an empty member changes nothing, so OK without a change stores nothing.
        if (members_[static_cast<size_t>(member)]->Value().empty()) return;
        // The result is empty when the country is to stay as it is; otherwise its code goes into
        // the combo as text, 7 as "7".
        const std::optional<int32_t> fill = MemberCountryDefault(country.Value(), TeamCountry(core_.DataMDL()));
        if (fill) country.SetValue(std::to_string(*fill));
    });
}

void TRelayTeamWindow::done(int result) {
    // Every way of closing but OK drops the change, text still being typed
    // in a combo included.
    if (result != Accepted) {
        // Typing is dropped before the row's change is cancelled, so no combo still holds text for
        // a row that is being given up.
        for (size_t member = 0; member < members_.size(); ++member) {
            members_[member]->DropTyping();
            countries_[member]->DropTyping();
        }
        // The outcome is not looked at: the window closes even when the cancel fails.
        RunGuarded(nullptr, [this] { RelayTeamCancel(core_.DataMDL()); });
    }
    QDialog::done(result);
}

}  // namespace qvx::app
