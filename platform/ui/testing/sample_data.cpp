/*
 * Fills five small in-memory tables with fixed data and draws their pictures in code, so the same
 * rows, flags and photos come out on each run. The constructor creates each dataset with its data
 * source, writes rows straight into the table behind it and BLOBs beside them, then links Results
 * to Heats and opens all five last. Rows refer to each other by codes that start at 1, so the
 * order of the literal arrays decides which code a country, athlete or heat has. The report layout
 * stands apart as JSON text whose bands name fields of these tables.
 */
#include "platform/ui/testing/sample_data.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "platform/data/fields.h"

namespace qvx::testing {

namespace {

// The buffer writes into bytes itself, so the array holds the encoded file once save returns.
QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Both pictures pick a colour by a remainder of 6, so the number of entries and that 6 must change
// together.
const QColor kColours[] = {QColor(0x1f, 0x4e, 0x9d), QColor(0xf2, 0xf2, 0xf2), QColor(0xc8, 0x1e, 0x2d),
                           QColor(0x1b, 0x8a, 0x3c), QColor(0xf5, 0xc4, 0x00), QColor(0x11, 0x11, 0x11)};

// Creates the dataset and its source with the same owner and hands the source back through the
// reference argument. The order of the columns matters beyond this call: PutBlob takes a column by
// its 0-based place in this list.
BlobTestDataSet* Table(TComponent& owner, std::vector<ColumnDef> columns, TDataSource*& source) {
    auto* ds = new BlobTestDataSet(&owner, std::make_shared<MemTable>(std::move(columns)));
    source = new TDataSource(&owner);
    source->SetDataSet(ds);
    return ds;
}

}  // namespace

// The seed picks direction and colours: even seeds give upright bands, odd ones level bands. Steps
// of two through six colours keep the three bands different: seed 0 takes entries 0, 2 and 4, seed
// 3 takes 3, 5 and 1. A seed must not be negative, as the remainder could then index before the
// array.
QByteArray SampleFlag(int seed) {
    QImage image(60, 40, QImage::Format_RGB32);
    QPainter p(&image);
    bool vertical = seed % 2 == 0;
    for (int i = 0; i < 3; ++i) {
        QColor c = kColours[(seed + i * 2) % 6];
        // Level bands start at 0, 13 and 26, because 40 / 3 is cut to 13; the extra pixel of
        // height makes the last one end at 40. Without it the bottom line would keep the unset
        // pixels of a new QImage. Neighbours overlap by one line, which the later band paints
        // over.
        if (vertical)
            p.fillRect(i * 20, 0, 20, 40, c);
        else
            p.fillRect(0, i * 40 / 3, 60, 40 / 3 + 1, c);
    }
    return Png(image);
}

QByteArray SamplePhoto(int seed) {
    QImage image(90, 120, QImage::Format_RGB32);
    image.fill(kColours[seed % 6].lighter(160));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x44, 0x44, 0x55));
    p.drawEllipse(QRectF(27, 18, 36, 42));
    // The curve starts and ends on the bottom edge, at 8 and 82, and is left open: filling closes
    // it along that edge.
    QPainterPath shoulders;
    shoulders.moveTo(8, 120);
    shoulders.cubicTo(10, 70, 80, 70, 82, 120);
    p.drawPath(shoulders);
    return Png(image);
}

