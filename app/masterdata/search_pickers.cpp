#include "app/masterdata/search_pickers.h"

#include <QtCore/QEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <initializer_list>
#include <string>
#include <utility>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/masterdata/masterdata_form.h"
#include "engine/access/table_component.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/ui_guard.h"

namespace qvx::app {

namespace {

// Gives a picker's first box the focus each time the picker is shown: the
// user types the search at once, whatever had the focus when it last closed
// (its buttons, made first, would take it otherwise).
class TFirstBoxFocus : public QObject {
  public:
    TFirstBoxFocus(QDialog& window, QWidget& first) : QObject(&window), first_(first) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) first_.setFocus(Qt::OtherFocusReason);
        return false;
    }

  private:
    QWidget& first_;
};

// Rows of captioned combos, then the buttons at the right; the first row's
// box has the focus whenever the window opens.
void LayOut(QDialog& window, std::initializer_list<std::pair<QString, QWidget*>> rows,
            std::initializer_list<QPushButton*> buttons) {
    new TFirstBoxFocus(window, *rows.begin()->second);
    auto* grid = new QGridLayout(&window);
    int row = 0;
    for (const auto& [caption, control] : rows) {
        grid->addWidget(Caption(caption, control), row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    }
    auto* line = new QHBoxLayout;
    line->addStretch();
    for (QPushButton* button : buttons) line->addWidget(button);
    grid->addLayout(line, row, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, window.fontMetrics().horizontalAdvance(QLatin1Char('M')) * 24);
}

QPushButton* Button(QDialog& window, const QString& text, bool accepts) {
    auto* button = new QPushButton(text, &window);
    QObject::connect(button, &QPushButton::clicked, &window, [&window, accepts] {
        if (accepts)
            window.accept();
        else
            window.reject();
    });
    return button;
}

}  // namespace

TSearchGamesWindow::TSearchGamesWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Search Games"));
    games_ = LookupCombo(core.DataMDL().Source("Games"), "Code", "Game");
    ok_ = Button(*this, QStringLiteral("OK"), true);
    LayOut(*this, {{QStringLiteral("Games"), games_}}, {ok_});
}

TSearchChampionshipsWindow::TSearchChampionshipsWindow(TApplicationCore& core, QWidget* parent)
    : QDialog(parent), core_(core) {
    setWindowTitle(QStringLiteral("Search Championships"));
    TDataMDL& module = core.DataMDL();
    games_ = LookupCombo(module.Source("Games"), "Code", "Game");
    championship_ = LookupCombo(module.Source("Championship"), "Code", "Title");
    ok_ = Button(*this, QStringLiteral("OK"), true);
    LayOut(*this, {{QStringLiteral("Games"), games_}, {QStringLiteral("Championship"), championship_}},
           {ok_});
    // The range moves Championship: a championship being typed is stored
    // first, or refused in words, as a move does.
    games_->OnExit = [this] {
        if (games_->Value().empty()) return;
        TQVXTable& championship = core_.DataMDL().Championship();
        RunGuarded(&championship, [&] {
            const Variant games(std::stoi(games_->Value()));
            championship.SetRange({games}, {games});
            rangeSet_ = true;
            championship_->Refresh();
        });
    };
}

void TSearchChampionshipsWindow::hideEvent(QHideEvent* event) {
    // Only a range this window set: removing none would still store (or
    // refuse) a championship being typed, which closing never does.
    TQVXTable& championship = core_.DataMDL().Championship();
    if (rangeSet_ && championship.Active()) RunGuarded(&championship, [&] { championship.CancelRange(); });
    rangeSet_ = false;
    QDialog::hideEvent(event);
}

TSearchCountriesWindow::TSearchCountriesWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Search Countries"));
    country_ = LookupCombo(core.DataMDL().Source("Countries"), "Code", "Country");
    ok_ = Button(*this, QStringLiteral("OK"), true);
    LayOut(*this, {{QStringLiteral("Country"), country_}}, {ok_});
}

TSearchAthleteWindow::TSearchAthleteWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Search Athlete"));
    TDataMDL& module = core.DataMDL();
    lastName_ = LookupCombo(module.Source("LastNamesHlp"), "LastName", "LastName");
    firstName_ = LookupCombo(module.Source("FirstNamesHlp"), "FirstName", "FirstName");
    ok_ = Button(*this, QStringLiteral("OK"), true);
    cancel_ = Button(*this, QStringLiteral("Cancel"), false);
    LayOut(*this, {{QStringLiteral("Last Name"), lastName_}, {QStringLiteral("First Name"), firstName_}},
           {ok_, cancel_});
}

std::string TSearchAthleteWindow::LastName() const { return lastName_->Value(); }
std::string TSearchAthleteWindow::FirstName() const { return firstName_->Value(); }

}  // namespace qvx::app
