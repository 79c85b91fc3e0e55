#include "app/entry/quick_creation_windows.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/core/country_rule.h"
#include "app/core/data_module.h"
#include "app/core/live_settings.h"
#include "engine/access/table_component.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/field_caption.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

namespace {

// Enter on a focused button presses it, as Space does. The buttons are not
// auto-default (Enter in a field must not move the default to them), and a
// button that is not presses nothing on Enter: the key would go on to the
// dialog, which presses its default button, OK even with Cancel focused.
class TEnterPressesButton : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
};

}  // namespace

void AddOkCancelLine(QDialog& dialog, QVBoxLayout& layout, QPushButton*& ok, QPushButton*& cancel,
                     bool okIsDefault) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok = new QPushButton(QStringLiteral("OK"), &dialog);
    cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    auto* enter = new TEnterPressesButton(&dialog);
    for (QPushButton* button : {ok, cancel}) {
        button->setAutoDefault(false);
        button->installEventFilter(enter);
        buttons->addWidget(button);
    }
    // A click on Cancel leaves the focus where it is: the field being typed
    // in is not left, so its text is neither checked nor acted on (a name
    // without a comma, a new country) and Cancel always closes. Tab still
    // reaches it.
    cancel->setFocusPolicy(Qt::TabFocus);
    ok->setDefault(okIsDefault);
    layout.addLayout(buttons);
}

// ---- Add Country ----

