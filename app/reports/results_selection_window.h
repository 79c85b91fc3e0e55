// The four selection windows of reports with results: "Report: By
// Championships", "Report By: Event", "Report: Results By Country" and
// "Report: Results by Athlete". Each choice is a lookup combo over a table of
// the data module standing for its rows' Code; the combos feed the window's
// rules (results_report_window.h), which empty the later choices when an
// earlier one changes, and the emptied combos are shown empty at once.
// Leaving the games combo with a games chosen restricts the shared
// championships to it, so that the championship combo lists only those.
//
// A combo over the athletes mirror brings the mirror up to date with the
// athletes another copy of the program stored (athletes_mirror_sync.h)
// before it searches and before it shows an athlete the mirror lacks.
//
// The combo tells of a new value by its text; a value taken without a change
// of text (the whole name typed) is read when the combo is left and before
// Show Report, always in the window's order, so that a later choice is never
// emptied by an earlier one read late.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/reports/selection_window.h"

class QButtonGroup;
class QStatusBar;

namespace qvx::app {

class TAthletesMirrorSync;
class TDataMDL;
class TLiveSettings;
class TResultsReportWindow;
class TChampionshipsReportWindow;
class TEventsReportWindow;
class TCountryResultsReportWindow;
class TAthleteResultsReportWindow;
class TAppPaths;

class TResultsSelectionWindow : public TSelectionWindow {
  public:
    ~TResultsSelectionWindow() override;

    // The combo of a choice, by the rules' choice number.
    TDBLookupComboPlus& ChoiceBox(size_t choice) const { return *combos_.at(choice); }
    TResultsReportWindow& Rules() const { return *rules_; }

  protected:
    TResultsSelectionWindow(std::string_view caption, std::unique_ptr<TResultsReportWindow> rules,
                            TDataMDL& module, QWidget* parent);

    // The combo of the next choice (choices are added in the rules' order).
    TDBLookupComboPlus* AddChoiceBox(const QString& label, std::string_view tableName, const char* listField,
                                     const QString& hint = {});
    // Leaving this choice's combo with a value runs leave (after the combos
    // are read).
    void OnLeaving(size_t choice, std::function<void()> leave);
    // Reads the combos into the rules in order and shows the choices they
    // emptied as empty.
    void ReadChoices();

    void Activate() override;
    void Deactivate() noexcept override;
    TReportOutcome RunWithPreview() override;
    QStringList ChoiceTexts() const override;
    // After activation: the window's own list fields and controls.
    virtual void Activated() {}

    TDataMDL& module_;

  private:
    std::unique_ptr<TResultsReportWindow> rules_;
    std::vector<TDBLookupComboPlus*> combos_;
    // Made with the first combo over the athletes mirror.
    std::unique_ptr<TAthletesMirrorSync> mirrorSync_;
    bool reading_ = false;
};

class TChampionshipsSelectionWindow : public TResultsSelectionWindow {
  public:
    TChampionshipsSelectionWindow(TDataMDL& module, const TLiveSettings& settings, const TAppPaths& paths,
                                  QWidget* parent = nullptr);
    // The radio group " Order  ": 0 "by Event", 1 "by Date".
    QButtonGroup& OrderGroup() const { return *order_; }

  protected:
    TReportOutcome RunWithPreview() override;

  private:
    TChampionshipsReportWindow& championships_;
    QButtonGroup* order_;
};

class TEventsSelectionWindow : public TResultsSelectionWindow {
  public:
    TEventsSelectionWindow(TDataMDL& module, const TLiveSettings& settings, const TAppPaths& paths,
                           QWidget* parent = nullptr);
};

class TCountryResultsSelectionWindow : public TResultsSelectionWindow {
  public:
    TCountryResultsSelectionWindow(TDataMDL& module, const TLiveSettings& settings, const TAppPaths& paths,
                                   QWidget* parent = nullptr);

  protected:
    void Activated() override;

  private:
    const TLiveSettings& settings_;
};

// The athlete look-up window opened by F1 in the athlete combo: the chosen
// athlete's code, or nothing when it was closed without one.
using TAthleteLookUp = std::function<std::optional<int32_t>(QWidget* parent)>;

class TAthleteResultsSelectionWindow : public TResultsSelectionWindow {
  public:
    // Without a look-up, F1 does nothing.
    TAthleteResultsSelectionWindow(TDataMDL& module, const TLiveSettings& settings, const TAppPaths& paths,
                                   TAthleteLookUp lookUp, QWidget* parent = nullptr);
    QStatusBar& StatusBar() const { return *status_; }
    // F1 in the athlete combo.
    void LookUpAthlete();

  protected:
    void Activated() override;

  private:
    const TLiveSettings& settings_;
    TAthleteLookUp lookUp_;
    QStatusBar* status_;
};

}  // namespace qvx::app
