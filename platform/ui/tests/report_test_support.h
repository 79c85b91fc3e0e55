// Report tests' shared pieces: a layout from JSON text, the heats, results and
// relays of a small championship linked master to detail to sub-detail, and
// the pages described as text.
#pragma once

#include <QtCore/QBuffer>

#include <string>
#include <vector>

#include "platform/ui/report_engine.h"
#include "ui_test_support.h"

namespace qvx::testing {

inline TReportLayout Layout(const std::string& json) {
    return ParseReportLayout(QByteArray::fromStdString(json), QString(), QStringLiteral("test"));
}

using Page = std::vector<std::string>;

inline std::vector<Page> Describe(const TPreparedReport& report) {
    std::vector<Page> pages;
    for (const TPreparedPage& p : report.Pages) pages.push_back(DescribePage(p));
    return pages;
}

inline QByteArray PngBytes(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Heats (master), their results (detail on Heat) and the relay members of a
// result (sub-detail on Result).
struct Championship {
    TestTable heats{{{"Heat", ftInteger, 0, true}, {"Event", ftString, 10}, {"Title", ftString, 30}, {"Logo", ftGraphic}}};
    TestTable results{{{"Result", ftInteger, 0, true}, {"Heat", ftInteger}, {"Athlete", ftString, 30}, {"Mark", ftString, 10}}};
    TestTable relays{{{"Member", ftInteger, 0, true}, {"Result", ftInteger}, {"Name", ftString, 30}}};

    Championship() {
        heats.rows->Put({1, "100M", "100 Metres heat 1"});
        heats.rows->Put({2, "100M", "100 Metres heat 2"});
        heats.rows->Put({3, "4X100", "Relay final"});
        results.rows->Put({11, 1, "TAMSEL, Orvin", "10.52"});
        results.rows->Put({12, 1, "ADAMS, Kim", "10.61"});
        results.rows->Put({21, 2, "ZOLA, Bea", "11.02"});
        results.rows->Put({31, 3, "Team A", "40.10"});
        relays.rows->Put({311, 31, "Runner 1"});
        relays.rows->Put({312, 31, "Runner 2"});
        results.ds->MasterRangeColumn = 1;
        results.ds->MasterLink.SetFieldNames("Heat");
        results.ds->SetMasterSource(heats.source);
        relays.ds->MasterRangeColumn = 1;
        relays.ds->MasterLink.SetFieldNames("Result");
        relays.ds->SetMasterSource(results.source);
        heats.ds->Open();
        results.ds->Open();
        relays.ds->Open();
    }
    void AddTo(TReportEngine& engine) {
        engine.AddDataSet("frDBDataSet1", heats.ds);
        engine.AddDataSet("frDBDataSet2", results.ds);
        engine.AddDataSet("frDBDataSet3", relays.ds);
    }
};

}  // namespace qvx::testing
