// The selection windows of the two athletes lists, "Report: Athletes
// Alphabetically" (the "From" and "To" texts) and "Report: Athletes By
// Country" (one country, or every country when the combo is left empty),
// and the countries list, which runs from the main menu without a window.
// Each shows "No record found" and no preview when nothing is selected.
#pragma once

#include <memory>

#include "app/reports/selection_window.h"

class QLineEdit;

namespace qvx::app {

class TAppPaths;
class TDataMDL;
class TLiveSettings;
class TAthletesAlphaReportWindow;
class TAthletesCountryReportWindow;

class TAthletesAlphaSelectionWindow : public TSelectionWindow {
  public:
    TAthletesAlphaSelectionWindow(TDataMDL& module, const TAppPaths& paths, QWidget* parent = nullptr);
    ~TAthletesAlphaSelectionWindow() override;

    QLineEdit& FromBox() const { return *from_; }
    QLineEdit& ToBox() const { return *to_; }
    TAthletesAlphaReportWindow& Rules() const { return *rules_; }

  protected:
    void Activate() override;
    void Deactivate() noexcept override;
    TReportOutcome RunWithPreview() override;
    QStringList ChoiceTexts() const override;

  private:
    std::unique_ptr<TAthletesAlphaReportWindow> rules_;
    QLineEdit* from_;
    QLineEdit* to_;
};

class TAthletesCountrySelectionWindow : public TSelectionWindow {
  public:
    TAthletesCountrySelectionWindow(TDataMDL& module, const TAppPaths& paths, QWidget* parent = nullptr);
    ~TAthletesCountrySelectionWindow() override;

    TDBLookupComboPlus& CountryBox() const { return *country_; }
    TAthletesCountryReportWindow& Rules() const { return *rules_; }

  protected:
    void Activate() override;
    void Deactivate() noexcept override;
    TReportOutcome RunWithPreview() override;
    QStringList ChoiceTexts() const override;

  private:
    std::unique_ptr<TAthletesCountryReportWindow> rules_;
    TDBLookupComboPlus* country_;
};

// The countries report from the main menu: the whole Countries table in
// name order, "No record found" when it is empty. The table is opened for
// the run and closed after the preview.
void RunCountriesReport(TDataMDL& module, const TAppPaths& paths);

}  // namespace qvx::app