TSampleData::TSampleData() {
    Countries = Table(Owner, {{"Code", ftInteger, 0, true}, {"Country", ftString, 30}, {"Abbrv", ftString, 3},
                              {"Flag", ftGraphic}},
                      DSCountries);
    // Comments and Pic are columns 7 and 8, the numbers that the PutBlob calls below use; a column
    // put in before them shifts both.
    Athletes = Table(Owner, {{"Code", ftInteger, 0, true}, {"LastFirst", ftString, 50}, {"FirstName", ftString, 20},
                             {"LastName", ftString, 30}, {"Country", ftInteger}, {"Born", ftDate},
                             {"IsActive", ftBoolean}, {"Comments", ftMemo}, {"Pic", ftGraphic}},
                     DSAthletes);
    Events = Table(Owner, {{"Code", ftInteger, 0, true}, {"Event", ftString, 10}, {"Title", ftString, 30},
                           {"IsRace", ftBoolean}, {"IsRelay", ftBoolean}},
                   DSEvents);
    Heats = Table(Owner, {{"Heat", ftInteger, 0, true}, {"Event", ftString, 30}, {"Title", ftString, 40},
                          {"Wind", ftString, 10}, {"Logo", ftGraphic}},
                  DSHeats);
    Results = Table(Owner, {{"Result", ftInteger, 0, true}, {"Heat", ftInteger}, {"Cnt", ftInteger},
                            {"Position", ftInteger}, {"Athlete", ftInteger}, {"Country", ftInteger},
                            {"Mark", ftString, 10}},
                    DSResults);

    const char* countries[][2] = {{"ARVENIA", "ARV"}, {"BELMORA", "BEL"}, {"CASTRELL", "CAS"},
                                  {"DOVANIA", "DOV"}, {"ESTRALIS", "EST"}, {"FERNLAND", "FER"}};
    // The row gives three values for four columns, as the flag is stored apart as the BLOB of
    // column 3. Codes run from 1 while seeds run from 0, so ARVENIA, code 1, gets the upright flag
    // of seed 0.
    for (int i = 0; i < 6; ++i) {
        Countries->Table().Put({i + 1, countries[i][0], countries[i][1]});
        Countries->PutBlob(i + 1, 3, SampleFlag(i).toStdString());
    }
    struct Athlete {
        const char* last;
        const char* first;
        int country;
        int year;
    } athletes[] = {{"TAMSEL", "Orvin", 1, 1994},   {"QUENNART", "Irsela", 2, 1991}, {"OSTRAVEL", "Irsela", 2, 1991},
                    {"ADAMS", "Kim", 3, 1998},      {"BRANDT", "Lio", 4, 1996},      {"CORVEN", "Mara", 5, 1993},
                    {"DELACROIX", "Ines", 6, 1999}, {"EKWUEME", "Tobi", 1, 1997},    {"FALK", "Sven", 3, 1995},
                    {"GRAVES", "Ada", 4, 2000},     {"HOLM", "Rune", 5, 1992},       {"IVANOVA", "Lada", 6, 1998},
                    {"JANSEN", "Piet", 2, 1990},    {"KOVAC", "Ana", 1, 1996},       {"LINDQVIST", "Eva", 3, 1994},
                    {"MORETTI", "Luca", 4, 1997}};
    int code = 1;
    // Codes follow the array's order, so an athlete put in anywhere but at the end renumbers those
    // after it, and photos and comments go to other people.
    for (const Athlete& a : athletes) {
        std::string lastFirst = std::string(a.last) + ", " + a.first;
        // The date is 14 May of the given year, and IsActive is false for each third code: 3, 6,
        // 9, 12 and 15.
        Athletes->Table().Put({code, lastFirst, a.first, a.last, a.country,
                               Variant::OfDate(EncodeDate(a.year, 5, 14)), code % 3 != 0});
        // Ten of the sixteen athletes get no photo and fourteen no comment, so controls also meet
        // records without a BLOB.
        if (code <= 6) Athletes->PutBlob(code, 8, SamplePhoto(code).toStdString());
        if (code == 1) Athletes->PutBlob(code, 7, "National record holder.\r\nCoached by L. Brandt.");
        if (code == 2) Athletes->PutBlob(code, 7, "Indoor champion over 60 metres.\r\nMoved up to the 200 metres this season.");
        ++code;
    }
    const char* events[][2] = {{"100M", "100 Metres"}, {"200M", "200 Metres"}, {"LJ", "Long Jump"},
                               {"HJ", "High Jump"},    {"4X100", "4 x 100 Metres Relay"}};
    // The two sprints and the relay are races, the last row alone is a relay, and the jumps are
    // neither.
    for (int i = 0; i < 5; ++i)
        Events->Table().Put({i + 1, events[i][0], events[i][1], i < 2 || i == 4, i == 4});

    struct Heat {
        const char* event;
        const char* title;
        const char* wind;
    } heats[] = {{"100 Metres", "Heat 1", "+1.2"}, {"100 Metres", "Heat 2", "-0.4"}, {"100 Metres", "Final", "+0.8"},
                 {"Long Jump", "Group A", ""},     {"Long Jump", "Final", ""}};
    // Runs on across the heats, as it is the key of Results: heat 1 has 1 to 8, heat 5 has 33 to
    // 40.
    int result = 1;
    for (int h = 0; h < 5; ++h) {
        Heats->Table().Put({h + 1, heats[h].event, heats[h].title, heats[h].wind});
        for (int r = 0; r < 8; ++r) {
            // Steps of 5 around 16 athletes do not repeat within a heat, since 5 and 16 share no
            // factor: heat 1 gets 1, 6, 11, 16, 5, 10, 15 and 4. The 16 must not exceed the number
            // of athletes, or results would name codes without a row.
            int athlete = (h * 3 + r * 5) % 16 + 1;
            char mark[16];
            // Marks have to agree with the positions: the first three heats are times that rise,
            // heat 1 from 10.00 to 11.63, and the others are lengths that fall from 7.90 to 6.41.
            // The largest time fraction is 2 * 7 + 7 * 9 = 77, so the remainder does not wrap and
            // break the order.
            if (h < 3)
                std::snprintf(mark, sizeof mark, "%d.%02d", 10 + r / 4, (h * 7 + r * 9) % 100);
            else
                std::snprintf(mark, sizeof mark, "%d.%02d", 7 - r / 4, 90 - r * 7);
            // The country is worked out from the athlete's code and stays within 1 to 6: athlete
            // 16 gets 15 % 6 + 1, which is 4.
            Results->Table().Put({result++, h + 1, r + 1, r + 1, athlete, (athlete - 1) % 6 + 1, std::string(mark)});
        }
    }
    // Heat 1 alone has a logo; the picture in the report's title band reads Heats.Logo.
    Heats->PutBlob(1, 4, SampleFlag(3).toStdString());

    // Column 1 of Results is Heat, the same field that the link names, so these two settings
    // change together.
    Results->MasterRangeColumn = 1;
    Results->MasterLink.SetFieldNames("Heat");
    Results->SetMasterSource(DSHeats);
    // Heats comes before Results in this list, so the master is already open when its detail
    // opens.
    for (BlobTestDataSet* ds : {Countries, Athletes, Events, Heats, Results}) ds->Open();
}