namespace {

// Where a dialog of the frame size `frame` stands beside `under` (frames
// apart by a small gap) inside `area`: under it, else above it, else at its
// right, else at its left; else centred over it, kept inside the area.
QPoint PlaceBeside(const QRect& under, const QSize& frame, const QRect& area) {
    constexpr int gap = 8;
    const QPoint candidates[] = {
        {under.left(), under.bottom() + 1 + gap},
        {under.left(), under.top() - gap - frame.height()},
        {under.right() + 1 + gap, under.top()},
        {under.left() - gap - frame.width(), under.top()},
    };
    for (const QPoint& at : candidates)
        if (area.contains(QRect(at, frame))) return at;
    QRect centred(QPoint(0, 0), frame);
    centred.moveCenter(under.center());
    const int x = std::clamp(centred.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(centred.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

// Moves the dialog beside the window it was opened from, so that both can
// be seen (Qt centres a dialog over its parent, and Add Country opened from
// Add Athlete would hide it exactly).
void PlaceBesideOpener(QDialog& dialog) {
    QWidget* opener = dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
    if (opener == nullptr || !opener->isVisible() || opener->screen() == nullptr) return;
    // The dialog's frame is not known before it is first shown: the
    // opener's frame margins stand for it.
    const QRect openerFrame = opener->frameGeometry();
    const QSize margins = openerFrame.size() - opener->geometry().size();
    const QSize frame = dialog.size() + margins;
    dialog.move(PlaceBeside(openerFrame, frame, opener->screen()->availableGeometry()));
}

}  // namespace

TAddCountryWindow::TAddCountryWindow(TDataMDL& module, QWidget* parent) : QDialog(parent), module_(module) {
    setWindowTitle(QStringLiteral("Add Country"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    country_ = new TDBEdit(this);
    abbrv_ = new TDBEdit(this);
    abbrv_->CharCase = TDBEdit::TCharCase::Upper;
    for (TDBEdit* edit : {country_, abbrv_}) edit->SetDataSource(&module.Source("Countries"));
    country_->SetDataField("Country");
    abbrv_->SetDataField("Abbrv");
    country_->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
    grid->addWidget(new QLabel(QStringLiteral("Country"), this), 0, 0);
    grid->addWidget(country_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Abbrv"), this), 1, 0);
    grid->addWidget(abbrv_, 1, 1, Qt::AlignLeft);
    abbrv_->setMaximumWidth(fontMetrics().averageCharWidth() * 8);
    layout->addLayout(grid);
    AddOkCancelLine(*this, *layout, ok_, cancel_, true);
    connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TAddCountryWindow::Ok() {
    if (!WriteFocusedControl(*this)) return;
    std::optional<TCountryRefusal> refusal;
    if (!RunGuarded(nullptr, [&] { refusal = CountryRefusal(module_.Countries()); })) return;
    if (!refusal) {
        accept();
        return;
    }
    // The dialog stays open on the field to correct; Cancel still closes it.
    ShowMessage(AnsiToQString(refusal->Message));
    TDBEdit& field = refusal->Field == TCountryField::Abbrv ? *abbrv_ : *country_;
    field.setFocus(Qt::OtherFocusReason);
    field.selectAll();
}

void TAddCountryWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) PlaceBesideOpener(*this);
    country_->RefreshFromData();
    abbrv_->RefreshFromData();
    abbrv_->setFocus(Qt::OtherFocusReason);
}

// ---- Add Athlete ----

TAddAthleteWindow::TAddAthleteWindow(TDataMDL& module, TLiveSettings& settings, QWidget* parent)
    : QDialog(parent), module_(module), settings_(settings) {
    setWindowTitle(QStringLiteral("Add Athlete"));
    quick_ = std::make_unique<TQuickCreation>(module, settings, this);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    TDataSource& athletes = module.Source("Athletes");
    firstName_ = new TDBEdit(this);
    firstName_->SetDataSource(&athletes);
    firstName_->SetDataField("FirstName");
    lastName_ = new TDBEdit(this);
    lastName_->SetDataSource(&athletes);
    lastName_->SetDataField("LastName");
    lastName_->CharCase = TDBEdit::TCharCase::Upper;
    country_ = new TDBLookupComboPlus(this);
    country_->SetDataSource(&athletes);
    country_->SetDataField("Country");
    country_->SetListSource(&module.Source("Countries"));
    country_->SetKeyField("Code");
    country_->SetListField("Abbrv");
    country_->OnNewLookupRec = [this](TDBLookupComboPlus& combo, const std::string& text, bool& accept) {
        quick_->CountryTyped(combo, text, accept);
    };
    const int chars = fontMetrics().averageCharWidth();
    firstName_->setMinimumWidth(chars * 24);
    lastName_->setMinimumWidth(chars * 32);
    country_->setMinimumWidth(chars * 24);
    const std::pair<const char*, QWidget*> rows[] = {
        {"First Name", firstName_}, {"Last Name", lastName_}, {"Country", country_}};
    for (int row = 0; row < 3; ++row) {
        auto* label = new QLabel(QString::fromLatin1(rows[row].first), this);
        label->setBuddy(rows[row].second);  // it names the box in messages
        grid->addWidget(label, row, 0);
        grid->addWidget(rows[row].second, row, 1);
    }
    layout->addLayout(grid);
    AddOkCancelLine(*this, *layout, ok_, cancel_, true);
    connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

TAddAthleteWindow::~TAddAthleteWindow() = default;

void TAddAthleteWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    country_->SetListField(settings_.CountryNameField());
    for (TDataControl* control : std::initializer_list<TDataControl*>{firstName_, lastName_, country_})
        control->RefreshFromData();
    country_->setFocus(Qt::OtherFocusReason);
}

void TAddAthleteWindow::Ok() {
    if (!WriteFocusedControl(*this)) return;
    // The caller's post would refuse a box left empty (Last Name) and drop
    // the athlete: the dialog says so and stays open on that box.
    if (TField* empty = module_.Athletes().RequiredFieldWithoutValue()) {
        ShowMessage(RequiredFieldMessage(*this, *empty));
        empty->FocusControl();
        return;
    }
    // The caller posts; a row being inserted stays so.
    if (!RunGuarded(nullptr, [this] { module_.Athletes().Edit(); })) return;
    accept();
}

// ---- Quick creation ----

class TQuickCreation::TAthleteRun : public TAddAthleteDialog {
  public:
    explicit TAthleteRun(TQuickCreation& owner) : owner_(owner) {}
    bool Run() override { return Dialogs().ExecModal(owner_.AddAthleteWindow()) == QDialog::Accepted; }

  private:
    TQuickCreation& owner_;
};

class TQuickCreation::TCountryRun : public TAddCountryDialog {
  public:
    explicit TCountryRun(TQuickCreation& owner) : owner_(owner) {}
    bool Run() override { return Dialogs().ExecModal(owner_.AddCountryWindow()) == QDialog::Accepted; }

  private:
    TQuickCreation& owner_;
};

TQuickCreation::TQuickCreation(TDataMDL& module, TLiveSettings& settings, QWidget* parent)
    : module_(module), settings_(settings), parent_(parent) {}

TQuickCreation::~TQuickCreation() = default;

TAddAthleteWindow& TQuickCreation::AddAthleteWindow() {
    if (!athleteWindow_) athleteWindow_ = std::make_unique<TAddAthleteWindow>(module_, settings_, parent_);
    return *athleteWindow_;
}

TAddCountryWindow& TQuickCreation::AddCountryWindow() {
    if (!countryWindow_) countryWindow_ = std::make_unique<TAddCountryWindow>(module_, parent_);
    return *countryWindow_;
}

TAddAthleteDialog& TQuickCreation::AthleteDialog() {
    if (!athleteRun_) athleteRun_ = std::make_unique<TAthleteRun>(*this);
    return *athleteRun_;
}

void TQuickCreation::AthleteTyped(TDBLookupComboPlus& combo, const std::string& text, bool& accept,
                                  TNameOrder order, TDBLookupComboPlus* countryCombo) {
    accept = false;
    RunGuarded(nullptr, [&] {
        const TQuickAthleteOutcome outcome =
            AthleteForTypedText(module_, settings_, text, order, AthleteDialog());
        if (!outcome.Message.empty()) ShowMessage(QString::fromStdString(outcome.Message));
        if (!outcome.Accepted) return;
        combo.SetValue(std::to_string(outcome.Code));
        // A stored athlete found is one chosen: leaving the combo gives the country.
        if (countryCombo != nullptr && outcome.Country && !outcome.Stored)
            countryCombo->SetValue(std::to_string(*outcome.Country));
        accept = true;
    });
    combo.Refresh();
}

void TQuickCreation::CountryTyped(TDBLookupComboPlus& combo, const std::string& text, bool& accept) {
    accept = false;
    if (!countryRun_) countryRun_ = std::make_unique<TCountryRun>(*this);
    RunGuarded(nullptr, [&] {
        const TQuickCountryOutcome outcome = CreateCountryFromText(module_, text, *countryRun_);
        if (!outcome.Accepted) return;
        combo.SetValue(std::to_string(outcome.Code));
        accept = true;
    });
    combo.Refresh();
}

}  // namespace qvx::app
