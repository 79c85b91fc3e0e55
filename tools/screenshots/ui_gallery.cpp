// Screenshots of the Qt layer's controls on sample data: the data-aware
// controls, the lookup combo dropped down while typing, the data grid, the
// control grid, the value list and string grid, the text editor, and a sample
// report's preview with its PDF.
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/ui/db_checkbox.h"
#include "platform/ui/db_ctrl_grid.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/lookup_popup.h"
#include "platform/ui/report.h"
#include "platform/ui/report_output.h"
#include "platform/ui/report_preview.h"
#include "platform/ui/string_grid.h"
#include "platform/ui/testing/sample_data.h"
#include "platform/ui/text_editor.h"
#include "platform/ui/ui_text.h"
#include "screenshot_driver.h"

namespace qvx::screenshots {
namespace {

using testing::TSampleData;

// Sets the source and then the field, and hands the control back with its own type, so that a
// control can be made, bound and added to a layout in one expression. The caller still has to give
// it a parent.
template <class C>
C* Bind(C* control, TDataSource* source, const char* field) {
    control->SetDataSource(source);
    control->SetDataField(field);
    return control;
}

// The combo holds the list's "Code" as its value and displays the field named by shown. With a
// null source it keeps its list but is bound to no record. Like the controls passed to Bind, it
// has no parent until a layout or a panel takes it.
TDBLookupComboPlus* Combo(TDataSource* source, const char* field, TDataSource* list, const char* shown) {
    auto* combo = new TDBLookupComboPlus;
    combo->SetListSource(list);
    combo->SetKeyField("Code");
    combo->SetListField(shown);
    if (source != nullptr) Bind(combo, source, field);
    return combo;
}

// Sends the events straight to the widget and waits for each to be handled, so the text arrives in
// order whichever window the display has made active. The key code is 0 and only the text is
// filled in: a control that goes by key codes would not see these as letters.
void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// ---- The data-aware controls -------------------------------------------------------------------

void Controls(const QDir& out) {
    // data is declared before window, so the window and its controls are destroyed first and never
    // point to sources that are gone. The other functions with sample data keep the same order.
    TSampleData data;
    // Moves one record on from where the data opens, before any control is bound.
    data.Athletes->MoveBy(1);
    QDialog window;
    window.setWindowTitle(QStringLiteral("Athletes - data-aware controls"));
    auto* layout = new QVBoxLayout(&window);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Last, First"), Bind(new TDBEdit, data.DSAthletes, "LastFirst"));
    auto* first = Bind(new TDBEdit, data.DSAthletes, "FirstName");
    form->addRow(QStringLiteral("First"), first);
    auto* last = Bind(new TDBEdit, data.DSAthletes, "LastName");
    last->CharCase = TDBEdit::TCharCase::Upper;
    form->addRow(QStringLiteral("Last"), last);
    // The two "Country" names belong to different data sets: the first is the athlete's field,
    // which holds a code, the second the field of the countries' list that is displayed for it.
    auto* country = Combo(data.DSAthletes, "Country", data.DSCountries, "Country");
    form->addRow(QStringLiteral("Country"), country);
    form->addRow(QStringLiteral("Born"), Bind(new TDBEdit, data.DSAthletes, "Born"));
    auto* active = Bind(new TDBCheckBox, data.DSAthletes, "IsActive");
    active->setText(QStringLiteral("Active athlete"));
    form->addRow(QString(), active);
    auto* memo = Bind(new TDBMemo, data.DSAthletes, "Comments");
    // Four lines of text and 12 pixels around them: with a line spacing of 15 the memo is 72
    // pixels high.
    memo->setFixedHeight(memo->fontMetrics().lineSpacing() * 4 + 12);
    form->addRow(QStringLiteral("Comments"), memo);
    columns->addLayout(form, 3);

    auto* pictures = new QVBoxLayout;
    auto* photo = Bind(new TDBImage, data.DSAthletes, "Pic");
    photo->Stretch = true;
    photo->setMinimumSize(120, 150);
    pictures->addWidget(new QLabel(QStringLiteral("Photo")));
    pictures->addWidget(photo, 1);
    // Bound to the countries' source, not to the athletes', so it follows the current record of
    // the countries.
    auto* flag = Bind(new TDBImage, data.DSCountries, "Flag");
    flag->setMinimumSize(120, 70);
    pictures->addWidget(new QLabel(QStringLiteral("Flag of the country shown")));
    pictures->addWidget(flag);
    // The stretch factors 3 and 2 give the form three fifths of the spare width and the pictures
    // two fifths.
    columns->addLayout(pictures, 2);

    auto* nav = new TDBNavigator;
    nav->SetDataSource(data.DSAthletes);
    layout->addWidget(nav);
    window.resize(640, 400);
    Capture(window, out, QStringLiteral("controls.png"));

    // Typing in the combo finds the country as it goes; the list shows it.
    country->setFocus();
    // With everything selected the typed letters replace the name shown; otherwise they would be
    // added to it and the search would be for another text.
    country->selectAll();
    Type(country, QStringLiteral("do"));
    country->DropDown();
    // The list gets a longer wait than usual to open and paint before it is looked for.
    Settle(300);
    // Null when no pop-up is open. The empty rectangle then passed on leaves the picture with the
    // window alone.
    QWidget* popup = QApplication::activePopupWidget();
    CaptureScreen(window, popup != nullptr ? popup->frameGeometry() : QRect(), out,
                  QStringLiteral("lookup_combo_dropped.png"));
    country->CloseUp();
    // Typing in a bound combo can start an edit of the athlete's record; this drops it before the
    // data goes away.
    data.Athletes->Cancel();
}

// ---- Grids -------------------------------------------------------------------------------------

void DataGrid(const QDir& out) {
    TSampleData data;
    QDialog window;
    window.setWindowTitle(QStringLiteral("Athletes - data grid"));
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new TDBGrid;
    grid->SetDataSource(data.DSAthletes);
    // The columns with a title alignment need a name so that it can be set first. SetColumns gets
    // copies through the list, so a change to born or country after that call would not reach the
    // grid.
    TDBGridColumn born("Born", QStringLiteral("Born"));
    born.TitleAlignment = Qt::AlignCenter;
    TDBGridColumn country("Country", QStringLiteral("Country"));
    country.TitleAlignment = Qt::AlignRight | Qt::AlignVCenter;
    grid->SetColumns({TDBGridColumn("LastFirst", QStringLiteral("Athlete (Last, Firstname)")), country, born,
                      TDBGridColumn("IsActive", QStringLiteral("Active?"))});
    layout->addWidget(grid);
    auto* nav = new TDBNavigator;
    nav->SetDataSource(data.DSAthletes);
    layout->addWidget(nav);
    // Moves after the grid is bound, so the picture shows the current record further down than the
    // one the data opens on.
    data.Athletes->MoveBy(4);
    window.resize(560, 420);
    Capture(window, out, QStringLiteral("data_grid.png"));
}

void ControlGrid(const QDir& out) {
    TSampleData data;
    QDialog window;
    window.setWindowTitle(QStringLiteral("Results - control grid"));
    auto* layout = new QVBoxLayout(&window);
    // Widths in characters, one for each column, used for the titles here and for the controls in
    // every row. Sharing both the minimum width and the stretch factor is what keeps the titles
    // above their columns. With a digit 8 pixels wide the athlete's column is at least 24 * 8 + 24
    // = 216 pixels.
    const int widths[] = {5, 6, 24, 8, 8};
    int charWidth = window.fontMetrics().horizontalAdvance(QLatin1Char('0'));
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    const char* titles[] = {"Nbr", "Position", "Athlete", "Country", "Mark"};
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(QString::fromLatin1(titles[i]));
        label->setStyleSheet(QStringLiteral("font-weight: bold"));
        label->setMinimumWidth(widths[i] * charWidth + 24);
        header->addWidget(label, widths[i]);
    }
    layout->addLayout(header);
    auto* grid = new TDBCtrlGrid;
    grid->SetDataSource(data.DSResults);
    // The function fills one panel with its controls, and Build is asked for six. column is local
    // to it, so every row starts again at the first width.
    grid->Build(6, [&](TDBCtrlGridRow& panel, int) {
        auto* row = new QHBoxLayout(&panel);
        row->setContentsMargins(6, 3, 6, 3);
        int column = 0;
        // Made in the tab order.
        auto add = [&](QWidget* control) {
            control->setParent(&panel);
            control->setMinimumWidth(widths[column] * charWidth + 24);
            row->addWidget(control, widths[column]);
            ++column;
        };
        // These five follow the order of titles: "Cnt" stands under Nbr and "Mark" under Mark. A
        // control moved here needs its title and width moved too.
        add(Bind(new TDBEdit, data.DSResults, "Cnt"));
        add(Bind(new TDBEdit, data.DSResults, "Position"));
        add(Combo(data.DSResults, "Athlete", data.DSAthletes, "LastFirst"));
        add(Combo(data.DSResults, "Country", data.DSCountries, "Abbrv"));
        add(Bind(new TDBEdit, data.DSResults, "Mark"));
    });
    layout->addWidget(grid, 1);
    auto* nav = new TDBNavigator;
    nav->SetDataSource(data.DSResults);
    layout->addWidget(nav);
    window.resize(720, 380);
    Capture(window, out, QStringLiteral("control_grid.png"));
    // The user in the third row's athlete: that row is the active record.
    grid->Row(2).Controls()[2]->setFocus(Qt::MouseFocusReason);
    // The window is already visible, so Capture only lets the change of focus take effect and
    // writes a second picture.
    Capture(window, out, QStringLiteral("control_grid_third_row.png"));
}

// ---- Lists and the text editor -------------------------------------------------------------------

void Lists(const QDir& out) {
    QDialog window;
    window.setWindowTitle(QStringLiteral("Value list and string grid"));
    auto* layout = new QHBoxLayout(&window);
    auto* list = new TValueListEditor;
    list->SetTitles(QStringLiteral("Velkaro Event"), QStringLiteral("Equivalent Value"));
    // Pairs of a key and its value. The high jump has an empty value, so the picture also shows a
    // row with nothing filled in.
    const char* events[][2] = {{"1 - 100 Metres", "100m"}, {"2 - 200 Metres", "200m"}, {"3 - Long Jump", "Long Jump"},
                               {"4 - High Jump", ""},      {"5 - 4 x 100 Metres Relay", "4x100m"}};
    for (const auto& e : events) list->InsertRow(QString::fromLatin1(e[0]), QString::fromLatin1(e[1]));
    list->SetColWidthChars(0, 24);
    layout->addWidget(list, 3);
    auto* prefixes = new TStringGrid;
    prefixes->SetColCount(1);
    // Far more rows than are filled: row 0 takes the heading and rows 1 to 11 the names, and the
    // rest stay empty.
    prefixes->SetRowCount(500);
    prefixes->SetCells(0, 0, QStringLiteral("              Prefixes"));
    const char* names[] = {"De", "De La", "Van", "Van De", "Van Der", "El", "Al", "Dia", "Von", "Le", "Da"};
    // Shifted by one because row 0 is the heading. The bound has to match the number of names.
    for (int i = 0; i < 11; ++i) prefixes->SetCells(0, i + 1, QString::fromLatin1(names[i]));
    prefixes->SetColWidthChars(0, 20);
    layout->addWidget(prefixes, 2);
    window.resize(680, 300);
    Capture(window, out, QStringLiteral("value_list_and_string_grid.png"));
}

void TextEditor(const QDir& out) {
    QDialog window;
    window.setWindowTitle(QStringLiteral("Untitled - Import Results Editor"));
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new TTextEditor;
    editor->SetLines({QStringLiteral("[A][EVENT] [CATEGORY]"), QStringLiteral("[A2][ROUND] Heat [HGNO] Wind: [WIND]"),
                      QStringLiteral("[B][RANK]. [ATHLETE:LAST] [COUNTRY] [MARK]"),
                      QStringLiteral("[B2][ATHLETE1], [ATHLETE2], [ATHLETE3], [ATHLETE4]")});
    layout->addWidget(editor);
    auto* status = new QLabel;
    layout->addWidget(status);
    editor->OnStateChange = [&] {
        status->setText(QString::asprintf("Line: %3d   Col: %3d", editor->CaretLine(), editor->CaretColumn()) +
                        (editor->Modified() ? QStringLiteral("   Modified") : QString()));
    };
    // Puts the caret after the last of the four lines, so the status does not just show the
    // starting position.
    editor->moveCursor(QTextCursor::End);
    window.resize(560, 240);
    Capture(window, out, QStringLiteral("text_editor.png"));
}

// ---- The sample report ---------------------------------------------------------------------------

void SampleReport(const QDir& out) {
    TSampleData data;
    TReport report;
    // The layout comes first, and the data sets are then added under the names "Heats" and
    // "Results".
    report.SetLayout(ParseReportLayout(testing::SampleReportLayout(), QString(), QStringLiteral("sample")));
    report.AddDataSet("Heats", data.Heats);
    report.AddDataSet("Results", data.Results);
    report.Title = QStringLiteral("Sample Championship");
    // As the application's handler does: names for the codes of the rows.
    report.OnEnterRect = [&](QStringList& lines, TReportView&) {
        // A rectangle without lines has no lines[0] to compare.
        if (lines.isEmpty()) return;
        if (lines[0] == "[Athlete]") {
            Variant name = data.Athletes->Lookup("Code", data.Results->FieldByName("Athlete").Value(), "LastFirst");
            lines[0] = AnsiToQString(VarToStr(name));
        } else if (lines[0] == "[Country]") {
            Variant abbrv = data.Countries->Lookup("Code", data.Results->FieldByName("Country").Value(), "Abbrv");
            lines[0] = AnsiToQString(VarToStr(abbrv));
        }
    };
    report.ExportPdf(out.filePath(QStringLiteral("sample_report.pdf")));
    // Prepare is called anew for the preview, after the PDF has been written. The preview is not
    // run as a modal dialog: Capture finds it hidden, shows it and grabs it.
    TReportPreview preview(report.Prepare(), report.Title);
    preview.resize(900, 760);
    Capture(preview, out, QStringLiteral("report_preview.png"));
}

// One constant registers all six shots, from left to right, which is also the order in which they
// run. && stops at the first false, so the chain relies on AddShot returning true every time. The
// names are the ones given on the command line to run a shot alone.
const bool kRegistered = AddShot(QStringLiteral("controls"), Controls) && AddShot(QStringLiteral("grids"), DataGrid) &&
                         AddShot(QStringLiteral("control_grid"), ControlGrid) && AddShot(QStringLiteral("lists"), Lists) &&
                         AddShot(QStringLiteral("text_editor"), TextEditor) &&
                         AddShot(QStringLiteral("report"), SampleReport);

}  // namespace
}  // namespace qvx::screenshots