TSampleData::~TSampleData() = default;

// A4 is 210 mm wide and side margins of 15 leave 180, the width of the full lines and of the four
// columns together (14 + 90 + 36 + 40). A heading and the detail memo under it must keep the same
// left and width. The sample heats of one event stand next to each other, so each event makes one
// group.
QByteArray SampleReportLayout() {
    return R"({
  "page": {"size": "A4", "orientation": "portrait", "margins": [15, 12, 15, 12]},
  "font": {"family": "DejaVu Sans", "size": 9},
  "bands": [
    {"type": "reportTitle", "height": 26, "objects": [
      {"type": "picture", "name": "Picture1", "left": 0, "top": 0, "width": 30, "height": 20, "field": "Heats.Logo"},
      {"type": "memo", "name": "Title", "left": 34, "top": 2, "width": 146, "height": 10,
       "lines": ["Sample Championship"], "font": {"size": 18, "bold": true}},
      {"type": "memo", "name": "Subtitle", "left": 34, "top": 12, "width": 146, "height": 7,
       "lines": ["Results by event, printed [DATE]"], "font": {"size": 10, "italic": true}},
      {"type": "line", "left": 0, "top": 23, "width": 180, "lineWidth": 0.5}]},
    {"type": "pageHeader", "height": 7, "objects": [
      {"type": "memo", "name": "HPos", "left": 0, "width": 14, "height": 6, "lines": ["Pos"], "font": {"bold": true}, "frame": ["bottom"]},
      {"type": "memo", "name": "HName", "left": 14, "width": 90, "height": 6, "lines": ["Athlete"], "font": {"bold": true}, "frame": ["bottom"]},
      {"type": "memo", "name": "HCountry", "left": 104, "width": 36, "height": 6, "lines": ["Country"], "font": {"bold": true}, "frame": ["bottom"]},
      {"type": "memo", "name": "HMark", "left": 140, "width": 40, "height": 6, "lines": ["Mark"], "font": {"bold": true}, "align": "right", "frame": ["bottom"]}]},
    {"type": "groupHeader", "group": "Event", "height": 10, "objects": [
      {"type": "memo", "name": "Event", "left": 0, "top": 2, "width": 180, "height": 7, "lines": ["[Event]"],
       "font": {"size": 12, "bold": true}}]},
    {"type": "masterData", "dataset": "Heats", "height": 7, "objects": [
      {"type": "memo", "name": "Heat", "left": 0, "width": 100, "height": 6, "lines": ["[Title]"], "font": {"bold": true, "italic": true}},
      {"type": "memo", "name": "Wind", "left": 100, "width": 80, "height": 6, "lines": ["[Wind]"], "align": "right"}]},
    {"type": "detailData", "dataset": "Results", "height": 5.5, "objects": [
      {"type": "memo", "name": "Position", "left": 0, "width": 14, "height": 5.5, "lines": ["[Position]"]},
      {"type": "memo", "name": "Athlete", "left": 14, "width": 90, "height": 5.5, "lines": ["[Athlete]"]},
      {"type": "memo", "name": "Country", "left": 104, "width": 36, "height": 5.5, "lines": ["[Country]"]},
      {"type": "memo", "name": "Mark", "left": 140, "width": 40, "height": 5.5, "lines": ["[Mark]"], "align": "right"}]},
    {"type": "groupFooter", "group": "Event", "height": 6, "objects": [
      {"type": "line", "left": 0, "top": 2, "width": 180, "lineWidth": 0.2}]},
    {"type": "summary", "height": 14, "objects": [
      {"type": "memo", "name": "Note", "left": 0, "top": 4, "width": 180, "height": 10, "wordWrap": true, "stretch": true,
       "lines": ["Positions and marks as recorded by the judges. Wind readings in metres per second; a missing reading is left empty. This note stretches over as many lines as it needs."],
       "frame": "all"}]},
    {"type": "pageFooter", "height": 8, "objects": [
      {"type": "line", "left": 0, "top": 1, "width": 180, "lineWidth": 0.2},
      {"type": "memo", "name": "Page", "left": 100, "top": 2, "width": 80, "height": 6, "lines": ["Page [PAGE#] of [TOTALPAGES]"], "align": "right"}]}
  ]
})";
}

}  // namespace qvx::testing
